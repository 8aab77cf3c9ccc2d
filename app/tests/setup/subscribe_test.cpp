// The subscription download end to end: the stand-in native library enciphers, the stand-in
// engine deciphers and validates; the panel's answer is scripted per case.
#include "common/app_version.h"
#include "common/common_print.h"
#include "common/utils.h"
#include "controller/profile_storage_codec.h"
#include "controller/subscribe_controller.h"
#include "core/core_log.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "loop.h"
#include "standins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>


namespace novarel {
namespace {

using namespace std::chrono_literals;

const std::string goodProfile =
    "proxies:\n  - {name: a, type: socks5, server: 127.0.0.1, port: 1}\n"
    "proxy-groups:\n  - {name: Proxy, type: select, proxies: [a]}\nrules:\n  - MATCH,Proxy\n";

// Wraps a ready response in the task type that the fetch seam returns. The parameter is taken by
// value, so the coroutine owns its copy and does not depend on the caller's object.
QCoro::Task<RawResponse> answer(RawResponse response) { co_return response; }

class Subscribe : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StandinLibrary::start("subscribe-test"); }
    static void TearDownTestSuite() { test::StandinLibrary::stop(); }

    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        test::startStandinEngine(home_.path());

        auto &seams = SubscribeControllerExt::seams();
        // Starts from the default seams, so one that is not set below cannot keep a value from an
        // earlier test.
        seams = {};
        seams.fetch = [this](std::string url, HttpHeaders headers) {
            fetchedUrl = url;
            fetchedHeaders = headers;
            return answer(response);
        };
        seams.tempFilePath = [this] {
            // Each path handed out is recorded, which lets the tests and TearDown check that the
            // download removed the file again.
            tempPaths.push_back(QDir::temp().filePath(QStringLiteral("temp") + QString::fromStdString(Utils::id())));
            return tempPaths.back();
        };
        seams.profilePath = [this] { return profilePath(); };
        seams.userAgent = [] { return std::string("Novarel/v9.9.9 Clash Platform/windows"); };
        commonPrint().setAppLogSink([this](LogLevel level, const QString &payload) {
            if (payload.contains(QStringLiteral("downloadSubscribe")))
                logLines.push_back({level, payload.toStdString()});
        });
    }

    // Seams and sink are reset first, since a later call through them would reach a destroyed
    // fixture. The engine is shut down while its home folder still exists, as home_ deletes the
    // folder only when the fixture is destroyed. The last check applies to every test here,
    // including those that say nothing about temporary files themselves.
    void TearDown() override {
        SubscribeControllerExt::seams() = {};
        commonPrint().setAppLogSink({});
        test::await(coreController().shutdown(true));
        for (const auto &path : tempPaths) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }

    QString profilePath() const { return home_.filePath(QStringLiteral("profiles/0.yaml")); }

    std::string storedProfile() const { return test::StandinLibrary::storedText(profilePath()); }

    // Writes through the codec directly, without the download. The trailing comment makes this
    // text differ from goodProfile, so an unwanted overwrite is visible.
    void storeOldProfile() { test::await(ProfileStorageCodec::writeStored(profilePath(), goodProfile + "# old\n")); }

    // The level must match exactly but the text may be a part of the line, so a case can give just
    // the fixed start of a message that ends in the engine's own words.
    bool hasLog(LogLevel level, const std::string &text) const {
        for (const auto &[l, line] : logLines)
            if (l == level && line.find(text) != std::string::npos) return true;
        return false;
    }

    bool download(std::function<bool()> isCancelled = {}) {
        return test::await(SubscribeControllerExt::downloadSubscribeToProfile("https://panel.test/sub?token=t",
                                                                              std::move(isCancelled)));
    }

    QTemporaryDir home_;
    RawResponse response;
    std::string fetchedUrl;
    HttpHeaders fetchedHeaders;
    std::vector<QString> tempPaths;
    std::vector<std::pair<LogLevel, std::string>> logLines;
};

