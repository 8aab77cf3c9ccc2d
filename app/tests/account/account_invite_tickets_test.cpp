// The invitation, commission, ticket and notice cells against the stand-in panel, through
// the real stand-in native library: what each operation leaves in its cell, what it raises,
// what it logs, and how it behaves when the panel fails after having done the work.
#include "bridge/native_bridge.h"
#include "common/common_print.h"
#include "loop.h"
#include "panel_fixture.h"
#include "providers/account.h"
#include "providers/account_data.h"
#include "providers/commerce.h"
#include "providers/container.h"
#include "providers/invite.h"
#include "providers/request.h"
#include "providers/tickets.h"


#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

class AccountDataTest : public test::StandInPanelTest {
protected:
    void SetUp() override {
        StandInPanelTest::SetUp();
        app = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        fillAccountDataHooks(accountHooks(), *app);
        errors = std::make_shared<QStringList>();
        // The sink holds its own share of the list instead of the fixture's this, so the list
        // lives as long as the sink does.
        auto seen = errors;
        commonPrint().setAppLogSink([seen](LogLevel level, const QString &line) {
            if (level == LogLevel::error) seen->append(line);
        });
    }
    void TearDown() override {
        // The sink goes first, so nothing logged while the container is taken down is added to the
        // list; the container goes before the base fixture, the reverse of SetUp.
        commonPrint().setAppLogSink({});
        app.reset();
        StandInPanelTest::TearDown();
    }

    // The last field counts the requests the fault hits. With 1 the next request fails and the one
    // after it succeeds; the default -1 keeps failing until setFault replaces it with an empty
    // fault.
    static panel::Fault status500(int times = -1) { return {panel::FaultKind::status, 0, 500, times}; }
    static panel::Fault wrongTypes() { return {panel::FaultKind::wrongTypes, 0, 500, -1}; }

    void signIn() { run(c().notifier(authProvider).login(panel::demoEmail, panel::demoPassword, false)); }

    // An exception raised in the task comes out of await, so a plain run of a failing operation
    // fails the test; failureOf is the way to expect one.
    template <typename T> T run(QCoro::Task<T> task) { return test::await(std::move(task), 40s); }
    void run(QCoro::Task<void> task) { test::await(std::move(task), 40s); }
    // Turns the raised exception into the text the user would see. A task that succeeds gives a
    // marker text instead, so a missing failure shows up as a readable mismatch.
    template <typename T> QString failureOf(QCoro::Task<T> task) {
        try {
            test::await(std::move(task), 40s);
        } catch (...) {
            // The exception must be picked up here, inside the handler, where it is still the
            // current one.
            return Request::userVisibleError(std::current_exception());
        }
        return QStringLiteral("(no failure)");
    }
    // Drains the log first, waiting up to 2 s, because lines still queued would otherwise be
    // missed in the count. It counts lines, not occurrences: contains adds 0 or 1 per line.
    int errorLinesWith(const QString &part) {
        commonPrint().drain(2s);
        int n = 0;
        for (const auto &line : *errors) n += line.contains(part);
        return n;
    }

    state::Container &c() { return *app; }
    InviteNotifier &invite() { return c().notifier(inviteProvider); }
    TicketListNotifier &tickets() { return c().notifier(ticketListProvider); }
    TicketDetailNotifier &detail() { return c().notifier(ticketDetailProvider); }

    std::unique_ptr<state::Container> app;
    // Made anew in SetUp, so the counts in a test start from zero.
    std::shared_ptr<QStringList> errors;
};

