// The account screens offscreen: their checks as tables, the send-code countdown, the
// language menu, and a sign-in from the screen against the stand-in panel.
#include "bridge/native_bridge.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "pages/change_password_page.h"
#include "pages/forgot_password_page.h"
#include "pages/login_page.h"
#include "pages/register_page.h"
#include "panel_fixture.h"
#include "providers/account.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/request.h"
#include "router/overlay.h"
#include "router/overlay_navigation.h"
#include "router/page_stack.h"
#include "widgets/button/buttons.h"
#include "widgets/list/controls.h"
#include "widgets/popup/popup_menu.h"
#include "widgets/style/view_context.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QAccessible>
#include <QComboBox>
#include <QLibrary>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Opens the account screens without a router and works them as a user would. The environment hands
// each screen the container and the navigation callbacks; go and push just record the route, so a
// test reads went to see where a screen led. Tests that need real back steps put a PageStack
// behind canPop and pop. Replies come in through the Qt event loop, so after a submit the tests
// poll with waitUntil instead of reading at once. The guest configuration must be in the container
// before a registration screen is built, except where its late arrival is the point.
class AccountPagesTest : public test::StandInPanelTest {
protected:
    // The expected messages are the English texts, so English is loaded once for the suite. A test
    // that switches the language has to load it again before it ends.
    static void SetUpTestSuite() {
        AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
        StandInPanelTest::SetUpTestSuite();
    }
    void SetUp() override {
        StandInPanelTest::SetUp();
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        // A borrowed pointer: the fixture's cells keeps the container alive while the screens use
        // it.
        env.cells = cells.get();
        env.go = [this](const QString &l) { went.push_back(l); };
        env.push = [this](const QString &l) { pushed.push_back(l); };
        // With nothing to go back to, a finished screen reports its next route through go, which
        // is how registration ends in "/login" further down. Tests with a stack replace this.
        env.canPop = [] { return false; };
        // The guest configuration is loaded before the screens open.
        cells->read(guestConfigProvider);
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs with the
        // configuration absent.
        ASSERT_TRUE(test::waitUntil([&] { return cells->read(guestConfigProvider).hasValue(); }));
    }

    void run(QCoro::Task<void> task) { test::await(std::move(task), 40s); }

    std::unique_ptr<state::Container> cells;
    AccountPageEnv env;
    std::vector<QString> went, pushed;
};

// Blanks alone count as no e-mail, yet a leading blank before a full address is an error and is
// not trimmed away. The address needs a dot after the @ here, so "a@b" fails, while the reset form
// accepts it. The password is measured as typed.
TEST_F(AccountPagesTest, SignInChecksAsATable) {
    LoginPage page(env);
    page.resize(800, 700);
    page.show();
    // A null error means the field must show none.
    struct Case {
        const char *email;
        const char *password;
        const char *emailError;
        const char *passwordError;
    };
    const Case cases[] = {
        {"", "", "Please enter your email", "Please enter your password"},
        {"   ", "1234567", "Please enter your email", "Password must be at least 8 characters"},
        {" a@b.cd", "12345678", "Please enter a valid email address", nullptr},
        {"a@b", "12345678", "Please enter a valid email address", nullptr},
        {"a@b.cd", "        ", nullptr, nullptr}, // eight spaces are eight characters
        {"a@b.cd", "12345678", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password);
        page.emailField()->setText(QString::fromUtf8(c.email));
        page.passwordField()->setText(QString::fromUtf8(c.password));
        // One page serves the whole table, so a row that expects no error also shows that validate
        // removes the message left by the row before.
        page.validate();
        EXPECT_EQ(page.emailField()->error(), c.emailError ? std::optional(QString::fromUtf8(c.emailError)) : std::nullopt);
        EXPECT_EQ(page.passwordField()->error(),
                  c.passwordError ? std::optional(QString::fromUtf8(c.passwordError)) : std::nullopt);
    }
}

TEST_F(AccountPagesTest, SignInFromTheScreenOnceAndToHome) {
    LoginPage page(env);
    page.show();
    page.emailField()->setText(QString::fromLatin1(panel::demoEmail));
    page.passwordField()->setText(QStringLiteral("wrong-password"));
    page.submit();
    // The button is busy as soon as submit returns, before the panel has answered. That is what
    // lets the second submit be turned away.
    EXPECT_TRUE(page.loginButton()->busy());
    page.submit(); // a second press while busy starts nothing
    // The end of the busy state marks the refused sign-in as finished; only then are the request
    // count and the routes final.
    ASSERT_TRUE(test::waitUntil([&] { return !page.loginButton()->busy(); }));
    EXPECT_EQ(server->hits("/passport/auth/login"), 1);
    EXPECT_TRUE(went.empty());

    page.passwordField()->setText(QString::fromLatin1(panel::demoPassword));
    page.submit();
    ASSERT_TRUE(test::waitUntil([&] { return !went.empty(); }, 20s));
    EXPECT_EQ(went.back(), "/home");
    EXPECT_EQ(cells->read(authProvider).status, AuthStatus::isLoggedIn);
    // The session lives in the container only: without remember-me no token reaches the stored
    // preferences.
    EXPECT_FALSE(prefs->getString(authTokenKey)) << "remember-me starts off";
}

