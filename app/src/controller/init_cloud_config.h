#pragma once
// Start-up step of the application controller: fetch the cloud configuration from the
// mirrors, decode it, hand it to the native library and wait until the library's built-in
// local proxy runs with its credentials. Every failure throws with the text the start-up
// error screen shows.
#include "bridge/signal_stream.h"
#include "bridge/wire/signals.h"
#include "common/cloud_config.h"
#include "common/completer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace novarel {

// A start-up failure of this step; what() is the text shown.
class CloudConfigStartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The mirrors' body (Base64 with white space anywhere) as ciphertext bytes. Throws
// CloudConfigStartupError "Cloud config is not valid base64: <reason>".
ByteString decodeCloudConfigCiphertext(const QByteArray &bytes);

// The check of a mirror's body inside its own attempt: it must decode, and to something,
// since no ciphertext is empty. Throws CloudConfigStartupError with the reason.
void checkCloudConfigBody(const QByteArray &bytes);

// What has arrived for one apply so far.
struct NativeApplySlots {
    std::optional<NativeConfigApplyResultOutput> result;
    std::optional<BuiltinProxyStatusOutput> status;
    std::optional<BuiltinProxyAuthOutput> auth;
};

// The apply result's error for the built-in proxy, or none.
std::optional<std::string> builtinProxyApplyError(const NativeConfigApplyResultOutput &result);
// The built-in proxy's port once both the apply result and the status say it runs.
std::optional<std::uint16_t> resolveBuiltinProxyPort(const std::optional<NativeConfigApplyResultOutput> &result,
                                                     const std::optional<BuiltinProxyStatusOutput> &status);

struct NativeApplyDecision {
    enum class Kind { wait, succeed, fail } kind = Kind::wait;
    std::uint16_t port = 0;
    std::string error;
};
// The decision after an arrival.
NativeApplyDecision decideNativeApply(const NativeApplySlots &received);

// The cloud UI configuration that the library pushes with this apply, whose release
// information the start-up forced-update check needs. It may come before or after the
// proxy's credentials; the wait for it ends with the apply's own deadline.
class CloudUiConfigArrival {
public:
    explicit CloudUiConfigArrival(QDeadlineTimer deadline = QDeadlineTimer(std::chrono::milliseconds(0)));
    // The listening ends with the first arrival, or when this object goes.
    void keepListening(SignalSubscription subscription) { listening_ = std::move(subscription); }
    void arrived() {
        arrived_.complete(true);
        listening_.cancel();
    }
    bool hasArrived() const { return arrived_.isCompleted(); }
    // True once arrived; false when the deadline passes first.
    QCoro::Task<bool> wait() const;

private:
    Completer<bool> arrived_;
    QDeadlineTimer deadline_;
    SignalSubscription listening_;
};

struct NativeApplyOptions {
    std::chrono::milliseconds bound{30000};
    // Sends the envelope; empty: through the process-wide bridge.
    std::function<void(const NativeConfigEnvelopeInput &, std::span<const std::uint8_t>)> send;
    // Empty: Utils::id.
    std::function<std::string()> makeId;
};

struct NativeApplyOutcome {
    std::uint16_t port = 0;
    std::shared_ptr<CloudUiConfigArrival> uiConfig;
};

// Sends the ciphertext and waits at most `bound` for the decision. Throws
// CloudConfigStartupError with "Native config failed: …", "BuiltinProxy failed: …" or the
// time-out text.
QCoro::Task<NativeApplyOutcome> applyNativeConfigAndWaitForBuiltinProxy(ByteString ciphertext,
                                                                        NativeApplyOptions options = {});

// The end of the 30 s wait.
extern const char *const nativeApplyTimeoutText;

// Where the port goes: `builtinProxyPortProvider` and the panel client.
using BuiltinProxyPortSink = std::function<void(std::uint16_t port)>;

// Fetch, decode, apply, store the port. Throws CloudConfigStartupError on every failure.
// `cloudConfig` must outlive the call.
QCoro::Task<NativeApplyOutcome> loadCloudConfigAndApplyNativeConfig(CloudConfig &cloudConfig,
                                                                    BuiltinProxyPortSink storePort,
                                                                    NativeApplyOptions options = {});

// The fetcher of this deployment: its mirrors and extra CA, the stored copy in the home
// directory, and each body decoded inside its own attempt. Throws std::runtime_error when the extra CA file cannot be used.
CloudConfigOptions deploymentCloudConfigOptions();

} // namespace novarel
