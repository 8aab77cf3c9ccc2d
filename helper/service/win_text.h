#pragma once

#include <string>
#include <string_view>

namespace novarel::hub {

// UTF-8 <-> UTF-16 for the Windows wide-character interfaces.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

} // namespace novarel::hub
