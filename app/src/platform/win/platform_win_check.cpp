// Checks of the Win32 platform code, run under Wine by the cross-build's tests.
#include "platform/engine_peer.h"
#include "platform/helper_service_end.h"
#include "platform/service_commands.h"
#include "platform/single_instance_lock.h"
#include "platform/system_proxy_owner.h"
#include "platform/win/elevation.h"
#include "platform/win/network_changes.h"
#include "platform/win/system_tools.h"
#include "platform/win/window_messages.h"
#include "platform/win/wininet_proxy.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

namespace {

// Failed checks so far. A failure only adds to this count, so the later checks still run, and main
// turns the total into the exit status.
int failures = 0;

// `what` states the fact that should hold, so a FAILED line names the expectation that was not
// met.
void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// Each character is widened on its own, without decoding UTF-8, so the path must be ASCII to name
// the same file. A directory at the path counts as no file.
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
    // Both optionals are dereferenced below. An empty one has already been counted as a failure
    // above; taskkill.exe is only located, not run.
    if (!sc || !cmd) return;

    auto echo = runTool(*cmd, "/c echo tool-output", 20000);
    check(echo.started && echo.finished, "cmd.exe runs to its end");
    check(echo.exitCode == 0, "cmd.exe echo exits with 0");
    // echo ends its text with a line break, so the word is searched for instead of comparing the
    // whole output.
    check(echo.output.find("tool-output") != std::string::npos, "standard output is collected");

    // ToolRun's exit code starts at 0, so only a non-zero code such as 7 shows that the value
    // really comes from the process.
    auto failing = runTool(*cmd, "/c exit 7", 20000);
    check(failing.finished && failing.exitCode == 7, "the exit code is passed on");

    // A tool that runs and reports an error is not a failed start: started and finished are true
    // here, and only the exit code tells that the service is missing.
    auto query = runTool(*sc, "query NovarelNoSuchService", 20000);
    check(query.started && query.finished, "sc query runs to its end");
    check(query.exitCode != 0, "sc query of a missing service fails");

    const auto user = currentUserSid();
    // rfind from position 0 can match only at the very start, which makes this a prefix test.
    check(user && user->rfind("S-1-", 0) == 0, "the app's own account reads as a SID");
    check(user && novarel::service_commands::registerParameters(false, *user) == "install " + *user,
          "the app's account goes to the elevated registration");

    // CreateProcessW itself fails here, so runTool returns before its wait and the 2000 ms are not
    // used up.
    auto missing = runTool("C:\\no\\such\\program.exe", "", 2000);
    check(!missing.started, "a missing program is reported as not started");
}

void checkElevation() {
    using namespace novarel::win;
    auto cmd = systemToolPath("cmd.exe");
    if (!cmd) return;
    auto run = runElevated(*cmd, "/c exit 0", 20000);
    // ShellExecute's convention: a result above 32 means the start went through, 32 or less is an
    // error code. The refused start below is held to the other side of the same border.
    check(run.accepted && run.resultCode > 32, "the elevated start is accepted");
    check(run.finished, "the elevated program is waited for");
    auto refused = runElevated("C:\\no\\such\\program.exe", "", 2000);
    check(!refused.accepted && refused.resultCode <= 32, "a program that cannot start is refused");
}

void checkWindowMessages() {
    using namespace novarel::win;
    // The system assigns this id at run time, so it cannot be a compile-time constant; it is read
    // once and handed to every classification below.
    const unsigned int taskbar = taskbarCreatedMessage();
    check(taskbar != 0, "TaskbarCreated is registered");
    check(taskbar == taskbarCreatedMessage(), "the registered id is stable");
    check(classifyWindowMessage(taskbar, 0, taskbar) == WindowExtMessage::taskbarCreated, "TaskbarCreated");
    // For WM_ENDSESSION a non-zero wParam says that the session is really ending; 0 says that the
    // end was called off after the query, and the app has to stay.
    check(classifyWindowMessage(WM_ENDSESSION, 1, taskbar) == WindowExtMessage::shouldTerminate, "session ends");
    check(classifyWindowMessage(WM_ENDSESSION, 0, taskbar) == WindowExtMessage::none, "session goes on");
    // WM_QUERYENDSESSION only asks. Another program may still refuse, so terminating on it could
    // end the app in a session that goes on.
    check(classifyWindowMessage(WM_QUERYENDSESSION, 1, taskbar) == WindowExtMessage::none, "query only");
    check(classifyWindowMessage(WM_CLOSE, 0, taskbar) == WindowExtMessage::none, "other messages");
}

