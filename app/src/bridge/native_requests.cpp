/*
 * Wraps the bridge's request and reply template for HTTP and crypto. Both await one reply within a
 * bound; HTTP turns a missed reply into an empty result, while crypto turns it, or a reported
 * failure, into an exception.
 */
#include "bridge/native_requests.h"

#include "common/future_ext.h"

#include <algorithm>
#include <limits>

namespace novarel {

QCoro::Task<std::optional<HttpResponseOutput>> nativeHttpRequest(HttpRequestInput request) {
    // Timers take an int of milliseconds; a larger time-out is cut to the longest they can wait.
    constexpr std::int64_t longest = std::numeric_limits<int>::max() - nativeHttpExtraWait.count();
    // A request with a time-out of 8000 ms is awaited for 13000 ms; one without gets the extra
    // 5000 ms alone. The cut keeps the sum within an int.
    auto timeout = std::chrono::milliseconds(request.timeoutMs ? std::min(request.timeoutMs->toInt(), longest) : 0);
    auto asking = requestNative<HttpResponseOutput>(std::move(request), {}, timeout + nativeHttpExtraWait);
    auto pack = co_await std::move(asking);
    if (!pack) co_return std::nullopt;
    co_return std::optional<HttpResponseOutput>(pack->message);
}

QCoro::Task<ByteString> nativeCrypto(std::string requestId, std::string operation, std::string keyId,
                                     ByteString input) {
    CryptoRequestInput request{std::move(requestId), std::move(operation), std::move(keyId), {}};
    auto asking = requestNative<CryptoResponseOutput>(std::move(request), std::move(input), nativeCryptoWait);
    auto pack = co_await std::move(asking);
    if (!pack) throw TimeoutError();
    if (!pack->message.ok)
        throw NativeCryptoError(pack->message.error ? pack->message.error->message : std::string("crypto request failed"));
    co_return ByteString(pack->binary);
}

} // namespace novarel
