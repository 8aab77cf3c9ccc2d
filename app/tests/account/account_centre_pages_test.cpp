// The user centre, invitation and ticket screens offscreen against the stand-in panel: the
// about-tap rule at its edges, the log copy, row visibility, single-flight actions, the
// withdraw form's checks, and the ticket detail's silent reloads.
#include "bridge/native_bridge.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "widgets/card/card.h"
#include "loop.h"
#include "pages/invite/invite_page.h"
#include "pages/me/account_parts.h"
#include "pages/me/me_page.h"
#include "pages/tickets/ticket_pages.h"
#include "panel_fixture.h"
#include "providers/account.h"
#include "providers/account_data.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/invite.h"
#include "providers/request.h"
#include "providers/tickets.h"
#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/list/list_item.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QClipboard>
#include <QElapsedTimer>
#include <QCoroTimer>
#include <QTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace novarel {
namespace {

using namespace std::chrono_literals;

TEST(AboutTapSeries, GapsOfTwoSecondsContinueLongerOnesRestart) {
    constexpr std::int64_t s = 1'000'000;
    struct Case {
        std::vector<std::int64_t> gaps; // before each tap after the first
        std::vector<int> counts;
    } cases[] = {
        {{s, s, s, s}, {1, 2, 3, 4, 5}},
        {{2 * s, 2 * s, 2 * s, 2 * s}, {1, 2, 3, 4, 5}},         // exactly 2 s continues
        {{s, 2 * s + 1, s, s, s}, {1, 2, 1, 2, 3, 4}},           // just over starts again
        {{s, s, s, s, s}, {1, 2, 3, 4, 5, 1}},                   // the fifth tap ends the series
        {{3 * s / 2, 5 * s / 2, 3 * s / 2}, {1, 2, 1, 2}},
    };
    for (const auto &c : cases) {
        AboutTapSeries series;
        std::int64_t now = 1000 * s;
        std::vector<int> counts{series.tap(now)};
        for (auto gap : c.gaps) counts.push_back(series.tap(now += gap));
        EXPECT_EQ(counts, c.counts);
    }
}

// A refusal belongs to the control at fault: a screen reader hears it as that control's
// description, and the focus goes there so the user can put it right.
void expectFaultOn(QWidget *control, const QString &error) {
    auto *accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Description), error);
    EXPECT_EQ(control->window()->focusWidget(), control) << error.toStdString();
}

// Types each amount into a form's field and submits: every one is refused with its text, on
// the amount field.
struct Refusal {
    const char *amount;
    const char *error;
};
void expectRefused(AmountDialogForm *form, QLineEdit *amount, std::initializer_list<Refusal> cases) {
    for (const auto &c : cases) {
        amount->setText(QString::fromUtf8(c.amount));
        amount->window()->setFocus();
        form->submit();
        EXPECT_EQ(form->errorText(), QString::fromUtf8(c.error)) << c.amount;
        expectFaultOn(amount, QString::fromUtf8(c.error));
    }
}

class CentrePagesTest : public test::StandInPanelTest {
protected:
    static void SetUpTestSuite() {
        AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
        StandInPanelTest::SetUpTestSuite();
    }
    void SetUp() override {
        StandInPanelTest::SetUp();
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        fillAccountDataHooks(accountHooks(), *cells);
        env.cells = cells.get();
        env.push = [this](const QString &l) { pushed.push_back(l); };
        env.canPop = [] { return false; };
        test::await(cells->notifier(authProvider).login(panel::demoEmail, panel::demoPassword, false), 40s);
    }
    void TearDown() override {
        server->setFault("/user/ticket/fetch", {});
        pages.clear();
        cells.reset();
        StandInPanelTest::TearDown();
    }

    template <class W> W *own(W *widget) {
        pages.emplace_back(widget);
        widget->resize(800, 700);
        widget->show();
        return widget;
    }

    // The invite page in a window of its own, where its short messages are shown.
    InvitePage *inviteInWindow() {
        auto *window = new QWidget;
        auto *layout = new QVBoxLayout(window);
        auto *page = new InvitePage(env);
        layout->addWidget(page);
        own(window);
        return page;
    }

    std::unique_ptr<state::Container> cells;
    AccountPageEnv env;
    std::vector<QString> pushed;
    std::vector<std::unique_ptr<QWidget>> pages;
};