void checkSystemProxy() {
    using namespace novarel::win;
    // The checks below change the current user's real proxy setting. The original is read first,
    // and without it nothing is written, since it could not be put back.
    auto original = readProxySettings();
    check(original.has_value(), "the per-connection proxy options can be read");
    if (!original) return;

    // As the app does it: write, then remember what the system reports for the app's
    // setting (Wine, for one, reports the flags differently and keeps no bypass list).
    novarel::SystemProxyOwner owner;
    check(writeProxySettings(appProxySettings(7890, {"localhost", "*.lan"})), "the app's proxy setting is written");
    auto afterStart = readProxySettings();
    // Only port 7890 was passed in; the loopback address in front of it comes from
    // appProxySettings.
    check(afterStart && afterStart->at(proxyServerKey) == "127.0.0.1:7890", "the server reads back");
    if (!afterStart) {
        writeProxySettings(*original);
        return;
    }
    // The owner gets the user's setting and the system's report of the app's. release() then sees
    // that same report, the case where nobody changed the proxy in between, so it has to hand back
    // a setting to restore.
    owner.take(*original, *afterStart);
    auto restore = owner.release(*afterStart);
    check(restore.has_value(), "the app's own setting is given back");
    // If release() gives nothing, the saved original is written instead, so a failed check does
    // not leave the user on the app's proxy.
    writeProxySettings(restore ? *restore : *original);
    auto afterStop = readProxySettings();
    check(afterStop && *afterStop == *original, "the user's setting survives the app's stop");
}

} // namespace

// The owner of the dialling end of a loopback connection, from the system's connection table:
// here this very process dials its own listener.
void checkEnginePeer() {
    using novarel::LoopbackConnection;
    // Winsock calls need a successful WSAStartup first. The system counts these calls, so each
    // check pairs its own with a WSACleanup at its end.
    WSADATA wsa{};
    check(WSAStartup(MAKEWORD(2, 2), &wsa) == 0, "Winsock starts");
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    // The port stays 0, which lets bind pick a free one. getsockname then writes the picked port
    // back into `address`, and connect and the lookups below rely on it.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    check(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener, 4) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0,
          "a loopback listener opens");
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // This returns before accept is called, because the system completes the handshake for a
    // listening socket by itself. One thread can therefore play both ends.
    check(connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0, "the listener is dialled");
    sockaddr_in own{};
    length = sizeof own;
    // The client was not bound, so its port is known only after connect. That port and the
    // listener's together identify the connection.
    getsockname(client, reinterpret_cast<sockaddr *>(&own), &length);
    SOCKET accepted = accept(listener, nullptr, nullptr);
    // The dialling port goes first, the listening port second, both in host order.
    const LoopbackConnection connection{ntohs(own.sin_port), ntohs(address.sin_port)};
    const auto self = static_cast<std::int64_t>(GetCurrentProcessId());
    // Wine's table names no owners; Windows names this process.
    novarel::SystemPeerProbe probe(connection);
    const auto listing = probe.listing();
    check(listing != novarel::PeerListing::absent, "the dialling end is listed");
    check(!probe.account(), "the table names processes, not accounts");
    if (listing == novarel::PeerListing::unnamed) {
        std::puts("the connection table names no owners here; the owner checks are left out");
        check(!probe.holder() && !probe.heldBy(self), "an unnamed owner is no process");
    } else {
        check(probe.heldBy(self), "this process holds the dialling end");
        check(probe.holder() == self, "the dialling end's owner is this process");
        // self + 4 only has to differ from this process's id, to show that heldBy compares ids and
        // does not accept any owner.
        check(!probe.heldBy(self + 4), "another process does not");
    }
    // The listener's port is right and the dialling port is one too high, such as 50001 for 50000,
    // so a probe that compared only one of the two would find the connection. At 65535 the cast
    // wraps to 0.
    novarel::SystemPeerProbe gone(LoopbackConnection{static_cast<std::uint16_t>(ntohs(own.sin_port) + 1),
                                                     ntohs(address.sin_port)});
    check(gone.listing() == novarel::PeerListing::absent, "a connection nobody holds is not listed");
    const auto image = novarel::processImagePath(self);
    // The program's name has 22 characters. Asking for more than 22 keeps the start of substr from
    // wrapping below zero and demands a folder in front of the name.
    check(image && image->size() > 22 && image->substr(image->size() - 22) == "platform_win_check.exe",
          "the image of this process is its program file");
    closesocket(accepted);
    closesocket(client);
    closesocket(listener);
    WSACleanup();
}

