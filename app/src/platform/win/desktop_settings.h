#pragma once
// The personalisation settings behind the app's system theme mode and accent colour.
#include <cstdint>
#include <optional>

namespace novarel::win {

// HKCU "AppsUseLightTheme": false when apps are asked to be dark; none when not set.
std::optional<bool> appsUseLightTheme();
// The accent colour as 0xAABBGGRR (HKCU DWM "AccentColor"); none when not set.
std::optional<std::uint32_t> accentColorValue();
// Whether a WM_SETTINGCHANGE whose lParam names `area` concerns these settings.
bool isThemeSettingChange(const wchar_t *area);

} // namespace novarel::win
