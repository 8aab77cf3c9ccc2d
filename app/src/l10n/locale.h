#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace novarel {

// A locale as the app reasons about it: a language code with optional script and country
// codes. An absent code and an empty one are different things (a stored "en_" yields an
// empty country), so both are kept apart.
struct Locale {
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    // Language, then "_" and script, then "_" and country, each only when present and not
    // empty: en, zh_CN, zh_Hans_CN.
    QString toString() const;

    // Reads a tag such as "zh-Hans-CN" or "en_US" as the system reports it; deprecated
    // language codes are replaced by their current ones.
    static Locale fromTag(const QString& tag);

    friend bool operator==(const Locale&, const Locale&) = default;
};

// The locales that have texts, in the order the language choice lists them: English, then
// Simplified Chinese.
const QList<Locale>& supportedLocales();

// The system's preferred locales, most preferred first.
QList<Locale> systemPreferredLocales();

// Picks the supported locale for a list of preferred ones: an exact match, then one of the
// same language and script, then one of the same language and country, then one of the
// same language, then one of the same country, and otherwise the first supported locale.
// A language-only match of the first preferred locale wins at once unless the next
// preferred locale has the same language and may match more closely.
Locale resolveLocale(const QList<Locale>& preferred, const QList<Locale>& supported);

}  // namespace novarel

Q_DECLARE_METATYPE(novarel::Locale)
