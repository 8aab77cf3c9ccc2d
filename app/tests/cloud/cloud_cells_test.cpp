// The cloud start-up step and the update check on the app's real state cells: the port,
// the cloud UI configuration, and a forced release that comes after the credentials.
#include "bridge/native_bridge.h"
#include "controller/init_cloud_cells.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/preferences.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Only the middle of the three platform slots is filled, the one the tests read back as windows.
CloudUpdaterView releaseView(std::string version, bool force) {
    return {std::nullopt, CloudUpdaterReleaseView{std::move(version), "https://dl.example/x.exe", "- notes", force}, std::nullopt};
}

// Every test gets fresh cells and a preferences file in a temporary folder of its own, so nothing
// stored by one test reaches the next.
class CloudCells : public ::testing::Test {
protected:
    // The English texts must be loaded before a dialog is built, because a dialog title is
    // compared as text further down.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        AppLocalizations::load(Locale{"en", std::nullopt, std::nullopt});
    }
    state::Container &cells() { return app.cells(); }

    QTemporaryDir dir;
    AppContainer app{AppState::atStartUp(Brightness::light, 10), Config::defaults()};
    Preferences store{QDir(dir.path()).filePath("prefs.json")};
};

TEST_F(CloudCells, ThePortGoesToItsCellAndThePanelClient) {
    // Starts empty, so that a client that was never called differs from one that got a wrong port.
    std::optional<std::uint16_t> panel;
    builtinProxyPortSink(cells(), [&](std::uint16_t port) { panel = port; })(7001);
    EXPECT_EQ(cells().read(builtinProxyPortProvider), 7001);
    EXPECT_EQ(panel, 7001);
}

TEST_F(CloudCells, TheCloudUiConfigurationSetsReleasesAndTheSettingsOverride) {
    // Version 1 with mode "merge" is the one combination here that takes effect; the cases further
    // down change one of the two at a time.
    CloudAppSettingsView merge{1, "merge", CloudAppSettingsValuesView{"https://t.example/"}, std::nullopt};
    applyCloudUiConfig({"1", releaseView("v2.0.0", false), merge}, cells(), store);
    ASSERT_TRUE(cells().read(cloudUpdaterProvider));
    EXPECT_EQ(cells().read(cloudUpdaterProvider)->windows->version, "v2.0.0");
    EXPECT_EQ(cells().read(cloudAppSettingsProvider).values->testUrl, "https://t.example/");
    // The override must reach the stored preferences as well as the cell.
    ASSERT_TRUE(store.getCloudAppSettingsMap());
    EXPECT_EQ((*store.getCloudAppSettingsMap())["values"]["testUrl"], "https://t.example/");

    // Another version or mode changes nothing, the releases still follow.
    for (CloudAppSettingsView other : {CloudAppSettingsView{2, "merge", std::nullopt, std::nullopt},
                                       CloudAppSettingsView{1, "replace", std::nullopt, std::nullopt}}) {
        // Neither override carries values, so had one been applied, the old test URL would be
        // gone. The missing releases do take effect and empty the updater cell.
        applyCloudUiConfig({"1", std::nullopt, other}, cells(), store);
        EXPECT_FALSE(cells().read(cloudUpdaterProvider));
        EXPECT_EQ(cells().read(cloudAppSettingsProvider).values->testUrl, "https://t.example/");
        EXPECT_TRUE(store.getCloudAppSettingsMap());
    }

    // No override: removed from the store, the cell back to version 1, "merge", nothing else.
    applyCloudUiConfig({"1", std::nullopt, std::nullopt}, cells(), store);
    // A missing override is not the same as an unsupported one: it deletes the stored copy, while
    // the cases above left that copy in place.
    EXPECT_FALSE(store.getCloudAppSettingsMap());
    const auto &reset = cells().read(cloudAppSettingsProvider);
    EXPECT_EQ(reset.version, 1);
    EXPECT_EQ(reset.overrideMode, "merge");
    EXPECT_FALSE(reset.values);
    EXPECT_FALSE(reset.visibility);
}

