// The account cells against the stand-in panel, through the real stand-in native library:
// registration, sign-in with and without remember-me, restarts, password changes, sign-out,
// expired and tampered stored sign-ins, and each panel fault as the user sees it.
#include "bridge/native_bridge.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "panel_fixture.h"
#include "providers/account.h"
#include "providers/container.h"
#include "providers/request.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Downloads {
    std::vector<std::string> urls;
    std::vector<std::string> bodies;
    int applied = 0;
};

class AccountPanelTest : public test::StandInPanelTest {
protected:
    void SetUp() override {
        StandInPanelTest::SetUp();
        downloads = std::make_shared<Downloads>();
        auto seen = downloads;
        auto &hooks = accountHooks();
        // The profile download as the application core does it, minus the engine: the body
        // must be the profile the panel serves for this account.
        hooks.downloadSubscribeToProfile = [seen](std::string url, std::function<bool()> cancelled) -> QCoro::Task<bool> {
            auto fetching = request().getRaw(url, {{"User-Agent", "Novarel/v1.0.0 Clash Platform/windows"}});
            auto raw = co_await std::move(fetching);
            seen->urls.push_back(url);
            if (raw.statusCode != 200 || raw.body.empty() || cancelled()) co_return false;
            seen->bodies.push_back(raw.body);
            co_return true;
        };
        hooks.setCurrentProfileIdAndApply = [seen]() -> QCoro::Task<void> {
            ++seen->applied;
            co_return;
        };
        start();
    }
    void TearDown() override {
        for (const auto &path : {"/passport/auth/login", "/user/info", "/guest/comm/config", "subscribe"})
            server->setFault(path, {});
        app.reset();
        StandInPanelTest::TearDown();
    }

    // A fresh app: new cells, a store read anew from its file, no live sign-in.
    void start() {
        app.reset();
        request().authorization.reset();
        prefs = std::make_unique<Preferences>(prefsPath());
        app = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
    }
    state::Container &c() { return *app; }
    Auth &auth() { return c().notifier(authProvider); }

    template <typename T> T run(QCoro::Task<T> task) { return test::await(std::move(task), 40s); }
    void run(QCoro::Task<void> task) { test::await(std::move(task), 40s); }

    // The failure text a task ends with, as a screen would show it.
    template <typename T> QString failureOf(QCoro::Task<T> task) {
        try {
            test::await(std::move(task), 40s);
        } catch (...) {
            return Request::userVisibleError(std::current_exception());
        }
        return QStringLiteral("(no failure)");
    }

    int panelCalls() {
        int n = 0;
        for (const auto &p : {"/passport/auth/login", "/user/checkLogin", "/user/info", "/user/getSubscribe",
                              "/user/notice/fetch", "/passport/auth/register", "subscribe"})
            n += server->hits(p);
        return n;
    }

    std::shared_ptr<Downloads> downloads;
    std::unique_ptr<state::Container> app;
};

// The panel is asked for the app's language, so its refusal reads in the language of the
// screen that shows it.
TEST_F(AccountPanelTest, ASignInRefusalReadsInTheAppsLanguage) {
    struct Case {
        const char *locale;
        const char *refusal;
    } cases[] = {{"zh-CN", "邮箱或密码错误"}, {"en", "Incorrect email or password"}};
    for (const auto &c : cases) {
        AppLocalizations::load(Locale::fromTag(QString::fromLatin1(c.locale)));
        EXPECT_EQ(failureOf(auth().login(panel::demoEmail, "not-the-password", false)), QString::fromUtf8(c.refusal))
            << c.locale;
        EXPECT_EQ(auth().value().status, AuthStatus::isNotLoggedIn);
    }
}