TEST_F(CentrePagesTest, FifthQuickTapCopiesTheLogAndThePillHides) {
    const QString path = dir->path() + "/app.log";
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write("line one\n中文 line two\n");
    log.close();
    MePageHooks hooks;
    hooks.logFilePath = [path] { return path; };
    auto *page = own(new MePage(env, hooks));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    constexpr std::int64_t s = 1'000'000;
    std::int64_t now = 50 * s;
    page->handleAboutTap(now);
    EXPECT_FALSE(page->feedback()->shown()) << "the first tap says nothing";
    const char *expected[] = {"Tap 3 more times", "Tap 2 more times", "Tap 1 more times"};
    for (const char *text : expected) {
        page->handleAboutTap(now += 3 * s / 2);
        EXPECT_EQ(page->feedback()->text(), QString::fromUtf8(text));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    page->handleAboutTap(now += 3 * s / 2);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("line one\n中文 line two\n"));
    EXPECT_EQ(page->feedback()->text(), QStringLiteral("Runtime logs copied"));
    EXPECT_EQ(page->aboutTapCount(), 0);
    // The pill goes 850 ms after the last message.
    test::spin(600ms);
    EXPECT_TRUE(page->feedback()->shown());
    test::spin(500ms);
    EXPECT_FALSE(page->feedback()->shown());

    // No log yet: an empty text is copied and the copy still succeeds.
    QFile::remove(path);
    for (int i = 0; i < 5; ++i) page->handleAboutTap(now += s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(page->feedback()->text(), QStringLiteral("Runtime logs copied"));
}

TEST_F(CentrePagesTest, ToolRowsFollowTheCloudVisibilityAndTheHeaderTheUser) {
    auto *page = own(new MePage(env, {}));
    ASSERT_TRUE(page->row(QStringLiteral("Logs")));
    EXPECT_FALSE(page->row(QStringLiteral("Logs"))->isHidden());
    auto settings = cells->read(cloudAppSettingsProvider);
    settings.visibility = CloudAppSettingsVisibility{};
    settings.visibility->toolsLogs = false;
    cells->notifier(cloudAppSettingsProvider).setValue(settings);
    EXPECT_TRUE(page->row(QStringLiteral("Logs"))->isHidden());
    EXPECT_FALSE(page->row(QStringLiteral("Connections"))->isHidden());
    settings.visibility->toolsLogs = true;
    settings.visibility->toolsConnections = false;
    cells->notifier(cloudAppSettingsProvider).setValue(settings);
    EXPECT_FALSE(page->row(QStringLiteral("Logs"))->isHidden());
    EXPECT_TRUE(page->row(QStringLiteral("Connections"))->isHidden());

    // The header shows the signed-in user; each row pushes its route.
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("userHeader")));
    page->row(QStringLiteral("Tickets"))->activate();
    page->row(QStringLiteral("My orders"))->activate();
    EXPECT_EQ(pushed, (std::vector<QString>{QStringLiteral("/tickets"), QStringLiteral("/orders")}));
}

TEST_F(CentrePagesTest, UpdateCheckAndSignOutRunOnceAtATime) {
    auto calls = std::make_shared<int>(0);
    auto release = std::make_shared<bool>(false);
    MePageHooks hooks;
    hooks.checkForUpdate = [calls, release]() -> QCoro::Task<void> {
        ++*calls;
        while (!*release) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20ms);
            auto pause = qCoro(timer).waitForTimeout();
            co_await std::move(pause);
        }
    };
    auto *page = own(new MePage(env, hooks));
    page->handleCheckUpdate();
    page->handleCheckUpdate();
    EXPECT_TRUE(page->isCheckingUpdate());
    EXPECT_FALSE(page->row(QStringLiteral("Check for updates"))->isEnabled());
    *release = true;
    ASSERT_TRUE(test::waitUntil([&] { return !page->isCheckingUpdate(); }));
    EXPECT_EQ(*calls, 1);
    EXPECT_TRUE(page->row(QStringLiteral("Check for updates"))->isEnabled());

    // Sign-out waits for the engine to stop; hold it there to see the busy row.
    auto stopped = std::make_shared<bool>(false);
    auto signOuts = std::make_shared<int>(0);
    accountHooks().stopProxyAndClearProfile = [stopped, signOuts]() -> QCoro::Task<void> {
        ++*signOuts;
        while (!*stopped) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20ms);
            auto pause = qCoro(timer).waitForTimeout();
            co_await std::move(pause);
        }
    };
    // Sign-out starts on its tap: no question; the row turns to "Logging out", one sign-out
    // at a time, and the keyboard stays on the row's place, read as the busy row.
    Presenter presenter;
    auto asked = std::make_shared<int>(0);
    presenter.showMessage = [asked](std::vector<MessageText>, ShowMessageOptions) -> QCoro::Task<std::optional<bool>> {
        ++*asked;
        co_return false;
    };
    GlobalState::instance().setPresenter(presenter);
    page->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page->window()));
    page->signOutRow()->setFocus();
    QTest::keyClick(page->signOutRow(), Qt::Key_Return);
    page->handleLogout();
    GlobalState::instance().setPresenter({});
    EXPECT_EQ(*asked, 0) << "nothing is asked";
    EXPECT_TRUE(page->isLoggingOut());
    EXPECT_EQ(page->signOutRow()->text(), QStringLiteral("Logging out"));
    EXPECT_FALSE(page->signOutRow()->isEnabled());
    QWidget *holding = page->window()->focusWidget();
    ASSERT_TRUE(holding);
    EXPECT_TRUE(holding->isAncestorOf(page->signOutRow())) << "the keyboard stays on the row's place";
    auto *read = QAccessible::queryAccessibleInterface(holding);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Logging out"));
    EXPECT_TRUE(read->state().busy);
    *stopped = true;
    ASSERT_TRUE(test::waitUntil([&] { return cells->read(authProvider).status == AuthStatus::isNotLoggedIn; }));
    ASSERT_TRUE(test::waitUntil([&] { return !page->isLoggingOut(); }));
    EXPECT_EQ(*signOuts, 1) << "one sign-out";
    EXPECT_EQ(page->signOutRow()->text(), QStringLiteral("Logout"));
    EXPECT_EQ(page->window()->focusWidget(), page->signOutRow()) << "back on the row once it is over";
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("userHeader")) &&
                 page->findChild<QWidget *>(QStringLiteral("userHeader"))->isVisibleTo(page));
}

