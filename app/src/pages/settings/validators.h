#pragma once
// The checks of the settings inputs: whole numbers with overflow checks, URLs, non-empty
// texts, and the five listening ports of the port dialog. Each check gives the error text to
// show under the field, or none.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace novarel::settings {

// A whole number in decimal: surrounding white space and one leading sign allowed, digits
// only otherwise. None for anything else, and for a value outside 64 bits (never a wrap).
std::optional<std::int64_t> parseWholeNumber(const QString &text);

// Whether the text starts with a lower-case http, https or ftp scheme and "://".
bool isUrl(const QString &text);

// "<label> cannot be empty" for the empty text (blanks are not empty).
std::optional<QString> notEmptyError(const QString &text, const QString &label);
// Empty, then not a whole number; any whole number passes (no range).
std::optional<QString> numberError(const QString &text, const QString &label);
// Empty, then not a URL.
std::optional<QString> urlError(const QString &text, const QString &label);

// The five port fields, in the dialog's order.
enum class PortField { mixedPort, port, socksPort, redirPort, tproxyPort };
inline constexpr std::size_t portFieldCount = 5;
using PortTexts = std::array<QString, portFieldCount>;

inline constexpr std::int64_t minPort = 1024;
inline constexpr std::int64_t maxPort = 49151;

// The rule of one field against the texts of all five: empty, not a number, out of range
// (0 passes for the four extra fields), then the same port as another field. Ports compare
// as numbers, so "7890", "+7890" and " 07890" are one port.
std::optional<QString> portFieldError(PortField field, const PortTexts &texts, const QString &label);

} // namespace novarel::settings
