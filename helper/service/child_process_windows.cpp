/*
 * Implements the helper's platform services on the Win32 API: starting a child with its error
 * output on a pipe, comparing files, drawing random bytes, and checking and creating files with
 * restricted access. Text is UTF-8 at the interface and UTF-16 towards Windows, with widen and
 * narrow converting between them. A spawn hands the pipe's read end and the process handles to the
 * returned objects, while its own write end closes on return. The access functions share one
 * notion of the current account, taken from the process token as a SID in text form. Error codes
 * are saved before any cleanup call that could overwrite them.
 */
#include "child_process.h"

#include "command_line.h"
#include "win_text.h"

#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace novarel::hub {

// The first call only measures, the second converts. The length is passed explicitly, so no
// terminating NUL is counted: the two UTF-8 bytes of "é" give n = 1. Empty text returns early
// because the API rejects a zero length.
std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Mirrors widen with the same measure-then-convert pair; here the single unit of "é" gives n = 2.
std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// Windows allocates the message buffer, so it must go back through LocalFree. Inserts are ignored
// because no arguments are supplied for placeholders in the message. System messages usually end
// in a line break, which is trimmed so that the error number follows on the same line.
std::string osErrorText(long code) {
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                                   nullptr);
    std::wstring message;
    if (n > 0 && buffer) message.assign(buffer, n);
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.pop_back();
    }
    std::string text = message.empty() ? "Unknown error" : narrow(message);
    return text + " (os error " + std::to_string(code) + ")";
}

namespace {

// Sole owner of a Win32 handle, closed exactly once. Both null and INVALID_HANDLE_VALUE count as
// empty, since CreateFileW reports failure with the latter and other calls with null.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle(Handle &&other) noexcept : h_(other.release()) {}
    Handle &operator=(Handle &&other) noexcept {
        // The source is emptied before reset closes the old handle, so even a self-move keeps the
        // handle open.
        reset(other.release());
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    // Gives up ownership without closing; the caller must close the result or wrap it again.
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }
    explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_ = nullptr;
};

class WindowsErrorPipe final : public ErrorPipe {
public:
    explicit WindowsErrorPipe(Handle h) : h_(std::move(h)) {}
    long read(char *buffer, std::size_t size) override {
        DWORD n = 0;
        if (ReadFile(h_.get(), buffer, static_cast<DWORD>(size), &n, nullptr)) return static_cast<long>(n);
        const DWORD err = GetLastError();
        // Once the last write end is closed and the pipe is drained, ReadFile fails with a broken
        // pipe. That is the normal end of the stream, so it becomes 0 rather than -1.
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
        return -1;
    }

private:
    Handle h_;
};

