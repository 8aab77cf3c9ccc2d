// The mirror race against real HTTPS servers on loopback (the mirror stand-ins, with a CA
// made for this run). Timings are shortened where the shipped figures are long.
#include "common/cloud_config.h"
#include "loop.h"
#include "mirror_runs.h"
#include "mirror_set.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace novarel {
namespace {

using namespace std::chrono_literals;
using mirrors::MirrorSet;

// At more than 300 characters it is well over the 100-byte limit that one test sets, and far
// shorter than the 5000-byte old copy in another. Its line breaks show whether a body is stored
// unchanged.
const std::string document = mirrors::wrapBase64(std::string(300, 'Q').append("=="));

class CloudConfigFetch : public ::testing::Test {
protected:
    // The four servers are started once and shared by all tests in the suite, so whatever a test
    // changes on them stays until it is set again.
    static void SetUpTestSuite() { set = std::make_unique<MirrorSet>(4, document); }
    static void TearDownTestSuite() { set.reset(); }
    void SetUp() override {
        // Undoes the scripts left by the previous test.
        for (int i = 1; i <= 4; ++i) set->setScript(i, "ok");
        ASSERT_TRUE(home.isValid());
    }
    // Mirrors that lost the race run to their end before the next test changes the scripts.
    void TearDown() override { EXPECT_TRUE(runs->waitForAll()) << runs->running() << " mirrors still running"; }

    // Every line goes to the test's list and to the count of running mirrors.
    std::function<void(LogLevel, const QString &)> logInto(std::shared_ptr<std::vector<std::pair<LogLevel, QString>>> sink) const {
        // Both pointers are captured by value, because a mirror that lost may still log after its
        // fetcher, or the test's current list, has been replaced.
        return [sink = std::move(sink), runs = runs](LogLevel level, const QString &line) {
            sink->push_back({level, line});
            runs->note(line);
        };
    }

    // An empty list stands for all four mirrors. The limits are short enough for a stalled mirror
    // to end quickly, and tests adjust single figures on the returned copy.
    CloudConfigOptions options(QStringList urls = {}) {
        CloudConfigOptions o;
        if (urls.isEmpty())
            for (const auto &url : set->urls()) urls << QString::fromStdString(url);
        o.mirrorUrls = urls;
        // The servers' certificates come from a CA made for this run, which no system store knows,
        // so it has to be supplied here.
        o.extraCaCertificates = QSslCertificate::fromData(QByteArray::fromStdString(set->pki().caPem()));
        o.storedCopyPath = QDir(home.path()).filePath(QStringLiteral("cloud_config.json"));
        o.timings.connect = 1500ms;
        o.timings.headers = 1500ms;
        o.timings.body = 1500ms;
        o.timings.overall = 10s;
        // Mirrors that are still running after a fetch ended log on into their own list.
        o.log = logInto(lines);
        return o;
    }

    // The 40 s only guard against a hang; the fetch is expected to end by its own limits before
    // that.
    std::optional<QByteArray> fetch(CloudConfig &config) { return test::await(config.fetchFastest(), 40s); }

    // Compares only the start of a line, since many lines go on with a measured time that differs
    // from run to run.
    bool logged(LogLevel level, const QString &prefix) const {
        return std::any_of(lines->begin(), lines->end(),
                           [&](const auto &l) { return l.first == level && l.second.startsWith(prefix); });
    }

    // The marker text keeps a file that was never written apart from one that is empty.
    QByteArray storedCopy() const {
        QFile f(QDir(home.path()).filePath(QStringLiteral("cloud_config.json")));
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }

    static QString host(int i) { return QStringLiteral("127.0.0.%1").arg(i); }

