/*
 * Turns panel JSON into notices, tickets and ticket conversations. Each fromJson reads through its
 * own PanelReader, whose typed getters give a default for a missing or null member and throw on a
 * wrong type. The list functions keep the reply's order, and one refused entry refuses the whole
 * list.
 */
#include "models/panel_notice.h"

#include "models/panel_reader.h"
#include "models/panel_text.h"

namespace novarel {

Notice Notice::fromJson(const Json &value) {
    PanelReader r(value, "notice");
    Notice n;
    n.id = r.integer("id");
    n.title = r.text("title");
    n.content = r.text("content");
    // Read through member(), so tags of a type other than an array leave n.tags unset and do not
    // refuse the notice; an empty array gives a set but empty list.
    if (auto tags = r.member("tags"); tags && tags->is_array()) {
        std::vector<std::string> list;
        for (const auto &tag : *tags)
            list.push_back(jsonTextForm(tag));
        n.tags = std::move(list);
    }
    // Not stored, yet a wrong type here still refuses the notice.
    r.testIntegers({"show", "created_at", "updated_at"});
    r.testTexts({"img_url"});
    return n;
}

std::string Notice::plainContent() const { return panelTextToPlain(content); }

bool Notice::isPopup() const {
    if (!tags) return false;
    for (const auto &tag : *tags)
        if (tag == "弹窗") return true;
    return false;
}

std::vector<Notice> noticesFromJson(const Json &value) {
    // Null is refused here too, unlike a null member inside a record.
    if (!value.is_array()) PanelReader::refuse("notices", "a list");
    std::vector<Notice> out;
    out.reserve(value.size());
    for (const auto &entry : value) out.push_back(Notice::fromJson(entry));
    return out;
}

Ticket Ticket::fromJson(const Json &value) {
    PanelReader r(value, "ticket");
    Ticket t;
    // Ticket numbers may carry a fraction: 3.0 reads as 3, which Notice's id would refuse.
    t.id = r.truncatedInteger("id");
    t.subject = r.text("subject");
    t.level = r.truncatedInteger("level");
    t.status = r.truncatedInteger("status");
    t.createdAt = r.truncatedInteger("created_at");
    t.updatedAt = r.truncatedInteger("updated_at");
    return t;
}

std::vector<Ticket> ticketsFromJson(const Json &value) {
    if (!value.is_array()) PanelReader::refuse("tickets", "a list");
    std::vector<Ticket> out;
    out.reserve(value.size());
    for (const auto &entry : value) out.push_back(Ticket::fromJson(entry));
    return out;
}

TicketMessage TicketMessage::fromJson(const Json &value) {
    PanelReader r(value, "ticketMessage");
    TicketMessage m;
    m.message = r.text("message");
    m.createdAt = r.truncatedInteger("created_at");
    m.isMe = r.boolean("is_me");
    (void)r.optionalNumber("id");
    return m;
}

TicketDetail TicketDetail::fromJson(const Json &value) {
    PanelReader r(value, "ticketDetail");
    // ticketId stays 0 here; the caller has to set it.
    TicketDetail d;
    d.status = r.truncatedInteger("status");
    if (auto messages = r.member("message"); messages && messages->is_array()) {
        d.messages.reserve(messages->size());
        for (const auto &entry : *messages) d.messages.push_back(TicketMessage::fromJson(entry));
    }
    (void)r.optionalNumber("id");
    return d;
}

} // namespace novarel
