// The update check: version comparison, and the dialogs as data with scripted answers.
#include "controller/init_update_check.h"
#include "l10n/app_localizations.h"
#include "loop.h"

#include <gtest/gtest.h>

#include <deque>

namespace novarel {
namespace {

using namespace std::chrono_literals;
using Style = StyledText::Style;

// Fills the windows entry alone. The defaults give an unforced release with an https link and no
// notes; a release without a link needs an explicit std::nullopt.
CloudUpdaterConfig windowsRelease(std::string version, std::optional<std::string> url = "https://dl.example/setup.exe",
                                  std::optional<std::string> notes = std::nullopt, bool force = false) {
    CloudUpdaterConfig c;
    c.windows = CloudUpdaterReleaseConfig{std::move(version), std::move(url), std::move(notes), force};
    return c;
}

TEST(CheckForUpdate, ComparesTheReleaseWithTheAppsVersion) {
    struct Case {
        std::optional<CloudUpdaterConfig> updater;
        std::string app;
        bool newer;
    };
    // 9.0.0 is above the app's 1.2.3, so a comparison that read the macOS entry would report an
    // update here.
    CloudUpdaterConfig macOnly;
    macOnly.macos = CloudUpdaterReleaseConfig{"9.0.0", std::nullopt, std::nullopt, false};
    // A leading v is ignored and the parts are compared from the left: 1.3 beats 1.2.9 because 3
    // exceeds 2 in the second place. The number after a plus breaks ties, and having one beats
    // having none, so 1.2.3+5 is newer than 1.2.3. Equal, older, empty or absent versions give no
    // result.
    const std::vector<Case> cases = {
        {windowsRelease("v1.2.3"), "1.2.3", false},
        {windowsRelease("v1.2.4"), "1.2.3", true},
        {windowsRelease("1.3"), "1.2.9", true},
        {windowsRelease("1.2.3+5"), "1.2.3+4", true},
        {windowsRelease("1.2.3+5"), "1.2.3", true},
        {windowsRelease("1.2.3"), "1.2.3+1", false},
        {windowsRelease("1.2.2"), "1.2.3", false},
        {windowsRelease(""), "1.2.3", false},
        {macOnly, "1.2.3", false},
        {std::nullopt, "1.2.3", false},
    };
    for (const auto &c : cases) {
        auto result = checkForUpdate(c.updater, c.app, [](LogLevel, const QString &) {});
        EXPECT_EQ(result.has_value(), c.newer) << (c.updater && c.updater->windows ? c.updater->windows->version : "-") << " vs " << c.app;
    }
    auto result = checkForUpdate(windowsRelease("v1.2.4", "https://x.example/a", "- one\n- two", true), "1.2.3");
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (UpdateResult{"v1.2.4", "https://x.example/a", "- one\n- two", true})) << "the tag keeps its v";

    // A version that cannot be read does not throw to the caller: the x in v1.x.0 yields no result
    // and one warning. Comparing the whole list fixes the number of lines too.
    std::vector<QString> lines;
    EXPECT_FALSE(checkForUpdate(windowsRelease("v1.x.0"), "1.0.0", [&](LogLevel level, const QString &line) {
        EXPECT_EQ(level, LogLevel::warning);
        lines.push_back(line);
    }));
    EXPECT_EQ(lines, std::vector<QString>{"checkForUpdate failed"});
}

TEST(CheckForUpdate, OnlyHttpsLinksMayBeOpened) {
    for (const char *url : {"https://dl.example/setup.exe", "https://127.0.0.1:8443/x"})
        EXPECT_TRUE(usableDownloadUrl({"v2", url, std::nullopt, false})) << url;
    for (const char *url : {"", "http://dl.example/setup.exe", "file:///C:/Windows/System32/calc.exe",
                            "javascript:alert(1)", "ms-settings:", "https://", "not a url"})
        EXPECT_FALSE(usableDownloadUrl({"v2", url, std::nullopt, false})) << url;
    EXPECT_FALSE(usableDownloadUrl({"v2", std::nullopt, std::nullopt, false}));
}

// Answers the dialogs in turn from a script and records them.
struct Harness {
    // Read through a callback when the check needs it, so a test can replace the release after
    // make().
    std::optional<CloudUpdaterConfig> updater;
    // Each dialog takes the front answer: true confirms, false cancels, an empty optional means no
    // answer was given. When the script runs out the answer is false, and a forced dialog comes
    // back after that, so a forced test must end its script with a confirm.
    std::deque<std::optional<bool>> answers;
    // Results of successive openings; when none are left the opener reports success. Failed
    // attempts are recorded in opened as well.
    std::deque<bool> opens;
    std::vector<MessageDialogRequest> shown;
    std::vector<QUrl> opened;
    int exits = 0;
    bool rootView = true;
    bool autoCheck = true;
    // Callbacks wait here until a test calls them in place of a real frame. They stay in the list
    // afterwards, so indices keep growing.
    std::vector<std::function<void()>> frames;

