// The personalisation settings on Windows: read at start and again whenever the system
// announces a change of the colour settings (WM_SETTINGCHANGE "ImmersiveColorSet").
#include "platform/desktop_theme.h"

#include "platform/win/desktop_settings.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace novarel {

namespace {

void readSettings(DesktopTheme &theme) {
    theme.updateDark(!win::appsUseLightTheme().value_or(true));
    const auto accent = win::accentColorValue();
    theme.updateAccent(accent ? std::optional<QColor>(windowsAccentColor(*accent)) : std::nullopt);
}

class SettingChangeFilter : public QAbstractNativeEventFilter {
public:
    explicit SettingChangeFilter(DesktopTheme &theme) : theme_(theme) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE &&
            win::isThemeSettingChange(reinterpret_cast<const wchar_t *>(msg->lParam)))
            readSettings(theme_);
        return false;
    }

private:
    DesktopTheme &theme_;
};

} // namespace

// The registry answers at once.
void prefetchDesktopTheme() {}

void watchDesktopTheme(DesktopTheme &theme) {
    readSettings(theme);
    if (auto *app = QCoreApplication::instance()) app->installNativeEventFilter(new SettingChangeFilter(theme));
}

} // namespace novarel
