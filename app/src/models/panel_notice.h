#pragma once
// The panel's notices and support tickets, each with its strict reader (see PanelReader).
#include "models/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

struct Notice {
    std::int64_t id = 0;
    std::string title;
    // May hold markup; screens show plainContent().
    std::string content;
    std::optional<std::vector<std::string>> tags;

    bool operator==(const Notice &) const = default;
    static Notice fromJson(const Json &value);

    // The content without anything between "<" and the next ">", trimmed. Never rendered as
    // markup: what is left is shown as plain text.
    std::string plainContent() const;
    // Tagged by the panel as a notice to open in a dialog.
    bool isPopup() const;
};

std::vector<Notice> noticesFromJson(const Json &value);

struct Ticket {
    std::int64_t id = 0;
    std::string subject;
    // 0 low, 2 high, anything else medium.
    std::int64_t level = 0;
    // 0 open, anything else closed.
    std::int64_t status = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    bool operator==(const Ticket &) const = default;
    static Ticket fromJson(const Json &value);
    bool isOpen() const { return status == 0; }
};

std::vector<Ticket> ticketsFromJson(const Json &value);

struct TicketMessage {
    std::string message;
    std::int64_t createdAt = 0;
    bool isMe = false;

    bool operator==(const TicketMessage &) const = default;
    static TicketMessage fromJson(const Json &value);
};

struct TicketDetail {
    // The ticket this conversation belongs to: the id it was asked for, not read from the
    // reply, so a view can tell a detail of another ticket from its own.
    std::int64_t ticketId = 0;
    std::int64_t status = 0;
    std::vector<TicketMessage> messages;

    bool operator==(const TicketDetail &) const = default;
    static TicketDetail fromJson(const Json &value);
    bool isOpen() const { return status == 0; }
};

} // namespace novarel