// The cells are filled before the sign-out and most are checked to hold something, so that finding
// them empty afterwards means the sign-out emptied them.
TEST_F(AccountDataTest, SignInLoadsNoticesAndSignOutEmptiesEveryAccountCell) {
    signIn();
    const auto &notices = c().read(noticeProvider);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].title, "Welcome to Novarel");
    EXPECT_EQ(notices[0].plainContent(), "Thanks for trying the stand-in panel.");
    run(invite().fetchInvite());
    run(c().notifier(commissionRecordsProvider).fetchRecords());
    run(c().notifier(commissionConfigProvider).fetchConfig());
    run(tickets().fetchTickets());
    // The id is copied out, since loadedTickets points into the cell and the cell changes later in
    // the test.
    auto id = loadedTickets(c().read(ticketListProvider))->front().id;
    run(detail().fetchTicketDetail(id));
    ASSERT_TRUE(loadedTicketDetail(c().read(ticketDetailProvider), id));
    run(c().notifier(planProvider).fetchPlans());
    run(c().notifier(orderProvider).fetchOrders());
    run(c().notifier(paymentMethodsProvider).fetchPaymentMethods());
    ASSERT_FALSE(c().read(planProvider).empty());
    ASSERT_FALSE(c().read(orderProvider).empty());
    ASSERT_FALSE(c().read(paymentMethodsProvider).empty());

    // A ticket load still under way when the user signs out must not refill the cells.
    fault("/user/ticket/fetch", {panel::FaultKind::delay, 600, 500, 2});
    // A QCoro task starts running when it is called, so both loads are on their way before logout
    // begins. List and detail share one request path, so the fault's count of 2 holds back both
    // replies, by 600 ms each.
    auto lateList = tickets().fetchTickets();
    auto lateDetail = detail().fetchTicketDetail(id, true);
    run(c().notifier(authProvider).logout());
    // Waiting for the late loads here matters: without it the checks below could pass just because
    // the replies had not come in yet.
    run(std::move(lateList));
    run(std::move(lateDetail));

    EXPECT_TRUE(c().read(noticeProvider).empty());
    EXPECT_TRUE(c().read(planProvider).empty());
    EXPECT_TRUE(c().read(orderProvider).empty());
    EXPECT_TRUE(c().read(paymentMethodsProvider).empty());
    EXPECT_FALSE(c().read(inviteProvider));
    EXPECT_TRUE(c().read(commissionRecordsProvider).empty());
    // An emptied settings cell is a loaded state without settings. It must not be left loading,
    // which a screen would show as a wait with no end.
    EXPECT_EQ(loadedCommissionConfig(c().read(commissionConfigProvider)), nullptr);
    EXPECT_FALSE(c().read(commissionConfigProvider).isLoading());
    // An emptied ticket cell is a loaded, empty list rather than a missing one, so the pointer is
    // checked before it is followed.
    ASSERT_TRUE(loadedTickets(c().read(ticketListProvider)));
    EXPECT_TRUE(loadedTickets(c().read(ticketListProvider))->empty());
    EXPECT_EQ(loadedTicketDetail(c().read(ticketDetailProvider), id), nullptr);
}

TEST_F(AccountDataTest, NoticeFailuresKeepTheListAndLogOnce) {
    signIn();
    ASSERT_EQ(c().read(noticeProvider).size(), 2u);
    // Two ways to fail: a reply whose types do not fit and a plain status 500. In both cases
    // fetchNotices returns normally, as run would let an exception through, and the two notices
    // stay.
    for (auto f : {wrongTypes(), status500()}) {
        fault("/user/notice/fetch", f);
        run(c().notifier(noticeProvider).fetchNotices());
        EXPECT_EQ(c().read(noticeProvider).size(), 2u);
        server->setFault("/user/notice/fetch", {});
    }
    // Both failures log a line with a status code, hence 2; only the second carries 500 and the
    // panel's message, hence 1.
    EXPECT_EQ(errorLinesWith("fetchNotices failed: statusCode="), 2);
    EXPECT_EQ(errorLinesWith("fetchNotices failed: statusCode=500, message=Internal Server Error"), 1);
}