    // The callbacks capture this, so the harness must stay in place and outlive the returned
    // UpdateCheck; declaring it first gives that order. English is loaded because the dialogs are
    // compared word for word.
    UpdateCheck make() {
        AppLocalizations::load(Locale{"en", std::nullopt, std::nullopt});
        UpdateCheckEnvironment env;
        env.updater = [this] { return updater; };
        env.appVersion = "1.2.3";
        env.autoCheckUpdate = [this] { return autoCheck; };
        env.showMessage = [this](MessageDialogRequest request) -> QCoro::Task<std::optional<bool>> {
            shown.push_back(request);
            std::optional<bool> answer = false;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            co_return answer;
        };
        env.openUrl = [this](const QUrl &url) {
            opened.push_back(url);
            bool ok = opens.empty() ? true : opens.front();
            if (!opens.empty()) opens.pop_front();
            return ok;
        };
        env.handleExit = [this]() -> QCoro::Task<void> {
            ++exits;
            co_return;
        };
        env.rootViewExists = [this] { return rootView; };
        env.afterNextFrame = [this](std::function<void()> fn) { frames.push_back(std::move(fn)); };
        env.log = [](LogLevel, const QString &) {};
        env.forcedRetryPause = 10ms;
        return UpdateCheck(env);
    }
};

TEST(UpdateDialogs, ANewerReleaseIsOfferedAndItsHttpsLinkOpenedOnConfirm) {
    Harness h;
    auto check = h.make();
    UpdateResult result{"v1.3.0", "https://dl.example/setup.exe", "Fixes:\n- faster start\n- fewer crashes\n", false};
    h.answers = {true};
    test::await(check.checkUpdateResultHandle(result));
    ASSERT_EQ(h.shown.size(), 1u);
    // The notes are cut down to their dash lines: "Fixes:" is dropped and the two items form the
    // body, below the version as headline.
    EXPECT_EQ(h.shown[0], (MessageDialogRequest{"Discover the new version",
                                                {{Style::headline, "v1.3.0 \n"}, {Style::body, "\n- faster start \n- fewer crashes \n"}},
                                                true, true, "Go to download", "Cancel"}));
    EXPECT_EQ(h.opened, std::vector<QUrl>{QUrl("https://dl.example/setup.exe")});

    for (auto answer : {std::optional<bool>(false), std::optional<bool>()}) {
        h.answers = {answer};
        h.opened.clear();
        test::await(check.checkUpdateResultHandle(result));
        EXPECT_TRUE(h.opened.empty());
    }
    h.answers = {true};
    result.downloadUrl = "http://dl.example/setup.exe";
    test::await(check.checkUpdateResultHandle(result));
    EXPECT_TRUE(h.opened.empty()) << "only https goes to the opener";
    EXPECT_EQ(h.exits, 0);
}

TEST(UpdateDialogs, NoNewerReleaseIsReportedOnlyToTheUser) {
    Harness h;
    auto check = h.make();
    // The flag tells whether the user asked for the check. With false, finding nothing stays
    // silent; with true, one dialog has to say so.
    test::await(check.checkUpdateResultHandle(std::nullopt, false));
    EXPECT_TRUE(h.shown.empty());
    test::await(check.checkUpdateResultHandle(std::nullopt, true));
    ASSERT_EQ(h.shown.size(), 1u);
    EXPECT_EQ(h.shown[0].title, "Check for updates");
    EXPECT_EQ(h.shown[0].message, (std::vector<StyledText>{{Style::plain, "The current application is already the latest version"}}));
}

TEST(UpdateDialogs, AForcedReleaseCannotBeDismissedAndEndsTheAppOnceTheLinkOpened) {
    Harness h;
    auto check = h.make();
    // Cancel, confirm with the opener failing, then confirm with it working.
    h.answers = {false, true, true, true};
    h.opens = {false, true};
    test::await(check.checkUpdateResultHandle(UpdateResult{"v2.0.0", "https://dl.example/2.exe", "- required fix", true}));
    // Four answers, four dialogs: the cancel brings the forced dialog back, the confirm meets a
    // failing opener, the third answer closes the failure notice, and the last confirm opens the
    // link and ends the app. Both attempts count in opened, but there is one exit.
    ASSERT_EQ(h.shown.size(), 4u);
    const MessageDialogRequest forced{"Update Required",
                                      {{Style::plain, "A new version is required to continue using the app.\n\n"},
                                       {Style::headline, "v2.0.0 \n"},
                                       {Style::body, "\n- required fix \n"}},
                                      true, false, "Update Now", "Cancel"};
    EXPECT_EQ(h.shown[0], forced);
    EXPECT_EQ(h.shown[1], forced);
    EXPECT_EQ(h.shown[2].message, (std::vector<StyledText>{{Style::plain, "Unable to open the download link. Please try again."}}));
    EXPECT_FALSE(h.shown[2].cancelable);
    EXPECT_FALSE(h.shown[2].dismissible);
    EXPECT_EQ(h.shown[2].confirmText, "Confirm");
    EXPECT_EQ(h.shown[3], forced);
    EXPECT_EQ(h.opened.size(), 2u);
    EXPECT_EQ(h.exits, 1);
}

TEST(UpdateDialogs, AForcedReleaseWithoutAnHttpsLinkExplainsAndEnds) {
    for (std::optional<std::string> url : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>("http://dl.example/2.exe"),
                                           std::optional<std::string>("file:///tmp/x.exe")}) {
        Harness h;
        auto check = h.make();
        h.answers = {true};
        test::await(check.checkUpdateResultHandle(UpdateResult{"v2.0.0", url, std::nullopt, true}));
        // With no link to open there is nothing to retry, so one notice is shown and the app ends
        // after it instead of the forced dialog repeating.
        ASSERT_EQ(h.shown.size(), 1u);
        EXPECT_EQ(h.shown[0].message,
                  (std::vector<StyledText>{{Style::plain, "This update is marked as required, but no download URL is configured."}}));
        EXPECT_FALSE(h.shown[0].cancelable);
        EXPECT_FALSE(h.shown[0].dismissible);
        EXPECT_TRUE(h.opened.empty());
        EXPECT_EQ(h.exits, 1);
    }
}

