/*
 * Takes the cloud configuration from fetched text to a local proxy that is ready for use. The body
 * is stripped of white space, decoded and sent to the native library under a request id, and the
 * answers come back as separate signals. Each answer that counts fills a slot shared by the
 * listeners, and the whole set is then judged afresh, so their order does not matter. The wait
 * ends with a port, with an error, or when the bound runs out. Decoding and deciding are plain
 * functions without state; only the coroutines deal with waiting and subscriptions.
 */
#include "controller/init_cloud_config.h"

#include "bridge/native_bridge.h"
#include "common/app_path.h"
#include "common/deployment.h"
#include "common/utils.h"

#include <algorithm>
#include <array>

namespace novarel {

const char *const nativeApplyTimeoutText = "Timed out waiting for the built-in proxy of the native library";

namespace {

bool isWhiteSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

[[noreturn]] void invalid(const std::string &reason) {
    throw CloudConfigStartupError("Cloud config is not valid base64: " + reason);
}

// Strict standard Base64 with padding; the reason names what is wrong and where.
ByteString decodeBase64(const std::string &text) {
    // Empty text passes this test and decodes to no bytes; checkCloudConfigBody turns that case
    // into an error of its own.
    if (text.size() % 4 != 0) invalid("invalid length " + std::to_string(text.size()) + ", must be a multiple of four");
    ByteString out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::array<int, 4> v{};
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            // A pad counts only in the last two places of the last group. Anywhere else '=' falls
            // through to base64Value, which gives -1, and is refused.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            // After a pad nothing but another pad may follow: "QQ=A" fails at position 3. The
            // position counts in the text without its white space, not in the body as fetched.
            if (padding > 0 || (v[k] = base64Value(c)) < 0)
                invalid("invalid character at position " + std::to_string(i + k));
        }
        // Four values of 6 bits make 24 bits, which are cut into three bytes. "TWE=" gives 19, 22,
        // 4 and 0, so n is 0x4D6100, and its one pad leaves the two bytes 0x4D and 0x61.
        const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// The pointer leads into result.moduleResults, so it must not be used after that result is changed
// or gone. Of several entries for the module the first one counts.
const NativeConfigModuleResult *builtinProxyModule(const NativeConfigApplyResultOutput &result) {
    auto it = std::find_if(result.moduleResults.begin(), result.moduleResults.end(),
                           [](const NativeConfigModuleResult &m) { return m.module == "builtinProxy"; });
    return it == result.moduleResults.end() ? nullptr : &*it;
}

} // namespace

ByteString decodeCloudConfigCiphertext(const QByteArray &bytes) {
    std::string compact;
    compact.reserve(static_cast<std::size_t>(bytes.size()));
    // White space goes before decoding, because a line break would upset both the multiple-of-four
    // rule and the place of the pads.
    for (char c : bytes)
        if (!isWhiteSpace(static_cast<unsigned char>(c))) compact.push_back(c);
    return decodeBase64(compact);
}

void checkCloudConfigBody(const QByteArray &bytes) {
    // An empty object in a bucket (or white space alone) decodes to nothing; left to the
    // native library it would fail the whole start-up although other mirrors serve the
    // document.
    if (decodeCloudConfigCiphertext(bytes).empty()) throw CloudConfigStartupError("Cloud config is empty");
}

std::optional<std::string> builtinProxyApplyError(const NativeConfigApplyResultOutput &result) {
    const NativeConfigModuleResult *module = builtinProxyModule(result);
    // The module's own entry outranks the overall error, which counts only when there is no such
    // entry. An error elsewhere in the result therefore does not stop the start-up while the
    // built-in proxy reports ok.
    if (!module) {
        if (result.error) return "Native config failed: " + result.error->message;
        return std::nullopt;
    }
    if (!module->ok) return "BuiltinProxy failed: " + (module->error ? module->error->message : module->message);
    return std::nullopt;
}

std::optional<std::uint16_t> resolveBuiltinProxyPort(const std::optional<NativeConfigApplyResultOutput> &result,
                                                     const std::optional<BuiltinProxyStatusOutput> &status) {
    if (!result || !status) return std::nullopt;
    const auto &applied = result->appliedModules;
    const NativeConfigModuleResult *module = builtinProxyModule(*result);
    // Either sign is enough: the module's name in the applied list or an entry for it that is ok.
    // The status must still say that the proxy is running before its port is used.
    const bool builtinApplied =
        std::find(applied.begin(), applied.end(), "builtinProxy") != applied.end() || (module && module->ok);
    if (!builtinApplied || !status->running) return std::nullopt;
    return status->localPort;
}

NativeApplyDecision decideNativeApply(const NativeApplySlots &received) {
    using Kind = NativeApplyDecision::Kind;
    // An error in the apply result is looked at first, so it wins even when a running status and
    // ready credentials are there too.
    if (received.result)
        if (auto error = builtinProxyApplyError(*received.result)) return {Kind::fail, 0, *error};
    const auto port = resolveBuiltinProxyPort(received.result, received.status);
    const bool credentialsReady = received.auth && received.auth->ready && received.auth->username && received.auth->password;
    if (port && credentialsReady) return {Kind::succeed, *port, {}};
    // Until this apply's result has come, a failed status leaves the decision open, and a later
    // status can still replace it.
    if (received.result && received.status && received.status->state == "failed") {
        const auto &error = received.status->error;
        return {Kind::fail, 0, "BuiltinProxy failed: " + (error ? error->message : std::string("builtin proxy runtime failed"))};
    }
    // The default decision is to wait, for instance when the proxy runs but its credentials are
    // not ready.
    return {};
}

CloudUiConfigArrival::CloudUiConfigArrival(QDeadlineTimer deadline) : deadline_(deadline) {}

QCoro::Task<bool> CloudUiConfigArrival::wait() const {
    // remainingTime() gives -1 for a deadline that never expires. The lower limit keeps a negative
    // time out of the wait, so such a deadline counts as already over.
    const auto remaining = std::chrono::milliseconds(std::max<qint64>(0, deadline_.remainingTime()));
    auto waiting = arrived_.wait(remaining);
    auto arrived = co_await waiting;
    co_return arrived.has_value();
}

QCoro::Task<NativeApplyOutcome> applyNativeConfigAndWaitForBuiltinProxy(ByteString ciphertext, NativeApplyOptions options) {
    const std::string id = options.makeId ? options.makeId() : Utils::id();
    auto received = std::make_shared<NativeApplySlots>();
    Completer<std::uint16_t> decision;
    auto decide = [received, decision]() mutable {
        // A signal may still come in after the decision and before the subscriptions are
        // cancelled. It must not complete the decision a second time.
        if (decision.isCompleted()) return;
        const NativeApplyDecision d = decideNativeApply(*received);
        if (d.kind == NativeApplyDecision::Kind::succeed) decision.complete(d.port);
        else if (d.kind == NativeApplyDecision::Kind::fail)
            decision.completeError(std::make_exception_ptr(CloudConfigStartupError(d.error)));
    };

    // Listening starts before the envelope leaves, so no answer to it can be missed.
    auto outcome = NativeApplyOutcome{0, std::make_shared<CloudUiConfigArrival>(QDeadlineTimer(options.bound))};
    // The arrival object owns the subscription whose listener needs it. A shared pointer in the
    // listener would close a circle that keeps both alive, so it holds a weak one.
    std::weak_ptr<CloudUiConfigArrival> ui = outcome.uiConfig;
    outcome.uiConfig->keepListening(signalStream<CloudUiConfigOutput>().listen([ui](const SignalPack<CloudUiConfigOutput> &) {
        if (auto arrival = ui.lock()) arrival->arrived();
    }));
    SignalSubscription results = signalStream<NativeConfigApplyResultOutput>().listen(
        [received, id, decide](const SignalPack<NativeConfigApplyResultOutput> &pack) mutable {
            // The result of another apply comes through the same stream, and only the one with
            // this call's id may fill the slot. The status and credential listeners below make no
            // such test and keep the latest signal.
            if (pack.message.requestId != id) return;
            received->result = pack.message;
            decide();
        });
    SignalSubscription statuses = signalStream<BuiltinProxyStatusOutput>().listen(
        [received, decide](const SignalPack<BuiltinProxyStatusOutput> &pack) mutable {
            received->status = pack.message;
            decide();
        });
    SignalSubscription credentials = signalStream<BuiltinProxyAuthOutput>().listen(
        [received, decide](const SignalPack<BuiltinProxyAuthOutput> &pack) mutable {
            received->auth = pack.message;
            decide();
        });

    const NativeConfigEnvelopeInput envelope{id};
    if (options.send) options.send(envelope, ciphertext);
    else sendToNative(envelope, ciphertext);

    // On every way out the three subscriptions end with this frame; the UI configuration's
    // with the outcome.
    auto waiting = decision.wait(options.bound);
    const std::optional<std::uint16_t> port = co_await waiting;
    results.cancel();
    statuses.cancel();
    credentials.cancel();
    // No port here means that the bound passed with the decision still open, as when the status
    // came but usable credentials did not.
    if (!port) throw CloudConfigStartupError(nativeApplyTimeoutText);
    outcome.port = *port;
    co_return outcome;
}

QCoro::Task<NativeApplyOutcome> loadCloudConfigAndApplyNativeConfig(CloudConfig &cloudConfig, BuiltinProxyPortSink storePort,
                                                                    NativeApplyOptions options) {
    auto fetching = cloudConfig.fetchFastest();
    const std::optional<QByteArray> body = co_await fetching;
    if (!body)
        throw CloudConfigStartupError(cloudConfig.lastError().value_or(QString::fromUtf8(cloudConfigNetworkIssueText)).toStdString());
    // The fetcher's own check depends on the options it was built with, so decoding can still
    // throw here.
    ByteString ciphertext = decodeCloudConfigCiphertext(*body);
    auto applying = applyNativeConfigAndWaitForBuiltinProxy(std::move(ciphertext), std::move(options));
    NativeApplyOutcome outcome = co_await applying;
    // Reached only after a successful apply; a failure above throws first and leaves the stored
    // port as it was.
    if (storePort) storePort(outcome.port);
    co_return outcome;
}

CloudConfigOptions deploymentCloudConfigOptions() {
    const Deployment &settings = deployment();
    CloudConfigOptions options;
    for (const auto &url : settings.mirrorUrls) options.mirrorUrls << QString::fromStdString(url);
    // The CA file is read while the options are being built, so an unusable one stops the start-up
    // before a fetch begins.
    if (settings.mirrorCaFile) options.extraCaCertificates = readExtraCaCertificates(QString::fromStdString(*settings.mirrorCaFile));
    options.storedCopyPath = appPath().cloudConfigFilePath();
    options.check = checkCloudConfigBody;
    return options;
}

} // namespace novarel