TEST_F(CentrePagesTest, WithdrawFormChecksInOrderAndSendsCents) {
    InviteStat stat;
    stat.availableCommission = 25000;
    CommissionConfig config;
    config.withdrawClosed = false;
    config.withdrawMethods = {"Alipay", "USDT"};
    config.minWithdrawAmount = 1000;
    struct Sent {
        std::string account;
        std::int64_t cents = 0;
        std::string method;
        int calls = 0;
    };
    auto sent = std::make_shared<Sent>();
    auto fail = std::make_shared<bool>(true);
    WithdrawForm::Submit submit = [sent, fail](std::string account, std::int64_t cents,
                                               std::string method) -> QCoro::Task<bool> {
        ++sent->calls;
        sent->account = account;
        sent->cents = cents;
        sent->method = method;
        if (*fail) throw PanelFailure("Withdrawals are paused");
        co_return true;
    };
    auto *form = own(new WithdrawForm(stat, config, QStringLiteral("¥"), submit));
    EXPECT_EQ(form->selectedMethod(), QStringLiteral("Alipay"));
    // The account opens with the provider's fixed text (shopping cards go out as codes, no
    // account needed), which passes as it stands; the hint stays the placeholder.
    const QString cardCodes = QString::fromUtf8("购物卡以卡密的形式发放无需填写账号");
    EXPECT_EQ(form->accountEdit()->text(), cardCodes);
    EXPECT_EQ(form->accountEdit()->placeholderText(), QStringLiteral("Enter the destination account"));
    form->amountEdit()->setText(QStringLiteral("abc"));
    form->submit();
    EXPECT_EQ(form->errorText(), QStringLiteral("Please enter a valid withdrawal amount")) << "the account passed";
    // An account blank once trimmed is refused before any request, on the account field.
    const QString accountRequired = QStringLiteral("Please enter the destination account and select a withdrawal method");
    form->amountEdit()->setText(QStringLiteral("10"));
    for (const auto *blank : {"", "   ", "\t \u3000"}) {
        form->accountEdit()->setText(QString::fromUtf8(blank));
        form->submit();
        EXPECT_EQ(form->errorText(), accountRequired) << blank;
        expectFaultOn(form->accountEdit(), accountRequired);
        EXPECT_TRUE(form->amountEdit()->accessibleDescription().isEmpty()) << "only the field at fault carries it";
    }

    form->accountEdit()->setText(QStringLiteral("  card-7  "));
    expectRefused(form, form->amountEdit(),
                  {
                      {"abc", "Please enter a valid withdrawal amount"},
                      {"nan", "Please enter a valid withdrawal amount"},
                      {"1e400", "Please enter a valid withdrawal amount"},
                      {"-0", "Please enter a valid withdrawal amount"},
                      // Never rounded: what is sent is what was typed.
                      {"0.004", "Enter the amount with at most two decimals"},
                      {"1.005", "Enter the amount with at most two decimals"},
                      {"10.004", "Enter the amount with at most two decimals"},
                      {"250.01", "Insufficient available commission"},
                      {"9.99", "The withdrawal amount must be at least ¥10.00"},
                  });
    EXPECT_EQ(sent->calls, 0);

    // A refused request keeps the dialog's input and shows why.
    form->amountEdit()->setText(QStringLiteral("10.5"));
    form->submit();
    ASSERT_TRUE(test::waitUntil([&] { return !form->isSubmitting(); }));
    EXPECT_EQ(sent->calls, 1);
    EXPECT_EQ(sent->cents, 1050);
    EXPECT_EQ(sent->account, "card-7");
    EXPECT_EQ(sent->method, "Alipay");
    EXPECT_EQ(form->errorText(), QStringLiteral("Withdrawals are paused"));
    EXPECT_EQ(form->amountEdit()->text(), QStringLiteral("10.5"));
    EXPECT_TRUE(form->amountEdit()->accessibleDescription().isEmpty()) << "the panel's refusal is no field's";
    EXPECT_TRUE(form->accountEdit()->accessibleDescription().isEmpty());

    // The fixed text is sent as it stands.
    *fail = false;
    form->accountEdit()->setText(cardCodes);
    form->submit();
    ASSERT_TRUE(test::waitUntil([&] { return sent->calls == 2; }));
    EXPECT_EQ(sent->account, cardCodes.toStdString());
}

