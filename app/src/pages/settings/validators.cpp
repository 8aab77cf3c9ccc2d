/*
 * Turns the raw text of a settings field into a number or an error text. The checks build on each
 * other: numberError runs notEmptyError before parseWholeNumber, and portFieldError runs
 * numberError before its range and conflict tests, so the user sees the most basic problem first.
 */
#include "pages/settings/validators.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

#include <limits>

namespace novarel::settings {

std::optional<std::int64_t> parseWholeNumber(const QString &text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i == t.size()) return std::nullopt;
    // Accumulated as a negative number so that the smallest 64-bit value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Tests before the step below, which would otherwise overflow. At value
        // -922337203685477580 the digit 8 passes and gives the lowest value, while the digit 9 is
        // refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest value has no positive counterpart in 64 bits, so 9223372036854775808 without a
    // minus sign is refused.
    if (value == lowest) return std::nullopt;
    return -value;
}

bool isUrl(const QString &text) {
    static const QRegularExpression scheme(QStringLiteral("^(http|https|ftp)://"));
    return scheme.match(text).hasMatch();
}

std::optional<QString> notEmptyError(const QString &text, const QString &label) {
    if (text.isEmpty()) return appLocalizations().emptyTip(label);
    return std::nullopt;
}

std::optional<QString> numberError(const QString &text, const QString &label) {
    if (auto empty = notEmptyError(text, label)) return empty;
    if (!parseWholeNumber(text)) return appLocalizations().numberTip(label);
    return std::nullopt;
}

std::optional<QString> urlError(const QString &text, const QString &label) {
    if (auto empty = notEmptyError(text, label)) return empty;
    if (!isUrl(text)) return appLocalizations().urlTip(label);
    return std::nullopt;
}

std::optional<QString> portFieldError(PortField field, const PortTexts &texts, const QString &label) {
    const auto index = static_cast<std::size_t>(field);
    const QString &text = texts[index];
    if (auto error = numberError(text, label)) return error;
    const std::int64_t value = *parseWholeNumber(text);
    // Returns ahead of the conflict test, so several extra ports may be 0 at once.
    if (field != PortField::mixedPort && value == 0) return std::nullopt;
    if (value < minPort || value > maxPort) return appLocalizations().portTip(label);
    for (std::size_t other = 0; other < texts.size(); ++other) {
        if (other == index) continue;
        // A field whose text does not parse gives none, which equals no number and so causes no
        // conflict.
        if (parseWholeNumber(texts[other]) == value) return appLocalizations().portConflictTip();
    }
    return std::nullopt;
}

} // namespace novarel::settings