    static inline std::unique_ptr<MirrorSet> set;
    QTemporaryDir home;
    std::shared_ptr<test::MirrorRuns> runs = std::make_shared<test::MirrorRuns>();
    std::shared_ptr<std::vector<std::pair<LogLevel, QString>>> lines =
        std::make_shared<std::vector<std::pair<LogLevel, QString>>>();
};

TEST_F(CloudConfigFetch, SecondMirrorWinsAfterTheFirstFailedTwiceAndItsBodyIsStoredAsReceived) {
    // With mirrors 3 and 4 failing too, the second is the only one that can deliver, so the winner
    // is certain.
    set->setScript(1, "404");
    set->setScript(3, "404");
    set->setScript(4, "404");
    auto o = options();
    // This replaces the whole set, so the short connect, header and body limits from options() are
    // gone as well.
    o.timings = CloudConfigTimings{}; // the shipped start delay and retry pause
    o.timings.overall = 10s;
    CloudConfig config(o);
    auto body = fetch(config);
    ASSERT_TRUE(body) << config.lastError().value_or("").toStdString();
    EXPECT_EQ(body->toStdString(), document);
    EXPECT_EQ(storedCopy().toStdString(), document) << "byte for byte, line breaks included";
    EXPECT_FALSE(config.lastError());

    // The first mirror's second attempt may still run when the second mirror wins (a slow
    // handshake on a busy machine); its lines come when it ends.
    ASSERT_TRUE(runs->waitForAll()) << runs->running() << " mirrors still running";
    EXPECT_TRUE(logged(LogLevel::info, "Fetching cloud config from 127.0.0.1"));
    EXPECT_TRUE(logged(LogLevel::warning, "Cloud config mirror 127.0.0.1 failed on attempt 1/2 in "));
    EXPECT_TRUE(logged(LogLevel::warning, "Cloud config mirror 127.0.0.1 failed on attempt 2/2 in "));
    EXPECT_TRUE(logged(LogLevel::info, "Cloud config mirror 127.0.0.2 succeeded on attempt 1 in "));
    EXPECT_TRUE(logged(LogLevel::info, "Cloud config fetched from: 127.0.0.2"));
    auto failed = std::find_if(lines->begin(), lines->end(), [](const auto &l) { return l.second.contains("failed on attempt 1/2"); });
    ASSERT_NE(failed, lines->end());
    // Checks the end of the line only, because the elapsed milliseconds stand before it.
    EXPECT_TRUE(failed->second.endsWith("ms: Error type: HTTP non-200; Reason: HTTP 404")) << failed->second.toStdString();
    EXPECT_EQ(set->hits(1), 2) << "two attempts, no more";
}

TEST_F(CloudConfigFetch, AllMirrorsFailingGiveTheNetworkIssueTextWithEveryMirrorsError) {
    for (int i = 1; i <= 4; ++i) set->setScript(i, "404");
    auto o = options();
    // Shorter pauses only speed the test up; every mirror still uses all its attempts.
    o.timings.laterMirrorsDelay = 50ms;
    o.timings.retryPause = 20ms;
    CloudConfig config(o);
    EXPECT_FALSE(fetch(config));
    ASSERT_TRUE(config.lastError());
    const QString text = *config.lastError();
    // The error text is built as the general message, " (", the mirrors' errors joined with " | ",
    // and ")". The test takes it apart in the same way.
    const QString head = QString::fromUtf8(cloudConfigNetworkIssueText) + " (";
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    ASSERT_TRUE(text.endsWith(")"));
    // Leaves out the head and the closing bracket. The entries are then sorted because the mirrors
    // may fail in any order.
    QStringList entries = text.mid(head.size(), text.size() - head.size() - 1).split(" | ");
    entries.sort();
    QStringList expected;
    for (int i = 1; i <= 4; ++i) expected << host(i) + ": Error type: HTTP non-200; Reason: HTTP 404";
    EXPECT_EQ(entries, expected);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(logged(LogLevel::warning, "Error on processing cloud config: " + host(i) +
                                                  ", error: Error type: HTTP non-200; Reason: HTTP 404"))
            << i;
    EXPECT_TRUE(logged(LogLevel::error, "Failed to fetch cloud config: " + head));
    EXPECT_EQ(storedCopy(), "<missing>");
}

TEST_F(CloudConfigFetch, EachFaultEndsItsAttemptWithItsOwnErrorType) {
    struct Case {
        const char *script;
        QString expected; // the start of the mirror's error text
    };
    const std::vector<Case> cases = {
        {"500", "Error type: HTTP non-200; Reason: HTTP 500"},
        {"stall_tls", "Error type: Connection timeout; Reason: Connection timed out"},
        {"stall_headers", "Error type: Read timeout; Reason: Response headers timed out"},
        {"stall_body", "Error type: Read timeout; Reason: Response body timed out"},
        // The whole body must come within the limit, however busy the mirror looks.
        {"slow_body:4000", "Error type: Read timeout; Reason: Response body timed out"},
        {"reset", "Error type: Connection failed; Reason: "},
        {"drop_body", "Error type: Connection failed; Reason: "},
        {"untrusted", "Error type: TLS handshake failed; Reason: "},
    };
    for (const auto &c : cases) {
        set->setScript(1, c.script);
        auto o = options({QString::fromStdString(set->url(1))});
        // One attempt and one mirror, so the error text can only come from the fault being tried.
        o.timings.attempts = 1;
        // The same 800 ms for each phase, so the error type alone tells which phase ran out. The
        // slow body is set to 4000, far beyond it.
        o.timings.connect = o.timings.headers = o.timings.body = 800ms;
        // A new list for each case, so lines from an earlier one can't mix in.
        lines = std::make_shared<std::vector<std::pair<LogLevel, QString>>>();
        o.log = logInto(lines);
        CloudConfig config(o);
        EXPECT_FALSE(fetch(config)) << c.script;
        ASSERT_TRUE(config.lastError()) << c.script;
        // The bracket in front makes sure that the mirror's error is the first entry in the list.
        EXPECT_TRUE(config.lastError()->contains("(127.0.0.1: " + c.expected)) << c.script << ": " << config.lastError()->toStdString();
    }
}

TEST_F(CloudConfigFetch, AFloodingMirrorFailsItsAttemptAtTheBodyLimit) {
    auto o = options({QString::fromStdString(set->url(1))});
    // The mirror serves the normal document here, which is simply larger than this limit.
    o.bodyLimit = 100;
    o.timings.attempts = 1;
    CloudConfig config(o);
    EXPECT_FALSE(fetch(config));
    EXPECT_TRUE(config.lastError().value_or("").contains("127.0.0.1: Error type: Unknown error; Reason: Response body larger than 100 bytes"))
        << config.lastError().value_or("").toStdString();
}

TEST_F(CloudConfigFetch, TheBodyLimitHoldsWhileReading) {
    struct Case {
        const char *script;
        // What the mirror may have pushed before the connection was cut: socket buffers,
        // and for a body without a length what was read up to the limit.
        std::int64_t mostSent;
    };
    // 8 MiB is 8388608 bytes, the figure expected in the message. The options leave bodyLimit
    // alone, so this also pins its default.
    constexpr qint64 limit = 8 * 1024 * 1024;
    // A body without a length has to be read up to the limit before it can be refused, so up to 16
    // MiB may have left the mirror. An announced length can be refused before the body is read, so
    // less than 8 MiB must have been sent.
    const Case cases[] = {{"endless_body", 2 * limit}, {"huge_length", limit}};
    for (const auto &c : cases) {
        set->setScript(1, c.script);
        // The counter runs on over the whole suite, so only the difference belongs to this fetch.
        const std::int64_t before = set->sentBytes(1);
        auto o = options({QString::fromStdString(set->url(1))});
        o.timings.attempts = 1;
        o.timings.body = 30s; // the limit, not the clock, must end it
        o.timings.overall = 40s;
        CloudConfig config(o);
        EXPECT_FALSE(fetch(config)) << c.script;
        EXPECT_TRUE(config.lastError().value_or("").contains("Reason: Response body larger than 8388608 bytes"))
            << c.script << ": " << config.lastError().value_or("").toStdString();
        // The mirror's writes end once the connection is cut.
        std::int64_t sent = -1;
        // Waits until two readings 20 ms apart are equal, for at most 200 rounds or about 4 s.
        // Starting from -1 makes the first round certain.
        for (int i = 0; i < 200 && sent != set->sentBytes(1); ++i) {
            sent = set->sentBytes(1);
            test::spin(20ms);
        }
        EXPECT_LT(sent - before, c.mostSent) << c.script;
    }
}

TEST_F(CloudConfigFetch, ABodyThatFailsTheCheckIsThatMirrorsFailureAndIsNeverStored) {
    set->setScript(1, "bad_base64");
    auto o = options();
    // A check refuses a body by throwing, and the text of the exception becomes the reason in that
    // mirror's error.
    o.check = [](const QByteArray &body) {
        if (body == "%%%") throw std::runtime_error("not the document");
    };
    CloudConfig config(o);
    const auto body = fetch(config);
    ASSERT_TRUE(body) << config.lastError().value_or("").toStdString();
    EXPECT_EQ(body->toStdString(), document);
    EXPECT_EQ(storedCopy().toStdString(), document);
    // The second mirror may win while the first is still at its second attempt, so the log is
    // complete only after this wait.
    ASSERT_TRUE(runs->waitForAll()) << runs->running() << " mirrors still running";
    // Attempt 2/2 shows that a refused body is tried again like any other failure.
    EXPECT_TRUE(logged(LogLevel::warning,
                       "Cloud config mirror 127.0.0.1 failed on attempt 2/2 in "));
    EXPECT_TRUE(std::any_of(lines->begin(), lines->end(), [](const auto &l) {
        return l.second.endsWith(QStringLiteral("Error type: Unknown error; Reason: not the document"));
    }));
}

TEST_F(CloudConfigFetch, TheFetcherMayGoWhileItsFetchRuns) {
    // The slow body keeps the fetch under way while the fetcher is destroyed.
    set->setScript(1, "slow_body:600");
    auto config = std::make_unique<CloudConfig>(options({QString::fromStdString(set->url(1))}));
    auto fetching = config->fetchFastest();
    // From here on the running fetch can rely only on what it holds itself; anything it still read
    // through the fetcher would be gone.
    config.reset();
    auto body = test::await(std::move(fetching), 10s);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->toStdString(), document);
}

