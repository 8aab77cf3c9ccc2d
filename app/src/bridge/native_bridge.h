#pragma once
// The bridge to the in-process native library: loading, sending the outgoing signals,
// and dispatching what the library posts from its own threads onto the UI event loop.
#include "bridge/signal_stream.h"
#include "bridge/wire/hub_api.h"
#include "bridge/wire/signals.h"

#include <QLibrary>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace novarel {

class NativeBridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One stream per incoming signal, for the life of the process (UI event loop only).
template <typename T> SignalStream<T> &signalStream() {
    static SignalStream<T> stream;
    return stream;
}

template <typename T>
concept KeepsLatestSignal = std::is_same_v<T, CloudUiConfigOutput> || std::is_same_v<T, BuiltinProxyAuthOutput>;

// The latest pack the dispatcher delivered, or none before the first; kept for the two
// signals whose latest value the app consults.
template <KeepsLatestSignal T> std::optional<SignalPack<T>> &latestSignal() {
    static std::optional<SignalPack<T>> latest;
    return latest;
}

using NativeSignalHandler = std::function<void(const ByteString &message, ByteString extra)>;
// Keys are exactly the nine incoming signal names.
const std::map<std::string, NativeSignalHandler, std::less<>> &nativeSignalHandlers();

// "HttpRequestInput" -> "novarel_hub_send_http_request_input".
std::string sendEntryPointName(std::string_view signalName);

class NativeBridge : public QObject {
public:
    // Looks an exported symbol up by name; null when missing.
    using Resolver = std::function<void *(const char *name)>;

    NativeBridge();
    ~NativeBridge() override;

    // "hub.dll" on Windows, "libhub.so" elsewhere.
    static QString libraryFileName();
    // The library's full path in the folder of the running executable (needs the
    // application object). The library is never looked up by bare name.
    static QString libraryPathBesideExecutable();

    // Loads the library from its full path, calls prepare with the posting function and
    // this bridge's receive port, then start. Throws NativeBridgeError with the platform's
    // text when the library or an entry point is missing. Once per bridge.
    void start(const QString &libraryPath);
    void start(Resolver resolve);
    bool isStarted() const { return static_cast<bool>(resolve_); }

    // Leaves the start (as above) until startPending() or the first send, whichever comes
    // first, so that loading the library and the many it pulls in can wait until the
    // window has drawn. A start that fails throws there, and with the same message at every
    // later send; it is not tried again.
    void startBeforeFirstUse(const QString &libraryPath);
    void startBeforeFirstUse(Resolver resolve);
    void startPending();

    // Calls the library's entry point for the signal (looked up at its first send). The
    // buffers are valid for the duration of the call only.
    void send(std::string_view signalName, std::span<const std::uint8_t> message, std::span<const std::uint8_t> extra);

    std::int64_t receivePort() const { return port_; }
    // The function the library posts through, callable from any thread. Bytes are copied
    // before it returns and queued onto the UI event loop in posting order.
    static novarel_hub_post_fn postFunction();

    // Decodes one message and hands it to its signal's stream; runs on the UI event loop.
    // Unknown names and messages that fail to decode are dropped with a console line.
    void dispatch(const std::string &name, const ByteString &message, ByteString extra);

private:
    std::int64_t port_;
    std::unique_ptr<QLibrary> library_;
    Resolver resolve_;
    std::map<std::string, novarel_hub_send_fn, std::less<>> entryPoints_;
    std::function<void()> pendingStart_;
    std::optional<std::string> startFailure_;
};

// The process-wide bridge, started by the process entry.
NativeBridge &nativeBridge();

// One per outgoing signal: encode, then call the library through the process-wide bridge.
// An encoding failure or a missing entry point throws before anything is sent.
void sendToNative(const HttpRequestInput &signal);
void sendToNative(const CryptoRequestInput &signal, std::span<const std::uint8_t> input);
void sendToNative(const ReportMetadataInput &signal);
void sendToNative(const NativeConfigEnvelopeInput &signal, std::span<const std::uint8_t> ciphertext);

} // namespace novarel