// What a screen reader hears on each field is the refusal shown only while it is shown and
// about that field; any other time the field tells its hint, never an earlier refusal.
TEST_F(CentrePagesTest, AFieldDescribesOnlyTheRefusalShown) {
    InviteStat stat;
    stat.availableCommission = 25000;
    CommissionConfig config;
    config.withdrawClosed = false;
    config.withdrawMethods = {"Alipay"};
    config.minWithdrawAmount = 10000;
    auto sent = std::make_shared<int>(0);
    WithdrawForm::Submit submit = [sent](std::string, std::int64_t, std::string) -> QCoro::Task<bool> {
        ++*sent;
        throw PanelFailure("Withdrawals are paused");
        co_return true;
    };
    auto *form = own(new WithdrawForm(stat, config, QStringLiteral("¥"), submit));
    const auto heard = [](QWidget *field) {
        return QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description);
    };
    const QString accountHint = QStringLiteral("Enter the destination account");
    const QString amountHint = QStringLiteral("Enter the withdrawal amount");
    const struct Step {
        const char *account;
        const char *amount;
        const char *shown;
        QWidget *focus;
        QString account_heard;
        QString amount_heard;
    } steps[] = {
        {"card-7", "120.004", "Enter the amount with at most two decimals", form->amountEdit(), accountHint,
         "Enter the amount with at most two decimals"},
        {"", "120.004", "Please enter the destination account and select a withdrawal method", form->accountEdit(),
         "Please enter the destination account and select a withdrawal method", amountHint},
        {"card-7", "99.99", "The withdrawal amount must be at least ¥100.00", form->amountEdit(), accountHint,
         "The withdrawal amount must be at least ¥100.00"},
        // The panel's refusal belongs to no field: both go back to their hints.
        {"card-7", "120", "Withdrawals are paused", nullptr, accountHint, amountHint},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.shown);
        form->accountEdit()->setText(QString::fromUtf8(step.account));
        form->amountEdit()->setText(QString::fromUtf8(step.amount));
        form->submit();
        ASSERT_TRUE(test::waitUntil([&] { return !form->isSubmitting(); }));
        EXPECT_EQ(form->errorText(), QString::fromUtf8(step.shown));
        EXPECT_EQ(heard(form->accountEdit()), step.account_heard);
        EXPECT_EQ(heard(form->amountEdit()), step.amount_heard);
        if (step.focus) {
            EXPECT_EQ(form->window()->focusWidget(), step.focus);
        }
    }
    EXPECT_EQ(*sent, 1);
}

// The minimum shown and checked is the panel's cents where it sends them, else the limit in
// currency units that real panels send.
TEST_F(CentrePagesTest, WithdrawMinimumFromEitherKey) {
    struct Case {
        const char *config;
        const char *hint;
        const char *below;
        std::int64_t sent;
        const char *passes;
    } cases[] = {
        {R"({"withdraw_close":0,"withdraw_methods":["Alipay"],"min_withdraw_amount":1000})", "Minimum withdrawal amount: ¥10.00",
         "9.99", 1000, "10"},
        {R"({"withdraw_close":0,"withdraw_methods":["Alipay"],"commission_withdraw_limit":100})",
         "Minimum withdrawal amount: ¥100.00", "99.99", 10000, "100"},
        {R"({"withdraw_close":0,"withdraw_methods":["Alipay"],"commission_withdraw_limit":"0.5"})",
         "Minimum withdrawal amount: ¥0.50", "0.49", 50, "0.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        InviteStat stat;
        stat.availableCommission = 25000;
        auto sentCents = std::make_shared<std::int64_t>(-1);
        WithdrawForm::Submit submit = [sentCents](std::string, std::int64_t cents, std::string) -> QCoro::Task<bool> {
            *sentCents = cents;
            co_return true;
        };
        auto *form = own(new WithdrawForm(stat, CommissionConfig::fromJson(Json::parse(c.config)), QStringLiteral("¥"), submit));
        bool hinted = false;
        for (auto *label : form->findChildren<QLabel *>()) hinted = hinted || label->text() == QString::fromUtf8(c.hint);
        EXPECT_TRUE(hinted);
        form->accountEdit()->setText(QStringLiteral("acct"));
        form->amountEdit()->setText(QString::fromUtf8(c.below));
        form->submit();
        EXPECT_TRUE(form->errorText().startsWith(QStringLiteral("The withdrawal amount must be at least"))) << form->errorText().toStdString();
        EXPECT_EQ(*sentCents, -1);
        form->amountEdit()->setText(QString::fromUtf8(c.passes));
        form->submit();
        ASSERT_TRUE(test::waitUntil([&] { return *sentCents >= 0; }));
        EXPECT_EQ(*sentCents, c.sent);
    }
}

// The ticket's priority and the withdrawal's method are each one group of choices: one Tab
// stop, the chosen chip; the arrows move the choice and stop at the ends, so Right on the last
// chip never carries the keyboard on into the next field (from where the following keys
// reached the dialog's buttons and closed the new-ticket dialog); Tab leaves the group.
TEST_F(CentrePagesTest, ChoiceChipsAreOneTabStopWhoseArrowsMoveTheChoice) {
    const auto ticketForm = [] {
        CreateTicketForm::Submit submit = [](std::string, std::string,
                                             std::int64_t) -> QCoro::Task<std::optional<Ticket>> { co_return std::nullopt; };
        return static_cast<QWidget *>(new CreateTicketForm(submit));
    };
    const auto withdrawForm = [] {
        CommissionConfig config;
        config.withdrawClosed = false;
        config.withdrawMethods = {"Alipay", "USDT", "Bank"};
        WithdrawForm::Submit submit = [](std::string, std::int64_t, std::string) -> QCoro::Task<bool> { co_return true; };
        return static_cast<QWidget *>(new WithdrawForm(InviteStat{}, config, QStringLiteral("¥"), submit));
    };
    for (const auto &[name, make] : {std::pair{"ticket priority", std::function<QWidget *()>(ticketForm)},
                                     std::pair{"withdraw method", std::function<QWidget *()>(withdrawForm)}}) {
        SCOPED_TRACE(name);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        QWidget *form = make();
        column->addWidget(form);
        window.resize(520, 600);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QList<ChoiceChip *> chips = form->findChildren<ChoiceChip *>();
        ASSERT_EQ(chips.size(), 3);
        const auto chosen = [&] {
            for (int i = 0; i < chips.size(); ++i)
                if (chips[i]->isChecked()) return i;
            return -1;
        };
        const auto stops = [&] {
            QList<int> at;
            for (int i = 0; i < chips.size(); ++i)
                if ((chips[i]->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) at << i;
            return at;
        };
        EXPECT_EQ(stops(), QList<int>{chosen()}) << "one Tab stop, the chosen chip";
        chips[chosen()]->setFocus(Qt::TabFocusReason);
        const auto focusedChip = [&] { return static_cast<int>(chips.indexOf(QApplication::focusWidget())); };
        for (int i = chosen(); i < chips.size() - 1; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            EXPECT_EQ(chosen(), i + 1);
            EXPECT_EQ(focusedChip(), i + 1);
        }
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Down}) {
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_EQ(focusedChip(), 2) << "the last chip keeps the keyboard";
            EXPECT_EQ(chosen(), 2);
        }
        EXPECT_EQ(stops(), QList<int>{2});
        for (const int expected : {1, 0, 0}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
            EXPECT_EQ(focusedChip(), expected);
            EXPECT_EQ(chosen(), expected);
        }
        if (auto *ticket = qobject_cast<CreateTicketForm *>(form)) {
            EXPECT_EQ(ticket->level(), 0);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusedChip(), -1) << "Tab leaves the group";
        EXPECT_TRUE(QApplication::focusWidget() && form->isAncestorOf(QApplication::focusWidget()))
            << "for the form's next field";
    }
}

