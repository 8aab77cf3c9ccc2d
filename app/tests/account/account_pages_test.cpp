// The account screens offscreen: their checks as tables, the send-code countdown, the
// language menu, and a sign-in from the screen against the stand-in panel.
#include "bridge/native_bridge.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "standin_hub.h"
#include "pages/change_password_page.h"
#include "pages/forgot_password_page.h"
#include "pages/login_page.h"
#include "pages/register_page.h"
#include "panel.h"
#include "providers/account.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/request.h"
#include "widgets/button/buttons.h"
#include "widgets/list/controls.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

class AccountPagesTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<panel::PanelServer> server;
    static inline std::unique_ptr<QTemporaryDir> dir;

    static void SetUpTestSuite() {
        AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
        dir = std::make_unique<QTemporaryDir>();
        server = std::make_unique<panel::PanelServer>();
        server->start();
        test::startStandInHub(dir->path());
    }
    static void TearDownTestSuite() {
        test::stopStandInHub();
        server.reset();
        dir.reset();
    }
    void SetUp() override {
        server->reset();
        request().baseUrl = server->baseUrl();
        request().updateRuntimeProxyMode(ProxyMode::direct);
        request().authorization.reset();
        prefs = std::make_unique<Preferences>(dir->path() + "/prefs.json");
        accountHooks() = AccountHooks{};
        accountHooks().store = [this]() -> Preferences & { return *prefs; };
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.go = [this](const QString &l) { went.push_back(l); };
        env.push = [this](const QString &l) { pushed.push_back(l); };
        env.canPop = [] { return false; };
        // The guest configuration is loaded before the screens open.
        cells->read(guestConfigProvider);
        ASSERT_TRUE(test::waitUntil([&] { return cells->read(guestConfigProvider).hasValue(); }));
    }
    void TearDown() override { accountHooks() = AccountHooks{}; }

    void run(QCoro::Task<void> task) { test::await(std::move(task), 40s); }

    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<state::Container> cells;
    AccountPageEnv env;
    std::vector<QString> went, pushed;
};

TEST_F(AccountPagesTest, SignInChecksAsATable) {
    LoginPage page(env);
    page.resize(800, 700);
    page.show();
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
    EXPECT_TRUE(page.loginButton()->busy());
    page.submit(); // a second press while busy starts nothing
    ASSERT_TRUE(test::waitUntil([&] { return !page.loginButton()->busy(); }));
    EXPECT_EQ(server->hits("/passport/auth/login"), 1);
    EXPECT_TRUE(went.empty());

    page.passwordField()->setText(QString::fromLatin1(panel::demoPassword));
    page.submit();
    ASSERT_TRUE(test::waitUntil([&] { return !went.empty(); }, 20s));
    EXPECT_EQ(went.back(), "/home");
    EXPECT_EQ(cells->read(authProvider).status, AuthStatus::isLoggedIn);
    EXPECT_FALSE(prefs->getString(authTokenKey)) << "remember-me starts off";
}

TEST_F(AccountPagesTest, TheLanguageMenuWritesTheLocale) {
    LoginPage page(env);
    page.show();
    ASSERT_TRUE(page.languageButton());
    page.chooseLocale(std::string("zh_CN"));
    EXPECT_EQ(cells->read(appSettingProvider).locale(), std::optional<std::string>("zh_CN"));
    page.chooseLocale(std::string("en"));
    EXPECT_EQ(cells->read(appSettingProvider).locale(), std::optional<std::string>("en"));
    page.chooseLocale(std::nullopt);
    EXPECT_EQ(cells->read(appSettingProvider).locale(), std::nullopt) << "Default follows the system";
}