TEST_F(Subscribe, ValidProfileIsStoredAsProfileZero) {
    response = {goodProfile, std::nullopt, 200};
    EXPECT_TRUE(download());
    EXPECT_EQ(fetchedUrl, "https://panel.test/sub?token=t");
    EXPECT_EQ(fetchedHeaders, (HttpHeaders{{"User-Agent", "Novarel/v9.9.9 Clash Platform/windows"}}));
    EXPECT_EQ(storedProfile(), goodProfile);
    EXPECT_TRUE(hasLog(LogLevel::info, "downloadSubscribe: validate success"));
    EXPECT_TRUE(hasLog(LogLevel::info, "downloadSubscribe: profile saved to " + profilePath().toStdString()));
    EXPECT_EQ(tempPaths.size(), 1u);
    // The engine reads what was stored.
    const Json config = test::await(coreController().getConfig(0));
    EXPECT_EQ(config["rules"], Json::array({"MATCH,Proxy"}));
}

TEST_F(Subscribe, AProfilesFolderLinkedElsewhereIsReplacedNotWrittenThrough) {
    QTemporaryDir elsewhere;
    // The link needs the name to be free, so a folder already standing there is removed first;
    // rmdir does this only for an empty one.
    QDir(home_.path()).rmdir(QStringLiteral("profiles"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), home_.filePath(QStringLiteral("profiles"))));
    response = {goodProfile, std::nullopt, 200};
    EXPECT_TRUE(download());
    EXPECT_FALSE(QFileInfo(home_.filePath(QStringLiteral("profiles"))).isSymLink());
    EXPECT_EQ(storedProfile(), goodProfile);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "the profile went through the link";
}

TEST_F(Subscribe, TheDownloadSendsTheAppsOwnVersionedUserAgent) {
    // No stand-in for the user agent: what the app itself sends.
    SubscribeControllerExt::seams().userAgent = {};
    response = {goodProfile, std::nullopt, 200};
    EXPECT_TRUE(download());
    ASSERT_EQ(fetchedHeaders.size(), 1u);
    EXPECT_EQ(fetchedHeaders[0].first, "User-Agent");
    const std::string sent = fetchedHeaders[0].second;
    EXPECT_EQ(sent, "Novarel/v" + std::string(appVersion()) + " Clash Platform/windows");
    // The comparison above would accept whatever appVersion() returns. This one also demands three
    // dotted numbers, so an empty version fails.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Novarel/v\\d+\\.\\d+\\.\\d+ Clash Platform/windows$"))
                    .match(QString::fromStdString(sent))
                    .hasMatch())
        << sent;
}

TEST_F(Subscribe, LostValidationReplyCountsAsValidButIsLogged) {
    // An engine that never answers the validation; a shutdown then ends the wait with no reply.
    test::await(coreController().shutdown(true));
    ::setenv("NOVAREL_ENGINE_LATE", "validateConfig", 1);
    ::setenv("NOVAREL_ENGINE_LATE_MS", "60000", 1);
    // The delay variables are set only while this engine starts, so engines started by later tests
    // answer normally.
    test::startStandinEngine(home_.path());
    ::unsetenv("NOVAREL_ENGINE_LATE");
    ::unsetenv("NOVAREL_ENGINE_LATE_MS");
    std::vector<std::string> warnings;
    setCoreLogSink([&warnings](CoreLogLevel level, const std::string &text) {
        if (level == CoreLogLevel::warning) warnings.push_back(text);
    });
    response = {goodProfile, std::nullopt, 200};
    auto downloading = SubscribeControllerExt::downloadSubscribeToProfile("https://panel.test/sub?token=t", {});
    // The shutdown has to come while the validation is waiting for its reply. Any earlier, and
    // there would be no lost reply to test.
    ASSERT_TRUE(test::waitUntil([] { return coreService().pendingCommandCount() > 0; }));
    test::await(coreController().shutdown(false));
    const bool stored = test::await(std::move(downloading));
    setCoreLogSink({});
    EXPECT_TRUE(stored);
    EXPECT_EQ(storedProfile(), goodProfile);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "validateConfig: no reply from the engine, the profile counts as valid"),
              warnings.end());
}

