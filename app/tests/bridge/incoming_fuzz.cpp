// Decodes arbitrary bytes as each incoming signal. Whatever decodes must encode back to
// exactly the same bytes (the format has one encoding per value); anything else must end
// in a BincodeError, never a crash or another exception.
#include "bridge/wire/signals.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

template <typename T> void check(std::span<const std::uint8_t> bytes) {
    try {
        auto record = T::bincodeDeserialize(bytes);
        auto again = record.bincodeSerialize();
        if (again.size() != bytes.size() || !std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
        if (!(T::bincodeDeserialize(again) == record)) std::abort();
    } catch (const novarel::BincodeError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the signal, the rest is its message.
    std::span<const std::uint8_t> message(data + 1, size - 1);
    using namespace novarel;
    switch (data[0] % 9) {
    case 0: check<HttpResponseOutput>(message); break;
    case 1: check<CryptoResponseOutput>(message); break;
    case 2: check<NativeConfigApplyResultOutput>(message); break;
    case 3: check<BuiltinProxyStatusOutput>(message); break;
    case 4: check<BuiltinProxyAuthOutput>(message); break;
    case 5: check<CloudUiConfigOutput>(message); break;
    case 6: check<ReportStatusOutput>(message); break;
    case 7: check<NativeLogOutput>(message); break;
    default: check<IpLookupResponseOutput>(message); break;
    }
    return 0;
}
