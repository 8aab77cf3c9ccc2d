/*
 * Answers service-control and process-environment requests with Win32 calls and hands the outcomes
 * back as Result, CallError or optional values. A manager handle from openManager is what
 * openService and createService work on; the service handles they return feed the start, query,
 * stop and delete calls, and the caller gives each handle back through close. The small helpers at
 * the top convert handles and capture the error code straight after a failed call. The environment
 * half keeps no state between calls and releases the handles and buffers it obtains before
 * returning.
 */
#include "win32_system.h"

#include <windows.h>

#include <sddl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace novarel::tools {

namespace {

// The inverse of wrap: both only reinterpret the value, so ownership does not change and nothing
// is closed here.
SC_HANDLE native(ScHandle handle)
{
    return reinterpret_cast<SC_HANDLE>(handle);
}

ScHandle wrap(SC_HANDLE handle)
{
    return reinterpret_cast<ScHandle>(handle);
}

// A failed call whose last error is somehow 0 must still read as a failure.
OsError lastError()
{
    // The last error belongs to the thread and later API calls may overwrite it, so this has to
    // run before any other call, cleanup included.
    const DWORD code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
}

Result<ScHandle> handleResult(SC_HANDLE handle)
{
    if (handle == nullptr)
        return Result<ScHandle>::failure(lastError());
    return Result<ScHandle>::success(wrap(handle));
}

// The sense flips here: a nonzero BOOL becomes an empty optional, so a CallError that holds a
// value means failure.
CallError callResult(BOOL succeeded)
{
    if (!succeeded)
        return lastError();
    return std::nullopt;
}

} // namespace

Result<ScHandle> Win32ServiceManager::openManager(std::uint32_t access)
{
    // The two nulls select the local machine and its active service database.
    return handleResult(OpenSCManagerW(nullptr, nullptr, access));
}

Result<ScHandle> Win32ServiceManager::openService(ScHandle manager, std::wstring_view name, std::uint32_t access)
{
    // A string_view need not end in a null, which OpenServiceW requires, hence the copy.
    const std::wstring serviceName(name);
    return handleResult(OpenServiceW(native(manager), serviceName.c_str(), access));
}

Result<ScHandle> Win32ServiceManager::createService(ScHandle manager, const ServiceDefinition& definition)
{
    // An empty display name goes in as null, so that Windows falls back to the service name.
    const wchar_t* displayName = definition.displayName.empty() ? nullptr : definition.displayName.c_str();
    // The trailing nulls mean no load-order group, no tag, no dependencies, and the LocalSystem
    // account without a password.
    return handleResult(CreateServiceW(native(manager), definition.name.c_str(), displayName,
                                       definition.access, definition.serviceType, definition.startType,
                                       definition.errorControl, definition.commandLine.c_str(), nullptr, nullptr,
                                       nullptr, nullptr, nullptr));
}

CallError Win32ServiceManager::setDescription(ScHandle service, std::wstring_view description)
{
    // lpDescription is a pointer to non-const text, so it needs a writable, null-terminated copy
    // that lives until the call returns.
    std::wstring text(description);
    SERVICE_DESCRIPTIONW info{};
    info.lpDescription = text.data();
    return callResult(ChangeServiceConfig2W(native(service), SERVICE_CONFIG_DESCRIPTION, &info));
}

CallError Win32ServiceManager::startService(ScHandle service)
{
    // Success means the start was accepted, not that the service is running; it may still be
    // start-pending, which queryState shows.
    return callResult(StartServiceW(native(service), 0, nullptr));
}

Result<std::uint32_t> Win32ServiceManager::queryState(ScHandle service)
{
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(native(service), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                              sizeof status, &needed)) {
        return Result<std::uint32_t>::failure(lastError());
    }
    return Result<std::uint32_t>::success(status.dwCurrentState);
}

Result<ServiceStatus> Win32ServiceManager::queryStatus(ScHandle service)
{
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(native(service), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                              sizeof status, &needed)) {
        return Result<ServiceStatus>::failure(lastError());
    }
    // The service-specific code has a meaning only when the Win32 exit code is
    // ERROR_SERVICE_SPECIFIC_ERROR, so both are passed on.
    return Result<ServiceStatus>::success(
        ServiceStatus{status.dwCurrentState, status.dwWin32ExitCode, status.dwServiceSpecificExitCode});
}

Result<std::uint32_t> Win32ServiceManager::controlStop(ScHandle service)
{
    SERVICE_STATUS status{};
    if (!ControlService(native(service), SERVICE_CONTROL_STOP, &status))
        return Result<std::uint32_t>::failure(lastError());
    // This is the state right after the request, often stop-pending, so a caller that needs the
    // service stopped has to keep querying.
    return Result<std::uint32_t>::success(status.dwCurrentState);
}