TEST_F(Subscribe, FailedDownloadsStoreNothing) {
    struct Case {
        const char *name;
        RawResponse response;
        std::string logLine;
    };
    // The cases stop the download at different stages, from the answer itself to the engine's
    // verdict. The one with a body and an error shows that a usable profile with status 200 is
    // still refused when an error text comes with it.
    const Case cases[] = {
        {"empty body", {"", std::nullopt, 200}, "downloadSubscribe: empty body"},
        {"forbidden", {"denied", std::string("HTTP 403"), 403}, "downloadSubscribe: statusCode: 403 HTTP 403"},
        {"network error", {"", std::string("connection refused"), std::nullopt},
         "downloadSubscribe: network error: connection refused"},
        {"body with an error", {goodProfile, std::string("truncated"), 200}, "downloadSubscribe: error: truncated"},
        {"rejected by the engine", {"proxies: [unclosed\n", std::nullopt, 200}, "downloadSubscribe: validate failed: "},
    };
    storeOldProfile();
    const std::string before = storedProfile();
    for (const auto &c : cases) {
        // Without this, a line logged by an earlier case could satisfy the check of a later one.
        logLines.clear();
        response = c.response;
        EXPECT_FALSE(download()) << c.name;
        EXPECT_TRUE(hasLog(LogLevel::error, c.logLine)) << c.name;
        EXPECT_EQ(storedProfile(), before) << c.name;
        for (const auto &path : tempPaths) EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
    }
}

TEST_F(Subscribe, CancellationAtEachPointStoresNothing) {
    response = {goodProfile + "# new\n", std::nullopt, 200};
    storeOldProfile();
    const std::string before = storedProfile();
    for (int cancelAt = 1; cancelAt <= 3; ++cancelAt) {
        // The callback counts its calls and says yes from call number cancelAt on. With cancelAt 2
        // it answers no, then yes, and the count must stay at 2: the download stops at the first
        // yes and does not ask again.
        int asked = 0;
        EXPECT_FALSE(download([&asked, cancelAt] { return ++asked >= cancelAt; })) << cancelAt;
        EXPECT_EQ(asked, cancelAt);
        EXPECT_EQ(storedProfile(), before) << cancelAt;
        for (const auto &path : tempPaths) EXPECT_FALSE(QFileInfo::exists(path)) << cancelAt;
    }
    // Cancelled while profile 0 was written (a sign-out has removed it meanwhile): the
    // signed-out account's profile does not stay.
    int asked = 0;
    EXPECT_FALSE(download([&asked] { return ++asked >= 4; }));
    EXPECT_EQ(asked, 4);
    EXPECT_FALSE(QFileInfo::exists(profilePath()));
    for (const auto &path : tempPaths) EXPECT_FALSE(QFileInfo::exists(path));
    // Never cancelled: the four questions were asked and the profile stored.
    asked = 0;
    // This callback would say yes only to a fifth question, so a success with a count of 4 shows
    // that no fifth one is asked.
    EXPECT_TRUE(download([&asked] { return ++asked > 4; }));
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(storedProfile(), goodProfile + "# new\n");
}

TEST_F(Subscribe, EncipherFailureRaisesAndLeavesNoTemporaryFile) {
    storeOldProfile();
    const std::string before = storedProfile();
    response = {goodProfile, std::nullopt, 200};
    QLibrary library(NativeBridge::libraryPathBesideExecutable());
    auto switches = reinterpret_cast<void (*)(const char *)>(library.resolve("novarel_hub_test_switches"));
    ASSERT_NE(switches, nullptr);
    switches("fail=CryptoResponseOutput");
    // A failure to encipher comes out as an exception, unlike the failed downloads above, which
    // return false. The expectation does not end the test, so the switches are still cleared
    // below; TearDown then checks the temporary file.
    EXPECT_ANY_THROW(download());
    switches("");
    EXPECT_EQ(storedProfile(), before);
}

} // namespace
} // namespace novarel
