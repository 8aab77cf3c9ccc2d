// Checks of the Win32 platform code, run under Wine by the cross-build's tests.
#include "platform/service_commands.h"
#include "platform/system_proxy_owner.h"
#include "platform/win/elevation.h"
#include "platform/win/system_tools.h"
#include "platform/win/window_messages.h"
#include "platform/win/wininet_proxy.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

bool fileExists(const std::string &path) {
    const std::wstring wide(path.begin(), path.end());
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void checkTools() {
    using namespace novarel::win;
    auto sc = systemToolPath("sc.exe");
    auto cmd = systemToolPath("cmd.exe");
    auto taskkill = systemToolPath("taskkill.exe");
    check(sc && fileExists(*sc), "sc.exe lies in the system directory");
    check(cmd && fileExists(*cmd), "cmd.exe lies in the system directory");
    check(taskkill && fileExists(*taskkill), "taskkill.exe lies in the system directory");
    if (!sc || !cmd) return;

    auto echo = runTool(*cmd, "/c echo tool-output", 20000);
    check(echo.started && echo.finished, "cmd.exe runs to its end");
    check(echo.exitCode == 0, "cmd.exe echo exits with 0");
    check(echo.output.find("tool-output") != std::string::npos, "standard output is collected");

    auto failing = runTool(*cmd, "/c exit 7", 20000);
    check(failing.finished && failing.exitCode == 7, "the exit code is passed on");

    auto query = runTool(*sc, "query NovarelNoSuchService", 20000);
    check(query.started && query.finished, "sc query runs to its end");
    check(query.exitCode != 0, "sc query of a missing service fails");

    const auto user = currentUserSid();
    check(user && user->rfind("S-1-", 0) == 0, "the app's own account reads as a SID");
    check(user && novarel::service_commands::registerParameters(false, *user) == "install " + *user,
          "the app's account goes to the elevated registration");

    auto missing = runTool("C:\\no\\such\\program.exe", "", 2000);
    check(!missing.started, "a missing program is reported as not started");
}

void checkElevation() {
    using namespace novarel::win;
    auto cmd = systemToolPath("cmd.exe");
    if (!cmd) return;
    auto run = runElevated(*cmd, "/c exit 0", 20000);
    check(run.accepted && run.resultCode > 32, "the elevated start is accepted");
    check(run.finished, "the elevated program is waited for");
    auto refused = runElevated("C:\\no\\such\\program.exe", "", 2000);
    check(!refused.accepted && refused.resultCode <= 32, "a program that cannot start is refused");
}

void checkWindowMessages() {
    using namespace novarel::win;
    const unsigned int taskbar = taskbarCreatedMessage();
    check(taskbar != 0, "TaskbarCreated is registered");
    check(taskbar == taskbarCreatedMessage(), "the registered id is stable");
    check(classifyWindowMessage(taskbar, 0, taskbar) == WindowExtMessage::taskbarCreated, "TaskbarCreated");
    check(classifyWindowMessage(WM_ENDSESSION, 1, taskbar) == WindowExtMessage::shouldTerminate, "session ends");
    check(classifyWindowMessage(WM_ENDSESSION, 0, taskbar) == WindowExtMessage::none, "session goes on");
    check(classifyWindowMessage(WM_QUERYENDSESSION, 1, taskbar) == WindowExtMessage::none, "query only");
    check(classifyWindowMessage(WM_CLOSE, 0, taskbar) == WindowExtMessage::none, "other messages");
}

void checkSystemProxy() {
    using namespace novarel::win;
    auto original = readProxySettings();
    check(original.has_value(), "the per-connection proxy options can be read");
    if (!original) return;

    // As the app does it: write, then remember what the system reports for the app's
    // setting (Wine, for one, reports the flags differently and keeps no bypass list).
    novarel::SystemProxyOwner owner;
    check(writeProxySettings(appProxySettings(7890, {"localhost", "*.lan"})), "the app's proxy setting is written");
    auto afterStart = readProxySettings();
    check(afterStart && afterStart->at(proxyServerKey) == "127.0.0.1:7890", "the server reads back");
    if (!afterStart) {
        writeProxySettings(*original);
        return;
    }
    owner.take(*original, *afterStart);
    auto restore = owner.release(*afterStart);
    check(restore.has_value(), "the app's own setting is given back");
    writeProxySettings(restore ? *restore : *original);
    auto afterStop = readProxySettings();
    check(afterStop && *afterStop == *original, "the user's setting survives the app's stop");
}

} // namespace

int main() {
    checkTools();
    checkElevation();
    checkWindowMessages();
    checkSystemProxy();
    if (failures == 0) std::puts("platform win checks passed");
    return failures == 0 ? 0 : 1;
}