CallError Win32ServiceManager::deleteService(ScHandle service)
{
    // Windows only marks the service for deletion; it disappears once it has stopped and all open
    // handles to it are closed.
    return callResult(DeleteService(native(service)));
}

void Win32ServiceManager::close(ScHandle handle)
{
    CloseServiceHandle(native(handle));
}

Result<std::wstring> Win32Environment::programPath()
{
    // Paths may be longer than MAX_PATH; grow until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return Result<std::wstring>::failure(lastError());
        // On success the length leaves out the terminator, so it is below the buffer size; a
        // cut-off path returns the buffer size itself. With 260 elements, 259 characters fit,
        // while a longer path returns 260 and leads to another round with 520.
        if (length < buffer.size())
            return Result<std::wstring>::success(std::wstring(buffer.data(), length));
        // Ends the doubling: the sizes run 260, 520 and so on to 33280, the first at or above this
        // limit, and a path that does not fit there is an error.
        if (buffer.size() >= 32768)
            return Result<std::wstring>::failure(ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(buffer.size() * 2);
    }
}

bool Win32Environment::pathExists(const std::wstring& path)
{
    // True for folders as well as files; a path whose attributes cannot be read counts as missing.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::wstring> Win32Environment::errorText(OsError code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the text argument is really the address of a pointer that the system
    // fills in. IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments are
    // supplied for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length == 0 || text == nullptr)
        return std::nullopt;
    std::wstring result(text, length);
    LocalFree(text);
    return result;
}

void Win32Environment::sleepFor(std::chrono::milliseconds duration)
{
    // The count must be from 0 to below 4294967295: cast to DWORD, -1 would become INFINITE.
    Sleep(static_cast<DWORD>(duration.count()));
}

int Win32Environment::terminateProcesses(std::wstring_view imageName)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    const std::wstring wanted(imageName);
    // The caller's own process may carry the wanted name, and ending it would cut the loop short.
    const DWORD self = GetCurrentProcessId();
    int ended = 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self)
            continue;
        // Compares the whole file name, ignoring case and independent of locale; each -1 says that
        // the string is null-terminated.
        if (CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL)
            continue;
        // SYNCHRONIZE is needed for the wait below. A process that cannot be opened is skipped and
        // not counted.
        const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (process == nullptr)
            continue;
        if (TerminateProcess(process, 1)) {
            // Its handles (the listening socket among them) are gone once it has ended.
            WaitForSingleObject(process, 5000);
            // Counts accepted terminations, even when the five-second wait ran out.
            ++ended;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return ended;
}

std::wstring Win32Environment::expandVariables(const std::wstring& text)
{
    // The first call only measures, and its result includes the terminator.
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
        return text;
    std::wstring expanded(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    // The environment can change between the two calls; if the text no longer fits, the input is
    // returned unexpanded.
    if (written == 0 || written > needed)
        return text;
    // Drops the terminator: for "abc" written is 4 and the string keeps 3 characters.
    expanded.resize(written - 1);
    return expanded;
}

std::optional<std::wstring> Win32Environment::currentUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::nullopt;
    DWORD size = 0;
    // This call is expected to fail; it is made for the buffer size it stores.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::optional<std::wstring> user;
    LPWSTR text = nullptr;
    // The Sid pointer leads into buffer, so the buffer has to outlive the conversion to text.
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
        && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        user = std::wstring(text);
        LocalFree(text);
    }
    CloseHandle(token);
    return user;
}

CallError Win32Environment::recordRegisteringUser(std::wstring_view sid)
{
    const std::wstring value(sid);
    // Registry calls return their error code directly, so lastError is not used. The size is in
    // bytes and includes the terminator: 10 characters give 22.
    const LSTATUS rc = RegSetKeyValueW(HKEY_LOCAL_MACHINE,
                                       L"SYSTEM\\CurrentControlSet\\Services\\NovarelHelperService\\Parameters",
                                       L"RegisteringUser", REG_SZ, value.c_str(),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS)
        return static_cast<OsError>(rc);
    return std::nullopt;
}

void prepareErrorOutput()
{
    // In the CRT's default text mode each line feed would gain a carriage return. The console
    // branch of writeErrorOutput bypasses the CRT and is unaffected.
    _setmode(_fileno(stderr), _O_BINARY);
}

void writeErrorOutput(std::wstring_view text)
{
    if (text.empty())
        return;
    // A console shows the text in any language as it is; elsewhere (files, pipes) the
    // bytes are UTF-8.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which makes it the test for redirected
    // output.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // Measures first. The explicit length keeps a terminator out of the count, so "é" gives 2
    // bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0)
        return;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

} // namespace novarel::tools