TEST_F(AccountDataTest, InvitationDataCodesTransferAndWithdraw) {
    signIn();
    run(invite().fetchInvite());
    // A copy, because the actions below replace what the cell holds.
    auto data = *c().read(inviteProvider);
    ASSERT_EQ(data.codes.size(), 1u);
    EXPECT_EQ(data.codes[0].code, "NOVADEMO");
    EXPECT_EQ(data.stat.availableCommission, 25000);
    EXPECT_EQ(data.stat.commissionRate, 10);

    // The new code is seen without another fetch here: the action reloads the cell itself, taking
    // the codes from 1 to 2.
    EXPECT_TRUE(run(invite().saveInviteCode()));
    EXPECT_EQ(c().read(inviteProvider)->codes.size(), 2u);

    // The balance runs 25000 - 1000 = 24000, then 24000 - 10000 = 14000 after the withdrawal. The
    // refused transfer of 999999 and the refused withdrawal of 100 leave it alone.
    EXPECT_TRUE(run(invite().transferCommission(1000)));
    EXPECT_EQ(c().read(inviteProvider)->stat.availableCommission, 24000);
    EXPECT_EQ(failureOf(invite().transferCommission(999999)), "Insufficient commission balance");
    EXPECT_EQ(c().read(inviteProvider)->stat.availableCommission, 24000);

    EXPECT_TRUE(run(invite().withdrawCommission("card", 10000, "USDT")));
    EXPECT_EQ(c().read(inviteProvider)->stat.availableCommission, 14000);
    EXPECT_EQ(failureOf(invite().withdrawCommission("card", 100, "USDT")), "The amount is below the minimum");

    // A reply that does not read fails the fetch, keeps the data and logs one line.
    fault("/user/invite/fetch", wrongTypes());
    // Here only the fact of a failure is checked, by comparing with failureOf's marker, not the
    // wording.
    EXPECT_NE(failureOf(invite().fetchInvite()), "(no failure)");
    EXPECT_EQ(c().read(inviteProvider)->stat.availableCommission, 14000);
    EXPECT_EQ(errorLinesWith("fetchInvite failed: statusCode="), 1);
}

TEST_F(AccountDataTest, ConfirmedActionsSucceedWhenTheReloadAfterThemFails) {
    signIn();
    // Loaded while the panel still answers, so the cell holds data when the later reloads fail.
    run(invite().fetchInvite());
    fault("/user/invite/fetch", status500());
    // The fault sits on the reload's path, not on the actions' own, and lasts through all three.
    // Each action is done on the panel and must report true; raising here would invite the user to
    // repeat a transfer already made.
    EXPECT_TRUE(run(invite().saveInviteCode()));
    EXPECT_TRUE(run(invite().transferCommission(500)));
    EXPECT_TRUE(run(invite().withdrawCommission("card", 10000, "Alipay")));
    server->setFault("/user/invite/fetch", {});
    // With the fault gone one fetch shows that the panel did carry out the actions: two codes, and
    // 25000 - 500 - 10000 = 14500.
    run(invite().fetchInvite());
    EXPECT_EQ(c().read(inviteProvider)->codes.size(), 2u);
    EXPECT_EQ(c().read(inviteProvider)->stat.availableCommission, 25000 - 500 - 10000);

    // Refused by the panel: the panel's message, or the fallback when there is none.
    fault("/user/invite/save", status500());
    EXPECT_EQ(failureOf(invite().saveInviteCode()), "Internal Server Error");
}

