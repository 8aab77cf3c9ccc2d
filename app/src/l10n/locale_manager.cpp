#include "l10n/locale_manager.h"

#include "l10n/app_localizations.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace novarel {

namespace {

void sendLanguageChange() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Guarded: a widget may close another window while it re-texts itself.
    QList<QPointer<QWidget>> windows;
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    for (QWidget* widget : topLevel) windows.append(widget);
    for (const QPointer<QWidget>& widget : windows) {
        if (!widget) continue;
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(widget, &event);
    }
}

}  // namespace

LocaleManager& LocaleManager::instance() {
    static auto* manager = new LocaleManager();  // lives until the process ends
    return *manager;
}

LocaleManager::LocaleManager(QObject* parent)
    : QObject(parent), system_(systemPreferredLocales()) {}

void LocaleManager::setRequestedLocale(const std::optional<Locale>& locale) {
    requested_ = locale;
    apply();
}

void LocaleManager::setSystemLocales(const QList<Locale>& locales) {
    system_ = locales;
    if (current_ && !requested_) apply();
}

void LocaleManager::apply() {
    const QList<Locale> preferred = requested_ ? QList<Locale>{*requested_} : system_;
    const Locale resolved = resolveLocale(preferred, supportedLocales());
    if (current_ == resolved) return;
    const AppLocalizationDelegate delegate;
    if (!delegate.isSupported(resolved)) return;
    delegate.load(resolved);
    current_ = resolved;
    emit localeChanged(resolved);
    sendLanguageChange();
}

}  // namespace novarel