TEST_F(AccountPagesTest, TheLanguageMenuWritesTheLocale) {
    LoginPage page(env);
    page.show();
    ASSERT_TRUE(page.languageButton());
    // Calls the choice directly, without opening the menu; the menu itself has its own tests
    // below.
    page.chooseLocale(std::string("zh_CN"));
    EXPECT_EQ(cells->read(appSettingProvider).locale(), std::optional<std::string>("zh_CN"));
    page.chooseLocale(std::string("en"));
    EXPECT_EQ(cells->read(appSettingProvider).locale(), std::optional<std::string>("en"));
    // No value at all is what stands for the default, not the name of a language.
    page.chooseLocale(std::nullopt);
    EXPECT_EQ(cells->read(appSettingProvider).locale(), std::nullopt) << "Default follows the system";
}

// The domain the choice shows is the one the address is sent with, whenever the panel's
// configuration arrives and whatever it offers.
TEST_F(AccountPagesTest, TheShownDomainIsTheSentDomain) {
    struct Case {
        // Kept as raw JSON because the panel's value changes type: a list in one row, the number 0
        // in another.
        nlohmann::json whitelist;
        const char *domain;
    } cases[] = {
        {nlohmann::json::array({"novarel.test", "example.org"}), "novarel.test"},
        {0, "gmail.com"}, // most panels send 0 when no whitelist is set
        {nlohmann::json::array(), "gmail.com"},
    };
    // With a whitelist the first entry is preselected; with 0 or an empty list the domain is
    // gmail.com.
    for (const auto &c : cases) {
        server->mergeGuestConfig({{"email_whitelist_suffix", c.whitelist}});
        // Built before the configuration has loaded, as a screen opened at once is.
        auto fresh = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        // Same callbacks but another container, whose configuration has not been asked for yet.
        // The container is declared before the page, so it outlives it.
        AccountPageEnv early = env;
        early.cells = fresh.get();
        RegisterPage page(early);
        page.show();
        // Both conditions are needed, since the domain box can still be absent when the
        // configuration has only just come in.
        ASSERT_TRUE(test::waitUntil([&] { return fresh->read(guestConfigProvider).hasValue() && page.domainBox(); }));
        page.localPartField()->setText(QStringLiteral("ann"));
        EXPECT_EQ(page.domainBox()->currentText(), QStringLiteral("@") + c.domain) << c.whitelist.dump();
        EXPECT_EQ(page.address(), QStringLiteral("ann@") + c.domain) << c.whitelist.dump();
    }
    server->reset();
}

TEST_F(AccountPagesTest, RegistrationChecksAndTheCodeCountdown) {
    RegisterPage page(env);
    page.show();
    ASSERT_TRUE(page.codeField()) << "the panel asks for a mailed code";
    EXPECT_EQ(page.selectedDomain(), "novarel.test");
    page.passwordField()->setText(QStringLiteral("password-1"));
    // The trailing blank is deliberate: the two passwords are compared as typed, so this is a
    // mismatch.
    page.confirmationField()->setText(QStringLiteral("password-1 "));
    EXPECT_FALSE(page.validate());
    EXPECT_EQ(page.localPartField()->error(), "Please enter the email prefix");
    EXPECT_EQ(page.codeField()->error(), "Please enter the verification code");
    EXPECT_EQ(page.confirmationField()->error(), "The passwords do not match");
    EXPECT_FALSE(page.inviteField()->error()) << "the invite code is optional here";

    page.localPartField()->setText(QStringLiteral("bob"));
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits the signal itself.
    page.domainBox()->setCurrentIndex(1);
    emit page.domainBox()->activated(1);
    EXPECT_EQ(page.selectedDomain(), "example.org");
    page.domainBox()->setCurrentIndex(0);
    emit page.domainBox()->activated(0);
    page.sendCode();
    // The countdown starts only some time after sendCode returns, so it is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return page.countdown()->running(); }, 10s));
    EXPECT_EQ(page.countdown()->value(), 60);
    EXPECT_FALSE(page.sendCodeButton()->isEnabled());
    EXPECT_EQ(page.sendCodeButton()->text(), "Retry in 60s");
    // One tick is enough to show that the value and the button text move together; 3 s leaves room
    // for a slow machine.
    ASSERT_TRUE(test::waitUntil([&] { return page.countdown()->value() == 59; }, 3s));
    EXPECT_EQ(page.sendCodeButton()->text(), "Retry in 59s");
    auto code = server->lastCode("bob@novarel.test");
    ASSERT_TRUE(code);

    page.codeField()->setText(QString::fromStdString(*code));
    page.confirmationField()->setText(QStringLiteral("password-1"));
    // Three blanks in the optional invite field must not stop the form.
    page.inviteField()->setText(QStringLiteral("   "));
    ASSERT_TRUE(page.validate());
    page.submit();
    ASSERT_TRUE(test::waitUntil([&] { return cells->read(authProvider).status == AuthStatus::isLoggedIn; }, 20s));
    // Being signed in and being sent on are two steps, so they are waited for one after the other.
    ASSERT_TRUE(test::waitUntil([&] { return !went.empty(); }, 5s));
    EXPECT_EQ(went.back(), "/login") << "back to sign-in, which the router leaves for home";
}