// Holds the process handle for as long as the object lives, which also keeps Windows from reusing
// the process id. Destroying it closes both handles without ending the process.
class WindowsChild final : public ChildProcess {
public:
    WindowsChild(Handle process, Handle thread, DWORD pid)
        : process_(std::move(process)), thread_(std::move(thread)), pid_(pid) {}
    // Termination is only requested here, with exit code 1; waitFor tells when the process has
    // really ended.
    void terminate() override { TerminateProcess(process_.get(), 1); }
    bool waitFor(std::chrono::milliseconds bound) override {
        // A timeout and a failed wait both give false. A bound of 0 checks the state without
        // waiting.
        return WaitForSingleObject(process_.get(), static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
    }
    long id() const override { return static_cast<long>(pid_); }

private:
    Handle process_;
    Handle thread_;
    DWORD pid_;
};

// A copy of a standard handle that the child may inherit, when the service has one.
Handle inheritableCopy(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    // The TRUE makes the copy inheritable while the service's own handle stays as it was. With
    // DUPLICATE_SAME_ACCESS the access argument of 0 is ignored.
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return Handle(copy);
}

class WindowsLauncher final : public ProcessLauncher {
public:
    // Builds the pipe, the list of inheritable handles and the start-up data in that order, since
    // each step uses the one before. The Handle locals close whatever has been opened on every
    // early return. On success the write end closes here too, so the reader sees the end of the
    // stream once the child's side is closed.
    std::variant<SpawnedProcess, std::string> spawn(const std::filesystem::path &program,
                                                   const std::string &arg) override {
        if (program.empty()) return std::string("the program path is empty");
        // The pipe is created non-inheritable; only the child's end is made inheritable,
        // and the explicit handle list below keeps it out of any other child.
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return osErrorText(static_cast<long>(GetLastError()));
        Handle reader(readEnd), writer(writeEnd);
        if (!SetHandleInformation(writer.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return osErrorText(static_cast<long>(GetLastError()));
        }
        Handle input = inheritableCopy(STD_INPUT_HANDLE);
        Handle output = inheritableCopy(STD_OUTPUT_HANDLE);

        // The attribute list keeps a pointer to this array instead of a copy, so it must stay
        // alive and unchanged until the list is deleted. Missing standard streams are left out
        // because the list may hold only valid handles.
        std::vector<HANDLE> inherited{writer.get()};
        if (input) inherited.push_back(input.get());
        if (output) inherited.push_back(output.get());

        SIZE_T attrSize = 0;
        // This call is expected to fail: it only reports the buffer size needed for one attribute.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
        std::vector<unsigned char> attrBuffer(attrSize);
        auto *attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuffer.data());
        if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) {
            return osErrorText(static_cast<long>(GetLastError()));
        }
        if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                       inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD err = GetLastError();
            DeleteProcThreadAttributeList(attrs);
            return osErrorText(static_cast<long>(err));
        }

        STARTUPINFOEXW si{};
        // The size of the extended structure, not of the inner StartupInfo, has to be given when
        // EXTENDED_STARTUPINFO_PRESENT is set.
        si.StartupInfo.cb = sizeof(si);
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        // A stream the service lacks is passed as null.
        si.StartupInfo.hStdInput = input.get();
        si.StartupInfo.hStdOutput = output.get();
        si.StartupInfo.hStdError = writer.get();
        si.lpAttributeList = attrs;

        const std::wstring applicationName = program.wstring();
        // Must be a writable string, because CreateProcessW may modify the command line in place.
        // The program is also passed separately, so Windows need not guess where a path with
        // spaces, such as one under C:\Program Files, ends.
        std::wstring commandLine = widen(windowsCommandLine(narrow(applicationName), arg));
        PROCESS_INFORMATION pi{};
        // Inheritance has to be switched on for the handle list to work; the list then narrows it
        // to the handles named there.
        const BOOL ok = CreateProcessW(applicationName.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
        // Read before the attribute list is deleted, as that call could change the last error.
        const DWORD err = GetLastError();
        DeleteProcThreadAttributeList(attrs);
        if (!ok) return osErrorText(static_cast<long>(err));
        return SpawnedProcess{std::make_unique<WindowsChild>(Handle(pi.hProcess), Handle(pi.hThread), pi.dwProcessId),
                              std::make_unique<WindowsErrorPipe>(std::move(reader))};
    }
};

} // namespace

std::unique_ptr<ProcessLauncher> makeSystemLauncher() { return std::make_unique<WindowsLauncher>(); }