TEST(UpdateDialogs, AForcedDialogStopsWithoutExitWhenTheRootViewIsGoneAndRetriesWhenNotShown) {
    Harness h;
    auto check = h.make();
    // An empty answer is no decision, so the dialog is asked for again. Two of them and the
    // confirm make three requests; with no opener result scripted, the link opens and the app
    // ends.
    h.answers = {std::nullopt, std::nullopt, true};
    test::await(check.checkUpdateResultHandle(UpdateResult{"v2.0.0", "https://dl.example/2.exe", std::nullopt, true}));
    EXPECT_EQ(h.shown.size(), 3u);
    EXPECT_EQ(h.exits, 1);

    Harness gone;
    auto other = gone.make();
    // Takes effect although make() has run, because the callback reads the field when called. No
    // answers are scripted, so a loop that ignored the missing view would not end.
    gone.rootView = false;
    test::await(other.checkUpdateResultHandle(UpdateResult{"v2.0.0", "https://dl.example/2.exe", std::nullopt, true}));
    EXPECT_TRUE(gone.shown.empty());
    EXPECT_EQ(gone.exits, 0);
}

TEST(StartupForcedUpdate, WaitsForThisApplysUiConfigurationThenHandlesOnlyForcedReleases) {
    Harness h;
    auto check = h.make();
    h.answers = {true};
    auto arrival = std::make_shared<CloudUiConfigArrival>(QDeadlineTimer(5s));
    // The check starts while updater is still empty, and the release is set before arrived() ends
    // the wait. Reading the configuration before waiting would find nothing and leave exits at 0.
    // The 5s deadline lies far beyond the 150ms, so it plays no part here.
    QTimer::singleShot(150ms, [&] {
        h.updater = windowsRelease("v2.0.0", "https://dl.example/2.exe", std::nullopt, true);
        arrival->arrived();
    });
    test::await(check.checkStartupForcedUpdate(arrival), 10s);
    EXPECT_EQ(h.exits, 1) << "the release that came after the credentials was still seen";

    Harness normal;
    auto second = normal.make();
    normal.updater = windowsRelease("v2.0.0"); // newer, not forced: not at start-up
    // Nothing calls arrived() on this one, so the 50ms deadline is what ends the wait.
    test::await(second.checkStartupForcedUpdate(std::make_shared<CloudUiConfigArrival>(QDeadlineTimer(50ms))), 10s);
    EXPECT_TRUE(normal.shown.empty());
}

