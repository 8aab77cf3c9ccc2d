#pragma once
// UTF-8 and UTF-16 conversions for Win32 calls.
#include <string>

namespace novarel::win {

std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &utf16);

} // namespace novarel::win
