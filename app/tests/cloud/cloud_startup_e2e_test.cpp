// The start-up step end to end: the HTTPS mirror stand-ins serve the enciphered cloud
// configuration, the app fetches and decodes it and hands it to the real stand-in library,
// which starts its built-in proxy.
#include "bridge/native_bridge.h"
#include "controller/init_cloud_config.h"
#include "loop.h"
#include "standin_hub.h"
#include "mirror_runs.h"
#include "mirror_set.h"
#include "novarel/cipher.h"
#include "novarel/hub_cloud_config.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Runs the start-up path against one set of four mirrors and one native library, both started once
// for the suite and shared by its tests. SetUp serves a freshly enciphered document and sets the
// four scripts back to "ok"; a test then spoils what it needs, builds options by hand or from the
// environment, and awaits the fetch or the whole load and apply. It judges the result by the port,
// the stored copy, the log or the exact error text. TearDown waits for the losing mirrors, so no
// late request meets the next test's scripts.
class CloudStartup : public ::testing::Test {
protected:
    // The order counts: the key path is in the environment before the library starts, and the
    // mirrors exist before their addresses and CA are published. Tests that use
    // deploymentCloudConfigOptions() depend on these variables.
    static void SetUpTestSuite() {
        home = std::make_unique<QTemporaryDir>();
        keyFile = QDir(home->path()).filePath("hub.key").toStdString();
        ::setenv("NOVAREL_KEY_FILE", keyFile.c_str(), 1);
        ::unsetenv("NOVAREL_HUB_SWITCHES");
        mirrors = std::make_unique<mirrors::MirrorSet>(4, document(keyFile));
        // The deployment of this process: the stand-ins and their CA, as `make run` sets them.
        std::string list;
        // Leaves a comma after the last address; the deployment test still expects exactly 4
        // mirrors, so the empty tail must not count as one.
        for (const auto &url : mirrors->urls()) list += url + ",";
        ::setenv("NOVAREL_MIRRORS", list.c_str(), 1);
        caFile = mirrors->pki().writeCa(home->path().toStdString()).string();
        ::setenv("NOVAREL_MIRROR_CA_FILE", caFile.c_str(), 1);
        nativeBridge().start(NativeBridge::libraryPathBesideExecutable());
    }
    // The hub stops first and the directory goes last, because it holds the key, the CA file and
    // the stored copy.
    static void TearDownTestSuite() {
        test::stopStandInHub();
        mirrors.reset();
        home.reset();
    }
    void SetUp() override {
        // Kept per test so that the stored copy can be compared with exactly what the mirrors
        // sent.
        served = document(keyFile);
        mirrors->setDocument(served);
        for (int i = 1; i <= 4; ++i) mirrors->setScript(i, "ok");
    }
    // Mirrors that lost the race run to their end before the next test changes the scripts.
    void TearDown() override { EXPECT_TRUE(runs->waitForAll()) << runs->running() << " mirrors still running"; }

    // The callback holds its own share of the counter, so a mirror that logs after its test's
    // CloudConfig is gone still has something to write to.
    std::function<void(LogLevel, const QString &)> countMirrors() const {
        return [runs = runs](LogLevel, const QString &line) { runs->note(line); };
    }

    static std::string document(const std::string &key) {
        // Port 0 leaves the choice of port to the system, so tests can only ask for a port above
        // 0. The updater version is there to be recognised again in the UI configuration.
        const nlohmann::json config = {
            {"version", 1},
            {"builtinProxy", {{"enabled", true}, {"port", 0}}},
            {"updater", {{"windows", {{"version", "v9.9.9"}, {"downloadUrl", "https://dl.example/9.exe"}, {"forceUpdate", true}}}}}};
        return mirrors::wrapBase64(cipher::Cipher(key).encryptToStored(hub::cloudConfigKeySelector, config.dump()));
    }

    // Sets only addresses, CA, copy path and log. The copy path is the same in each test, so a
    // file from an earlier test may still lie there; a test that proves something was or was not
    // written removes it first.
    CloudConfigOptions options() const {
        CloudConfigOptions o;
        for (const auto &url : mirrors->urls()) o.mirrorUrls << QString::fromStdString(url);
        o.extraCaCertificates = QSslCertificate::fromData(QByteArray::fromStdString(mirrors->pki().caPem()));
        o.storedCopyPath = QDir(home->path()).filePath("cloud_config.json");
        o.log = countMirrors();
        return o;
    }

