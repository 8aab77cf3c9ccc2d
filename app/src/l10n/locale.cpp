/*
 * Turns language tags into Locale values and picks the supported locale that best fits a list of
 * preferred ones. systemPreferredLocales passes the system's interface languages through
 * Locale::fromTag, and its result has the form that resolveLocale takes as its first argument.
 * resolveLocale compares codes as they stand, so renamed language codes must already have been
 * replaced by fromTag.
 */
#include "l10n/locale.h"

#include <QLocale>

namespace novarel {

namespace {

// Language subtags that were renamed; a system may still report the old ones.
QString currentLanguageCode(const QString& code) {
    if (code == u"in") return QStringLiteral("id");
    if (code == u"iw") return QStringLiteral("he");
    if (code == u"ji") return QStringLiteral("yi");
    if (code == u"jw") return QStringLiteral("jv");
    if (code == u"mo") return QStringLiteral("ro");
    return code;
}

bool isAlpha(const QString& part) {
    for (QChar c : part) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    }
    return true;
}

// An empty part passes here, as it does in isAlpha, so the caller checks the length too.
bool isDigits(const QString& part) {
    for (QChar c : part) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

QString Locale::toString() const {
    QString text = languageCode;
    if (scriptCode && !scriptCode->isEmpty()) text += u'_' + *scriptCode;
    if (countryCode && !countryCode->isEmpty()) text += u'_' + *countryCode;
    return text;
}

Locale Locale::fromTag(const QString& tag) {
    const QStringList parts = QString(tag).replace(u'_', u'-').split(u'-');
    Locale locale;
    locale.languageCode = currentLanguageCode(parts.value(0));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // A script counts only before a country. In "en-u-nu-latn" the one-letter "u" ends the
        // loop, so the "nu" after it is not taken for a country.
        if (!locale.scriptCode && !locale.countryCode && part.size() == 4 && isAlpha(part)) {
            locale.scriptCode = part;
        } else if (!locale.countryCode &&
                   ((part.size() == 2 && isAlpha(part)) || (part.size() == 3 && isDigits(part)))) {
            locale.countryCode = part;
        } else {
            break;  // variants and extensions play no part in the choice of texts
        }
    }
    return locale;
}

const QList<Locale>& supportedLocales() {
    static const QList<Locale> locales{
        Locale{QStringLiteral("en"), std::nullopt, std::nullopt},
        Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")},
    };
    return locales;
}

QList<Locale> systemPreferredLocales() {
    QList<Locale> locales;
    const QStringList tags = QLocale::system().uiLanguages();
    for (const QString& tag : tags) {
        const Locale locale = Locale::fromTag(tag);
        // Tags that differ only in ignored parts, such as "en-US" and "en-US-posix", become one
        // entry at the place of the first.
        if (!locales.contains(locale)) locales.append(locale);
    }
    return locales;
}

Locale resolveLocale(const QList<Locale>& preferred, const QList<Locale>& supported) {
    Q_ASSERT(!supported.isEmpty());
    if (preferred.isEmpty()) return supported.first();

    auto firstSupported = [&](auto&& matches) -> const Locale* {
        for (const Locale& candidate : supported) {
            if (matches(candidate)) return &candidate;
        }
        return nullptr;
    };

    std::optional<Locale> languageMatch;
    std::optional<Locale> countryMatch;
    for (qsizetype index = 0; index < preferred.size(); ++index) {
        const Locale& wanted = preferred[index];
        if (supported.contains(wanted)) return wanted;
        if (wanted.scriptCode) {
            if (const Locale* match = firstSupported([&](const Locale& l) {
                    return l.languageCode == wanted.languageCode && l.scriptCode == wanted.scriptCode;
                })) {
                return *match;
            }
        }
        if (wanted.countryCode) {
            if (const Locale* match = firstSupported([&](const Locale& l) {
                    return l.languageCode == wanted.languageCode && l.countryCode == wanted.countryCode;
                })) {
                return *match;
            }
        }
        // A language match from the entry before is held back for one entry, so that this one can
        // first offer an exact, script or country match.
        if (languageMatch) return *languageMatch;
        if (const Locale* match = firstSupported(
                [&](const Locale& l) { return l.languageCode == wanted.languageCode; })) {
            languageMatch = *match;
            const bool nextHasSameLanguage =
                index + 1 < preferred.size() && preferred[index + 1].languageCode == wanted.languageCode;
            // With en and zh_CN supported, zh_TW followed by en_US returns zh_CN here. Followed by
            // zh_Hans_CN it goes on, and the next pass returns zh_CN by language and country.
            if (index == 0 && !nextHasSameLanguage) return *languageMatch;
        }
        if (!countryMatch && wanted.countryCode) {
            if (const Locale* match =
                    firstSupported([&](const Locale& l) { return l.countryCode == wanted.countryCode; })) {
                countryMatch = *match;
            }
        }
    }
    // Language outranks country even when found later: fr_CN then en_US notes zh_CN as the country
    // match but ends with en, while fr_CN alone gives zh_CN.
    if (languageMatch) return *languageMatch;
    if (countryMatch) return *countryMatch;
    return supported.first();
}

}  // namespace novarel