// The forms build their action buttons for a dialog's action row; whether or not a dialog
// ever adopts them, each button is freed exactly once.
TEST_F(CentrePagesTest, DialogFormsFreeTheirActionButtonsWithOrWithoutADialog) {
    auto withdraw = [] {
        WithdrawForm::Submit submit = [](std::string, std::int64_t, std::string) -> QCoro::Task<bool> { co_return true; };
        auto *form = new WithdrawForm(InviteStat{}, CommissionConfig{}, QStringLiteral("¥"), submit);
        return std::tuple<QWidget *, QWidget *, QWidget *>{form, form->cancelButton(), form->submitSlot()};
    };
    auto ticket = [] {
        CreateTicketForm::Submit submit = [](std::string, std::string,
                                             std::int64_t) -> QCoro::Task<std::optional<Ticket>> { co_return std::nullopt; };
        auto *form = new CreateTicketForm(submit);
        return std::tuple<QWidget *, QWidget *, QWidget *>{form, form->cancelButton(), form->submitSlot()};
    };
    for (auto make : std::vector<std::function<std::tuple<QWidget *, QWidget *, QWidget *>()>>{withdraw, ticket}) {
        for (bool inDialog : {false, true}) {
            auto [form, cancel, submit] = make();
            QPointer<QWidget> formAlive(form), cancelAlive(cancel), submitAlive(submit);
            ASSERT_TRUE(cancel && submit);
            if (inDialog) {
                CommonDialogProps props;
                props.child = form;
                props.actions = {cancel, submit};
                auto dialog = std::make_unique<CommonDialog>(std::move(props));
                EXPECT_TRUE(cancel->parent() && submit->parent()) << "the action row adopts them";
                dialog.reset();
            } else {
                delete form;
            }
            EXPECT_FALSE(formAlive) << inDialog;
            EXPECT_FALSE(cancelAlive) << inDialog;
            EXPECT_FALSE(submitAlive) << inDialog;
        }
    }
}

// The balance card's buttons as drawn: transfer filled with its swap icon, withdraw outlined
// with its wallet icon; the short confirmations stay one second.
TEST_F(CentrePagesTest, BalanceButtonsAndShortMessages) {
    auto *page = inviteInWindow();
    ASSERT_TRUE(test::waitUntil([&] {
        return cells->read(inviteProvider).has_value() && !page->isLoading() &&
               loadedCommissionConfig(cells->read(commissionConfigProvider));
    }));
    FilledButton *transfer = nullptr, *withdraw = nullptr;
    for (auto *b : page->findChildren<FilledButton *>()) {
        if (b->accessibleName() == "Transfer to balance") transfer = b;
        if (b->accessibleName() == "Withdraw") withdraw = b;
    }
    ASSERT_TRUE(transfer && withdraw);
    EXPECT_FALSE(transfer->outlined());
    EXPECT_EQ(transfer->iconName(), "swap_horiz");
    EXPECT_TRUE(withdraw->outlined());
    EXPECT_FALSE(withdraw->tonal());
    EXPECT_EQ(withdraw->iconName(), "account_balance_wallet");

    page->copyCode(QStringLiteral("NOVADEMO"));
    auto *bar = page->window()->findChild<QWidget *>(QStringLiteral("snackBar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Copied"));
    EXPECT_EQ(bar->property("shownMs").toInt(), 1000);
}