TEST_F(AccountPagesTest, ForcedInviteCodeAndResetChecks) {
    server->mergeGuestConfig({{"is_invite_force", 1}, {"is_email_verify", 0}});
    // SetUp has already loaded the earlier configuration into this container, so the changed one
    // must be fetched again before the page is built.
    run(cells->notifier(guestConfigProvider).refresh());
    RegisterPage reg(env);
    EXPECT_FALSE(reg.codeField()) << "no code row when the panel needs none";
    reg.localPartField()->setText(QStringLiteral("x"));
    reg.passwordField()->setText(QStringLiteral("password-1"));
    reg.confirmationField()->setText(QStringLiteral("password-1"));
    EXPECT_FALSE(reg.validate());
    EXPECT_EQ(reg.inviteField()->error(), "Please enter the invite code");

    ForgotPasswordPage reset(env);
    // Four inputs, then the four errors in the same order. In the first row both passwords are
    // empty and therefore equal, so only the missing password is reported and not a mismatch.
    struct Case {
        const char *email, *code, *password, *confirmation;
        const char *emailError, *codeError, *passwordError, *confirmationError;
    };
    const Case cases[] = {
        {"", "", "", "", "Please enter your email", "Please enter the verification code", "Please enter a new password", nullptr},
        {"no-at", "1", "short", "short", "Please enter a valid email address", nullptr,
         "Password must be at least 8 characters", nullptr},
        {"a@b", "1", "password-1", "password-1 ", nullptr, nullptr, nullptr, "The passwords do not match"},
        {"a@b", " 1 ", "password-1", "password-1", nullptr, nullptr, nullptr, nullptr},
    };
    // Maps a null expectation to "no error", the form in which the fields report it.
    auto opt = [](const char *s) { return s ? std::optional(QString::fromUtf8(s)) : std::nullopt; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.email);
        reset.emailField()->setText(c.email);
        reset.codeField()->setText(c.code);
        reset.newPasswordField()->setText(c.password);
        reset.confirmationField()->setText(c.confirmation);
        reset.validate();
        EXPECT_EQ(reset.emailField()->error(), opt(c.emailError));
        EXPECT_EQ(reset.codeField()->error(), opt(c.codeError));
        EXPECT_EQ(reset.newPasswordField()->error(), opt(c.passwordError));
        EXPECT_EQ(reset.confirmationField()->error(), opt(c.confirmationError));
    }
    // Compared with the count from before, so earlier requests do not matter.
    int sends = server->hits("/passport/comm/sendEmailVerify");
    reset.emailField()->setText(QStringLiteral("no-at"));
    reset.sendCode();
    // Gives a request sent by mistake time to reach the server; checking at once could miss it.
    test::spin(50ms);
    EXPECT_EQ(server->hits("/passport/comm/sendEmailVerify"), sends) << "an address without @ is not sent";
}

TEST_F(AccountPagesTest, ChangePasswordSendsThePasswordsAsTyped) {
    run(cells->notifier(authProvider).login(panel::demoEmail, panel::demoPassword, false));
    ChangePasswordPage page(env);
    page.show();
    page.oldPasswordField()->setText(QStringLiteral("  "));
    // One blank and seven digits make the eight characters the check asks for. If the blank were
    // trimmed, the new password would be too short.
    page.newPasswordField()->setText(QStringLiteral(" 1234567"));
    page.confirmationField()->setText(QStringLiteral(" 1234567 "));
    EXPECT_FALSE(page.validate());
    EXPECT_EQ(page.oldPasswordField()->error(), "Please enter your old password");
    EXPECT_FALSE(page.newPasswordField()->error()) << "eight characters as typed";
    EXPECT_EQ(page.confirmationField()->error(), "The passwords do not match");

    page.oldPasswordField()->setText(QString::fromLatin1(panel::demoPassword));
    page.newPasswordField()->setText(QStringLiteral(" new pass "));
    page.confirmationField()->setText(QStringLiteral(" new pass "));
    ASSERT_TRUE(page.validate());
    // Sends a password with a blank at both ends, which the sign-in at the end of the test relies
    // on.
    page.submit();
    ASSERT_TRUE(test::waitUntil([&] { return !page.submitButton()->busy(); }, 20s));
    EXPECT_EQ(cells->read(authProvider).status, AuthStatus::isLoggedIn) << "the user stays signed in";
    // The new password is the one with its spaces.
    run(cells->notifier(authProvider).logout());
    // This succeeds only if the form sent the blanks along: with them trimmed, the panel would
    // hold "new pass" and refuse this one.
    run(cells->notifier(authProvider).login(panel::demoEmail, " new pass ", false));
    EXPECT_EQ(cells->read(authProvider).status, AuthStatus::isLoggedIn);
}


