/*
 * Writes values as little-endian bytes into output_ and reads them back from input_. Fixed-width
 * numbers pass through put and get, and each read goes through take, where position_ moves and the
 * end of the input is checked. Both classes also hold a nesting budget, lowered on entering a
 * record and raised on leaving it. Malformed or out-of-range data is reported by throwing
 * BincodeError; a read that fails after its length prefix leaves position_ behind that prefix.
 */
#include "binary_codec.h"

namespace novarel {

namespace {
// 2^32: the largest byte-string length the reader accepts.
constexpr std::int64_t maxByteStringLength = 4294967296LL;
} // namespace

// Lowest byte first: 0x1234 with width 2 appends 34 12. The width must not exceed the 8-byte
// buffer, and value bits above it are dropped without an error, so range checks belong in the
// caller.
void BinarySerializer::put(std::uint64_t value, int width) {
    std::uint8_t bytes[8];
    for (int i = 0; i < width; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
    output_.insert(output_.end(), bytes, bytes + width);
}

void BinarySerializer::serializeBool(bool value) { output_.push_back(value ? 1 : 0); }

void BinarySerializer::serializeUint16(std::int64_t value) {
    // The signed 64-bit parameter keeps -1 and 65536 intact up to this test; a 16-bit parameter
    // would already have turned them into 65535 and 0.
    if (value < 0 || value > 0xffff)
        throw BincodeError("The integer literal " + std::to_string(value) + " can't be represented in 16 bits.");
    put(static_cast<std::uint64_t>(value), 2);
}

void BinarySerializer::serializeUint32(std::uint32_t value) { put(value, 4); }
void BinarySerializer::serializeUint64(Uint64 value) { put(value.value(), 8); }
void BinarySerializer::serializeLength(std::uint64_t count) { put(count, 8); }

void BinarySerializer::serializeString(std::string_view text) {
    serializeUint8List({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
}

void BinarySerializer::serializeUint8List(std::span<const std::uint8_t> bytes) {
    // No exact reserve here: on a run of many strings it would reallocate for each one.
    // The vector's own growth keeps appends amortised; record writers reserve up front.
    serializeLength(bytes.size());
    output_.insert(output_.end(), bytes.begin(), bytes.end());
}

void BinarySerializer::increaseContainerDepth() {
    if (depthBudget_ == 0) throw BincodeError("exceeded maximum container depth");
    --depthBudget_;
}

std::span<const std::uint8_t> BinaryDeserializer::take(std::size_t count) {
    // Comparing with remaining() instead of adding count to position_ avoids a sum that could wrap
    // for a huge count. The result is a view into the input, not a copy.
    if (count > remaining())
        throw BincodeError("Index out of range: " + std::to_string(count) + " bytes needed at position " +
                           std::to_string(position_) + " of " + std::to_string(input_.size()));
    auto out = input_.subspan(position_, count);
    position_ += count;
    return out;
}

std::uint64_t BinaryDeserializer::get(int width) {
    auto bytes = take(static_cast<std::size_t>(width));
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

bool BinaryDeserializer::deserializeBool() {
    auto byte = take(1)[0];
    if (byte > 1) throw BincodeError("Invalid boolean: expected 0 or 1, but got " + std::to_string(byte));
    return byte == 1;
}

std::uint16_t BinaryDeserializer::deserializeUint16() { return static_cast<std::uint16_t>(get(2)); }
std::uint32_t BinaryDeserializer::deserializeUint32() { return static_cast<std::uint32_t>(get(4)); }
Uint64 BinaryDeserializer::deserializeUint64() { return Uint64(get(8)); }
// toInt() caps at 2^63 - 1, so a huge prefix stays positive; as a negative count it would make a
// list loop end at once and pass for an empty list.
std::int64_t BinaryDeserializer::deserializeLength() { return deserializeUint64().toInt(); }

ByteString BinaryDeserializer::deserializeUint8List() {
    auto length = deserializeLength();
    if (length < 0 || length > maxByteStringLength) throw BincodeError("The length of an array cannot exceed MAXINT");
    // take() checks what remains, so an announced length never allocates on its own.
    auto bytes = take(static_cast<std::size_t>(length));
    return ByteString(bytes.begin(), bytes.end());
}

std::string BinaryDeserializer::deserializeString() {
    auto length = deserializeLength();
    if (length < 0 || length > maxByteStringLength) throw BincodeError("The length of an array cannot exceed MAXINT");
    auto bytes = take(static_cast<std::size_t>(length));
    std::string text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    checkUtf8(text);
    return text;
}

void BinaryDeserializer::increaseContainerDepth() {
    if (depthBudget_ == 0) throw BincodeError("exceeded maximum container depth");
    --depthBudget_;
}

void checkUtf8(std::string_view text) {
    auto fail = [](std::size_t at) {
        throw BincodeError("FormatError: Invalid UTF-8 byte (at offset " + std::to_string(at) + ")");
    };
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        // min is the smallest code point that needs this length, so C0 80, which yields 0, is
        // refused below as overlong.
        if ((c & 0xe0) == 0xc0) extra = 1, cp = c & 0x1f, min = 0x80;
        else if ((c & 0xf0) == 0xe0) extra = 2, cp = c & 0x0f, min = 0x800;
        else if ((c & 0xf8) == 0xf0) extra = 3, cp = c & 0x07, min = 0x10000;
        else fail(i);
        // i < n keeps n - i from wrapping. E2 82 at the end of the text leaves 2 bytes with extra
        // 2, so the third byte is missing.
        if (n - i <= extra) fail(i);
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) fail(i + k);
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Surrogates and values past the last code point are refused too: F4 90 80 80 gives
        // 0x110000.
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) fail(i);
        i += extra + 1;
    }
}

} // namespace novarel
