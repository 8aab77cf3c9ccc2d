/*
 * Keeps the requested and the system locales, resolves them to a supported one and loads its
 * texts. Both setters lead to apply, which does nothing when the resolved locale is already
 * current.
 */
#include "l10n/locale_manager.h"

#include "l10n/app_localizations.h"

#include <atomic>

namespace novarel {

namespace {

std::atomic<LocaleManager::WindowRetexter> windowRetexter{nullptr};

}  // namespace

void LocaleManager::setWindowRetexter(WindowRetexter retexter) { windowRetexter.store(retexter); }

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
    // Before the first apply the list is only stored; while a locale is requested, it waits until
    // that request is cleared.
    if (current_ && !requested_) apply();
}

void LocaleManager::apply() {
    const QList<Locale> preferred = requested_ ? QList<Locale>{*requested_} : system_;
    const Locale resolved = resolveLocale(preferred, supportedLocales());
    if (current_ == resolved) return;
    const AppLocalizationDelegate delegate;
    if (!delegate.isSupported(resolved)) return;
    // Texts are loaded before the signal and the retexter run, so whatever they reread is already
    // in the new language.
    delegate.load(resolved);
    current_ = resolved;
    emit localeChanged(resolved);
    if (const WindowRetexter retexter = windowRetexter.load()) retexter();
}

}  // namespace novarel
