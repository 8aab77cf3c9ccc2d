#pragma once
// The first stage of the engine socket's input chain: each chunk of bytes is handed on as a
// new list of the same bytes, in order.
#include <cstdint>
#include <functional>
#include <vector>

namespace novarel {

struct ByteSink {
    std::function<void(std::vector<std::uint8_t>)> add;
    std::function<void()> close;
};

class ByteChunkConverter {
public:
    // Only chunked conversion is offered: the returned sink passes every chunk to next and
    // closes next when it is closed.
    ByteSink startChunkedConversion(ByteSink next) const;
};

// The process-wide converter, made at first use.
const ByteChunkConverter &byteChunkConverter();

} // namespace novarel