// A page in a shown, active window of a phone-like size.
void showActive(QWidget *page, QSize size = {480, 800}) {
    page->resize(size);
    page->show();
    page->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(page));
}

QPoint centreOf(QWidget *w) { return w->rect().center(); }

TEST_F(AccountPagesTest, RememberMeTickedWithTheMouseAndSignInWithEnterKeepTheSession) {
    LoginPage page(env);
    showActive(&page);
    CommonCheckBox *remember = page.rememberBox();
    ASSERT_TRUE(remember);
    ASSERT_FALSE(remember->value());
    {
        // A form's plain check box is square: its outline fills the corners of the box it
        // spans, where a round one leaves the page showing.
        const QImage shot = remember->grab().toImage();
        const QColor outline = QColor::fromRgba(colorScheme(remember).onSurfaceVariant);
        // A pixel counts as outline when its red, green and blue differ from the outline colour by
        // less than 60 in sum. Being off by 19 in each gives 57 and counts; by 20 gives 60 and
        // does not. This leaves room for smoothed edges.
        const auto inked = [&](QPoint at) {
            const QColor c = shot.pixelColor(at);
            return std::abs(c.red() - outline.red()) + std::abs(c.green() - outline.green()) +
                       std::abs(c.blue() - outline.blue()) < 60;
        };
        // Limits the search to a square at the left, so the letters of the label are not taken for
        // part of the box.
        const int boxSide = std::min(shot.width(), shot.height()); // the box stands at the left
        // Starts empty and grows by each outline pixel found, ending as the smallest rectangle
        // that holds them all.
        QRect box;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < boxSide; ++x)
                if (inked({x, y})) box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty());
        // Looks one pixel inwards from two opposite corners. QRect's bottomRight is the last pixel
        // inside the rectangle, so taking one away stays within the box.
        for (QPoint corner : {box.topLeft() + QPoint(1, 1), box.bottomRight() - QPoint(1, 1)})
            EXPECT_TRUE(inked(corner)) << corner.x() << "," << corner.y() << " in a box at " << box.x() << "," << box.y();
    }
    // Ten pixels from the right edge lies on the text; the next click, ten from the left, lies on
    // the box.
    QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(remember->width() - 10, remember->height() / 2));
    EXPECT_TRUE(remember->value()) << "a click on the text ticks the box";
    QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(10, remember->height() / 2));
    EXPECT_FALSE(remember->value()) << "a click on the box clears it";
    // The two clicks cancelled each other, so this press leaves the box ticked, as the check for
    // the stored token at the end needs.
    remember->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remember, Qt::Key_Space);
    EXPECT_TRUE(remember->value()) << "Space ticks it";

    // The keys go to the inner line edit, the widget that takes typing, and not to the field
    // around it.
    QTest::keyClicks(page.emailField()->edit(), QString::fromLatin1(panel::demoEmail));
    QTest::keyClicks(page.passwordField()->edit(), QString::fromLatin1(panel::demoPassword));
    QTest::keyClick(page.passwordField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !went.empty(); }, 20s));
    EXPECT_EQ(went.back(), "/home");
    EXPECT_TRUE(prefs->getString(authTokenKey)) << "a remembered sign-in is kept for the next start";
}

