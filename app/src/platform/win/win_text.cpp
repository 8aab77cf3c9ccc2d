/*
 * Converts text between UTF-8 and UTF-16 for the Win32 calls, each way with a first call that
 * measures and a second that fills a string of that size.
 */
#include "win_text.h"

#include <windows.h>

namespace novarel::win {

std::wstring widen(const std::string &utf8) {
    if (utf8.empty()) return {};
    // The length is passed explicitly, so the result counts no terminating null and nulls inside
    // the text survive.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(const std::wstring &utf16) {
    if (utf16.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace novarel::win