// The accepting end of a connection this process dialled, as the helper client looks it up:
// here this very process accepts it.
void checkHelperServiceEnd() {
    WSADATA wsa{};
    check(WSAStartup(MAKEWORD(2, 2), &wsa) == 0, "Winsock starts");
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    check(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener, 4) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0,
          "a loopback listener opens");
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    check(connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0, "the listener is dialled");
    sockaddr_in own{};
    length = sizeof own;
    getsockname(client, reinterpret_cast<sockaddr *>(&own), &length);
    SOCKET accepted = accept(listener, nullptr, nullptr);
    // acceptingEnd takes the accepting port first, the reverse of LoopbackConnection's order. Both
    // ends of this connection are local and have a row each, and the order of the ports selects
    // the accepting one.
    const std::uint16_t port = ntohs(address.sin_port);
    const std::uint16_t from = ntohs(own.sin_port);
    const auto self = static_cast<std::int64_t>(GetCurrentProcessId());
    const novarel::AcceptingEnd end = novarel::acceptingEnd(port, from);
    check(end.established, "the accepting end is listed as an open connection");
    // acceptingEnd fills in only the state and the process id, so the account keeps its empty
    // default.
    check(!end.account, "the table names processes, not accounts");
    using novarel::HelperServiceOwner;
    if (end.process == 0) {
        // Wine's table names no owners: nothing passes for the service there.
        std::puts("the connection table names no owners here; the service's end is never taken");
        // The expected service process is 0 as well here: two unknown ids are equal as numbers and
        // still must not pass as a match.
        check(!novarel::isHelperServiceEnd(end, HelperServiceOwner::serviceProcess, 0), "an unnamed owner is no service");
    } else {
        check(end.process == self, "the accepting end's owner is this process");
        // This process stands in for the service, so its own id is passed as the service's.
        check(novarel::isHelperServiceEnd(end, HelperServiceOwner::serviceProcess, self), "the service's own end passes");
        check(!novarel::isHelperServiceEnd(end, HelperServiceOwner::serviceProcess, self + 4), "another's does not");
    }
    check(!novarel::acceptingEnd(port, static_cast<std::uint16_t>(from + 1)).established,
          "a connection nobody made is not listed");
    // The result is empty both when the service is not installed and when it is installed but not
    // running, so the check needs a machine where the helper is stopped or absent.
    check(!novarel::runningHelperServiceProcess(), "no helper service runs here");
    closesocket(accepted);
    closesocket(client);
    closesocket(listener);
    WSACleanup();
}

// The lock file's name is opened itself: a link planted there is no lock, and its target is
// never emptied.
void checkLockLink() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // The process id keeps the files of runs at the same time apart.
    const std::wstring base = std::wstring(folder) + L"novarel-lock-check-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring target = base + L".txt";
    const std::wstring link = base + L".lock";
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // These 8 bytes are the evidence. acquire() cuts the file it locks to zero length, so a lock
    // that followed the link would leave a size of 0 instead of 8.
    WriteFile(file, "precious", 8, &written, nullptr);
    // The file was opened without sharing. Left open, it would turn away a lock that followed the
    // link, and the check would prove nothing.
    CloseHandle(file);
    // The flag allows the link without elevation where the system is in developer mode. Elsewhere
    // the call may fail, and the check is then left out, not counted as failed.
    const bool linked = CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = linked ? GetFileAttributesW(link.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Wine makes a link the system shows as a plain file.
        std::puts("no reparse point could be made here; the lock's link check is left out");
    } else {
        novarel::SingleInstanceLock lock;
        check(!lock.acquire(std::string(link.begin(), link.end())), "a link at the lock's name is no lock");
        check(lock.refusal() == novarel::SingleInstanceLock::Refusal::notRegularFile, "a link at the lock's name is told");
        WIN32_FILE_ATTRIBUTE_DATA data{};
        check(GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow == 8,
              "the link's target keeps its content");
    }
    // Deleting a symbolic link removes the link and not its target, so the target needs its own
    // call.
    if (linked) DeleteFileW(link.c_str());
    DeleteFileW(target.c_str());

    // A folder at the name is told apart from a lock that another holder has.
    using Refusal = novarel::SingleInstanceLock::Refusal;
    const std::wstring folderLock = base + L"-folder.lock";
    // CreateFileW cannot open a folder with the flags that acquire() uses, so this drives its
    // fallback, which reads the name's attributes to tell a folder from other failures.
    CreateDirectoryW(folderLock.c_str(), nullptr);
    novarel::SingleInstanceLock inFolder;
    check(!inFolder.acquire(std::string(folderLock.begin(), folderLock.end())), "a folder at the lock's name is no lock");
    check(inFolder.refusal() == Refusal::notRegularFile, "a folder at the lock's name is told");
    RemoveDirectoryW(folderLock.c_str());
    const std::wstring heldLock = base + L"-held.lock";
    {
        novarel::SingleInstanceLock holder;
        novarel::SingleInstanceLock second;
        check(holder.acquire(std::string(heldLock.begin(), heldLock.end())), "the lock is taken");
        // Both instances can open the file, since acquire() shares reading and writing. The second
        // fails at the byte-range lock, which belongs to a handle and so conflicts even within one
        // process.
        check(!second.acquire(std::string(heldLock.begin(), heldLock.end())), "a second lock fails at once");
        check(second.refusal() == Refusal::heldElsewhere, "a lock held by another is told");
    }
    // The holder's handle was closed at the end of the block above. It does not share deletion, so
    // deleting the file any earlier would fail.
    DeleteFileW(heldLock.c_str());
}

