/*
 * Loads notices, the ticket list and one ticket's detail from the panel into notifier state, and
 * posts new tickets, replies and closings. A failed fetch ends up in the state or the log, while a
 * refused post throws to the caller through postConfirmed. After a confirmed post the notifier
 * fetches again, so its state follows what the panel now holds. Each fetch remembers epoch_ before
 * it waits and clear() raises it, so a reply requested before a clear is dropped.
 */
#include "providers/tickets.h"

#include "common/common_print.h"
#include "models/api_path.h"
#include "providers/panel_log.h"
#include "providers/request.h"

#include <QString>

#include <algorithm>
#include <unordered_set>

namespace novarel {

const state::NotifierProvider<NoticeNotifier> noticeProvider{"noticeProvider", state::kept};
const state::NotifierProvider<TicketListNotifier> ticketListProvider{"ticketListProvider", state::kept};
const state::NotifierProvider<TicketDetailNotifier> ticketDetailProvider{"ticketDetailProvider", state::kept};

namespace {

// Wraps the text as a PanelFailure without throwing it, so a fetch can store the failure as the
// error of its state.
std::exception_ptr failureOf(const std::string &text) { return std::make_exception_ptr(PanelFailure(text)); }

// Yields true or throws, never false, so callers await it without looking at the result. The throw
// leaves the calling coroutine before its reload starts.
QCoro::Task<bool> postConfirmed(const char *path, Json body, const char *fallback) {
    auto call = request().post<bool>(path, std::move(body), readConfirmation);
    auto reply = co_await std::move(call);
    if (!confirmedReply(reply)) throw PanelFailure(reply.messageOr(fallback));
    co_return true;
}

} // namespace

// ---- notices ----

QCoro::Task<void> NoticeNotifier::fetchNotices() {
    auto life = ref().lifeToken();
    auto epoch = epoch_;
    auto call = request().get<std::vector<Notice>>(ApiPath::noticeFetch, [](const Json &v) { return noticesFromJson(v); });
    auto reply = co_await std::move(call);
    // The notifier may expire during the wait. life is tested first, so epoch_ is not read in that
    // case.
    if (life.expired() || epoch != epoch_) co_return;
    if (reply.succeeded()) {
        setValue(std::move(*reply.data));
        co_return;
    }
    logPanelFailure("fetchNotices", reply);
}

void NoticeNotifier::clear() {
    // A fetch that started at epoch 0 finds 1 after its wait and returns without writing, so
    // cleared notices do not come back.
    ++epoch_;
    setValue({});
}

// ---- ticket list ----

QCoro::Task<void> TicketListNotifier::fetchTickets() {
    auto life = ref().lifeToken();
    auto epoch = epoch_;
    setValue(value().asLoading());
    auto call = request().get<std::vector<Ticket>>(ApiPath::ticketFetch, [](const Json &v) { return ticketsFromJson(v); });
    auto reply = co_await std::move(call);
    // Returning without a write does not leave the list loading after a clear, since clear() has
    // already put an empty list in place.
    if (life.expired() || epoch != epoch_) co_return;
    if (reply.succeeded()) setValue(TicketListState::data(std::move(*reply.data)));
    else setValue(TicketListState::error(failureOf(reply.messageOr("Failed to fetch tickets"))));
}

// With ids 3 and 5 before and 7, 5, 3, 6 after, 7 and 6 are unseen and 7 is returned. An empty
// before makes every ticket unseen, so the highest id wins; no unseen id gives none.
std::optional<Ticket> newestUnseenTicket(const std::vector<Ticket> &before, const std::vector<Ticket> &after) {
    std::unordered_set<std::int64_t> seen;
    for (const auto &t : before) seen.insert(t.id);
    std::optional<Ticket> newest;
    for (const auto &t : after)
        if (!seen.contains(t.id) && (!newest || t.id > newest->id)) newest = t;
    return newest;
}

QCoro::Task<std::optional<Ticket>> TicketListNotifier::createTicket(std::string subject, std::string message,
                                                                    std::int64_t level) {
    auto life = ref().lifeToken();
    // What was listed before the post tells the new ticket apart, whatever order the
    // panel lists in.
    std::vector<Ticket> before;
    // The list is copied because the reload below replaces the state. While loading or after a
    // failure loadedTickets gives null, so any earlier list the state still holds is used instead.
    if (auto *known = loadedTickets(value())) before = *known;
    else if (auto *previous = value().valueOrNull()) before = *previous;
    Json body = Json::object();
    body["subject"] = subject;
    body["message"] = message;
    body["level"] = level;
    auto posting = postConfirmed(ApiPath::ticketSave, std::move(body), "Failed to create ticket");
    co_await std::move(posting);
    // The ticket exists by now, so an expired notifier gives none instead of a failure.
    if (life.expired()) co_return std::nullopt;
    auto reloading = fetchTickets();
    co_await std::move(reloading);
    if (life.expired()) co_return std::nullopt;
    // fetchTickets does not throw, so a failed reload shows only here, as a state with no loaded
    // list. A clear() during the reload leaves an empty list, which leads to the second log line.
    auto *after = loadedTickets(value());
    if (!after) {
        logPanelError(QStringLiteral("createTicket: created, reloading the ticket list failed"));
        co_return std::nullopt;
    }
    auto created = newestUnseenTicket(before, *after);
    if (!created)
        logPanelError(QStringLiteral("createTicket: created, but the reloaded list shows no new ticket"));
    co_return created;
}

QCoro::Task<bool> TicketListNotifier::closeTicket(std::int64_t id) {
    auto life = ref().lifeToken();
    auto posting = postConfirmed(ApiPath::ticketClose, Json{{"id", id}}, "Failed to close ticket");
    co_await std::move(posting);
    // The close is already confirmed, so the answer stays true whether or not the list can be
    // reloaded.
    if (life.expired()) co_return true;
    auto reloading = fetchTickets();
    co_await std::move(reloading);
    co_return true;
}

void TicketListNotifier::clear() {
    ++epoch_;
    setValue(TicketListState::data({}));
}

// ---- ticket detail ----

QCoro::Task<void> TicketDetailNotifier::fetchTicketDetail(std::int64_t id, bool silent) {
    auto life = ref().lifeToken();
    auto epoch = epoch_;
    // A silent fetch keeps the present detail in place until the reply arrives, but a failure
    // still replaces it with the error.
    if (!silent) setValue(TicketDetailState::loading());
    // The same path as the ticket list; the id parameter asks for one ticket, and the reply is
    // read as a detail.
    auto call = request().get<TicketDetail>(ApiPath::ticketFetch, [](const Json &v) { return TicketDetail::fromJson(v); },
                                            {}, {{"id", std::to_string(id)}});
    auto reply = co_await std::move(call);
    if (life.expired() || epoch != epoch_) co_return;
    if (reply.succeeded()) {
        auto detail = std::move(*reply.data);
        // Stamps the detail with the id that was requested, which loadedTicketDetail later
        // compares.
        detail.ticketId = id;
        setValue(TicketDetailState::data(std::move(detail)));
    } else {
        setValue(TicketDetailState::error(failureOf(reply.messageOr("Failed to fetch ticket detail"))));
    }
}

QCoro::Task<bool> TicketDetailNotifier::replyTicket(std::int64_t id, std::string message) {
    auto life = ref().lifeToken();
    Json body = Json::object();
    body["id"] = id;
    body["message"] = message;
    auto posting = postConfirmed(ApiPath::ticketReply, std::move(body), "Failed to reply ticket");
    co_await std::move(posting);
    if (life.expired()) co_return true;
    // Silent, so the conversation does not give way to the loading state after each reply.
    auto reloading = fetchTicketDetail(id, true);
    co_await std::move(reloading);
    co_return true;
}

QCoro::Task<bool> TicketDetailNotifier::closeTicket(std::int64_t id) {
    auto life = ref().lifeToken();
    auto posting = postConfirmed(ApiPath::ticketClose, Json{{"id", id}}, "Failed to close ticket");
    co_await std::move(posting);
    if (life.expired()) co_return true;
    auto reloading = fetchTicketDetail(id, true);
    co_await std::move(reloading);
    co_return true;
}

void TicketDetailNotifier::clear() {
    ++epoch_;
    setValue(TicketDetailState::data(std::nullopt));
}

const std::vector<Ticket> *loadedTickets(const TicketListState &state) {
    if (state.isLoading() || state.hasError()) return nullptr;
    return state.valueOrNull();
}

const TicketDetail *loadedTicketDetail(const TicketDetailState &state, std::int64_t id) {
    if (state.isLoading() || state.hasError()) return nullptr;
    auto *value = state.valueOrNull();
    // Two kinds of absence are checked before the id: no value in the state, and an empty optional
    // as build() and clear() leave it. The returned pointer refers into the given state and must
    // not outlive it.
    if (!value || !*value || (*value)->ticketId != id) return nullptr;
    return &**value;
}

} // namespace novarel
