// The account state joined to the application core as the running app joins them: the
// controller attached to real cells on a temporary home, the stand-in panel reached through
// the real stand-in native library. Sign-in downloads the subscription into profile 0 and
// applies it, sign-out removes it; the router reads the sign-in state; the panel client
// follows the built-in proxy's credentials, port and the controller's network mode.
#include "bridge/native_bridge.h"
#include "bridge/native_requests.h"
#include "bridge/signal_stream.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/detach.h"
#include "common/utils.h"
#include "controller/app_controller.h"
#include "controller/app_hooks.h"
#include "controller/profile_storage_codec.h"
#include "controller/subscribe_controller.h"
#include "core/core_service.h"
#include "global_state.h"
#include "loop.h"
#include "standin_hub.h"
#include "panel.h"
#include "providers/account.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/preferences.h"
#include "providers/request.h"
#include "router/redirect.h"

#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

struct Seen {
    std::vector<bool> applies; // the silence flag of each apply
    std::vector<std::string> validated;
    std::vector<ReportMetadataInput> metadata;
    // Set: the next validation first starts a sign-out, as a user could meanwhile.
    bool signOutDuringValidation = false;
};

QTemporaryDir *home = nullptr;
panel::PanelServer *server = nullptr;
state::Container *cells = nullptr;
QWidget *context = nullptr;
Seen *seen = nullptr;
AppHookWatches *watches = nullptr;
state::Subscription *configWatch = nullptr;

// The text of a file in the stored form (Base64 of the library's ciphertext).
std::string storedText(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray cipher = QByteArray::fromBase64(file.readAll());
    ByteString bytes(cipher.begin(), cipher.end());
    auto clear = test::await(nativeCrypto(Utils::id(), "decrypt", ProfileStorageCodec::keyId, std::move(bytes)), 10s);
    return std::string(clear.begin(), clear.end());
}

// The library announces the built-in proxy's credentials; they arrive on the loop.
void announce(BuiltinProxyAuthOutput credentials) {
    signalStream<BuiltinProxyAuthOutput>().add({credentials, {}});
    ASSERT_TRUE(test::waitUntil([&] { return globalState().builtinProxyAuth == credentials; }));
}

} // namespace

class AccountHooksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new QTemporaryDir;
        qputenv("XDG_DATA_HOME", home->path().toUtf8());
        qputenv("NOVAREL_KEY_FILE", (home->path() + "/hub.key").toUtf8());
        qunsetenv("NOVAREL_HUB_SWITCHES");
        commonPrint().lockAcquired();
        server = new panel::PanelServer;
        server->start();
        nativeBridge().start(NativeBridge::libraryPathBesideExecutable());
        seen = new Seen;
        context = new QWidget;

        Presenter presenter;
        presenter.showNotifier = [](const QString &) {};
        presenter.showMessage = [](std::vector<MessageText>, ShowMessageOptions) -> QCoro::Task<std::optional<bool>> {
            co_return std::nullopt;
        };
        globalState().setPresenter(presenter);
        globalState().startListener = []() -> QCoro::Task<bool> { co_return true; };
        globalState().stopListener = []() -> QCoro::Task<bool> { co_return true; };
        globalState().sendReportMetadata = [](const ReportMetadataInput &input) { seen->metadata.push_back(input); };
        // No engine here: its commands give up at once, and the validation is the test's.
        coreService().setConnectionWait(100ms);
        SubscribeControllerExt::seams().validate = [](std::string path) -> QCoro::Task<std::string> {
            seen->validated.push_back(path);
            if (std::exchange(seen->signOutDuringValidation, false))
                detach([] { return cells->notifier(authProvider).logout(); });
            co_return QFile::exists(QString::fromStdString(path)) ? std::string() : std::string("no file");
        };
        request().baseUrl = server->baseUrl();

        cells = test::await(globalState().init(10));
        watches = new AppHookWatches(installAppHooks(*cells));
        // The root view's app-state layer watches the whole configuration, which keeps every
        // settings cell alive; so does the test.
        configWatch = new state::Subscription(cells->listen(configProvider, [](const Config &) {}));
        auto &controller = appController();
        controller.hooks.connectEngine = false;
        controller.hooks.loadCloudConfig = false;
        controller.hooks.exitProcess = [] {};
        controller.hooks.applyProfile = [](bool silence) -> QCoro::Task<void> {
            seen->applies.push_back(silence);
            co_return;
        };
        // The library's credentials of the built-in proxy, as it announces them.
        announce({true, std::string("proxy-user"), std::string("proxy-pass"), Uint64(1)});
        cells->notifier(builtinProxyPortProvider).setValue(7002);
        test::await(controller.attach(context, cells));
    }
    static void TearDownTestSuite() {
        test::stopStandInHub();
        delete server;
    }

    Auth &auth() { return cells->notifier(authProvider); }
    AuthStatus status() { return cells->read(authProvider).status; }
    std::optional<Profile> profileZero() { return ProfilesExt::getProfile(cells->read(profilesProvider), 0); }
    QString profileZeroPath() { return appPath().getProfilePath(QStringLiteral("0")); }
    std::optional<Json> storedConfig() { return Preferences(preferences().path()).getConfigMap(); }
};