// The network change listener starts on the system's notifications and stops cleanly; the
// connection kinds come from the interfaces that are up.
void checkNetworkChanges() {
    using novarel::win::connectionKindOf;
    check(connectionKindOf(IF_TYPE_ETHERNET_CSMACD) == "ethernet", "an Ethernet interface is ethernet");
    check(connectionKindOf(IF_TYPE_IEEE80211) == "wifi", "an 802.11 interface is wifi");
    // The numbers are written out because their names are private to network_changes.cpp.
    check(connectionKindOf(243) == "mobile" && connectionKindOf(244) == "mobile",
          "a mobile broadband interface is mobile");
    // PPP has no case of its own in connectionKindOf, so this covers the default branch.
    check(connectionKindOf(IF_TYPE_PPP) == "other", "a dial-up interface is other");
    check(connectionKindOf(IF_TYPE_SOFTWARE_LOOPBACK).empty() && connectionKindOf(IF_TYPE_TUNNEL).empty(),
          "the loopback and tunnels are no connection");

    // The list may be empty, with no interface up or the table unreadable. The loop then checks
    // nothing, and the count below is printed for information only.
    const auto kinds = novarel::win::connectedKinds();
    for (const auto &kind : kinds) {
        check(kind == "ethernet" || kind == "wifi" || kind == "mobile" || kind == "other", "a connection kind is a known one");
        check(std::count(kinds.begin(), kinds.end(), kind) == 1, "each connection kind is named once");
    }
    std::printf("connection kinds up: %zu\n", kinds.size());

    novarel::win::NetworkChangeListener listener;
    check(!listener.start({}), "a listener without a callback does not start");
    // Atomic because the callbacks come on the system's threads, possibly several at once. It is
    // declared after the listener and so destroyed before it, which is why stop() must be called
    // before this function ends.
    std::atomic<int> calls{0};
    check(listener.start([&calls] { ++calls; }), "the network change listener starts");
    check(listener.started(), "a started listener says so");
    // start() cancels the first registration before it makes the new one, so the old callback is
    // gone by the time the new one is in place.
    check(listener.start([&calls] { ++calls; }), "a started listener starts again");
    listener.stop();
    check(!listener.started(), "a stopped listener says so");
    // stop() has waited for running callbacks, so this count is final; the pause gives a late call
    // time to show itself.
    const int afterStop = calls.load();
    Sleep(200);
    check(calls.load() == afterStop, "nothing is called after the stop");
    // The handles are null by now, so a repeated stop does nothing. The destructor relies on the
    // same when it stops once more.
    listener.stop();
}

// Returns 0 only when no check failed. Parts left out, as under Wine, print a note and do not
// count as failures.
int main() {
    checkNetworkChanges();
    checkEnginePeer();
    checkHelperServiceEnd();
    checkLockLink();
    checkTools();
    checkElevation();
    checkWindowMessages();
    checkSystemProxy();
    if (failures == 0) std::puts("platform win checks passed");
    return failures == 0 ? 0 : 1;
}
