/*
 * Passes byte chunks on unchanged. Both callbacks share one heap-held target, which therefore
 * outlives the call that made it, and a missing add or close in it is skipped.
 */
#include "common/byte_chunk_converter.h"

#include <memory>

namespace novarel {

ByteSink ByteChunkConverter::startChunkedConversion(ByteSink next) const {
    auto target = std::make_shared<ByteSink>(std::move(next));
    return ByteSink{
        [target](std::vector<std::uint8_t> chunk) {
            if (target->add) target->add(std::move(chunk)); // already the caller's copy
        },
        [target] {
            if (target->close) target->close();
        },
    };
}

const ByteChunkConverter &byteChunkConverter() {
    static const ByteChunkConverter instance;
    return instance;
}

} // namespace novarel