TEST_F(AccountDataTest, CommissionRecordsAndSettings) {
    signIn();
    auto &records = c().notifier(commissionRecordsProvider);
    run(records.fetchRecords());
    ASSERT_EQ(c().read(commissionRecordsProvider).size(), 1u);
    EXPECT_EQ(c().read(commissionRecordsProvider)[0].getAmount, 300);
    fault("/user/invite/details", status500());
    // A failed fetch of the records raises the message and also keeps the earlier record; the
    // settings further down behave differently.
    EXPECT_EQ(failureOf(records.fetchRecords()), "Internal Server Error");
    EXPECT_EQ(c().read(commissionRecordsProvider).size(), 1u);
    EXPECT_EQ(errorLinesWith("fetchCommissionRecords failed: statusCode=500"), 1);

    auto &config = c().notifier(commissionConfigProvider);
    config.clear(); // the sign-in loaded them; the fetch is tested from nothing
    // After clear the cell has a value, but the value holds no settings, so hasValue alone does
    // not tell that there is something to read.
    EXPECT_TRUE(c().read(commissionConfigProvider).hasValue());
    EXPECT_EQ(loadedCommissionConfig(c().read(commissionConfigProvider)), nullptr);
    run(config.fetchConfig());
    // Points into the cell, so it is not used again after the failing fetch below replaces the
    // content.
    auto *loaded = loadedCommissionConfig(c().read(commissionConfigProvider));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->withdrawClosed);
    EXPECT_EQ(loaded->withdrawMethods, (std::vector<std::string>{"Alipay", "USDT"}));
    EXPECT_EQ(loaded->minWithdrawAmount, 10000);
    fault("/user/comm/config", status500());
    run(config.fetchConfig()); // never throws
    // Unlike the records, the settings give way to the error: the earlier ones can no longer be
    // read.
    EXPECT_TRUE(c().read(commissionConfigProvider).hasError());
    EXPECT_EQ(loadedCommissionConfig(c().read(commissionConfigProvider)), nullptr);
}

TEST_F(AccountDataTest, CreatedTicketIsTheOneNotListedBefore) {
    signIn();
    run(tickets().fetchTickets());
    // Copied, because createTicket reloads the list and the comparison needs the ids from before
    // it.
    auto before = *loadedTickets(c().read(ticketListProvider));
    auto created = run(tickets().createTicket("Slow nodes", "Everything is slow", 2));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->subject, "Slow nodes");
    EXPECT_EQ(created->level, 2);
    for (const auto &t : before) EXPECT_NE(t.id, created->id);

    // Created, but the reload fails: done all the same, with no ticket to open.
    fault("/user/ticket/fetch", status500(1));
    // The fault has a count of 1 and the reload inside createTicket uses it up. The result is
    // empty because without a new list the new ticket cannot be told from the old ones; the fetch
    // that follows succeeds.
    auto unseen = run(tickets().createTicket("Second", "Body", 1));
    EXPECT_FALSE(unseen);
    run(tickets().fetchTickets());
    // Both tickets are there, the unseen one too, so the first list has grown by 2.
    EXPECT_EQ(loadedTickets(c().read(ticketListProvider))->size(), before.size() + 2);

    // Refused: the panel's message.
    EXPECT_EQ(failureOf(tickets().createTicket(" ", "", 1)), "Subject and message cannot be empty");

    // Closing reloads the list.
    EXPECT_TRUE(run(tickets().closeTicket(created->id)));
    for (const auto &t : *loadedTickets(c().read(ticketListProvider))) {
        if (t.id == created->id) {
            EXPECT_FALSE(t.isOpen());
        }
    }
    EXPECT_EQ(failureOf(tickets().closeTicket(987654)), "Ticket does not exist");
}