TEST(AutoCheckUpdate, RunsAfterTheNextFrameOnlyWhenTheSettingIsOn) {
    Harness h;
    auto check = h.make();
    h.updater = windowsRelease("v1.3.0");
    h.autoCheck = false;
    // A callback is queued even with the setting off, hence the one frame below; the setting
    // decides when that callback runs.
    check.scheduleAutoCheckUpdate();
    EXPECT_TRUE(h.shown.empty()) << "nothing before the frame";
    ASSERT_EQ(h.frames.size(), 1u);
    h.frames[0]();
    EXPECT_TRUE(h.shown.empty());
    h.autoCheck = true;
    check.scheduleAutoCheckUpdate();
    // Index 1, since the first callback stays in the list after its run. There is no task to await
    // on this path, so the test polls for the dialog.
    h.frames[1]();
    ASSERT_TRUE(test::waitUntil([&] { return h.shown.size() == 1; }, 2s));
    EXPECT_EQ(h.shown[0].title, "Discover the new version");
}

TEST(AutoCheckUpdate, OneCheckNobodyAskedForThatEndsWhenItsDialogCloses) {
    Harness h;
    auto check = h.make();
    h.updater = windowsRelease("v1.3.0", "https://dl.example/setup.exe");
    h.autoCheck = false;
    test::await(check.autoCheckUpdate());
    EXPECT_TRUE(h.shown.empty());

    h.autoCheck = true;
    h.answers = {true};
    // The task covers the whole exchange, answer and link opening included, so opened can be
    // checked without polling.
    test::await(check.autoCheckUpdate());
    ASSERT_EQ(h.shown.size(), 1u);
    EXPECT_EQ(h.shown[0].title, "Discover the new version");
    EXPECT_EQ(h.opened, std::vector<QUrl>{QUrl("https://dl.example/setup.exe")}) << "answered before it completed";

    // No newer release: unlike the user's own check, nothing says so.
    h.updater = windowsRelease("v1.2.3");
    test::await(check.autoCheckUpdate());
    EXPECT_EQ(h.shown.size(), 1u);
}

} // namespace
} // namespace novarel