TEST_F(AccountPagesTest, RegistrationChecksAndTheCodeCountdown) {
    RegisterPage page(env);
    page.show();
    ASSERT_TRUE(page.codeField()) << "the panel asks for a mailed code";
    EXPECT_EQ(page.selectedDomain(), "novarel.test");
    page.passwordField()->setText(QStringLiteral("password-1"));
    page.confirmationField()->setText(QStringLiteral("password-1 "));
    EXPECT_FALSE(page.validate());
    EXPECT_EQ(page.localPartField()->error(), "Please enter the email prefix");
    EXPECT_EQ(page.codeField()->error(), "Please enter the verification code");
    EXPECT_EQ(page.confirmationField()->error(), "The passwords do not match");
    EXPECT_FALSE(page.inviteField()->error()) << "the invite code is optional here";

    page.localPartField()->setText(QStringLiteral("bob"));
    page.domainBox()->setCurrentIndex(1);
    emit page.domainBox()->activated(1);
    EXPECT_EQ(page.selectedDomain(), "example.org");
    page.domainBox()->setCurrentIndex(0);
    emit page.domainBox()->activated(0);
    page.sendCode();
    ASSERT_TRUE(test::waitUntil([&] { return page.countdown()->running(); }, 10s));
    EXPECT_EQ(page.countdown()->value(), 60);
    EXPECT_FALSE(page.sendCodeButton()->isEnabled());
    EXPECT_EQ(page.sendCodeButton()->text(), "Retry in 60s");
    ASSERT_TRUE(test::waitUntil([&] { return page.countdown()->value() == 59; }, 3s));
    EXPECT_EQ(page.sendCodeButton()->text(), "Retry in 59s");
    auto code = server->lastCode("bob@novarel.test");
    ASSERT_TRUE(code);

    page.codeField()->setText(QString::fromStdString(*code));
    page.confirmationField()->setText(QStringLiteral("password-1"));
    page.inviteField()->setText(QStringLiteral("   "));
    ASSERT_TRUE(page.validate());
    page.submit();
    ASSERT_TRUE(test::waitUntil([&] { return cells->read(authProvider).status == AuthStatus::isLoggedIn; }, 20s));
    ASSERT_TRUE(test::waitUntil([&] { return !went.empty(); }, 5s));
    EXPECT_EQ(went.back(), "/login") << "back to sign-in, which the router leaves for home";
}

TEST_F(AccountPagesTest, ForcedInviteCodeAndResetChecks) {
    server->mergeGuestConfig({{"is_invite_force", 1}, {"is_email_verify", 0}});
    run(cells->notifier(guestConfigProvider).refresh());
    RegisterPage reg(env);
    EXPECT_FALSE(reg.codeField()) << "no code row when the panel needs none";
    reg.localPartField()->setText(QStringLiteral("x"));
    reg.passwordField()->setText(QStringLiteral("password-1"));
    reg.confirmationField()->setText(QStringLiteral("password-1"));
    EXPECT_FALSE(reg.validate());
    EXPECT_EQ(reg.inviteField()->error(), "Please enter the invite code");

    ForgotPasswordPage reset(env);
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
    int sends = server->hits("/passport/comm/sendEmailVerify");
    reset.emailField()->setText(QStringLiteral("no-at"));
    reset.sendCode();
    test::spin(50ms);
    EXPECT_EQ(server->hits("/passport/comm/sendEmailVerify"), sends) << "an address without @ is not sent";
}

TEST_F(AccountPagesTest, ChangePasswordSendsThePasswordsAsTyped) {
    run(cells->notifier(authProvider).login(panel::demoEmail, panel::demoPassword, false));
    ChangePasswordPage page(env);
    page.show();
    page.oldPasswordField()->setText(QStringLiteral("  "));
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
    page.submit();
    ASSERT_TRUE(test::waitUntil([&] { return !page.submitButton()->busy(); }, 20s));
    EXPECT_EQ(cells->read(authProvider).status, AuthStatus::isLoggedIn) << "the user stays signed in";
    // The new password is the one with its spaces.
    run(cells->notifier(authProvider).logout());
    run(cells->notifier(authProvider).login(panel::demoEmail, " new pass ", false));
    EXPECT_EQ(cells->read(authProvider).status, AuthStatus::isLoggedIn);
}

} // namespace
} // namespace novarel