// The rule is the highest id in the later list that the earlier list lacks, whatever the order.
// From {5} to {5, 7, 6} the unseen ids are 7 and 6, so 7 is chosen; with nothing unseen the result
// is empty.
TEST_F(AccountDataTest, NewestUnseenTicketTable) {
    // Only the id differs between these tickets, so nothing else can influence the choice.
    auto t = [](std::int64_t id) { return Ticket{id, "s", 1, 0, 0, 0}; };
    struct Case {
        std::vector<Ticket> before, after;
        std::optional<std::int64_t> id;
    } cases[] = {
        {{t(1), t(2)}, {t(3), t(2), t(1)}, 3},
        {{t(1), t(2)}, {t(1), t(2), t(3)}, 3},  // listed oldest first
        {{t(5)}, {t(5), t(7), t(6)}, 7},        // two new: the highest
        {{t(1)}, {t(1)}, std::nullopt},
        {{}, {t(4), t(9)}, 9},
        {{t(1)}, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        auto found = newestUnseenTicket(c.before, c.after);
        // Reduced to an optional id, so that "none found" compares as well as a number.
        EXPECT_EQ(found ? std::optional<std::int64_t>(found->id) : std::nullopt, c.id);
    }
}

TEST_F(AccountDataTest, DetailLoadsReplyCloseAndTheSupportAnswerArrivesLater) {
    signIn();
    run(tickets().fetchTickets());
    auto id = loadedTickets(c().read(ticketListProvider))->front().id;
    run(detail().fetchTicketDetail(id));
    auto *loaded = loadedTicketDetail(c().read(ticketDetailProvider), id);
    ASSERT_TRUE(loaded);
    // Taken as a number now, because the reply replaces the conversation that loaded points to.
    auto count = loaded->messages.size();
    // A loaded detail is handed out only for its own ticket id; with id + 1 the answer is null
    // although the cell is filled.
    EXPECT_EQ(loadedTicketDetail(c().read(ticketDetailProvider), id + 1), nullptr) << "another ticket's detail";

    server->setSupportAnswerDelay(300);
    // The reply reloads the conversation itself, so the user's message is last at count + 1. The
    // support answer is held back 300 ms and must not be in it yet.
    EXPECT_TRUE(run(detail().replyTicket(id, "Still slow")));
    loaded = loadedTicketDetail(c().read(ticketDetailProvider), id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->messages.size(), count + 1);
    EXPECT_TRUE(loaded->messages.back().isMe);
    // Longer than the 300 ms delay, so the answer is on the panel when the next load asks for it.
    test::spin(400ms);
    run(detail().fetchTicketDetail(id, true));
    loaded = loadedTicketDetail(c().read(ticketDetailProvider), id);
    ASSERT_EQ(loaded->messages.size(), count + 2);
    EXPECT_FALSE(loaded->messages.back().isMe);

    // A silent load that fails replaces the conversation with the failure.
    fault("/user/ticket/fetch", status500(1));
    run(detail().fetchTicketDetail(id, true));
    EXPECT_TRUE(c().read(ticketDetailProvider).hasError());
    EXPECT_EQ(loadedTicketDetail(c().read(ticketDetailProvider), id), nullptr);

    // Closing works from the error state and loads the detail again; the fault was used up by the
    // load before.
    EXPECT_TRUE(run(detail().closeTicket(id)));
    loaded = loadedTicketDetail(c().read(ticketDetailProvider), id);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->isOpen());
    EXPECT_EQ(failureOf(detail().replyTicket(id, "x")), "The ticket is closed and cannot be replied to");
}

// One sign across the app: the public configuration's where it has one, else the commission
// settings' (real panels send it only there), else "¥".
TEST(CurrencySign, PublicConfigurationFirstThenCommissionSettings) {
    using Guest = state::AsyncValue<CommonConfig>;
    // A configuration that has loaded, with or without a sign. That differs from one that is
    // loading or failed, which the table covers as well.
    auto guest = [](std::optional<std::string> sign) {
        CommonConfig c;
        c.currencySymbol = std::move(sign);
        return Guest::data(c);
    };
    auto commission = [](std::optional<std::string> sign) {
        CommissionConfig c;
        c.currencySymbol = std::move(sign);
        return CommissionConfigState::data(c);
    };
    const auto failed = std::make_exception_ptr(std::runtime_error("x"));
    struct Case {
        const char *what;
        Guest guest;
        CommissionConfigState commission;
        const char *sign;
    } cases[] = {
        {"the old shape: the public configuration's", guest("$"), commission("¥"), "$"},
        {"real panels: only the commission settings'", guest(std::nullopt), commission("$"), "$"},
        {"neither loaded", Guest::loading(), CommissionConfigState::data(std::nullopt), "¥"},
        {"public failed", Guest::error(failed), commission("€"), "€"},
        {"settings failed", guest(std::nullopt), CommissionConfigState::error(failed), "¥"},
        {"settings without one", guest(std::nullopt), commission(std::nullopt), "¥"},
    };
    // What counts is a sign being present, not which source loaded: with the public configuration
    // failed and "€" in the commission settings the result is "€", and with no sign in either it
    // is "¥".
    for (const auto &c : cases) EXPECT_EQ(pickCurrencySymbol(c.guest, c.commission), c.sign) << c.what;
}

