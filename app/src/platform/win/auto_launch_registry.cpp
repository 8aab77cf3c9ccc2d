/*
 * Stores the start-at-login entry as two values of the same name under two keys of the current
 * user: a text in the Run key and a binary approval value. The public methods only convert types;
 * three helpers do the registry work and turn each status into a bool or an empty optional.
 */
#include "platform/win/auto_launch_registry.h"

#include "platform/win/win_text.h"

#include <windows.h>

namespace novarel::win {

namespace {

// Asks for the size first, then reads into a buffer of that size. The flags also filter by type,
// so a value of another type reads as none, as does one that grew between the two calls.
std::optional<std::vector<BYTE>> readValue(const char *key, DWORD flags) {
    const std::wstring subKey = widen(key);
    const std::wstring name = widen(auto_launch::valueName);
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (size > 0 &&
        ::RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), flags, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The size query may report more than the read delivers; the second call leaves the true byte
    // count in size.
    data.resize(size);
    return data;
}

bool writeValue(const char *key, DWORD type, const void *data, DWORD size) {
    const std::wstring subKey = widen(key);
    const std::wstring name = widen(auto_launch::valueName);
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), type, data, size) == ERROR_SUCCESS;
}

bool deleteValue(const char *key) {
    const std::wstring subKey = widen(key);
    const std::wstring name = widen(auto_launch::valueName);
    const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str());
    // A value or key that is already missing counts as deleted, so deleting twice succeeds.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

} // namespace

std::optional<std::string> RegistryAutoLaunchStore::readRunValue() {
    // RRF_NOEXPAND: the text as stored, so that only our exact value matches.
    const auto bytes = readValue(auto_launch::runKey, RRF_RT_REG_SZ | RRF_NOEXPAND);
    if (!bytes) return std::nullopt;
    // Bytes become UTF-16 units, and the stored terminator is then stripped: 6 bytes holding "ab"
    // and a null give "ab".
    std::wstring text(reinterpret_cast<const wchar_t *>(bytes->data()), bytes->size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return narrow(text);
}

bool RegistryAutoLaunchStore::writeRunValue(const std::string &data) {
    const std::wstring text = widen(data);
    // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
    return writeValue(auto_launch::runKey, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool RegistryAutoLaunchStore::deleteRunValue() { return deleteValue(auto_launch::runKey); }

std::optional<std::vector<std::uint8_t>> RegistryAutoLaunchStore::readApprovedValue() {
    const auto bytes = readValue(auto_launch::approvedKey, RRF_RT_REG_BINARY);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

bool RegistryAutoLaunchStore::writeApprovedValue(const std::vector<std::uint8_t> &data) {
    return writeValue(auto_launch::approvedKey, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

bool RegistryAutoLaunchStore::deleteApprovedValue() { return deleteValue(auto_launch::approvedKey); }

std::string currentExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A truncated path returns the full buffer size, so only a smaller length is a complete
        // one.
        if (length < buffer.size()) {
            buffer.resize(length);
            return narrow(buffer);
        }
        // Doubling from 260 reaches 33280 on the eighth try, the last one before giving up.
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace novarel::win
