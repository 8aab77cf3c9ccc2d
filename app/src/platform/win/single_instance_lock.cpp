#include "platform/single_instance_lock.h"

#include "platform/win/win_text.h"

#include <windows.h>

namespace novarel {

SingleInstanceLock::~SingleInstanceLock() {
    if (held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

constexpr DWORD notAFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;

} // namespace

bool SingleInstanceLock::acquire(const std::string &utf8Path) {
    if (held()) return true;
    auto refuse = [this](Refusal why, HANDLE file) {
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
        refusal_ = why;
        return false;
    };
    const std::wstring path = win::widen(utf8Path);
    // The name itself is opened, never what a reparse point there leads to (the truncation
    // below would empty it), and a reparse point found there is no lock.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A folder at the name cannot be opened this way; the name's own attributes tell.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        const bool other = attributes != INVALID_FILE_ATTRIBUTES && (attributes & notAFile) != 0;
        return refuse(other ? Refusal::notRegularFile : Refusal::failed, INVALID_HANDLE_VALUE);
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) return refuse(Refusal::failed, file);
    if ((info.FileAttributes & notAFile) != 0) return refuse(Refusal::notRegularFile, file);
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = ::GetLastError();
        return refuse(error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Refusal::heldElsewhere : Refusal::failed,
                      file);
    }
    // Emptied only once held, so a second instance never touches the holder's file.
    if (!::SetEndOfFile(file)) {
        ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
        return refuse(Refusal::failed, file);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    refusal_ = Refusal::none;
    return true;
}

} // namespace novarel
