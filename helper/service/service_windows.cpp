// The Windows entry: the service control dispatcher, the service main function and the
// control handler of NovarelHelperService.
#include "hub.h"
#include "child_process.h"
#include "service_options.h"
#include "win_text.h"

#include <windows.h>

#include <shellapi.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using namespace novarel;

namespace {

wchar_t serviceName[] = L"NovarelHelperService";
SERVICE_STATUS_HANDLE statusHandle = nullptr;

// The exit code the service leaves with the service manager when its start fails.
constexpr DWORD startFailureCode = 1;

void reportStatus(DWORD state, DWORD win32ExitCode = NO_ERROR, DWORD serviceExitCode = 0) {
    if (!statusHandle) return;
    static DWORD checkPoint = 0;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = win32ExitCode;
    status.dwServiceSpecificExitCode = serviceExitCode;
    if (state == SERVICE_START_PENDING) {
        status.dwCheckPoint = ++checkPoint;
        status.dwWaitHint = 10000;
    }
    SetServiceStatus(statusHandle, &status);
}

// A start that cannot go on: the service manager first learns that the service stopped and
// why, then the process ends. Reporting running first would tell Anchorset a start that
// never was.
[[noreturn]] void endWithFailure(const std::string &line, DWORD win32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    reportStatus(SERVICE_STOPPED, win32ExitCode, win32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? startFailureCode : 0);
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.push_back(hub::narrow(argv[i]));
    LocalFree(argv);
    return args;
}

} // namespace

DWORD WINAPI handle_control(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
    case SERVICE_CONTROL_STOP: {
        // The process ends here, at once; an engine started by the service runs on. The
        // stopped state is reported first so that the service manager records a stop, not a
        // service that ended unexpectedly, and those who wait for the stop see it at once.
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = SERVICE_STOPPED;
        if (statusHandle) SetServiceStatus(statusHandle, &status);
        TerminateProcess(GetCurrentProcess(), 0);
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Finishes only when registration or status reporting fails. Running is reported only once
// the folder and token checks have passed and the port is bound; until then the start is
// pending, and a failure ends it as stopped with an exit code.
void service_main(asio::io_context &runtime, std::promise<void> &finished) {
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(serviceName, handle_control, nullptr);
    if (!handle) return finished.set_value();
    statusHandle = handle;
    reportStatus(SERVICE_START_PENDING);

    hub::ServiceOptions options;
    try {
        options = hub::productOptions();
    } catch (const std::exception &e) {
        endWithFailure(std::string("Error: ") + e.what());
    }
    if (!hub::applyTestSwitches(commandLineArguments(), options)) endWithFailure("Error: unknown arguments");
    try {
        hub::run_service(runtime, options);
    } catch (const boost::system::system_error &e) {
        const int code = e.code().value();
        endWithFailure("error binding to 127.0.0.1:" + std::to_string(options.port) + ": " + e.code().message(),
                       code > 0 ? static_cast<DWORD>(code) : ERROR_SERVICE_SPECIFIC_ERROR);
    } catch (const std::exception &e) {
        endWithFailure(std::string("Error: ") + e.what());
    }
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_RUNNING;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    if (!SetServiceStatus(handle, &status)) return finished.set_value();
}

void WINAPI serveice(DWORD argc, LPWSTR *argv) {
    std::vector<std::string> args;
    for (DWORD i = 0; i < argc; ++i) args.push_back(hub::narrow(argv[i]));

    // This loop accepts; the server's own workers, one per logical processor, serve.
    const unsigned workers = 1;
    std::unique_ptr<asio::io_context> runtime;
    std::vector<std::thread> threads;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    try {
        runtime = std::make_unique<asio::io_context>(static_cast<int>(workers));
        work.emplace(runtime->get_executor());
        for (unsigned i = 0; i < workers; ++i) threads.emplace_back([&runtime] { hub::run_loop(*runtime); });
    } catch (const std::exception &) {
        if (runtime) runtime->stop();
        for (auto &t : threads) t.join();
        return;
    }

    std::promise<void> finished;
    asio::post(*runtime, [&runtime, &finished] { service_main(*runtime, finished); });
    finished.get_future().wait();

    work.reset();
    runtime->stop();
    for (auto &t : threads) t.join();
}

int main() {
    // A failure line ends in a line feed alone, as the console programs' reports do.
    _setmode(_fileno(stderr), _O_BINARY);
    SERVICE_TABLE_ENTRYW table[] = {{serviceName, serveice}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "Error: cannot connect to the service control manager: %s\n",
                     hub::osErrorText(static_cast<long>(error)).c_str());
        return 1;
    }
    return 0;
}