TEST_F(CloudConfigFetch, CertificatesAreCheckedNormallyWithoutTheDeploymentsExtraCa) {
    auto o = options({QString::fromStdString(set->url(1))});
    // Leaves only the normal trust store, which doesn't contain the CA made for this run.
    o.extraCaCertificates.clear();
    o.timings.attempts = 1;
    CloudConfig config(o);
    EXPECT_FALSE(fetch(config));
    EXPECT_TRUE(config.lastError().value_or("").contains("127.0.0.1: Error type: TLS handshake failed")) << config.lastError()->toStdString();
}

TEST_F(CloudConfigFetch, StalledMirrorsEndInTheOverallTimeOut) {
    for (int i = 1; i <= 4; ++i) set->setScript(i, "stall_headers");
    auto o = options();
    o.timings.headers = 20s; // the overall limit must come first
    // 1500 ms runs out long before the 20 s for headers, so no mirror has an error of its own yet,
    // and the text names the overall limit as 1.5s.
    o.timings.overall = 1500ms;
    CloudConfig config(o);
    EXPECT_FALSE(fetch(config));
    EXPECT_EQ(config.lastError(), "Error type: Connection timeout; Reason: Cloud config fetch timeout after 1.5s");
    EXPECT_TRUE(logged(LogLevel::error, "Cloud config fetch timeout after 1.5s"));
    for (int i = 1; i <= 4; ++i) set->setScript(i, "ok"); // releases the stalls
}