// Stands in for the user and the process. The callbacks keep a pointer to this object, so it has
// to outlive the UpdateCheck built from its environment.
struct Dialogs {
    std::vector<MessageDialogRequest> shown;
    int exits = 0;

    UpdateCheckEnvironment environment(state::Container &cells) {
        UpdateCheckEnvironment env;
        // The check reads the same cells that the stream listener writes, which is what lets a
        // late release reach it.
        readFromCells(env, cells);
        // Older than the forced v3.0.0, so an update is due.
        env.appVersion = "1.0.0";
        // Records the request and answers true at once, so no dialog has to be clicked.
        env.showMessage = [this](MessageDialogRequest request) -> QCoro::Task<std::optional<bool>> {
            shown.push_back(request);
            co_return true;
        };
        env.openUrl = [](const QUrl &) { return true; };
        // Counts the exit instead of ending the test process.
        env.handleExit = [this]() -> QCoro::Task<void> {
            ++exits;
            co_return;
        };
        env.rootViewExists = [] { return true; };
        env.log = [](LogLevel, const QString &) {};
        return env;
    }
};

TEST_F(CloudCells, AForcedReleaseSentAfterTheCredentialsIsNotMissedAtStartUp) {
    // As GlobalState does: every cloud UI configuration is applied to the cells.
    auto applying = signalStream<CloudUiConfigOutput>().listen([this](const SignalPack<CloudUiConfigOutput> &pack) {
        applyCloudUiConfig(pack.message, cells(), store);
    });
    NativeApplyOptions options;
    // Shorter than the 10 s given to test::await below, so the step's own limit would run out
    // first.
    options.bound = 5s;
    options.send = [](const NativeConfigEnvelopeInput &envelope, std::span<const std::uint8_t>) {
        // The result must carry the id of the envelope just sent, so it is taken from there and
        // not made up.
        const std::string id = envelope.requestId;
        signalStream<NativeConfigApplyResultOutput>().add(
            {{id, true, false, true, true, {"builtinProxy"}, {}, {{"builtinProxy", true, "running", std::nullopt}}, std::nullopt}, {}});
        // Port 7002 and generation 1; the credentials below carry the same generation, so the two
        // describe one run of the proxy.
        signalStream<BuiltinProxyStatusOutput>().add(
            {{"running", true, true, "127.0.0.1", std::uint16_t(7002), std::nullopt, 0, true, 0, std::nullopt, Uint64(1), std::nullopt}, {}});
        // All three answers are given inside the send call itself, so the streams must already be
        // listened to when sending starts.
        signalStream<BuiltinProxyAuthOutput>().add({{true, std::string("u"), std::string("p"), Uint64(1)}, {}});
        // The UI configuration only after the wait for the proxy has ended.
        QTimer::singleShot(300ms, [] {
            signalStream<CloudUiConfigOutput>().add({{"1", releaseView("v3.0.0", true), std::nullopt}, {}});
        });
    };
    auto outcome = test::await(applyNativeConfigAndWaitForBuiltinProxy({1}, options), 10s);
    // Proves the order this test is about: the port and credentials are in, while the release is
    // still held back by the 300 ms timer.
    EXPECT_FALSE(cells().read(cloudUpdaterProvider)) << "not there yet when the port is";

    Dialogs dialogs;
    UpdateCheck check(dialogs.environment(cells()));
    // The pending UI configuration is handed over so that the check can wait for it. A check that
    // only looked at the cells now would find no release and let the app start.
    test::await(check.checkStartupForcedUpdate(outcome.uiConfig), 10s);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Update Required");
    // Accepting a forced update must also end the app, exactly once.
    EXPECT_EQ(dialogs.exits, 1);
}

} // namespace
} // namespace novarel
