#pragma once

#include "l10n/locale.h"
#include "l10n/message_table.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class QObject;

namespace novarel {

// Every text the app shows, one accessor per message key, named as the key (a key that is
// a C++ keyword or a Windows macro gets a trailing underscore). Each accessor answers in the
// locale that is current at the moment of the call, and with its English text when that
// locale has no text for the key. The object holds nothing, so an instance obtained before
// a change of language answers in the new language afterwards.
class AppLocalizations {
public:
    // Installs the texts of the locale and makes it current; complete when it returns.
    static AppLocalizations load(const Locale& locale);

    // The instance made by the last load; none before the first load.
    static const AppLocalizations* current();

    // The texts for a view. The whole app shares one localisation scope, which exists once
    // the first load has run; views re-read their texts when they receive
    // QEvent::LanguageChange. `of` throws std::logic_error before the first load.
    static const AppLocalizations& of(const QObject* view);
    static const AppLocalizations* maybeOf(const QObject* view);

    // The text of a key without arguments, for the few callers that hold a key rather than
    // an accessor; none for a key that is unknown or takes arguments.
    static std::optional<QString> lookup(QStringView key);

    // Every key of the catalogue, in ascending order of character codes.
    static const QStringList& catalogueKeys();

#include "l10n/app_localizations_accessors.inc"
};

// Whether a table is available for the locale name, and if so, registers it. False leaves
// everything as it was.
bool initializeMessages(const QString& localeName);

// The app's localisation delegate: which locales the app supports and how to load one.
class AppLocalizationDelegate {
public:
    // True when the language is that of a supported locale; script and country play no part.
    bool isSupported(const Locale& locale) const;
    AppLocalizations load(const Locale& locale) const { return AppLocalizations::load(locale); }
    // A replaced delegate never reloads a loaded locale.
    bool shouldReload(const AppLocalizationDelegate& /*previous*/) const { return false; }
};

// The texts for code that has no view at hand (services, controllers, dialogs started by
// operations). Throws std::logic_error when read before the first load.
const AppLocalizations& appLocalizations();

// The language the app's texts are in at this moment, as a language tag: "zh-CN" while they
// are Simplified Chinese, "en-US" otherwise (English is every other locale's fallback, and
// the texts before the first load).
QString currentLanguageTag();

}  // namespace novarel