TEST_F(AccountPagesTest, TabStopsAreControlsThatShowFocusAndEnterSubmitsEveryForm) {
    run(cells->notifier(authProvider).login(panel::demoEmail, panel::demoPassword, false));
    // Lets one loop treat four page classes alike. The casts in a row fit only the page made in
    // that same row, so the functions must not be mixed between rows.
    struct Screen {
        const char *name;
        std::function<QWidget *()> make;
        std::function<QLineEdit *(QWidget *)> firstField;
        std::function<std::optional<QString>(QWidget *)> firstError;
    };
    const Screen screens[] = {
        {"sign-in", [&] { return new LoginPage(env); },
         [](QWidget *p) { return static_cast<LoginPage *>(p)->emailField()->edit(); },
         [](QWidget *p) { return static_cast<LoginPage *>(p)->emailField()->error(); }},
        {"registration", [&] { return new RegisterPage(env); },
         [](QWidget *p) { return static_cast<RegisterPage *>(p)->localPartField()->edit(); },
         [](QWidget *p) { return static_cast<RegisterPage *>(p)->localPartField()->error(); }},
        {"reset", [&] { return new ForgotPasswordPage(env); },
         [](QWidget *p) { return static_cast<ForgotPasswordPage *>(p)->emailField()->edit(); },
         [](QWidget *p) { return static_cast<ForgotPasswordPage *>(p)->emailField()->error(); }},
        {"change", [&] { return new ChangePasswordPage(env); },
         [](QWidget *p) { return static_cast<ChangePasswordPage *>(p)->oldPasswordField()->edit(); },
         [](QWidget *p) { return static_cast<ChangePasswordPage *>(p)->oldPasswordField()->error(); }},
    };
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.name);
        // The rows make pages without a parent, so the loop owns each one and deletes it before
        // the next opens.
        std::unique_ptr<QWidget> page(screen.make());
        showActive(page.get());
        QLineEdit *first = screen.firstField(page.get());
        first->setFocus(Qt::TabFocusReason);
        QList<QWidget *> stops;
        // Presses Tab until the focus is back at the first stop. The limit of 40 ends the walk on
        // a page whose order never returns there.
        for (int i = 0; i < 40; ++i) {
            QWidget *now = QApplication::focusWidget();
            // Focus that has gone nowhere would leave no widget to send the next Tab to.
            ASSERT_TRUE(now);
            // The first round finds the starting field itself, so the walk may end only once
            // something has been recorded.
            if (!stops.isEmpty() && now == stops.front()) break;
            stops << now;
            QTest::keyClick(now, Qt::Key_Tab);
        }
        for (QWidget *stop : stops) {
            SCOPED_TRACE(stop->metaObject()->className());
            EXPECT_FALSE(qobject_cast<QAbstractScrollArea *>(stop)) << "no invisible Tab stop";
            EXPECT_TRUE(qobject_cast<QLineEdit *>(stop) || qobject_cast<QComboBox *>(stop) ||
                        qobject_cast<QAbstractButton *>(stop))
                << "every stop is a control with its own focus look";
            // Asks Qt's accessibility layer, as a screen reader does, so the name checked is the
            // one a user would hear.
            QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(stop);
            ASSERT_TRUE(a11y);
            EXPECT_FALSE(a11y->text(QAccessible::Name).isEmpty()) << "every stop is named";
        }
        // Enter in the first field runs the form's checks, as its main button does.
        first->clear();
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Return);
        // The first field was emptied just before, so an error on it can only mean that Enter ran
        // the checks.
        EXPECT_TRUE(screen.firstError(page.get())) << "Enter submitted the form";
    }
}

TEST_F(AccountPagesTest, EyeButtonsSitInTheirFieldsAndSayWhatTheyDo) {
    LoginPage page(env);
    showActive(&page);
    AccountField *field = page.passwordField();
    IconButton *eye = field->eye();
    ASSERT_TRUE(eye);
    EXPECT_EQ(eye->parentWidget(), field->edit()) << "inside the field";
    // A child's geometry is given in its parent's coordinates, and the parent is the line edit, so
    // the two rectangles can be compared directly.
    EXPECT_TRUE(field->edit()->rect().contains(eye->geometry()));
    // The name tells what the next press will do, so it changes with the state: "Show password"
    // while the text is hidden, "Hide password" while it is visible.
    EXPECT_EQ(eye->accessibleName(), "Show password");
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(eye, Qt::LeftButton, {}, centreOf(eye));
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->accessibleName(), "Hide password");
    // The same switch by keyboard: Space on the focused eye hides the text again.
    eye->setFocus(Qt::TabFocusReason);
    QTest::keyClick(eye, Qt::Key_Space);
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
    // The e-mail field and the password field line up: same left edge of their text.
    EXPECT_EQ(page.emailField()->edit()->textMargins().left(), field->edit()->textMargins().left());
    // The right margin is what keeps long input from running under the button.
    EXPECT_GT(field->edit()->textMargins().right(), 0) << "typed text stops before the eye";

    RegisterPage reg(env);
    showActive(&reg);
    EXPECT_EQ(reg.domainBox()->accessibleName(), "Email domain");
    ASSERT_TRUE(reg.codeField());
    EXPECT_EQ(reg.codeField()->edit()->height(), reg.sendCodeButton()->height()) << "the code row lines up";
}

// The key is pressed on a button beside the stack. Unhandled keys climb from a widget to its
// parents, so this one would reach the window but not the page; going back must therefore work
// without the page having the focus.
TEST_F(AccountPagesTest, EscReturnsToSignInWhereverTheFocusIs) {
    BackRequestFilter::install();
    int backOrExit = 0;
    // Counts the calls instead of leaving the application.
    env.handleBackOrExit = [&] { ++backOrExit; };
    QWidget window;
    auto *stack = new PageStack(&window);
    auto *outside = new TextButton(QStringLiteral("Pin"), &window); // like the title bar's buttons
    auto *column = new QVBoxLayout(&window);
    column->addWidget(outside);
    column->addWidget(stack, 1);
    auto *login = new LoginPage(env);
    stack->resetTo(login);
    env.canPop = [stack] { return stack->canPop(); };
    env.pop = [stack] { stack->pop(); };
    showActive(&window);
    // Wrapped in std::function because two lambdas have different types and a braced list needs
    // one. Each page is made only when its turn comes.
    for (auto make : {std::function<QWidget *()>([&] { return new RegisterPage(env); }),
                      std::function<QWidget *()>([&] { return new ForgotPasswordPage(env); })}) {
        stack->pushPage(make());
        ASSERT_EQ(stack->depth(), 2);
        outside->setFocus(Qt::TabFocusReason);
        QTest::keyClick(outside, Qt::Key_Escape);
        // Waited for, as the page need not be gone by the time the key press returns.
        EXPECT_TRUE(test::waitUntil([&] { return stack->depth() == 1; }, 2s)) << "Esc from outside the page";
        EXPECT_EQ(stack->top(), login);
    }
    outside->setFocus(Qt::TabFocusReason);
    QTest::keyClick(outside, Qt::Key_Escape);
    // Exactly 1: the two earlier presses went back a page and must not have asked for exit as
    // well.
    EXPECT_EQ(backOrExit, 1) << "on the sign-in screen Esc asks back-or-exit";
    EXPECT_EQ(stack->top(), login);
}