TEST_F(AccountHooksTest, StartUpChecksTheSignInAndTheRouterFollowsIt) {
    // Start-up ran the check without waiting for it; nothing was stored, so it ends signed out.
    ASSERT_TRUE(test::waitUntil([&] { return status() == AuthStatus::isNotLoggedIn; }));
    auto inputs = redirectInputsOf(*cells);
    EXPECT_TRUE(inputs.initialized);
    EXPECT_FALSE(inputs.authChecking);
    EXPECT_FALSE(inputs.signedIn);
    EXPECT_EQ(redirect(QStringLiteral("/home"), inputs), QStringLiteral("/login"));

    test::await(auth().login(panel::demoEmail, panel::demoPassword, true), 40s);
    ASSERT_EQ(status(), AuthStatus::isLoggedIn);
    EXPECT_EQ(redirect(QStringLiteral("/login"), redirectInputsOf(*cells)), QStringLiteral("/home"));

    // The next check: checking from its first step, before anything is awaited, so the
    // router holds the splash screen until it has ended.
    appController().hooks.checkLogin();
    inputs = redirectInputsOf(*cells);
    EXPECT_TRUE(inputs.authChecking);
    EXPECT_EQ(redirect(QStringLiteral("/home"), inputs), QStringLiteral("/splash"));
    ASSERT_TRUE(test::waitUntil([&] { return status() == AuthStatus::isLoggedIn; }, 40s));
    EXPECT_TRUE(redirectInputsOf(*cells).signedIn);

    // Signed in by status but without a token counts as signed out.
    struct Row {
        AuthState state;
        bool checking;
        bool signedIn;
    };
    const std::vector<Row> rows{
        {{AuthStatus::checking, std::string("t"), std::string("a")}, true, false},
        {{AuthStatus::loading, std::nullopt, std::nullopt}, false, false},
        {{AuthStatus::isLoggedIn, std::string(""), std::string("a")}, false, false},
        {{AuthStatus::isLoggedIn, std::nullopt, std::string("a")}, false, false},
        {{AuthStatus::isLoggedIn, std::string("t"), std::nullopt}, false, true},
        {{AuthStatus::isNotLoggedIn, std::string("t"), std::string("a")}, false, false},
    };
    const AuthState before = cells->read(authProvider);
    for (const auto &row : rows) {
        auth().setValue(row.state);
        const auto read = redirectInputsOf(*cells);
        EXPECT_EQ(read.authChecking, row.checking) << authStatusText(row.state.status);
        EXPECT_EQ(read.signedIn, row.signedIn) << authStatusText(row.state.status);
    }
    auth().setValue(before);
    test::await(auth().logout(), 40s);
}

TEST_F(AccountHooksTest, SignInStoresAndAppliesProfileZeroAndSignOutRemovesIt) {
    ASSERT_TRUE(test::waitUntil([&] { return status() == AuthStatus::isNotLoggedIn; }));
    seen->applies.clear();
    seen->validated.clear();
    seen->metadata.clear();
    QFile::remove(profileZeroPath());

    test::await(auth().login(panel::demoEmail, panel::demoPassword, false), 40s);
    ASSERT_EQ(status(), AuthStatus::isLoggedIn);

    // Downloaded, validated from a temporary file that is gone again, stored enciphered.
    ASSERT_EQ(seen->validated.size(), 1u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(seen->validated[0])));
    EXPECT_EQ(storedText(profileZeroPath()), server->profileText());
    auto zero = profileZero();
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->label(), "Corvale Network");
    EXPECT_EQ(zero->url(), "");
    EXPECT_TRUE(zero->autoUpdate());
    EXPECT_EQ(zero->autoUpdateDuration(), Duration::seconds(86400));
    EXPECT_EQ(cells->read(currentProfileIdProvider), std::optional<std::int64_t>(0));
    // Saved at once, not after the usual delay; applied with the loading indicator.
    auto stored = storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at("currentProfileId"), 0);
    EXPECT_EQ(seen->applies, std::vector<bool>{false});
    ASSERT_EQ(seen->metadata.size(), 1u);
    EXPECT_EQ(seen->metadata[0].email, panel::demoEmail);

    // A later download keeps profile 0's record; only the file changes.
    cells->notifier(profilesProvider).put(zero->copyWith({.selectedMap = TextMap({{"Proxy", "node-b"}})}));
    ASSERT_TRUE(test::await(cells->notifier(subscribeProvider).downloadSubscribe(cells->read(subscribeProvider).data->subscribeUrl), 40s));
    ASSERT_EQ(cells->read(profilesProvider).size(), 1u);
    EXPECT_EQ(profileZero()->selectedMap(), TextMap({{"Proxy", "node-b"}}));
    EXPECT_EQ(seen->applies.size(), 2u);

    // Sign-out stops the proxy, removes the file and the profile, and saves that at once.
    test::await(auth().logout(), 40s);
    EXPECT_EQ(status(), AuthStatus::isNotLoggedIn);
    EXPECT_FALSE(QFile::exists(profileZeroPath()));
    EXPECT_TRUE(cells->read(profilesProvider).empty());
    EXPECT_EQ(cells->read(currentProfileIdProvider), std::nullopt);
    EXPECT_FALSE(globalState().isStart());
    stored = storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->at("currentProfileId").is_null());
    EXPECT_TRUE(stored->at("profiles").empty());
}

