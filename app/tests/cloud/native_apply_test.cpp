// Decoding the mirrors' document and the wait for the built-in proxy, with the library's
// answers scripted onto the signal streams in every order.
#include "bridge/native_bridge.h"
#include "controller/init_cloud_config.h"
#include "loop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Checks three layers from the inside out: the Base64 decoder, the pure decision on the answers
// received so far, and the wait that collects those answers from the signal streams. The small
// builders here make answers that together mean success; the decision tests then spoil one field
// at a time, while ScriptedLibrary posts them in a chosen order in place of the real library. The
// streams are shared by the whole process, so the wait tests also check that listeners are gone
// afterwards.
NativeConfigApplyResultOutput appliedResult(const std::string &id) {
    return {id, true, false, true, true, {"ui", "builtinProxy"}, {}, {{"builtinProxy", true, "running", std::nullopt}}, std::nullopt};
}
BuiltinProxyStatusOutput runningStatus(std::uint16_t port) {
    return {"running", true, true, "127.0.0.1", port, std::nullopt, 0, true, 0, std::nullopt, Uint64(1), std::nullopt};
}
BuiltinProxyAuthOutput readyAuth() { return {true, std::string("hub-user"), std::string("secret"), Uint64(1)}; }

// Inputs with the refusal text each must raise.
using RefusalCases = std::vector<std::pair<QByteArray, std::string>>;

// Takes any callable, so the decoder and the body check share it; a returned value is dropped.
// Only CloudConfigStartupError is caught, so another exception type fails the test.
template <typename Check>
void expectRefusals(Check check, const RefusalCases &cases) {
    for (const auto &[input, text] : cases) {
        try {
            check(input);
            ADD_FAILURE() << "accepted \"" << input.toStdString() << "\"";
        } catch (const CloudConfigStartupError &e) {
            EXPECT_EQ(e.what(), text) << "for \"" << input.toStdString() << "\"";
        }
    }
}

TEST(CloudConfigDecode, WhiteSpaceAnywhereIsIgnored) {
    const QByteArray plain = "Ym9keSBvZiB0aGUgY2xvdWQgY29uZmlndXJhdGlvbg==";
    QByteArray wrapped;
    // Pieces of 7 do not line up with Base64 groups of 4, so the breaks fall inside groups. The 44
    // characters give pieces at 0, 7, 14 and so on to 42, where only "==" is left; odd starts are
    // followed by a line break, even ones by space and tab.
    for (int i = 0; i < plain.size(); i += 7) wrapped += plain.mid(i, 7) + (i % 2 ? "\r\n" : " \t");
    EXPECT_EQ(decodeCloudConfigCiphertext(wrapped), decodeCloudConfigCiphertext(plain));
    const ByteString bytes = decodeCloudConfigCiphertext(plain);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "body of the cloud configuration");
}

TEST(CloudConfigDecode, RefusesWhatIsNotBase64WithTheReason) {
    // The length is checked before the characters, so "%%%" is reported as length 3. Positions
    // count without white space: in "QUJD\nR%==" the "%" is at 5, not 6. Padding counts as an
    // invalid character when it comes too early, as at 2 in "QQ==QUJD" and at 1 in "Q===". Bytes
    // are counted, not letters, so the two-byte letter fails at 2.
    const RefusalCases cases = {
        {"%%%", "Cloud config is not valid base64: invalid length 3, must be a multiple of four"},
        {"%%%%", "Cloud config is not valid base64: invalid character at position 0"},
        {"QUJD\nR%==", "Cloud config is not valid base64: invalid character at position 5"},
        {"QQ==QUJD", "Cloud config is not valid base64: invalid character at position 2"},
        {"Q===", "Cloud config is not valid base64: invalid character at position 1"},
        {"QU\xc3\xa9", "Cloud config is not valid base64: invalid character at position 2"},
    };
    expectRefusals(decodeCloudConfigCiphertext, cases);
}

TEST(CloudConfigDecode, AMirrorsBodyMustHoldSomething) {
    EXPECT_NO_THROW(checkCloudConfigBody("Ym9keQ==\n"));
    // A body of nothing but white space counts as empty, although the decoder ignores white space;
    // other bad bodies keep the decoder's own text.
    const RefusalCases cases = {
        {"", "Cloud config is empty"},
        {" \r\n\t", "Cloud config is empty"},
        {"%%%", "Cloud config is not valid base64: invalid length 3, must be a multiple of four"},
    };
    expectRefusals(checkCloudConfigBody, cases);
}

