/*
 * Locates programs in the Windows system directory, reads the SID of the current account, and runs
 * a program as a windowless child while gathering what it prints. Paths are handed around as UTF-8
 * and widened again for the Win32 calls. A run goes through one pipe: the child gets the write
 * end, the parent closes its own copy and polls the read end until the child ends or the time is
 * up, then takes the exit code or terminates it.
 */
#include "system_tools.h"

#include "win_text.h"

#include <windows.h>

#include <sddl.h>

#include <vector>

namespace novarel::win {

std::optional<std::string> systemDirectory() {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    // On success the length leaves out the terminating null; when the buffer is too small it is
    // the size needed, so a value above MAX_PATH means that nothing usable was written.
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    return narrow(std::wstring(buffer, length));
}

std::optional<std::string> systemToolPath(const std::string &fileName) {
    auto dir = systemDirectory();
    if (!dir) return std::nullopt;
    return *dir + "\\" + fileName;
}

std::optional<std::string> currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    // This call is expected to fail; it only reports the size that the buffer needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::optional<std::string> user;
    LPWSTR text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
        user = narrow(text);
        LocalFree(text);
    }
    CloseHandle(token);
    return user;
}

ToolRun runTool(const std::string &program, const std::string &arguments, unsigned long waitMillis) {
    ToolRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return run;
    // Only the write end goes to the child.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = writeEnd;
    // Errors go into the same pipe, so the collected output holds both streams in the order they
    // were written.
    startup.StartupInfo.hStdError = writeEnd;
    startup.StartupInfo.hStdInput = nullptr;

    // Hand the child exactly the pipe's write end, nothing else that happens to be inheritable.
    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeBuffer(attributeSize);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    // The list keeps a pointer to writeEnd, so that variable must live until the list is deleted.
    // If the list cannot be built, the program still starts, but inherits every inheritable
    // handle.
    const bool haveList = InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) &&
                          UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &writeEnd,
                                                    sizeof(HANDLE), nullptr, nullptr);
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (haveList) {
        startup.lpAttributeList = attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    const std::wstring programW = widen(program);
    // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
    // into the command line, so it has to be a modifiable string.
    std::wstring commandLine = L"\"" + programW + L"\"";
    if (!arguments.empty()) commandLine += L" " + widen(arguments);
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(programW.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        nullptr, &startup.StartupInfo, &process);
    if (haveList) DeleteProcThreadAttributeList(attributes);
    // With this copy left open, the pipe would always have a writer and the loop below could not
    // see it close.
    CloseHandle(writeEnd);
    if (!created) {
        CloseHandle(readEnd);
        return run;
    }
    run.started = true;
    CloseHandle(process.hThread);

    const ULONGLONG deadline = GetTickCount64() + waitMillis;
    char chunk[4096];
    bool exited = false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break; // every writer is gone
        if (available > 0) {
            DWORD read = 0;
            if (!ReadFile(readEnd, chunk, sizeof(chunk), &read, nullptr) || read == 0) break;
            run.output.append(chunk, read);
            continue;
        }
        // Nothing buffered: done once the tool has ended (a leftover grandchild holding the
        // pipe does not keep us here), or when the bound has passed.
        if (exited || GetTickCount64() >= deadline) break;
        // An exit seen here leads to one more round, so output written just before the end is
        // still read.
        exited = WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0;
    }
    const ULONGLONG now = GetTickCount64();
    // A pipe closed 300 ms into a bound of 20000 leaves 19700 ms for the process to end; the
    // comparison keeps the unsigned difference from wrapping.
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(process.hProcess, left) == WAIT_OBJECT_0) {
        run.finished = true;
        GetExitCodeProcess(process.hProcess, &run.exitCode);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    return run;
}

} // namespace novarel::win