TEST_F(AccountPanelTest, RegisterSignInRestartChangePasswordAndSignOut) {
    const std::string email = "alice@novarel.test";
    // The guest configuration loads by itself when first read.
    c().read(guestConfigProvider);
    ASSERT_TRUE(test::waitUntil([&] { return c().read(guestConfigProvider).hasValue(); }));
    EXPECT_EQ(c().read(guestConfigProvider).valueOrNull()->isEmailVerify, 1);

    run(auth().sendVerifyCode(email));
    auto code = server->lastCode(email);
    ASSERT_TRUE(code);
    EXPECT_EQ(failureOf(auth().register_(email, "password-1", "000000", std::nullopt)), "Incorrect email verification code");
    EXPECT_EQ(auth().value().status, AuthStatus::isNotLoggedIn);
    EXPECT_TRUE(run(auth().register_(email, "password-1", *code, "")));
    EXPECT_EQ(auth().value().status, AuthStatus::isLoggedIn);
    EXPECT_TRUE(request().authorization);
    EXPECT_EQ(c().read(userProvider).data->email, email);
    EXPECT_EQ(c().read(subscribeProvider).status, SubscribeStatus::loaded);
    ASSERT_EQ(downloads->bodies.size(), 1u);
    EXPECT_EQ(downloads->bodies[0], server->profileText());
    EXPECT_EQ(downloads->applied, 1);

    // Registration always keeps the sign-in, enciphered.
    auto storedData = prefs->getString(authDataKey);
    ASSERT_TRUE(storedData);
    EXPECT_EQ(storedData->find(*request().authorization), std::string::npos) << "stored in clear";
    auto deciphered = run(Auth::_decryptStoredText(storedData));
    EXPECT_EQ(deciphered, request().authorization);

    // Sign out: keys gone, credentials dropped, no panel call.
    int before = panelCalls();
    run(auth().logout());
    EXPECT_EQ(panelCalls(), before);
    EXPECT_EQ(auth().value(), (AuthState{AuthStatus::isNotLoggedIn, std::nullopt, std::nullopt}));
    EXPECT_FALSE(request().authorization);
    EXPECT_FALSE(prefs->getString(authTokenKey));
    EXPECT_FALSE(prefs->getString(authDataKey));
    EXPECT_EQ(c().read(userProvider), UserInfoState{});
    EXPECT_EQ(c().read(subscribeProvider), SubscribeState{});

    // Sign in with remember-me, then restart: signed in from the store.
    run(auth().login(email, "password-1", true));
    EXPECT_TRUE(prefs->getString(authTokenKey));
    start();
    EXPECT_FALSE(request().authorization);
    run(auth().checkLogin());
    EXPECT_EQ(auth().value().status, AuthStatus::isLoggedIn);
    EXPECT_TRUE(auth().isHaveToken());
    EXPECT_TRUE(request().authorization);
    EXPECT_EQ(c().read(userProvider).status, UserInfoStatus::loaded);

    // Change the password as the change screen does, sign out, sign in with the new one.
    auto changing = request().post<bool>("/user/changePassword",
                                         Json{{"old_password", "password-1"}, {"new_password", "password-2"}}, readConfirmation);
    auto changed = run(std::move(changing));
    EXPECT_TRUE(changed.succeeded() && *changed.data);
    run(auth().logout());
    EXPECT_EQ(failureOf(auth().login(email, "password-1", false)), "Incorrect email or password");
    run(auth().login(email, "password-2", false));
    EXPECT_EQ(auth().value().status, AuthStatus::isLoggedIn);
    // Without remember-me nothing is stored, and the next start is signed out.
    EXPECT_FALSE(prefs->getString(authTokenKey));
    start();
    run(auth().checkLogin());
    EXPECT_EQ(auth().value().status, AuthStatus::isNotLoggedIn);
}

TEST_F(AccountPanelTest, StoredSignInsThatThePanelOrTheCipherRefuse) {
    run(auth().login(panel::demoEmail, panel::demoPassword, true));
    auto storedData = prefs->getString(authDataKey);

    // An expired session: signed out, keys kept for the next start.
    server->expireSessions(panel::demoEmail);
    start();
    run(auth().checkLogin());
    EXPECT_EQ(auth().value().status, AuthStatus::isNotLoggedIn);
    EXPECT_EQ(prefs->getString(authDataKey), storedData);
    EXPECT_FALSE(request().authorization);

    // A value planted in clear, a value that is not ours, a cut one: none is ever sent.
    const std::string planted[] = {"Bearer planted", "prefix:" + std::string("QUJDRA=="), "nonsense:", *storedData + "x"};
    for (const auto &value : planted) {
        SCOPED_TRACE(value);
        prefs->setString(authDataKey, value);
        start();
        int checks = server->hits("/user/checkLogin");
        run(auth().checkLogin());
        EXPECT_EQ(auth().value().status, AuthStatus::isNotLoggedIn);
        EXPECT_EQ(server->hits("/user/checkLogin"), checks) << "a value that does not decipher went out";
        EXPECT_EQ(prefs->getString(authDataKey), value) << "the check never removes the keys";
    }

    // A prefix before the last ":" is skipped.
    run(auth().login(panel::demoEmail, panel::demoPassword, true));
    prefs->setString(authTokenKey, "v1:" + *prefs->getString(authTokenKey));
    start();
    run(auth().checkLogin());
    EXPECT_EQ(auth().value().status, AuthStatus::isLoggedIn);
}

