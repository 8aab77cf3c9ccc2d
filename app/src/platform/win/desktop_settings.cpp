/*
 * Reads the theme and accent values from the current user's registry on each call and caches
 * nothing, so a caller reads again after a change message.
 */
#include "platform/win/desktop_settings.h"

#include <windows.h>

#include <cwchar>

namespace novarel::win {

namespace {

std::optional<std::uint32_t> readDword(const wchar_t *key, const wchar_t *name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, &type, &value, &size);
    // A missing value, or one of another type, gives none instead of a made-up number.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<bool> appsUseLightTheme() {
    const auto value = readDword(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                 L"AppsUseLightTheme");
    if (!value) return std::nullopt;
    return *value != 0;
}

std::optional<std::uint32_t> accentColorValue() {
    return readDword(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor");
}

bool isThemeSettingChange(const wchar_t *area) {
    // The message may carry no area name, so null is tested before the comparison.
    return area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

} // namespace novarel::win