// The balance card's buttons sit together: at the card's end beside the amount on a wide
// card, at its start under the amount on a narrow one; the busy holder around "Transfer to
// balance" takes no spare width, so the button never floats to the middle of its row.
TEST_F(CentrePagesTest, BalanceButtonsSitTogetherAtTheRowsEnd) {
    auto *page = inviteInWindow();
    ASSERT_TRUE(test::waitUntil([&] {
        return cells->read(inviteProvider).has_value() && !page->isLoading() &&
               loadedCommissionConfig(cells->read(commissionConfigProvider));
    }));
    const struct {
        int width;
        bool wide;
    } cases[] = {{1280, true}, {480, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        page->window()->resize(c.width, 800);
        test::spin(50ms);
        auto *card = page->findChild<QWidget *>(QStringLiteral("balanceCard"));
        auto *amount = page->findChild<QWidget *>(QStringLiteral("availableAmount"));
        ASSERT_TRUE(card && amount);
        EXPECT_EQ(card->width() >= InvitePage::wideBalanceCard, c.wide) << card->width();
        FilledButton *transfer = nullptr, *withdraw = nullptr;
        for (auto *b : card->findChildren<FilledButton *>()) {
            if (b->accessibleName() == "Transfer to balance") transfer = b;
            if (b->accessibleName() == "Withdraw") withdraw = b;
        }
        ASSERT_TRUE(transfer && withdraw);
        const QRect t(transfer->mapTo(card, QPoint()), transfer->size());
        const QRect w(withdraw->mapTo(card, QPoint()), withdraw->size());
        const QRect a(amount->mapTo(card, QPoint()), amount->size());
        const int padding = a.left(); // the card's padding, the same on both sides
        EXPECT_EQ(w.left() - t.right() - 1, 8) << "the two buttons stand a row's spacing apart";
        EXPECT_EQ(t.top(), w.top());
        if (c.wide) {
            EXPECT_EQ(w.right() + 1, card->width() - padding) << "at the card's end";
            EXPECT_GT(t.left(), a.left());
        } else {
            EXPECT_EQ(t.left(), padding) << "at the card's start, under the amount";
            EXPECT_GT(t.top(), a.bottom());
        }
    }
}

// Transfer to balance moves the whole available commission on its tap, without a question:
// one request per tap, the busy holder keeping the keyboard meanwhile, the message bar and
// the reload after; a refusal moves nothing and gives the keyboard back to the button; with
// nothing left the button is disabled and the keyboard stays on its place, read as it.
TEST_F(CentrePagesTest, TransferMovesTheWholeCommissionOnItsTap) {
    auto *page = inviteInWindow();
    ASSERT_TRUE(test::waitUntil([&] { return cells->read(inviteProvider).has_value() && !page->isLoading(); }));
    test::await(cells->notifier(userProvider).fetchUserInfo(), 40s);
    const auto balanceBefore = cells->read(userProvider).data->balance;
    const auto available = cells->read(inviteProvider)->stat.availableCommission;
    ASSERT_GT(available, 0);
    // Each redraw builds the card anew and the old one is deleted later: the shown one counts.
    auto slot = [&]() -> BusySlot * {
        for (auto *s : page->findChildren<BusySlot *>())
            if (s->isVisibleTo(page->window()) && s->button()->accessibleName() == QStringLiteral("Transfer to balance"))
                return s;
        return nullptr;
    };
    auto focus = [&] { return page->window()->focusWidget(); };
    auto shownDialogs = [&] {
        int shown = 0;
        for (auto *dialog : page->window()->findChildren<CommonDialog *>()) shown += dialog->isVisible();
        return shown;
    };
    auto named = [](QWidget *w) {
        auto *a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name) : QString();
    };

    page->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page->window()));

    // Refused: nothing moves, the bar says why, the keyboard is back on the button.
    server->setFault("/user/transfer", {panel::FaultKind::status, 300, 500, 1});
    ASSERT_TRUE(slot() && slot()->button()->isEnabled());
    slot()->button()->setFocus();
    QTest::keyClick(slot()->button(), Qt::Key_Space);
    EXPECT_EQ(shownDialogs(), 0) << "nothing is asked";
    EXPECT_TRUE(page->isTransferring());
    ASSERT_TRUE(slot());
    EXPECT_EQ(focus(), slot()) << "the holder keeps the keyboard through the wait";
    EXPECT_EQ(named(slot()), QStringLiteral("Transfer to balance"));
    page->transfer(); // a second tap while one runs moves nothing more
    ASSERT_TRUE(test::waitUntil([&] { return !page->isTransferring(); }));
    EXPECT_EQ(server->hits("/user/transfer"), 1);
    EXPECT_EQ(cells->read(inviteProvider)->stat.availableCommission, available);
    ASSERT_TRUE(slot());
    EXPECT_EQ(focus(), slot()->button()) << "back on the button";
    auto *bar = page->window()->findChild<QWidget *>(QStringLiteral("snackBar"));
    ASSERT_TRUE(bar);
    EXPECT_NE(bar->accessibleName(), QStringLiteral("Transfer successful"));

    // Accepted: the whole commission, in cents, in one request.
    slot()->button()->click();
    EXPECT_EQ(shownDialogs(), 0) << "nothing is asked";
    ASSERT_TRUE(test::waitUntil([&] { return !page->isTransferring(); }));
    EXPECT_EQ(server->hits("/user/transfer"), 2);
    EXPECT_EQ(server->lastParam("/user/transfer", "transfer_amount"), std::to_string(available));
    EXPECT_EQ(cells->read(inviteProvider)->stat.availableCommission, 0);
    ASSERT_TRUE(test::waitUntil([&] {
        auto *b = page->window()->findChild<QWidget *>(QStringLiteral("snackBar"));
        return b && b->accessibleName() == QStringLiteral("Transfer successful");
    }));
    ASSERT_TRUE(test::waitUntil([&] { return cells->read(userProvider).data->balance == balanceBefore + available; }));
    EXPECT_EQ(cells->read(userProvider).data->commissionBalance, 0);

    // Nothing left: disabled, the keyboard on its place, which reads as the dimmed button.
    ASSERT_TRUE(slot());
    EXPECT_FALSE(slot()->button()->isEnabled());
    EXPECT_EQ(focus(), slot());
    auto *reader = QAccessible::queryAccessibleInterface(slot());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Transfer to balance"));
    EXPECT_TRUE(reader->state().disabled);
    EXPECT_FALSE(reader->state().busy);
    page->transfer();
    EXPECT_FALSE(page->isTransferring());
    EXPECT_EQ(server->hits("/user/transfer"), 2);
}