TEST_F(CloudConfigFetch, AFailedWriteFallsBackToTheBodyThatArrivedDuringIt) {
    set->setScript(3, "404");
    set->setScript(4, "404");
    auto o = options();
    // Without a delay all mirrors start together, so the bodies of mirrors 1 and 2 arrive close to
    // each other.
    o.timings.laterMirrorsDelay = 0ms;
    auto writes = std::make_shared<int>(0);
    o.store = [writes](QByteArray) -> QCoro::Task<void> {
        // The number is taken before the coroutine is suspended, so each write keeps its own even
        // when two overlap.
        const int n = ++*writes;
        // The first write is slow enough for the second body to arrive meanwhile.
        auto sleeping = QCoro::sleepFor(n == 1 ? 800ms : 1ms);
        co_await sleeping;
        // Only the first write fails, after 800 ms; the second takes 1 ms and succeeds.
        if (n == 1) throw std::runtime_error("disk full");
    };
    o.timings.overall = 5s;
    CloudConfig config(o);
    QElapsedTimer clock;
    clock.start();
    auto body = fetch(config);
    ASSERT_TRUE(body) << config.lastError().value_or("").toStdString();
    EXPECT_EQ(body->toStdString(), document);
    // One failed write and one good one: the waiting body is stored without being fetched again.
    EXPECT_EQ(*writes, 2);
    // The overall limit is 5 s, so finishing in under 4 s shows that the fallback began as soon as
    // the write had failed.
    EXPECT_LT(clock.elapsed(), 4000) << "no wait for the overall limit";
    // Either of the two good mirrors may come first, so the last digit of the address is left
    // open.
    EXPECT_TRUE(std::any_of(lines->begin(), lines->end(), [](const auto &l) {
        return l.second.startsWith("Error on processing cloud config: 127.0.0.") &&
               l.second.endsWith("error: Error type: Unknown error; Reason: Cannot store the cloud config: disk full");
    }));
}

