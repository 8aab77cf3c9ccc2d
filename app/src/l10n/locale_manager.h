#pragma once

#include "l10n/locale.h"

#include <QList>
#include <QObject>

#include <optional>

namespace novarel {

// Chooses the locale in use from the language setting (none follows the system's preferred
// locales), loads its texts and tells the app when the language changes. On each change it
// emits localeChanged and then runs the window re-texter, which the widget layer installs
// (installWindowRetexting) to send QEvent::LanguageChange to every top-level widget, so
// screens, menus and open dialogs re-read their texts at once; what is not a widget, such as
// the tray icon, listens to localeChanged. The catalogue itself needs no widgets.
class LocaleManager : public QObject {
    Q_OBJECT

public:
    // The app's manager. Further instances are for tests; all share the process-wide texts.
    static LocaleManager& instance();

    explicit LocaleManager(QObject* parent = nullptr);

    // The language setting: a locale, or none to follow the system. Loads the locale in use
    // when it is not loaded yet or has changed.
    void setRequestedLocale(const std::optional<Locale>& locale);
    std::optional<Locale> requestedLocale() const { return requested_; }

    // The system's preferred locales, most preferred first; taken from the system when the
    // manager is made. Matters only while no locale is requested.
    void setSystemLocales(const QList<Locale>& locales);
    QList<Locale> systemLocales() const { return system_; }

    // The locale whose texts are in use; none before the first load.
    std::optional<Locale> currentLocale() const { return current_; }

    // Runs after every change of locale, for every manager; one per process. None: nothing
    // beyond localeChanged happens.
    using WindowRetexter = void (*)();
    static void setWindowRetexter(WindowRetexter retexter);

signals:
    void localeChanged(const novarel::Locale& locale);

private:
    void apply();

    std::optional<Locale> requested_;
    QList<Locale> system_;
    std::optional<Locale> current_;
};

}  // namespace novarel