TEST_F(CentrePagesTest, DetailReloadsSilentlyWhileOpenAndStopsOnceClosed) {
    test::await(cells->notifier(ticketListProvider).fetchTickets(), 40s);
    const auto ticket = loadedTickets(cells->read(ticketListProvider))->front();
    TicketRouteArgs route{ticket.id, QString::fromStdString(ticket.subject), ticket.level, ticket.status,
                          ticket.createdAt, ticket.updatedAt};
    auto *page = own(new TicketDetailPage(env, route));
    page->setPollInterval(150ms);
    ASSERT_TRUE(test::waitUntil([&] { return !page->isLoading(); }));
    const int first = server->hits("/user/ticket/fetch");
    EXPECT_TRUE(page->isPolling());
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(test::waitUntil([&] { return server->hits("/user/ticket/fetch") - first >= 3; }, 30s));
    const int polled = server->hits("/user/ticket/fetch") - first;
    // However slow the machine, each silent load waits a whole interval after the one before.
    EXPECT_LE(polled, since.elapsed() / 150 + 1) << "one silent load per interval after the previous ended";

    // A detail of another ticket in the one shared cell does not count as this one's.
    auto other = TicketDetail{ticket.id + 100, 1, {}};
    cells->notifier(ticketDetailProvider).setValue(TicketDetailState::data(other));
    EXPECT_TRUE(page->isOpen());

    // Closed on the panel: the next load shows it closed and no timer starts again.
    test::await(cells->notifier(ticketListProvider).closeTicket(ticket.id), 40s);
    ASSERT_TRUE(test::waitUntil([&] { return !page->isOpen(); }, 5s));
    test::spin(200ms);
    EXPECT_FALSE(page->isPolling());
    const int after = server->hits("/user/ticket/fetch");
    test::spin(500ms);
    EXPECT_EQ(server->hits("/user/ticket/fetch"), after);

    // A blank reply does nothing.
    page->replyEdit()->setPlainText(QStringLiteral("   \n "));
    page->sendReply();
    EXPECT_FALSE(page->isSending());
}

// Tickets already loaded stay in view while the list's first load runs; the refresh button
// shows the loading view until its load ends.
TEST_F(CentrePagesTest, TheFirstLoadKeepsLoadedTicketsInViewAndRefreshShowsTheLoadingView) {
    test::await(cells->notifier(ticketListProvider).fetchTickets(), 40s);
    ASSERT_TRUE(loadedTickets(cells->read(ticketListProvider)) && !loadedTickets(cells->read(ticketListProvider))->empty());
    const int before = server->hits("/user/ticket/fetch");
    fault("/user/ticket/fetch", {panel::FaultKind::delay, 800});
    auto *page = own(new TicketListPage(env));
    EXPECT_FALSE(page->isLoading());
    ASSERT_TRUE(test::waitUntil([&] { return server->hits("/user/ticket/fetch") > before; }));
    EXPECT_FALSE(page->isLoading()) << "no loading view over the tickets already shown";
    IconButton *refresh = nullptr;
    for (auto *b : page->findChildren<IconButton *>())
        if (b->accessibleName() == appLocalizations().refresh()) refresh = b;
    ASSERT_TRUE(refresh);
    EXPECT_TRUE(refresh->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return loadedTickets(cells->read(ticketListProvider)) != nullptr; }, 10s));
    const int afterFirst = server->hits("/user/ticket/fetch");
    refresh->click();
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(refresh->isEnabled()) << "one refresh at a time";
    ASSERT_TRUE(test::waitUntil([&] { return !page->isLoading(); }, 10s));
    EXPECT_EQ(server->hits("/user/ticket/fetch"), afterFirst + 1);
    EXPECT_TRUE(refresh->isEnabled());
}