// The client reads what real panels send and what the older shapes sent alike: one table of
// calls run over both.
TEST_F(AccountDataTest, ReadersTakeTheRealShapesAndTheOldOnes) {
    // Both passes use the same container, so the sign-out at the end of the body is needed: the
    // waits of the second pass would otherwise be met by data from the first.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "old shapes" : "real shapes");
        server->setLegacyShapes(legacy);
        signIn();
        ASSERT_EQ(c().read(authProvider).status, AuthStatus::isLoggedIn);
        // rfind with position 0 tests for a prefix. The old shapes give a token with "Bearer " in
        // front, the real ones a token without it, and the client sends either as it came.
        EXPECT_EQ(request().authorization->rfind("Bearer ", 0) == 0, legacy);
        // The account data can come in after login has returned, so it is waited for rather than
        // read at once.
        ASSERT_TRUE(test::waitUntil([&] { return c().read(userProvider).data.has_value(); }));
        EXPECT_EQ(c().read(userProvider).data->balance, 1234);
        ASSERT_TRUE(test::waitUntil([&] { return loadedCommissionConfig(c().read(commissionConfigProvider)) != nullptr; }));
        EXPECT_EQ(loadedCommissionConfig(c().read(commissionConfigProvider))->minWithdrawAmount, 10000)
            << "cents, or the limit in units";
        EXPECT_EQ(currencySymbolOf(c()), "¥");
        ASSERT_TRUE(test::waitUntil([&] { return !c().read(noticeProvider).empty(); }));
        EXPECT_EQ(c().read(noticeProvider).size(), 2u);
        run(c().notifier(planProvider).fetchPlans());
        EXPECT_EQ(c().read(planProvider).size(), 3u);
        // Feature entries are expected on the first plan in the old shapes only; with the real
        // ones the list is empty, and reading the plans must work all the same.
        EXPECT_EQ(c().read(planProvider)[0].features().empty(), !legacy);
        run(c().notifier(paymentMethodsProvider).fetchPaymentMethods());
        EXPECT_EQ(c().read(paymentMethodsProvider)[1].handlingFeePercent, 1.5);
        run(c().notifier(orderProvider).fetchOrders());
        ASSERT_EQ(c().read(orderProvider).size(), 1u);
        EXPECT_EQ(c().read(orderProvider)[0].tradeNo, panel::demoPaidTradeNo);
        run(invite().fetchInvite());
        EXPECT_EQ(c().read(inviteProvider)->stat.availableCommission, 25000);
        EXPECT_EQ(failureOf(invite().transferCommission(999999)), "Insufficient commission balance");
        run(c().notifier(authProvider).logout());
    }
    server->setLegacyShapes(false);
}

TEST_F(AccountDataTest, SignInLoadsTheCommissionSettingsForTheSign) {
    signIn();
    // Login does not promise that the settings are in when it returns, so the test polls the cell.
    ASSERT_TRUE(test::waitUntil([&] { return loadedCommissionConfig(c().read(commissionConfigProvider)) != nullptr; }))
        << "the sign-in loads them with the account";
    EXPECT_EQ(currencySymbolOf(c()), "¥");
}

} // namespace
} // namespace novarel