// An account made whose sign-in cannot be kept (the library cannot encipher it) is still a
// registration that worked: the screen says so in the app's language and takes the user to
// sign in, signed out, with nothing stored.
TEST_F(AccountPagesTest, ARegistrationWhoseSignInCannotBeKeptLeadsToSignIn) {
    server->mergeGuestConfig({{"is_email_verify", 0}});
    run(cells->notifier(guestConfigProvider).refresh());
    // Holds the library's test switches for the length of the test. The destructor sets them once
    // more on every way out, including the early return of a failed ASSERT, so the failure does
    // not carry over into later tests.
    struct Switches {
        explicit Switches(const char *text) { set(text); }
        ~Switches() { set(""); }
        static void set(const char *text) {
            // Opening the same path again gives the copy of the library already loaded in this
            // process, not a second one, so the switch reaches the code the application calls.
            // QLibrary does not unload it when the object goes.
            QLibrary library(NativeBridge::libraryPathBesideExecutable());
            // resolve returns null when the library has no such function, and then nothing is
            // called.
            if (auto fn = reinterpret_cast<void (*)(const char *)>(library.resolve("novarel_hub_test_switches")))
                fn(text);
        }
    } cannotEncipher("fail=CryptoResponseOutput");
    // Each row has its own user name, so the second registers a new address and not carol's again.
    struct Case {
        const char *locale, *user, *said;
    } cases[] = {{"zh-CN", "carol", "注册成功，请登录"}, {"en", "dave", "Registration successful, please log in"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        // Comes before the pages are built, so that they and the message use this row's language.
        AppLocalizations::load(Locale::fromTag(QString::fromLatin1(c.locale)));
        QWidget window;
        auto *stack = new PageStack(&window);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(stack);
        auto *login = new LoginPage(env);
        stack->resetTo(login);
        // Now there is a page to go back to, so success is expected to show as the stack returning
        // to the sign-in screen, not as a recorded route.
        env.canPop = [stack] { return stack->canPop(); };
        env.pop = [stack] { stack->pop(); };
        auto *page = new RegisterPage(env);
        stack->pushPage(page);
        showActive(&window);
        page->localPartField()->setText(QString::fromLatin1(c.user));
        page->passwordField()->setText(QStringLiteral("password-1"));
        page->confirmationField()->setText(QStringLiteral("password-1"));
        page->submit();
        ASSERT_TRUE(test::waitUntil([&] { return stack->top() == login; }, 20s)) << "taken to sign in";
        QWidget *bar = nullptr;
        // Polls for the message, matching its accessible name against the text in the row's
        // language. It is looked for under the stack, since the registration page that caused it
        // is gone.
        ASSERT_TRUE(test::waitUntil([&] {
            for (auto *w : stack->findChildren<QWidget *>(QStringLiteral("snackBar")))
                if (w->isVisible() && w->accessibleName() == QString::fromUtf8(c.said)) bar = w;
            return bar != nullptr;
        }, 5s));
        EXPECT_EQ(cells->read(authProvider).status, AuthStatus::isNotLoggedIn);
        EXPECT_FALSE(prefs->getString(authTokenKey));
        EXPECT_FALSE(request().authorization);
        // The callbacks hold the stack, which dies with this round's window, while env lives on in
        // the fixture; they are replaced before the window goes out of scope.
        env.canPop = [] { return false; };
        env.pop = nullptr;
    }
    // The suite loads English only once, so the tests that follow need it back.
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
}

// The registration opens on its e-mail field, ready to type, as the sign-in does; Enter on
// "Remember me" signs in, as it does in the fields beside it, and leaves the box as it was.
TEST_F(AccountPagesTest, RegistrationOpensOnTheEmailAndEnterOnRememberMeSignsIn) {
    QWidget window;
    auto *stack = new PageStack(&window);
    auto *column = new QVBoxLayout(&window);
    column->addWidget(stack);
    auto *login = new LoginPage(env);
    stack->resetTo(login);
    env.canPop = [stack] { return stack->canPop(); };
    env.pop = [stack] { stack->pop(); };
    showActive(&window);
    auto *page = new RegisterPage(env);
    stack->pushPage(page);
    ASSERT_TRUE(page->localPartField());
    // Focus can move a little after pushPage returns, so it is waited for; the text after it names
    // the widget that had it instead.
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == page->localPartField()->edit(); }, 2s))
        << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    stack->pop();
    ASSERT_TRUE(test::waitUntil([&] { return stack->top() == login; }, 2s));

    login->emailField()->setText(QString::fromLatin1(panel::demoEmail));
    login->passwordField()->setText(QString::fromLatin1(panel::demoPassword));
    CommonCheckBox *remember = login->rememberBox();
    remember->setFocus(Qt::TabFocusReason);
    // Makes sure the key below starts from the box; from a text field Enter would sign in too and
    // prove nothing new.
    ASSERT_EQ(QApplication::focusWidget(), remember);
    QTest::keyClick(remember, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !went.empty(); }, 20s)) << "Enter on the box signs in";
    EXPECT_EQ(went.back(), "/home");
    // One press of Enter must lead to one request, not one from the box and another from the form.
    EXPECT_EQ(server->hits("/passport/auth/login"), 1);
    EXPECT_FALSE(remember->value()) << "Enter signs in; it does not tick the box";
    env.canPop = [] { return false; };
    env.pop = nullptr;
}