// Send reply waits on the panel with the keyboard on it: the keyboard stays on its place
// during the wait and is back on it when the reply is in.
TEST_F(CentrePagesTest, TheKeyboardStaysOnSendReplyThroughItsWait) {
    test::await(cells->notifier(ticketListProvider).fetchTickets(), 40s);
    const auto ticket = loadedTickets(cells->read(ticketListProvider))->front();
    TicketRouteArgs route{ticket.id, QString::fromStdString(ticket.subject), ticket.level, ticket.status,
                          ticket.createdAt, ticket.updatedAt};
    auto *page = own(new TicketDetailPage(env, route));
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    ASSERT_TRUE(test::waitUntil([&] { return !page->isLoading(); }));
    ASSERT_TRUE(page->isOpen());
    QAbstractButton *send = nullptr;
    for (auto *b : page->findChildren<FilledButton *>())
        if (b->text() == QStringLiteral("Send reply")) send = b;
    ASSERT_NE(send, nullptr);
    page->replyEdit()->setPlainText(QStringLiteral("Still slow in the evening."));
    send->setFocus(Qt::TabFocusReason);
    QTest::keyClick(send, Qt::Key_Space);
    ASSERT_TRUE(page->isSending());
    QWidget *during = QApplication::focusWidget();
    ASSERT_NE(during, nullptr);
    EXPECT_TRUE(during->isAncestorOf(send)) << "during the wait the keyboard is on " << during->accessibleName().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(during)->text(QAccessible::Name), "Send reply");
    ASSERT_TRUE(test::waitUntil([&] { return !page->isSending(); }, 20s));
    EXPECT_TRUE(send->hasFocus()) << "the keyboard is back on Send reply";
}

// A panel that lists thousands of tickets: the list lays its cards out fifty at a time, More
// adds the next fifty, and the end is said once every ticket is shown.
TEST_F(CentrePagesTest, TheTicketListLaysOutItsCardsABatchAtATime) {
    nlohmann::json tickets = nlohmann::json::array();
    for (int i = 1; i <= 120; ++i)
        tickets.push_back({{"id", i}, {"subject", "Ticket " + std::to_string(i)}, {"level", 1}, {"status", 0},
                           {"reply_status", 0}, {"created_at", 1700000000 + i}, {"updated_at", 1700000000 + i}});
    server->setFault("/user/ticket/fetch", {panel::FaultKind::body, 0, 200, -1, nlohmann::json{{"data", tickets}}.dump()});
    auto *page = own(new TicketListPage(env));
    const auto cards = [&] {
        int shown = 0;
        for (auto *card : page->findChildren<AccountCard *>())
            shown += card->accessibleName().startsWith(QStringLiteral("Ticket "));
        return shown;
    };
    ASSERT_TRUE(test::waitUntil([&] { return cards() > 0; }, 20s));
    auto *more = page->findChild<QAbstractButton *>(QStringLiteral("moreTickets"));
    ASSERT_TRUE(more);
    for (int expected : {50, 100, 120}) {
        EXPECT_EQ(cards(), expected);
        EXPECT_EQ(more->isVisible(), expected < 120) << expected;
        if (more->isVisible()) more->click();
    }
}

TEST_F(CentrePagesTest, DetailInfoIsTheSharedRowsWithTheSubjectAsPlainText) {
    test::await(cells->notifier(ticketListProvider).fetchTickets(), 40s);
    const auto ticket = loadedTickets(cells->read(ticketListProvider))->front();
    const QString subject = QStringLiteral("<b>Slow</b> & <i>more</i>");
    TicketRouteArgs route{ticket.id, subject, ticket.level, ticket.status, ticket.createdAt, ticket.updatedAt};
    auto *page = own(new TicketDetailPage(env, route));
    ASSERT_TRUE(test::waitUntil([&] { return !page->isLoading(); }));
    const auto rows = page->findChildren<InfoRow *>();
    EXPECT_GE(rows.size(), 4) << "subject, level, creation and last update";
    bool shown = false;
    for (auto *row : rows) {
        if (row->valueLabel()->text() != subject) continue;
        shown = true;
        EXPECT_EQ(row->valueLabel()->textFormat(), Qt::PlainText) << "a subject is never markup";
    }
    EXPECT_TRUE(shown);
}

TEST_F(CentrePagesTest, DetailRouteKeepsSubjectsWithQuerySigns) {
    Ticket t{42, "A & B? 50% + more=1", 7, 0, 100, 200};
    auto location = ticketDetailLocation(t);
    auto args = TicketRouteArgs::from(Location::parse(location));
    EXPECT_EQ(args.subject, QString::fromStdString(t.subject));
    EXPECT_EQ(args.id, 42);
    EXPECT_EQ(args.level, 7);
    EXPECT_EQ(ticketLevelText(args.level), QStringLiteral("Medium"));
    EXPECT_EQ(ticketLevelText(1), QStringLiteral("Medium"));
    EXPECT_EQ(ticketLevelText(0), QStringLiteral("Low"));
    EXPECT_EQ(ticketLevelText(2), QStringLiteral("High"));
}

} // namespace
} // namespace novarel