// A result that does not fit fills the whole buffer, so only n below the size proves the path
// complete. The buffer then doubles and the call repeats: 260, 520, 1040 characters and so on.
std::filesystem::path ownExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Compares volume serial number and file index, so different spellings or hard links of one file
// match. A path that cannot be opened gives false.
bool isSameFile(const std::filesystem::path &a, const std::filesystem::path &b) {
    auto open = [](const std::filesystem::path &p) {
        // Access 0 is enough to query attributes, full sharing avoids conflicts with other users
        // of the file, and backup semantics let directories be opened too.
        return Handle(CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    };
    // Both handles stay open during the comparison, so neither file's index can be reused in
    // between.
    Handle ha = open(a), hb = open(b);
    if (!ha || !hb) return false;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!GetFileInformationByHandle(ha.get(), &ia) || !GetFileInformationByHandle(hb.get(), &ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

void fillRandom(std::span<unsigned char> out) {
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) throw std::runtime_error("the system random number generator failed");
}

namespace {

// Returns the SID of the account this process runs as, in the form S-1-..., and throws when it
// cannot be determined.
std::wstring currentAccountSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "OpenProcessToken");
    }
    Handle tokenHandle(token);
    DWORD size = 0;
    // Asks only for the size; the SID has variable length and is stored in the same buffer as the
    // structure pointing to it, so userBuffer must outlive the conversion below.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> userBuffer(size);
    if (!GetTokenInformation(token, TokenUser, userBuffer.data(), size, &size)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetTokenInformation");
    }
    LPWSTR sidText = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(userBuffer.data())->User.Sid, &sidText)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "ConvertSidToStringSid");
    }
    std::wstring text(sidText);
    LocalFree(sidText);
    return text;
}

// A SID in text form, and nothing else: it goes into an SDDL string.
bool isSidText(std::wstring_view text) {
    // The prefix rules out two-letter aliases such as BA, and the character check rules out the
    // semicolons and parentheses that would end an SDDL entry. The system's parser then decides
    // whether the rest is well formed.
    if (text.size() < 5 || text.size() > 184 || text.substr(0, 4) != L"S-1-") return false;
    for (wchar_t c : text) {
        if (!((c >= L'0' && c <= L'9') || c == L'-' || c == L'S')) return false;
    }
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(std::wstring(text).c_str(), &sid)) return false;
    LocalFree(sid);
    return true;
}

// Gives the SID text, not a display name, and falls back to a fixed phrase so that reporting a
// writer does not fail.
std::string sidName(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
    std::string name = narrow(text);
    LocalFree(text);
    return name;
}

// Whether the SID is one of the accounts that nonAdministratorWriter leaves out of its report. A
// SID that cannot be converted to text gives false and is therefore reported.
bool isTrustedSid(PSID sid, const std::wstring &self) {
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return false;
    const std::wstring name(text);
    LocalFree(text);
    return name == self || name == L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"; // TrustedInstaller
}

} // namespace

// Checks the owner, then a missing access list, then the entries in order, and reports the first
// match only. An unreadable access list counts as writable by anyone.
std::optional<std::string> nonAdministratorWriter(const std::filesystem::path &path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                           &dacl, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return "anyone (its access list cannot be read: " + osErrorText(static_cast<long>(rc)) + ")";
    const std::wstring self = currentAccountSid();
    std::optional<std::string> writer;
    // The owner may always rewrite the access list.
    if (owner && !isTrustedSid(owner, self)) writer = sidName(owner) + " (its owner)";
    // A missing list grants everyone full access, unlike an empty list, which grants nothing and
    // simply leaves the loop below without entries.
    if (!writer && !dacl) writer = "everyone (it has no access list)";
    // On a folder the write and append bits mean adding files and subfolders. Plain read access,
    // 0x120089, shares no bit with this mask, while modify access, 0x1301BF, leaves 0x10006:
    // delete, write and append.
    constexpr ACCESS_MASK changing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; !writer && dacl && i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        const auto *header = static_cast<ACE_HEADER *>(entry);
        // Inherit-only entries affect children of the folder, not the path itself. Deny entries
        // are not weighed against allowing ones, so an account can be reported even if another
        // entry denies it.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        PSID sid = &allowed->SidStart;
        if ((allowed->Mask & changing) != 0 && !isTrustedSid(sid, self)) writer = sidName(sid);
    }
    // The owner, the list and its SIDs all point into this block, so it is freed only after the
    // writer's name has been copied out.
    LocalFree(descriptor);
    return writer;
}

