/*
 * Loads the message table for a locale and hands out the accessor object through which texts are
 * read. load turns the locale into a canonical name, registers that name's table with the shared
 * messageLookup(), makes the name its default and then raises a flag. Until that first load,
 * current and maybeOf give null, while of and appLocalizations throw.
 */
#include "l10n/app_localizations.h"

#include "l10n/message_catalogue.h"
#include "l10n/message_lookup.h"

#include <stdexcept>

namespace novarel {

namespace {

bool hasCurrentInstance = false;

// The table of exactly this name: "en" and "zh_CN" only.
const MessageTable* findExact(const QString& name) {
    if (name == u"en") return &englishMessageTable();
    if (name == u"zh_CN") return &simplifiedChineseMessageTable();
    return nullptr;
}

bool messagesExistFor(const QString& name) {
    try {
        return findExact(name) != nullptr;
    } catch (...) {
        return false;
    }
}

const MessageTable* findGeneratedMessagesFor(const QString& name) {
    const auto verified = MessageLookup::verifiedLocale(name, messagesExistFor);
    return verified ? findExact(*verified) : nullptr;
}

}  // namespace

bool initializeMessages(const QString& localeName) {
    const auto verified = MessageLookup::verifiedLocale(localeName, messagesExistFor);
    if (!verified) return false;
    messageLookup().addLocale(*verified, findGeneratedMessagesFor);
    return true;
}

AppLocalizations AppLocalizations::load(const Locale& locale) {
    // A country that is present but empty drops the script as well: zh, Hans and an empty country
    // give "zh", where toString would give "zh_Hans".
    const QString name =
        locale.countryCode && locale.countryCode->isEmpty() ? locale.languageCode : locale.toString();
    const QString canonical = MessageLookup::canonicalizedLocale(name);
    // A name without a table is no error: the texts are then English.
    initializeMessages(canonical);
    messageLookup().setDefaultLocale(canonical);
    hasCurrentInstance = true;
    return AppLocalizations();
}

const AppLocalizations* AppLocalizations::current() {
    // One object serves every load, since it holds no texts; its address stays valid when another
    // locale is loaded.
    static const AppLocalizations instance;
    return hasCurrentInstance ? &instance : nullptr;
}

const AppLocalizations* AppLocalizations::maybeOf(const QObject* /*view*/) {
    return current();
}

const AppLocalizations& AppLocalizations::of(const QObject* view) {
    if (const AppLocalizations* localizations = maybeOf(view)) return *localizations;
    throw std::logic_error("AppLocalizations::of: no localisation has been loaded yet");
}

bool AppLocalizationDelegate::isSupported(const Locale& locale) const {
    for (const Locale& supported : supportedLocales()) {
        if (supported.languageCode == locale.languageCode) return true;
    }
    return false;
}

const AppLocalizations& appLocalizations() {
    if (const AppLocalizations* localizations = AppLocalizations::current()) return *localizations;
    throw std::logic_error("appLocalizations read before the first localisation load");
}

QString currentLanguageTag() {
    // The empty check comes first, so currentTable is asked only of a lookup that is not empty.
    // Comparing addresses works because the table function returns the same static object on each
    // call.
    const bool chinese = !messageLookup().isEmpty() && messageLookup().currentTable() == &simplifiedChineseMessageTable();
    return chinese ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
}

}  // namespace novarel
