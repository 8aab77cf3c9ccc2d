#include "providers/account_data.h"

#include "providers/account.h"
#include "providers/commerce.h"
#include "providers/container.h"
#include "providers/invite.h"
#include "providers/tickets.h"

namespace novarel {

void fillAccountDataHooks(AccountHooks &hooks, state::Container &cells) {
    hooks.fetchNotices = [&cells] { return cells.notifier(noticeProvider).fetchNotices(); };
    // The ticket cells are emptied too: the next account must not see the last one's
    // conversations, even for a moment.
    hooks.clearAccountData = [&cells] {
        cells.notifier(noticeProvider).clear();
        clearCommerce(cells);
        cells.notifier(inviteProvider).clear();
        cells.notifier(commissionConfigProvider).clear();
        cells.notifier(commissionRecordsProvider).clear();
        cells.notifier(ticketListProvider).clear();
        cells.notifier(ticketDetailProvider).clear();
    };
}

} // namespace novarel