std::optional<std::string> registeringUser() {
    // The text is taken by the size the registry reports, never by a terminating NUL that
    // a stored value need not have (and that not every implementation adds): a read that
    // stops at the first NUL inside the size, or runs past it into the rest of the buffer,
    // could hand on another text than the one stored.
    wchar_t value[256] = {};
    DWORD type = 0;
    DWORD size = sizeof value;
    const LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE,
                                    L"SYSTEM\\CurrentControlSet\\Services\\NovarelHelperService\\Parameters",
                                    L"RegisteringUser", RRF_RT_REG_SZ | RRF_NOEXPAND, &type, value, &size);
    if (rc != ERROR_SUCCESS || type != REG_SZ || size > sizeof value || size % sizeof(wchar_t) != 0)
        return std::nullopt;
    // The size is in bytes: S-1-5-18 stored with its NUL is 18 bytes, so 9 characters are taken
    // and one NUL is then removed.
    std::wstring text(value, size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    // A NUL inside the text means a value that is not one plain text.
    if (text.find(L'\0') != std::wstring::npos || !isSidText(text)) return std::nullopt;
    return narrow(text);
}

// Writes the content to a randomly named file beside the target, then moves it into place, so the
// final name never shows a partial file. The temporary file is deleted on each failure after its
// creation.
bool createSharedReadOnlyFile(const std::filesystem::path &path, const std::string &content,
                              const std::optional<std::string> &reader) {
    // Full control for SYSTEM, the administrators and the account the service runs as; read
    // for the registering user where known, otherwise for every local user; nothing
    // inherited from the folder.
    const std::wstring self = currentAccountSid();
    // BU is the SDDL alias for the built-in Users group. A reader that fails isSidText is handled
    // like an absent one, because its text is pasted straight into the string below.
    const std::wstring readerSid = reader && isSidText(widen(*reader)) ? widen(*reader) : std::wstring(L"BU");
    const std::wstring sddl =
        L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + self + L")(A;;FR;;;" + readerSid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "security descriptor");
    }
    SECURITY_ATTRIBUTES sa{sizeof(sa), descriptor, FALSE};

    unsigned char salt[8];
    fillRandom(salt);
    std::wstring tempName = path.wstring() + L".new-";
    static constexpr wchar_t hex[] = L"0123456789abcdef";
    // Each byte becomes two hex digits, 0xA7 giving "a7", so the suffix has 16.
    for (unsigned char c : salt) {
        tempName.push_back(hex[c >> 4]);
        tempName.push_back(hex[c & 15]);
    }
    // The access list applies from the moment of creation, so the file never exists with inherited
    // rights. CREATE_NEW refuses a name already taken, and share mode 0 keeps others from opening
    // the file during the write.
    Handle file(CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD createErr = GetLastError();
    LocalFree(descriptor);
    if (!file) throw std::system_error(static_cast<int>(createErr), std::system_category(), "create token file");
    DWORD written = 0;
    // Success needs the call, the full length and the flush to disk, so that the move never
    // publishes unflushed content.
    const BOOL wrote = WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                       written == content.size() && FlushFileBuffers(file.get());
    const DWORD writeErr = GetLastError();
    // Must come before the delete or the move, since the file was opened without sharing and both
    // would fail while it is open.
    file.reset();
    if (!wrote) {
        DeleteFileW(tempName.c_str());
        throw std::system_error(static_cast<int>(writeErr), std::system_category(), "write token file");
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the file exists, so a
    // concurrent first start keeps one token.
    if (MoveFileExW(tempName.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD moveErr = GetLastError();
    DeleteFileW(tempName.c_str());
    // Another start created the file first; its content stays and the caller learns that through
    // false.
    if (moveErr == ERROR_ALREADY_EXISTS || moveErr == ERROR_FILE_EXISTS) return false;
    throw std::system_error(static_cast<int>(moveErr), std::system_category(), "create token file");
}

} // namespace novarel::hub
