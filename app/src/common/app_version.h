#pragma once
// The app's version: one source for the window's texts, the application object, the
// User-Agents, the engine's global-ua and the update check.
#include <string>
#include <string_view>

namespace novarel {

// The version the build was made as (the project's version), e.g. "1.0.0".
std::string_view appVersion();
// "Novarel/v<version> Clash Platform/windows".
std::string appUserAgent();

} // namespace novarel
