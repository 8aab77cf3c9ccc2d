/*
 * Makes one shell request and turns the answer into an ElevatedRun, where the start and the end
 * are judged separately.
 */
#include "elevation.h"

#include "win_text.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace novarel::win {

ElevatedRun runElevated(const std::string &program, const std::string &parameters, unsigned long waitMillis) {
    const std::wstring verb = L"runas";
    const std::wstring file = widen(program);
    const std::wstring params = widen(parameters);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOCLOSEPROCESS hands back a process handle to wait on, which must be closed here; NOASYNC
    // suits a thread without a message loop.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = verb.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = params.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;

    ElevatedRun run;
    // The shell may hand the verb to COM handlers; this thread needs its own apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const BOOL ok = ShellExecuteExW(&info);
    // Only a successful initialisation, S_FALSE included, may be balanced.
    if (SUCCEEDED(com)) CoUninitialize();
    run.resultCode = static_cast<long long>(reinterpret_cast<INT_PTR>(info.hInstApp));
    // For example, a failed call that left 42 becomes 5.
    if (!ok && run.resultCode > 32) run.resultCode = SE_ERR_ACCESSDENIED; // a refusal never counts as accepted
    run.accepted = ok && run.resultCode > 32;
    if (info.hProcess) {
        // Running out of time leaves the program running; only the handle is closed.
        run.finished = WaitForSingleObject(info.hProcess, waitMillis) == WAIT_OBJECT_0;
        CloseHandle(info.hProcess);
    }
    return run;
}

} // namespace novarel::win
