#pragma once

#include <cstdint>
#include <variant>

namespace novarel {

// A number held as an integer or as a floating-point value, whichever it was given as.
class Number {
public:
    constexpr Number() = default;
    constexpr Number(std::int64_t value) : value_(value) {}     // NOLINT(google-explicit-constructor)
    constexpr Number(int value) : value_(std::int64_t{value}) {} // NOLINT(google-explicit-constructor)
    constexpr Number(double value) : value_(value) {}           // NOLINT(google-explicit-constructor)

    constexpr bool isInteger() const { return std::holds_alternative<std::int64_t>(value_); }
    constexpr bool isDouble() const { return !isInteger(); }
    constexpr std::int64_t asInteger() const { return std::get<std::int64_t>(value_); }
    constexpr double asDouble() const { return std::get<double>(value_); }
    // The value as a floating-point number, whatever it is held as.
    constexpr double toDouble() const {
        return isInteger() ? static_cast<double>(asInteger()) : asDouble();
    }

    // Numerically equal: 1 equals 1.0.
    friend constexpr bool operator==(const Number &a, const Number &b) {
        if (a.isInteger() && b.isInteger()) return a.asInteger() == b.asInteger();
        return a.toDouble() == b.toDouble();
    }

private:
    std::variant<std::int64_t, double> value_{std::int64_t{0}};
};

} // namespace novarel