TEST_F(AccountHooksTest, ThePanelClientFollowsTheProxyCredentialsPortAndMode) {
    const std::vector<std::pair<RequestProxyMode, ProxyMode>> modes{
        {RequestProxyMode::direct, ProxyMode::direct},
        {RequestProxyMode::builtinProxy, ProxyMode::builtinProxy},
        {RequestProxyMode::automatic, ProxyMode::directThenProxy},
    };
    for (const auto &[controllerMode, panelMode] : modes) {
        EXPECT_EQ(panelProxyMode(controllerMode), panelMode);
        appController().hooks.updateRuntimeProxyMode(controllerMode);
        EXPECT_EQ(request().runtimeProxyMode(), panelMode);
    }
    // Start-up left the mode as the controller wants it while stopped.
    appController()._syncRequestProxyMode();
    EXPECT_EQ(request().runtimeProxyMode(), ProxyMode::directThenProxy);

    auto proxied = request()._buildNetworkMode(ProxyMode::builtinProxy);
    ASSERT_TRUE(proxied.proxy);
    EXPECT_EQ(proxied.proxy->port, 7002);
    EXPECT_EQ(proxied.proxy->username, std::optional<std::string>("proxy-user"));
    EXPECT_EQ(proxied.proxy->password, std::optional<std::string>("proxy-pass"));

    // A new port and new credentials reach the next request.
    cells->notifier(builtinProxyPortProvider).setValue(7010);
    announce({true, std::string("next-user"), std::string("next-pass"), Uint64(2)});
    proxied = request()._buildNetworkMode(ProxyMode::builtinProxy);
    ASSERT_TRUE(proxied.proxy);
    EXPECT_EQ(proxied.proxy->port, 7010);
    EXPECT_EQ(proxied.proxy->username, std::optional<std::string>("next-user"));
    // Credentials withdrawn: no proxied request goes out.
    announce({false, std::nullopt, std::nullopt, Uint64(3)});
    EXPECT_THROW(request()._buildNetworkMode(ProxyMode::builtinProxy), ProxyStateError);
    announce({true, std::string("proxy-user"), std::string("proxy-pass"), Uint64(4)});
    cells->notifier(builtinProxyPortProvider).setValue(7002);
}

TEST_F(AccountHooksTest, SignOutDuringTheDownloadLeavesNoProfileBehind) {
    ASSERT_TRUE(test::waitUntil([&] { return status() == AuthStatus::isNotLoggedIn; }));
    QFile::remove(profileZeroPath());
    seen->applies.clear();
    seen->signOutDuringValidation = true;
    test::await(auth().login(panel::demoEmail, panel::demoPassword, false), 40s);
    ASSERT_TRUE(test::waitUntil([&] { return status() == AuthStatus::isNotLoggedIn; }, 20s));
    EXPECT_FALSE(seen->signOutDuringValidation) << "the download reached the validation";
    EXPECT_FALSE(QFile::exists(profileZeroPath()));
    EXPECT_TRUE(cells->read(profilesProvider).empty());
    EXPECT_EQ(cells->read(currentProfileIdProvider), std::nullopt);
    EXPECT_TRUE(seen->applies.empty());
}

TEST_F(AccountHooksTest, AForcedReleaseArrivingMidSessionWaitsForTheNextCheck) {
    auto titles = std::make_shared<QStringList>();
    Presenter presenter;
    presenter.showNotifier = [](const QString &) {};
    presenter.showMessage = [titles](std::vector<MessageText>, ShowMessageOptions options) -> QCoro::Task<std::optional<bool>> {
        titles->append(options.title.value_or(QString()).text());
        // A forced dialog stays open: it never answers here.
        auto waiting = QCoro::sleepFor(std::chrono::hours(1));
        co_await waiting;
        co_return std::nullopt;
    };
    globalState().setPresenter(presenter);
    auto check = appController().hooks.updateCheck();
    CloudUpdaterConfig release;
    release.windows = CloudUpdaterReleaseConfig{"v99.0.0", "https://dl.example/99.exe", std::nullopt, true};
    cells->notifier(cloudUpdaterProvider).setValue(release);
    test::spin(100ms);
    cells->notifier(cloudUpdaterProvider).setValue(std::nullopt);
    EXPECT_TRUE(titles->isEmpty()) << "opened: " << titles->join(QLatin1Char('|')).toStdString();

    Presenter quiet;
    quiet.showNotifier = [](const QString &) {};
    quiet.showMessage = [](std::vector<MessageText>, ShowMessageOptions) -> QCoro::Task<std::optional<bool>> {
        co_return std::nullopt;
    };
    globalState().setPresenter(quiet);
}