// Change password and Reset password open with the keyboard in their first field, where what
// is typed at once arrives.
TEST_F(AccountPagesTest, ThePasswordScreensOpenOnTheirFirstField) {
    struct Case {
        const char *name;
        std::function<QWidget *()> make;
        std::function<QLineEdit *(QWidget *)> first;
    };
    const Case cases[] = {
        {"reset", [&] { return new ForgotPasswordPage(env); },
         [](QWidget *p) { return static_cast<ForgotPasswordPage *>(p)->emailField()->edit(); }},
        {"change", [&] { return new ChangePasswordPage(env); },
         [](QWidget *p) { return static_cast<ChangePasswordPage *>(p)->oldPasswordField()->edit(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *stack = new PageStack(&window);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(stack);
        auto *login = new LoginPage(env);
        stack->resetTo(login);
        // The window is shown and active before the page is pushed, so the focus has to be set by
        // opening the page and not by the window appearing.
        showActive(&window);
        QWidget *page = c.make();
        stack->pushPage(page);
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == c.first(page); }, 2s))
            << "focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        // Sent to whatever has the focus, as real typing is, and then looked for in the first
        // field.
        QTest::keyClicks(QApplication::focusWidget(), "typed");
        EXPECT_EQ(c.first(page)->text(), QStringLiteral("typed"));
    }
}

// In the open language menu the arrows go round its entries, as a desktop menu's do: Down on
// the last entry comes to the first, Up on the first to the last; the keyboard never leaves
// the menu for the page under it.
TEST_F(AccountPagesTest, TheArrowsGoRoundTheLanguageMenuAndNeverLeaveIt) {
    BackRequestFilter::install();
    LoginPage page(env);
    showActive(&page, {480, 600});
    IconButton *language = page.languageButton();
    ASSERT_TRUE(language);
    language->setFocus(Qt::TabFocusReason);
    // Opened by keyboard, as the focus inside the menu is what this test follows.
    QTest::keyClick(language, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return page.languageMenu() != nullptr; }, 2s));
    test::spin(400ms); // the entrance
    auto *menu = page.findChild<CommonPopupMenu *>();
    ASSERT_TRUE(menu);
    const auto items = menu->level()->itemButtons();
    ASSERT_EQ(items.size(), 3);
    // Gives the position of the focused entry, or -1 when the focus has left the entries. The cast
    // serves only to compare pointers; the widget is not used through it.
    const auto at = [&] { return static_cast<int>(items.indexOf(static_cast<PopupMenuItem *>(QApplication::focusWidget()))); };
    ASSERT_EQ(at(), 0) << "the menu opens on its first entry";
    // With three entries and a start at 0, four presses of Down give 1, 2, 0, 1: the third goes
    // from the last entry to the first.
    for (const int expected : {1, 2, 0, 1}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(at(), expected) << "Down";
    }
    // Continues from entry 1: Up gives 0, then 2 by going round the top, then 1.
    for (const int expected : {0, 2, 1}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(at(), expected) << "Up";
    }
    EXPECT_TRUE(page.languageMenu() != nullptr) << "the menu is still open";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return page.languageMenu() == nullptr; }, 2s));
}

