// A minimal service program for running Anchorset and Anchorlift under Wine on their own:
// it runs until stopped and, like the helper service, ends its process inside its stop
// handler. It reports itself stopped first, since Wine's service manager does not notice
// a service process that ends without saying so.
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;

void report(DWORD state)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI handleControl(DWORD control, DWORD, LPVOID, LPVOID)
{
    if (control == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOPPED);
        ExitProcess(0);
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceMain(DWORD, LPWSTR*)
{
    statusHandle = RegisterServiceCtrlHandlerExW(L"NovarelHelperService", handleControl, nullptr);
    if (statusHandle == nullptr)
        return;
    report(SERVICE_RUNNING);
    Sleep(INFINITE);
}

} // namespace

int main()
{
    wchar_t name[] = L"NovarelHelperService";
    SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