TEST_F(AccountPanelTest, PanelFaultsReachTheUserAsTheirTexts) {
    struct Case {
        const char *name;
        panel::Fault fault;
        const char *text;
    };
    const Case cases[] = {
        {"delay past the time-out", {panel::FaultKind::delay, 6500}, "Request timed out"},
        {"invalid JSON", {panel::FaultKind::invalidJson}, "Invalid server response"},
        {"wrong member types", {panel::FaultKind::wrongTypes}, "Unknown network error"},
        {"server error", {panel::FaultKind::status, 0, 503}, "Internal Server Error"},
        {"dropped connection", {panel::FaultKind::drop}, "Network transport error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server->setFault("/passport/auth/login", c.fault);
        EXPECT_EQ(failureOf(auth().login(panel::demoEmail, panel::demoPassword, true)), c.text);
        EXPECT_EQ(auth().value().status, AuthStatus::isNotLoggedIn);
        EXPECT_FALSE(prefs->getString(authTokenKey));
    }
    server->setFault("/passport/auth/login", {});

    // A fault of one load leaves the sign-in standing and that cell in its error state.
    server->setFault("/user/info", {panel::FaultKind::wrongTypes});
    run(auth().login(panel::demoEmail, panel::demoPassword, false));
    EXPECT_EQ(auth().value().status, AuthStatus::isLoggedIn);
    EXPECT_EQ(c().read(userProvider).status, UserInfoStatus::error);
    EXPECT_EQ(c().read(subscribeProvider).status, SubscribeStatus::loaded);

    // The guest configuration holds its failure until a refresh succeeds.
    server->setFault("/guest/comm/config", {panel::FaultKind::status, 0, 500, 1});
    c().read(guestConfigProvider);
    ASSERT_TRUE(test::waitUntil([&] { return c().read(guestConfigProvider).hasError(); }));
    EXPECT_EQ(Request::userVisibleError(c().read(guestConfigProvider).error()), "Internal Server Error");
    run(c().notifier(guestConfigProvider).refresh());
    EXPECT_TRUE(c().read(guestConfigProvider).hasValue());
}

TEST_F(AccountPanelTest, OneDownloadAtATimeAndSignOutCancelsIt) {
    run(auth().login(panel::demoEmail, panel::demoPassword, false));
    ASSERT_EQ(downloads->applied, 1);
    auto url = c().read(subscribeProvider).data->subscribeUrl;
    auto &subscribe = c().notifier(subscribeProvider);

    server->setFault("subscribe", {panel::FaultKind::delay, 800});
    auto first = subscribe.downloadSubscribe(url);
    auto second = subscribe.downloadSubscribe(url);
    EXPECT_FALSE(run(std::move(second))) << "a second download while one runs is skipped";
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_EQ(downloads->applied, 2);

    auto third = subscribe.downloadSubscribe(url);
    run(auth().logout());
    EXPECT_FALSE(run(std::move(third))) << "sign-out cancels the download before it is applied";
    EXPECT_EQ(downloads->applied, 2);
    EXPECT_FALSE(subscribe.downloading());
}

TEST_F(AccountPanelTest, ASecondSignOutWhileOneRunsDoesNothing) {
    run(auth().login(panel::demoEmail, panel::demoPassword, true));
    auto gate = std::make_shared<bool>(false);
    accountHooks().stopProxyAndClearProfile = [gate]() -> QCoro::Task<void> {
        for (int i = 0; i < 500 && !*gate; ++i) {
            auto pause = QCoro::sleepFor(10ms);
            co_await std::move(pause);
        }
    };
    int cleared = 0;
    accountHooks().clearProfiles = [&cleared] { ++cleared; };
    auto first = auth().logout();
    // The credentials are gone before the slow step.
    EXPECT_FALSE(request().authorization);
    EXPECT_FALSE(prefs->getString(authDataKey));
    EXPECT_EQ(auth().value().status, AuthStatus::loading);
    run(auth().logout());
    EXPECT_EQ(auth().value().status, AuthStatus::loading) << "the second sign-out returned without doing anything";
    EXPECT_EQ(cleared, 0);
    *gate = true;
    run(std::move(first));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(auth().value().status, AuthStatus::isNotLoggedIn);
}

} // namespace
} // namespace novarel