    static inline std::unique_ptr<QTemporaryDir> home;
    static inline std::string keyFile;
    static inline std::string caFile;
    static inline std::unique_ptr<mirrors::MirrorSet> mirrors;
    std::string served;
    std::shared_ptr<test::MirrorRuns> runs = std::make_shared<test::MirrorRuns>();
};

TEST_F(CloudStartup, TheBuiltinProxyRunsOnThePortThatIsStored) {
    // Mirror 1 refuses, so the document has to come from one of the other three.
    mirrors->setScript(1, "404");
    CloudConfig config(options());
    std::optional<std::uint16_t> stored;
    auto outcome = test::await(
        loadCloudConfigAndApplyNativeConfig(config, [&](std::uint16_t port) { stored = port; }), 40s);
    EXPECT_GT(outcome.port, 0);
    // An empty optional never equals a number, so this also fails when the callback was not
    // called.
    EXPECT_EQ(stored, outcome.port);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, outcome.port);
    EXPECT_TRUE(socket.waitForConnected(3000)) << "the built-in proxy listens there";
    // Must come before latestSignal is read: the port can be known before the UI configuration has
    // arrived.
    EXPECT_TRUE(test::await(outcome.uiConfig->wait(), 10s)) << "the UI configuration of this apply";
    ASSERT_TRUE(latestSignal<CloudUiConfigOutput>());
    EXPECT_EQ(latestSignal<CloudUiConfigOutput>()->message.updater->windows->version, "v9.9.9");

    QFile copy(QDir(home->path()).filePath("cloud_config.json"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy is the body as served, still enciphered and wrapped, not the decoded bytes.
    EXPECT_EQ(copy.readAll().toStdString(), served);
}

TEST_F(CloudStartup, TheDeploymentPointsTheFetcherAtTheMirrorsAndTheirCa) {
    CloudConfigOptions o = deploymentCloudConfigOptions();
    EXPECT_EQ(o.mirrorUrls.size(), 4);
    EXPECT_EQ(o.extraCaCertificates.size(), 1);
    o.storedCopyPath = QDir(home->path()).filePath("cloud_config.json");
    o.log = countMirrors();
    CloudConfig config(o);
    // Only fetches; nothing is decoded or handed to the library here.
    auto body = test::await(config.fetchFastest(), 40s);
    ASSERT_TRUE(body) << config.lastError().value_or("").toStdString();
    EXPECT_EQ(body->toStdString(), served);

    // A CA file that holds no certificate is refused, not silently dropped.
    {
        // This is the suite's shared CA file. The inner scope closes it, so the broken text is on
        // disk before the options are read again.
        QFile broken(QString::fromStdString(caFile));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a certificate");
    }
    EXPECT_THROW(deploymentCloudConfigOptions(), std::runtime_error);
    // Puts the CA back for the later tests. The check above is an EXPECT, not an ASSERT, so this
    // line is reached even when it fails.
    mirrors->pki().writeCa(home->path().toStdString());
}

TEST_F(CloudStartup, AMirrorWithABadBodyLosesAndTheGoodMirrorsWin) {
    // Mirror 1 answers first, with a body that is no document, on both its attempts.
    struct Case {
        const char *script;
        const char *reason;
    };
    const Case cases[] = {
        {"bad_base64", "Reason: Cloud config is not valid base64: invalid length 3, must be a multiple of four"},
        {"empty_body", "Reason: Cloud config is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        mirrors->setScript(1, c.script);
        // The hit count is not reset between the cases, so only the difference tells whether
        // mirror 1 was asked in this one.
        const int hitsBefore = mirrors->hits(1);
        auto lines = std::make_shared<QStringList>();
        CloudConfigOptions o = deploymentCloudConfigOptions();
        o.storedCopyPath = QDir(home->path()).filePath("cloud_config.json");
        o.log = [lines, count = countMirrors()](LogLevel level, const QString &line) {
            lines->push_back(line);
            count(level, line);
        };
        // Without this, a copy left by the case before would satisfy the comparison below, since
        // both cases serve the same document.
        QFile::remove(o.storedCopyPath);
        CloudConfig config(o);
        auto outcome = test::await(loadCloudConfigAndApplyNativeConfig(config, {}), 40s);
        EXPECT_GT(outcome.port, 0);
        EXPECT_GE(mirrors->hits(1) - hitsBefore, 1);

        QFile copy(o.storedCopyPath);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll().toStdString(), served) << "only a body that passed is stored";
        // The fetch returns with the first good body, perhaps before mirror 1 has logged its
        // failure. Waiting here makes the list of lines complete before it is searched.
        ASSERT_TRUE(runs->waitForAll()) << runs->running() << " mirrors still running";
        // Compares only the start and the end of the line, because the elapsed time between them
        // differs from run to run.
        EXPECT_TRUE(std::any_of(lines->begin(), lines->end(), [&](const QString &line) {
            return line.startsWith(QStringLiteral("Cloud config mirror 127.0.0.1 failed on attempt 1/2 in ")) &&
                   line.endsWith(QString::fromUtf8(c.reason));
        })) << lines->join('\n').toStdString();
    }
}

TEST_F(CloudStartup, EveryMirrorWithABadBodyIsEveryMirrorFailing) {
    for (int i = 1; i <= 4; ++i) mirrors->setScript(i, "bad_base64");
    CloudConfigOptions o = deploymentCloudConfigOptions();
    o.storedCopyPath = QDir(home->path()).filePath("cloud_config.json");
    o.log = countMirrors();
    // Makes the last check of this test mean that no bad body was written, rather than that no
    // older copy was there.
    QFile::remove(o.storedCopyPath);
    CloudConfig config(o);
    try {
        test::await(loadCloudConfigAndApplyNativeConfig(config, {}), 40s);
        ADD_FAILURE();
    } catch (const CloudConfigStartupError &e) {
        const std::string text = e.what();
        // A search from the end limited to position 0 is a "starts with" test: 0 means the text
        // opens with the network message.
        EXPECT_EQ(text.rfind(cloudConfigNetworkIssueText, 0), 0u) << text;
        // Mirror 4 stands for the rest: the text must name a mirror by its host together with that
        // mirror's own reason.
        EXPECT_NE(text.find("127.0.0.4: Error type: Unknown error; Reason: Cloud config is not valid base64: invalid "
                            "length 3, must be a multiple of four"),
                  std::string::npos)
            << text;
    }
    EXPECT_FALSE(QFile::exists(o.storedCopyPath));
}

TEST_F(CloudStartup, FailuresCarryTheirTexts) {
    for (int i = 1; i <= 4; ++i) mirrors->setScript(i, "bad_base64");
    // The same script as in the test before, but with options(): here the bad body gets through
    // the fetch and the decoder's bare text comes out, without the network message in front.
    CloudConfig bad(options());
    try {
        test::await(loadCloudConfigAndApplyNativeConfig(bad, {}), 40s);
        ADD_FAILURE();
    } catch (const CloudConfigStartupError &e) {
        EXPECT_EQ(std::string(e.what()), "Cloud config is not valid base64: invalid length 3, must be a multiple of four");
    }

    // A document enciphered with a key the library does not hold.
    QTemporaryDir other;
    // The key path lies in another directory than the library's key file. The body is proper
    // Base64, so it passes fetch and decoding and is refused only by the library, hence the
    // "Native config failed" prefix.
    mirrors->setDocument(document(QDir(other.path()).filePath("other.key").toStdString()));
    for (int i = 1; i <= 4; ++i) mirrors->setScript(i, "ok");
    CloudConfig foreign(options());
    try {
        test::await(loadCloudConfigAndApplyNativeConfig(foreign, {}), 40s);
        ADD_FAILURE();
    } catch (const CloudConfigStartupError &e) {
        EXPECT_EQ(std::string(e.what()), "Native config failed: the cloud configuration cannot be deciphered");
    }
}

} // namespace
} // namespace novarel
