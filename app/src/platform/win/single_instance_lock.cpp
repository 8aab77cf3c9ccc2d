#include "platform/single_instance_lock.h"

#include "platform/win/win_text.h"

#include <windows.h>

namespace novarel {

SingleInstanceLock::~SingleInstanceLock() {
    if (held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool SingleInstanceLock::acquire(const std::string &utf8Path) {
    if (held()) return true;
    const std::wstring path = win::widen(utf8Path);
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        ::CloseHandle(file);
        return false;
    }
    // Emptied only once held, so a second instance never touches the holder's file.
    if (!::SetEndOfFile(file)) {
        ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
        ::CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

} // namespace novarel