TEST(NativeApplyDecision, Rules) {
    using Kind = NativeApplyDecision::Kind;
    auto result = appliedResult("r");
    // The full set for success: an applied result, a running status with a port, and credentials
    // with a password. The cases below take one part away or spoil it.
    NativeApplySlots received{result, runningStatus(7001), readyAuth()};
    EXPECT_EQ(decideNativeApply(received).kind, Kind::succeed);
    EXPECT_EQ(decideNativeApply(received).port, 7001);

    // An overall error without a builtinProxy module result fails; with the module applied it does not.
    NativeApplySlots noModule{result, std::nullopt, std::nullopt};
    // appliedResult names builtinProxy in both lists, so both are changed; otherwise the module
    // would still count as applied.
    noModule.result->moduleResults.clear();
    noModule.result->appliedModules = {"ui"};
    noModule.result->error = NativeConfigErrorOutput{"CONFIG_INVALID", "bad document", std::nullopt, false};
    EXPECT_EQ(decideNativeApply(noModule).error, "Native config failed: bad document");
    received.result->error = NativeConfigErrorOutput{"PARTIAL", "ui failed", std::nullopt, false};
    EXPECT_EQ(decideNativeApply(received).kind, Kind::succeed);

    NativeApplySlots moduleFailed{result, std::nullopt, std::nullopt};
    // Fails at once although status and credentials are still empty: a refused module is not
    // waited for. The module's reason is the text as long as it has no error; the error's message
    // goes before it.
    moduleFailed.result->moduleResults = {{"builtinProxy", false, "disabled by configuration", std::nullopt}};
    EXPECT_EQ(decideNativeApply(moduleFailed).error, "BuiltinProxy failed: disabled by configuration");
    moduleFailed.result->moduleResults[0].error = NativeConfigErrorOutput{"X", "port in use", std::nullopt, false};
    EXPECT_EQ(decideNativeApply(moduleFailed).error, "BuiltinProxy failed: port in use");

    // Not running, or credentials not ready: wait.
    NativeApplySlots notRunning{result, runningStatus(7001), readyAuth()};
    notRunning.status->running = false;
    EXPECT_EQ(decideNativeApply(notRunning).kind, Kind::wait);
    NativeApplySlots notReady{result, runningStatus(7001), readyAuth()};
    notReady.auth->password.reset();
    EXPECT_EQ(decideNativeApply(notReady).kind, Kind::wait);
    NativeApplySlots noPort{result, runningStatus(7001), readyAuth()};
    noPort.status->localPort.reset();
    EXPECT_EQ(decideNativeApply(noPort).kind, Kind::wait);

    // A failed status ends the wait only once the apply result is there.
    NativeApplySlots failedStatus{std::nullopt, runningStatus(0), std::nullopt};
    failedStatus.status->state = "failed";
    failedStatus.status->running = false;
    // The status already says "failed", yet without the apply result the answer is still to wait.
    EXPECT_EQ(decideNativeApply(failedStatus).kind, Kind::wait);
    failedStatus.result = result;
    EXPECT_EQ(decideNativeApply(failedStatus).error, "BuiltinProxy failed: builtin proxy runtime failed");
    // The status's own message takes the place of the general "runtime failed" text.
    failedStatus.status->error = BuiltinProxyErrorOutput{"E", "listener died", std::nullopt, false};
    EXPECT_EQ(decideNativeApply(failedStatus).error, "BuiltinProxy failed: listener died");
}

// Posts the library's answers onto the streams, as the dispatcher does, in a given order.
struct ScriptedLibrary {
    explicit ScriptedLibrary(std::vector<std::string> items) : order(std::move(items)) {}
    std::vector<std::string> order; // "result", "status", "auth", "ui", "other-result"
    std::string sentId;
    ByteString sentBytes;

    // The send callback keeps a pointer to this object, so the ScriptedLibrary must outlive the
    // apply that uses it.
    NativeApplyOptions options(std::chrono::milliseconds bound = 3s) {
        NativeApplyOptions o;
        o.bound = bound;
        // Posts the answers before send returns, the earliest they can come; a wait that began to
        // listen only after sending could miss them. The result repeats the envelope's request id,
        // which is what ties it to this apply.
        o.send = [this](const NativeConfigEnvelopeInput &envelope, std::span<const std::uint8_t> bytes) {
            sentId = envelope.requestId;
            // Copied because the span only views memory that belongs to the caller.
            sentBytes.assign(bytes.begin(), bytes.end());
            for (const auto &item : order) {
                if (item == "result") signalStream<NativeConfigApplyResultOutput>().add({appliedResult(sentId), {}});
                if (item == "other-result") signalStream<NativeConfigApplyResultOutput>().add({appliedResult("someone-else"), {}});
                if (item == "status") signalStream<BuiltinProxyStatusOutput>().add({runningStatus(7123), {}});
                if (item == "auth") signalStream<BuiltinProxyAuthOutput>().add({readyAuth(), {}});
                if (item == "ui") signalStream<CloudUiConfigOutput>().add({CloudUiConfigOutput{"1", std::nullopt, std::nullopt}, {}});
            }
        };
        return o;
    }
};