TEST_F(CloudConfigFetch, AWriteFailureCountsAsThatMirrorsFailure) {
    // Mirror 1 is the only one that delivers a body, so no other can make up for its failed write.
    for (int i = 2; i <= 4; ++i) set->setScript(i, "404");
    auto o = options();
    o.timings.laterMirrorsDelay = 50ms;
    o.timings.retryPause = 20ms;
    o.store = [](QByteArray) -> QCoro::Task<void> {
        throw std::runtime_error("read-only folder");
        // Never reached, but needed: it makes the lambda a coroutine, so the exception comes out
        // when the task is awaited and not from the call itself.
        co_return;
    };
    CloudConfig config(o);
    EXPECT_FALSE(fetch(config));
    EXPECT_TRUE(config.lastError().value_or("").contains(
        "127.0.0.1: Error type: Unknown error; Reason: Cannot store the cloud config: read-only folder"));
}

TEST_F(CloudConfigFetch, TheDefaultStoreReplacesTheOldCopyWhole) {
    QFile old(QDir(home.path()).filePath(QStringLiteral("cloud_config.json")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Much longer than the new document, so writing over the start of the file without cutting it
    // would leave x characters at the end.
    old.write(QByteArray(5000, 'x'));
    old.close();
    CloudConfig config(options({QString::fromStdString(set->url(1))}));
    ASSERT_TRUE(fetch(config));
    EXPECT_EQ(storedCopy().toStdString(), document);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"cloud_config.json"}) << "no temporary file left";
}

TEST(CloudConfigMirrors, ListAndNames) {
    // Repeated addresses are dropped and the first occurrence keeps its place, which matters
    // because the first mirror gets a head start.
    EXPECT_EQ(CloudConfig::distinctMirrors({"https://a/x", "https://b/x", "https://a/x", "https://c/x", "https://b/x"}),
              (QStringList{"https://a/x", "https://b/x", "https://c/x"}));
    // Only the host remains, without scheme, port and path. Text that has no host comes back
    // unchanged.
    EXPECT_EQ(CloudConfig::shortenUrl("https://bucket.example.com:8443/novarel_v1.json"), "bucket.example.com");
    EXPECT_EQ(CloudConfig::shortenUrl("not a url"), "not a url");

    CloudConfigOptions o;
    std::vector<QString> lines;
    o.log = [&](LogLevel, const QString &line) { lines.push_back(line); };
    CloudConfig none(o);
    // With no mirrors there is nothing to wait for, yet the fetch still ends the usual way: no
    // body, an error text and one log line.
    EXPECT_FALSE(test::await(none.fetchFastest()));
    EXPECT_EQ(none.lastError(), "Error type: Unknown error; Reason: No mirror URLs provided");
    EXPECT_EQ(lines, std::vector<QString>{"No mirror URLs provided"});
}

} // namespace
} // namespace novarel
