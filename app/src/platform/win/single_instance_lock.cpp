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
    // The name itself is opened, never what a reparse point there leads to (the truncation
    // below would empty it), and a reparse point found there is no lock.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        ::CloseHandle(file);
        return false;
    }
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
