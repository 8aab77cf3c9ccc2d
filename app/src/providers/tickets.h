#pragma once
// The panel's notices (noticeProvider) and the user's support tickets: the list
// (ticketListProvider) and the one open conversation (ticketDetailProvider). Every call
// goes through the panel client.
#include "models/panel_notice.h"
#include "state/cell.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

class NoticeNotifier : public state::Notifier<std::vector<Notice>> {
public:
    std::vector<Notice> build() override { return {}; }
    // The new list on success; on failure the list stays and one error line is logged.
    // Never throws.
    QCoro::Task<void> fetchNotices();
    void clear();

private:
    std::uint64_t epoch_ = 0;
};

extern const state::NotifierProvider<NoticeNotifier> noticeProvider;

using TicketListState = state::AsyncValue<std::vector<Ticket>>;

class TicketListNotifier : public state::Notifier<TicketListState> {
public:
    TicketListState build() override { return TicketListState::data({}); }
    // Loading, then the list or the failure; never throws.
    QCoro::Task<void> fetchTickets();
    // Creates a ticket, reloads the list and yields the ticket that was not listed before
    // (the highest id among the new ones). Once the panel has confirmed the creation it
    // never fails: when the reload fails or shows no new ticket it yields none. Throws
    // PanelFailure when the panel refuses.
    QCoro::Task<std::optional<Ticket>> createTicket(std::string subject, std::string message, std::int64_t level);
    // True once closed (the list is reloaded); throws PanelFailure when refused.
    QCoro::Task<bool> closeTicket(std::int64_t id);
    void clear();

private:
    std::uint64_t epoch_ = 0;
};

extern const state::NotifierProvider<TicketListNotifier> ticketListProvider;

using TicketDetailState = state::AsyncValue<std::optional<TicketDetail>>;

class TicketDetailNotifier : public state::Notifier<TicketDetailState> {
public:
    TicketDetailState build() override { return TicketDetailState::data(std::nullopt); }
    // Loading first unless silent, then the detail or the failure; never throws.
    QCoro::Task<void> fetchTicketDetail(std::int64_t id, bool silent = false);
    // True once the panel took the reply or the close (the detail is then reloaded
    // silently); throw PanelFailure when refused.
    QCoro::Task<bool> replyTicket(std::int64_t id, std::string message);
    QCoro::Task<bool> closeTicket(std::int64_t id);
    void clear();

private:
    std::uint64_t epoch_ = 0;
};

extern const state::NotifierProvider<TicketDetailNotifier> ticketDetailProvider;

// The list only in the data state (loading and failure count as no tickets).
const std::vector<Ticket> *loadedTickets(const TicketListState &state);
// The detail of ticket `id` only in the data state; a detail of another ticket is none.
const TicketDetail *loadedTicketDetail(const TicketDetailState &state, std::int64_t id);

// The new ticket among `after`: the highest id not in `before`.
std::optional<Ticket> newestUnseenTicket(const std::vector<Ticket> &before, const std::vector<Ticket> &after);

} // namespace novarel
