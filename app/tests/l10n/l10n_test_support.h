/*
 * Gives the localisation tests readable failure output through PrintTo overloads, which GoogleTest
 * finds by argument-dependent lookup, and short builders for Locale values.
 */
#pragma once
// Shared helpers of the localisation tests.
#include "l10n/locale.h"

#include <QString>

#include <optional>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace novarel {

// Prints a placeholder for an absent code but nothing for an empty one, so a failure shows the
// difference between two locales whose toString() is the same.
inline void PrintTo(const Locale& locale, std::ostream* os) {
    *os << "Locale(" << locale.languageCode.toStdString() << ", "
        << (locale.scriptCode ? locale.scriptCode->toStdString() : "<none>") << ", "
        << (locale.countryCode ? locale.countryCode->toStdString() : "<none>") << ")";
}

namespace test {

inline Locale locale(const char* language, std::optional<const char*> script = std::nullopt,
                     std::optional<const char*> country = std::nullopt) {
    // Script and country start out absent; an empty string passed in is stored as present but
    // empty.
    Locale result{QString::fromUtf8(language), std::nullopt, std::nullopt};
    if (script) result.scriptCode = QString::fromUtf8(*script);
    if (country) result.countryCode = QString::fromUtf8(*country);
    return result;
}

inline Locale localeWithCountry(const char* language, const char* country) {
    return locale(language, std::nullopt, country);
}

}  // namespace test
}  // namespace novarel
