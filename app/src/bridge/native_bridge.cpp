/*
 * Carries signals between the app and the in-process native library. Outgoing ones are encoded,
 * then passed to an entry point whose name is derived from the signal's name; a send may first
 * perform a start that was put off. Incoming posts are copied on the library's thread, matched to
 * a live bridge by port number and queued to that bridge's thread, where dispatch decodes them
 * into streams, one per type. Library threads and bridges share the table of ports, which
 * portsMutex guards.
 */
#include "bridge/native_bridge.h"

#include "common/common_print.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMetaObject>

#include <atomic>
#include <mutex>

namespace novarel {
namespace {

// Receive ports of the live bridges. The library may post from any thread at any time, so
// a post looks its port up under the lock; a bridge that is gone takes nothing.
std::mutex portsMutex;
// Callers hold portsMutex; the map itself has no locking.
std::map<std::int64_t, NativeBridge *> &ports() {
    static std::map<std::int64_t, NativeBridge *> map;
    return map;
}
// Numbers are not reused, so a late post to a destroyed bridge finds no entry, rather than a newer
// bridge.
std::atomic<std::int64_t> nextPort{1};

constexpr std::size_t consoleWrap = 1024;

// The most one signal may carry. The library cuts a reply body long before (and may spell an
// invalid byte as three); a larger signal is not copied, and the call that waits for it ends
// by its own time bound.
constexpr std::uintptr_t maxSignalBytes = 32 * 1024 * 1024;

void postFromLibrary(std::int64_t port, const char *name, const std::uint8_t *message, uintptr_t messageLength,
                     const std::uint8_t *extra, uintptr_t extraLength) {
    // Subtracting keeps the test from wrapping, as a sum of two huge lengths could. A 20 MiB
    // message leaves room for 12 MiB of extra bytes, so 15 MiB of them drops the signal.
    if (messageLength > maxSignalBytes || extraLength > maxSignalBytes - messageLength) {
        qWarning("native signal %s dropped: %llu bytes", name ? name : "", static_cast<unsigned long long>(messageLength) + extraLength);
        return;
    }
    // Copy at once: the library's buffers are only valid during this call.
    std::string signalName = name ? std::string(name) : std::string();
    ByteString messageBytes = message ? ByteString(message, message + messageLength) : ByteString();
    ByteString extraBytes = extra ? ByteString(extra, extra + extraLength) : ByteString();
    // Held until the call is queued: the destructor takes the same lock, so the bridge cannot
    // vanish between the lookup and invokeMethod. After that, Qt discards the queued call if the
    // bridge is deleted.
    std::lock_guard lock(portsMutex);
    auto it = ports().find(port);
    if (it == ports().end()) return;
    NativeBridge *bridge = it->second;
    QMetaObject::invokeMethod(
        bridge,
        [bridge, signalName = std::move(signalName), messageBytes = std::move(messageBytes),
         extraBytes = std::move(extraBytes)]() mutable {
            bridge->dispatch(signalName, messageBytes, std::move(extraBytes));
        },
        Qt::QueuedConnection);
}

// Decoding comes first, so a message that throws changes neither the latest value nor the stream.
// The latest value is stored before the pack is moved away, and is already current when listeners
// run, as the stream delivers later.
template <typename T> void addToStream(const ByteString &message, ByteString extra) {
    SignalPack<T> pack{T::bincodeDeserialize(message), std::move(extra)};
    if constexpr (KeepsLatestSignal<T>) latestSignal<T>() = pack;
    signalStream<T>().add(std::move(pack));
}

template <typename T> std::pair<const std::string, NativeSignalHandler> handler() {
    return {std::string(T::typeName), &addToStream<T>};
}

// Splits long text so that no line exceeds 1024 UTF-16 units: 2500 units print as 1024, 1024 and
// 452. Empty text gives the loop no pass, hence the separate blank line.
void printConsole(const ByteString &bytes) {
    auto text = QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (text.isEmpty()) qDebug().noquote() << text;
    for (qsizetype at = 0; at < text.size(); at += consoleWrap) qDebug().noquote() << text.mid(at, consoleWrap);
}

} // namespace

namespace bridge_detail {
void reportListenerError(const char *what) {
    commonPrint().log(QStringLiteral("native signal listener failed: ") + QString::fromUtf8(what),
                      LogOptions{LogLevel::error});
}
} // namespace bridge_detail

const std::map<std::string, NativeSignalHandler, std::less<>> &nativeSignalHandlers() {
    static const std::map<std::string, NativeSignalHandler, std::less<>> handlers = {
        handler<HttpResponseOutput>(),      handler<CryptoResponseOutput>(),   handler<NativeConfigApplyResultOutput>(),
        handler<BuiltinProxyStatusOutput>(), handler<BuiltinProxyAuthOutput>(), handler<CloudUiConfigOutput>(),
        handler<ReportStatusOutput>(),      handler<NativeLogOutput>(),        handler<IpLookupResponseOutput>(),
    };
    return handlers;
}

// Each ASCII capital after the first character gets its own underscore, so a run of them is split
// letter by letter: "HTTPGet" ends in "h_t_t_p_get".
std::string sendEntryPointName(std::string_view signalName) {
    std::string out = NOVAREL_HUB_SEND_PREFIX;
    for (std::size_t i = 0; i < signalName.size(); ++i) {
        char c = signalName[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0) out.push_back('_');
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

NativeBridge::NativeBridge() : port_(nextPort++) {
    std::lock_guard lock(portsMutex);
    ports()[port_] = this;
}

NativeBridge::~NativeBridge() {
    std::lock_guard lock(portsMutex);
    ports().erase(port_);
}

QString NativeBridge::libraryFileName() {
#ifdef Q_OS_WIN
    return QStringLiteral("hub.dll");
#else
    return QStringLiteral("libhub.so");
#endif
}

QString NativeBridge::libraryPathBesideExecutable() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(libraryFileName());
}

// The library stays in a local until it has loaded, so a failed load leaves the bridge unchanged.
// The resolver borrows a raw pointer, which stays valid because library_ keeps the object.
void NativeBridge::start(const QString &libraryPath) {
    if (isStarted()) throw NativeBridgeError("the native library is already started");
    if (!QDir::isAbsolutePath(libraryPath))
        throw NativeBridgeError("the native library must be loaded by its full path: " + libraryPath.toStdString());
    auto library = std::make_unique<QLibrary>(libraryPath);
    if (!library->load()) throw NativeBridgeError(library->errorString().toStdString());
    QLibrary *raw = library.get();
    library_ = std::move(library);
    start([raw](const char *name) { return reinterpret_cast<void *>(raw->resolve(name)); });
}

void NativeBridge::start(Resolver resolve) {
    if (isStarted()) throw NativeBridgeError("the native library is already started");
    // Both entry points are checked before resolve_ is set, since a set resolve_ is what isStarted
    // reports. prepare has to run before startFn: it gives the library the function and port to
    // post to.
    auto prepare = reinterpret_cast<novarel_hub_prepare_fn>(resolve(NOVAREL_HUB_PREPARE));
    auto startFn = reinterpret_cast<novarel_hub_start_fn>(resolve(NOVAREL_HUB_START));
    if (!prepare) throw NativeBridgeError("the native library has no entry point " NOVAREL_HUB_PREPARE);
    if (!startFn) throw NativeBridgeError("the native library has no entry point " NOVAREL_HUB_START);
    resolve_ = std::move(resolve);
    prepare(&postFromLibrary, port_);
    startFn();
}

// Nothing is checked here but a repeated start; a bad path shows only when the start runs.
void NativeBridge::startBeforeFirstUse(const QString &libraryPath) {
    if (isStarted() || pendingStart_) throw NativeBridgeError("the native library is already started");
    pendingStart_ = [this, libraryPath] { start(libraryPath); };
}

void NativeBridge::startBeforeFirstUse(Resolver resolve) {
    if (isStarted() || pendingStart_) throw NativeBridgeError("the native library is already started");
    pendingStart_ = [this, resolve = std::move(resolve)] { start(resolve); };
}

void NativeBridge::startPending() {
    if (startFailure_) throw NativeBridgeError(*startFailure_);
    if (!pendingStart_) return;
    // Taken out before it runs, so the start is tried once even if it throws. The explicit null is
    // needed because a moved-from std::function has no specified content.
    auto starting = std::move(pendingStart_);
    pendingStart_ = nullptr;
    try {
        starting();
    } catch (const NativeBridgeError &error) {
        startFailure_ = error.what();
        throw;
    }
}

void NativeBridge::send(std::string_view signalName, std::span<const std::uint8_t> message,
                        std::span<const std::uint8_t> extra) {
    if (!isStarted()) startPending();
    if (!isStarted()) throw NativeBridgeError("the native library is not started");
    // A missing entry point is not remembered: the next send looks it up again.
    auto it = entryPoints_.find(signalName);
    if (it == entryPoints_.end()) {
        auto name = sendEntryPointName(signalName);
        auto fn = reinterpret_cast<novarel_hub_send_fn>(resolve_(name.c_str()));
        if (!fn) throw NativeBridgeError("the native library has no entry point " + name);
        it = entryPoints_.emplace(std::string(signalName), fn).first;
    }
    it->second(message.data(), message.size(), extra.data(), extra.size());
}

novarel_hub_post_fn NativeBridge::postFunction() { return &postFromLibrary; }

void NativeBridge::dispatch(const std::string &name, const ByteString &message, ByteString extra) {
    if (name == NOVAREL_HUB_CONSOLE) {
        printConsole(extra);
        return;
    }
    auto it = nativeSignalHandlers().find(name);
    if (it == nativeSignalHandlers().end()) {
        qDebug().noquote() << "native signal dropped: unknown name" << QString::fromStdString(name);
        return;
    }
    // Runs inside a Qt event when the library posts, so a decoding error has to stop here. Errors
    // of listeners do not pass this way, as streams call them later.
    try {
        it->second(message, std::move(extra));
    } catch (const std::exception &e) {
        qDebug().noquote() << "native signal" << QString::fromStdString(name) << "dropped:" << e.what();
    }
}

NativeBridge &nativeBridge() {
    // Built by the first caller, whose thread becomes the QObject's thread and receives the queued
    // posts. The first call therefore belongs on the UI thread.
    static NativeBridge bridge;
    return bridge;
}

namespace {
template <typename T> void encodeAndSend(const T &signal, std::span<const std::uint8_t> extra) {
    auto message = signal.bincodeSerialize();
    nativeBridge().send(T::typeName, message, extra);
}
} // namespace

void sendToNative(const HttpRequestInput &signal) { encodeAndSend(signal, {}); }
void sendToNative(const CryptoRequestInput &signal, std::span<const std::uint8_t> input) { encodeAndSend(signal, input); }
void sendToNative(const ReportMetadataInput &signal) { encodeAndSend(signal, {}); }
void sendToNative(const NativeConfigEnvelopeInput &signal, std::span<const std::uint8_t> ciphertext) {
    encodeAndSend(signal, ciphertext);
}

} // namespace novarel