TEST_F(AccountPagesTest, ASuccessfulResetIsReportedOnTheSignInScreen) {
    QWidget window;
    auto *stack = new PageStack(&window);
    auto *column = new QVBoxLayout(&window);
    column->addWidget(stack);
    auto *login = new LoginPage(env);
    stack->resetTo(login);
    env.canPop = [stack] { return stack->canPop(); };
    env.pop = [stack] { stack->pop(); };
    auto *reset = new ForgotPasswordPage(env);
    stack->pushPage(reset);
    showActive(&window);

    reset->emailField()->setText(QString::fromLatin1(panel::demoEmail));
    reset->sendCode();
    // The code exists only once the request has reached the panel, so the test waits for it before
    // reading it.
    ASSERT_TRUE(test::waitUntil([&] { return server->lastCode(panel::demoEmail).has_value(); }, 10s));
    reset->codeField()->setText(QString::fromStdString(*server->lastCode(panel::demoEmail)));
    reset->newPasswordField()->setText(QStringLiteral("another-password"));
    reset->confirmationField()->setText(QStringLiteral("another-password"));
    reset->submit();
    ASSERT_TRUE(test::waitUntil([&] { return stack->top() == login; }, 20s));
    QWidget *bar = nullptr;
    // The message belongs to the screen returned to, so it is searched for after the reset page
    // has given way.
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto *w : stack->findChildren<QWidget *>(QStringLiteral("snackBar")))
            if (w->isVisible() && w->accessibleName() == "Password reset successful") bar = w;
        return bar != nullptr;
    }, 5s));
    // Qt paints sibling widgets in the order of the parent's child list, later ones on top, so a
    // higher index means the bar is not hidden behind the page.
    const auto order = stack->children();
    EXPECT_GT(order.indexOf(bar), order.indexOf(login)) << "the bar is drawn over the sign-in screen";
    // Both rectangles are in the stack's coordinates, as the index check has found both to be its
    // children.
    EXPECT_TRUE(bar->geometry().intersects(login->geometry()));
}

TEST_F(AccountPagesTest, TheLanguageMenuStaysInTheWindowIsInTheTreeAndGivesFocusBack) {
    BackRequestFilter::install();
    LoginPage page(env);
    showActive(&page, {480, 600});
    IconButton *language = page.languageButton();
    ASSERT_TRUE(language);
    language->setFocus(Qt::TabFocusReason);
    QTest::keyClick(language, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return page.languageMenu() != nullptr; }, 2s));
    test::spin(400ms); // the entrance
    auto *menu = page.findChild<CommonPopupMenu *>();
    ASSERT_TRUE(menu);
    // The menu's corner is carried over into the page's coordinates, because its own geometry is
    // relative to its parent.
    const QRect card(menu->mapTo(&page, QPoint(0, 0)), menu->size());
    EXPECT_TRUE(page.rect().contains(card)) << "inside the window";
    QStringList names;
    for (auto *item : menu->level()->itemButtons()) {
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a11y);
        names << a11y->text(QAccessible::Name);
        // The entries must belong to the same window as the page in the accessibility tree, or a
        // screen reader would not find them there.
        EXPECT_EQ(a11y->window(), QAccessible::queryAccessibleInterface(&page)->window());
    }
    EXPECT_EQ(names, (QStringList{"Default", "English", "Simplified Chinese"}));
    // Falls back to the page when nothing has the focus, since keyClick needs a widget to send to.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &page, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return page.languageMenu() == nullptr; }, 2s));
    // Without this a keyboard user would lose their place on the page once the menu closes.
    ASSERT_TRUE(test::waitUntil([&] { return language->hasFocus(); }, 2s)) << "the focus is back on the button";
}

TEST_F(AccountPagesTest, TheLanguageMenuReadsAsChoicesWithTheCurrentOneChecked) {
    BackRequestFilter::install();
    // Set before the page is built, so the menu opens with English as the current choice.
    cells->notifier(appSettingProvider).update([](const AppSettingProps &s) { return s.copyWith({.locale = std::string("en")}); });
    LoginPage page(env);
    showActive(&page, {480, 600});
    IconButton *language = page.languageButton();
    ASSERT_TRUE(language);
    language->setFocus(Qt::TabFocusReason);
    QTest::keyClick(language, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return page.languageMenu() != nullptr; }, 2s));
    test::spin(400ms); // the entrance
    auto *menu = page.findChild<CommonPopupMenu *>();
    ASSERT_TRUE(menu);
    const auto items = menu->level()->itemButtons();
    ASSERT_EQ(items.size(), 3);
    // In the order of the entries; exactly one may be checked.
    const bool checked[] = {false, true, false}; // Default, English, Simplified Chinese
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(items[i]->text().toStdString());
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(items[i]);
        ASSERT_TRUE(a11y);
        // Radio button is the role that tells a screen reader the entries exclude one another,
        // which a plain menu item would not.
        EXPECT_EQ(a11y->role(), QAccessible::RadioButton);
        EXPECT_TRUE(a11y->state().checkable);
        EXPECT_EQ(a11y->state().checked, checked[i]);
    }
    // One stop per option, the arrows going from one to the next.
    ASSERT_TRUE(test::waitUntil([&] { return items[0]->hasFocus(); }, 2s));
    // The focus goes 0 to 1 by Down, 1 to 2 by Tab and back to 1 by Up, so Tab steps through the
    // entries as Down does and stays in the menu.
    QTest::keyClick(items[0], Qt::Key_Down);
    EXPECT_TRUE(items[1]->hasFocus());
    QTest::keyClick(items[1], Qt::Key_Tab);
    EXPECT_TRUE(items[2]->hasFocus());
    QTest::keyClick(items[2], Qt::Key_Up);
    EXPECT_TRUE(items[1]->hasFocus());
    QTest::keyClick(items[1], Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return page.languageMenu() == nullptr; }, 2s));
}

} // namespace
} // namespace novarel
