#pragma once
// Request and reply over the native bridge: listen to the reply stream before sending,
// take the first reply that carries the request's id, bound the wait, stop listening when
// the wait ends. Replies with another id, and any reply after the wait, change nothing.
#include "bridge/native_bridge.h"
#include "common/completer.h"

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <string>

namespace novarel {

inline constexpr std::chrono::milliseconds nativeCryptoWait{5000};
inline constexpr std::chrono::milliseconds nativeHttpExtraWait{5000};
inline constexpr std::chrono::milliseconds nativeConfigWait{30000};

// The reply to `request`, or none when `bound` passes first. A send that fails (encoding,
// missing entry point) throws before anything is awaited.
template <typename Reply, typename Request>
QCoro::Task<std::optional<SignalPack<Reply>>> requestNative(Request request, ByteString extra,
                                                            std::chrono::milliseconds bound) {
    Completer<SignalPack<Reply>> reply;
    auto id = request.requestId;
    auto subscription = signalStream<Reply>().listen([reply, id](const SignalPack<Reply> &pack) mutable {
        if (pack.message.requestId == id) reply.complete(pack);
    });
    if constexpr (std::is_same_v<Request, HttpRequestInput>) sendToNative(request);
    else sendToNative(request, extra);
    auto waiting = reply.wait(bound);
    auto outcome = co_await std::move(waiting);
    subscription.cancel();
    co_return std::optional<SignalPack<Reply>>(outcome);
}

// An HTTP request; the wait is the request's own time-out plus 5 s. None on time-out.
QCoro::Task<std::optional<HttpResponseOutput>> nativeHttpRequest(HttpRequestInput request);

// Thrown by nativeCrypto when the library reports a failure; what() is its message.
class NativeCryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "encrypt" or "decrypt" of `input` under the key selected by `keyId` (empty: the
// library's default key), waiting at most 5 s. Gives the result bytes; throws
// NativeCryptoError when the library fails and TimeoutError when no reply comes in time.
QCoro::Task<ByteString> nativeCrypto(std::string requestId, std::string operation, std::string keyId,
                                     ByteString input);

} // namespace novarel
