#pragma once
// The positional byte format of the native library bridge: little-endian fixed-width
// unsigned integers, u64 lengths, one-byte booleans and option tags, UTF-8 texts. No names,
// tags or headers: both sides know a record's layout from the signal's name.
//
// Qt-free, so that the stand-in native library speaks exactly the same format.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace novarel {

using ByteString = std::vector<std::uint8_t>;

// Every failure of encoding or decoding; what() carries the message the bridge reports.
class BincodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An unsigned 64-bit value as carried on the wire.
class Uint64 {
public:
    constexpr Uint64() = default;
    constexpr explicit Uint64(std::uint64_t value) : value_(value) {}

    constexpr std::uint64_t value() const { return value_; }
    // As a signed 64-bit integer; values of 2^63 and more become 2^63 - 1.
    constexpr std::int64_t toInt() const {
        return value_ > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value_);
    }
    std::string toString() const { return std::to_string(value_); }
    std::size_t hash() const { return std::hash<std::uint64_t>{}(value_); }

    friend constexpr bool operator==(Uint64, Uint64) = default;

private:
    std::uint64_t value_ = 0;
};

inline constexpr std::int64_t maxContainerDepth = 2147483647;

class BinarySerializer {
public:
    void serializeBool(bool value);
    // The value must fit in 16 bits; anything else is refused, never truncated.
    void serializeUint16(std::int64_t value);
    void serializeUint32(std::uint32_t value);
    void serializeUint64(Uint64 value);
    void serializeLength(std::uint64_t count);
    void serializeString(std::string_view text);
    void serializeUint8List(std::span<const std::uint8_t> bytes);
    void serializeOptionTag(bool present) { serializeBool(present); }

    void increaseContainerDepth();
    void decreaseContainerDepth() { ++depthBudget_; }

    // Room for `count` more bytes, so that a writer that knows its size in advance fills one
    // buffer instead of growing (and copying) it as it goes.
    void reserve(std::size_t count) { output_.reserve(output_.size() + count); }

    ByteString bytes() const { return output_; }
    // Hands the output over without a copy; the writer is empty afterwards.
    ByteString takeBytes() { return std::move(output_); }

private:
    void put(std::uint64_t value, int width);

    ByteString output_;
    std::int64_t depthBudget_ = maxContainerDepth;
};

class BinaryDeserializer {
public:
    explicit BinaryDeserializer(std::span<const std::uint8_t> input, std::int64_t depthBudget = maxContainerDepth)
        : input_(input), depthBudget_(depthBudget) {}

    bool deserializeBool();
    bool deserializeOptionTag() { return deserializeBool(); }
    std::uint16_t deserializeUint16();
    std::uint32_t deserializeUint32();
    Uint64 deserializeUint64();
    std::int64_t deserializeLength();
    ByteString deserializeUint8List();
    std::string deserializeString();

    void increaseContainerDepth();
    void decreaseContainerDepth() { ++depthBudget_; }

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return input_.size() - position_; }

private:
    // Checks that `count` bytes remain before anything is read.
    std::span<const std::uint8_t> take(std::size_t count);
    std::uint64_t get(int width);

    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
    std::int64_t depthBudget_;
};

using BincodeSerializer = BinarySerializer;
using BincodeDeserializer = BinaryDeserializer;

// Throws BincodeError unless the bytes are well-formed UTF-8.
void checkUtf8(std::string_view bytes);

// Deep equality used by the records: lists element by element, maps key by key.
template <typename T> bool listEquals(const std::vector<T> &a, const std::vector<T> &b);
template <typename M> bool mapEquals(const M &a, const M &b);

namespace detail {
template <typename T> bool elementEquals(const T &a, const T &b) {
    if constexpr (requires { a.begin(); a.size(); typename T::mapped_type; }) return mapEquals(a, b);
    else if constexpr (requires { a.begin(); a.size(); typename T::value_type; } && !std::is_same_v<T, std::string>)
        return listEquals(a, b);
    else return a == b;
}
} // namespace detail

template <typename T> bool listEquals(const std::vector<T> &a, const std::vector<T> &b) {
    if (a.size() != b.size()) return false;
    if (&a == &b) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!detail::elementEquals(a[i], b[i])) return false;
    return true;
}

template <typename M> bool mapEquals(const M &a, const M &b) {
    if (a.size() != b.size()) return false;
    if (&a == &b) return true;
    for (const auto &[key, value] : a) {
        auto it = b.find(key);
        if (it == b.end() || !detail::elementEquals(value, it->second)) return false;
    }
    return true;
}

} // namespace novarel