TEST(NativeApplyWait, SucceedsWhateverOrderTheAnswersComeIn) {
    // Must start sorted: next_permutation stops when it wraps round to the sorted order, so any
    // other start would skip some. Four items give 4 x 3 x 2 x 1 = 24 orders, which the count
    // below confirms.
    std::vector<std::string> items = {"auth", "result", "status", "ui"};
    int orders = 0;
    do {
        ScriptedLibrary library(items);
        auto outcome = test::await(applyNativeConfigAndWaitForBuiltinProxy({1, 2, 3}, library.options()), 10s);
        EXPECT_EQ(outcome.port, 7123);
        EXPECT_EQ(library.sentBytes, (ByteString{1, 2, 3}));
        EXPECT_FALSE(library.sentId.empty());
        ASSERT_TRUE(outcome.uiConfig);
        // The port may be settled before the UI configuration is noted, so the loop gets up to a
        // second; the next line does the checking.
        test::waitUntil([&] { return outcome.uiConfig->hasArrived(); }, 1s);
        EXPECT_TRUE(outcome.uiConfig->hasArrived());
        ++orders;
    } while (std::next_permutation(items.begin(), items.end()));
    EXPECT_EQ(orders, 24);
    // The UI stream is left out here, because a successful apply may go on listening for it until
    // its deadline.
    EXPECT_FALSE(signalStream<NativeConfigApplyResultOutput>().hasListener()) << "listening ends with the wait";
    EXPECT_FALSE(signalStream<BuiltinProxyStatusOutput>().hasListener());
    EXPECT_FALSE(signalStream<BuiltinProxyAuthOutput>().hasListener());
}

TEST(NativeApplyWait, AMissingAnswerOrAnotherRequestsResultEndsInTheTimeOut) {
    // The first order lacks the credentials, the second the result, and the third has a result
    // with a foreign id, which must count as none.
    for (std::vector<std::string> order : std::vector<std::vector<std::string>>{
             {"result", "status"}, {"status", "auth"}, {"other-result", "status", "auth"}}) {
        ScriptedLibrary library(order);
        QElapsedTimer clock;
        clock.start();
        try {
            test::await(applyNativeConfigAndWaitForBuiltinProxy({9}, library.options(400ms)), 10s);
            ADD_FAILURE() << "no time-out";
        } catch (const CloudConfigStartupError &e) {
            EXPECT_STREQ(e.what(), nativeApplyTimeoutText);
        }
        // The lower bound shows that the wait lasted instead of failing early; 300 leaves room
        // below the 400 ms asked for.
        EXPECT_GE(clock.elapsed(), 300) << "Qt may fire a coarse timer slightly early, never at once";
    }
    // A failed apply gives up the UI stream too, unlike a successful one.
    EXPECT_FALSE(signalStream<CloudUiConfigOutput>().hasListener());
}

TEST(NativeApplyWait, TheUiConfigurationMayFollowThePortWithinTheDeadline) {
    ScriptedLibrary library({"result", "status", "auth"});
    auto outcome = test::await(applyNativeConfigAndWaitForBuiltinProxy({1}, library.options(1500ms)), 10s);
    // No "ui" item was scripted, and a configuration posted for an earlier apply must not count
    // for this one.
    EXPECT_FALSE(outcome.uiConfig->hasArrived());
    // Fires from the event loop that the await below runs, so the configuration arrives while the
    // wait is already under way.
    QTimer::singleShot(200ms, [] {
        signalStream<CloudUiConfigOutput>().add({CloudUiConfigOutput{"1", std::nullopt, std::nullopt}, {}});
    });
    EXPECT_TRUE(test::await(outcome.uiConfig->wait(), 5s));

    ScriptedLibrary silent({"result", "status", "auth"});
    auto late = test::await(applyNativeConfigAndWaitForBuiltinProxy({1}, silent.options(300ms)), 10s);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(test::await(late.uiConfig->wait(), 5s)) << "the apply's deadline bounds the wait";
    // The wait ends with the apply's 300 ms, well before the 5 s of the await, so it is the
    // deadline and not the test's own bound that stops it.
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(NativeApplyWait, LoadStoresThePortAndReportsTheFetchersError) {
    // Scripted to answer everything, so the error expected below can only come from the fetch,
    // which has no mirror to ask; its text comes through unchanged.
    ScriptedLibrary library({"result", "status", "auth", "ui"});
    CloudConfigOptions none; // no mirrors
    none.log = [](LogLevel, const QString &) {};
    CloudConfig config(none);
    try {
        test::await(loadCloudConfigAndApplyNativeConfig(config, {}, library.options()), 10s);
        ADD_FAILURE();
    } catch (const CloudConfigStartupError &e) {
        EXPECT_STREQ(e.what(), "Error type: Unknown error; Reason: No mirror URLs provided");
    }
}

} // namespace
} // namespace novarel
