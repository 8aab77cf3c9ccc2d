/*
 * Wraps the socket calls of Winsock and of Linux behind one set of functions, with one half of the
 * code compiled for each platform. The wrappers keep no state apart from the one-time Winsock
 * start, and pass system results on, so callers must handle partial sends and failures themselves.
 * connectPending, interrupted and lastErrorText read the thread's last error, so they have to be
 * called straight after the call that failed, before another one overwrites it.
 */
#include "novarel/sockets.h"

#include <algorithm>

#ifdef _WIN32
#include <mutex>
#else
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace novarel::net {

#ifdef _WIN32

void startup() {
    static std::once_flag once;
    // Several threads may open their first socket at once; call_once lets one start Winsock while
    // the others wait until it is done.
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

Socket open(int family, int type, int protocol) {
    // Winsock must be running before a socket can be made, so opening one starts it and callers
    // need no separate call.
    startup();
    return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

Socket accept(Socket listener, sockaddr *peer, socklen_t *length) {
    Socket s = ::accept(listener, peer, length);
    // An accepted socket takes its listener's flags, but say it outright.
    if (s != INVALID_SOCKET) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

void close(Socket s) { ::closesocket(s); }
void shutdownSend(Socket s) { ::shutdown(s, SD_SEND); }
void shutdownBoth(Socket s) { ::shutdown(s, SD_BOTH); }

long send(Socket s, const char *data, std::size_t size) {
    // Winsock takes the length as an int, so a larger size is cut to 1 GiB for one call. The
    // caller sees the smaller count and sends the rest in another call.
    return ::send(s, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
}

long receive(Socket s, char *data, std::size_t size) {
    // The same cut as in send keeps the length within an int; a receive may return fewer bytes
    // than asked for anyway.
    return ::recv(s, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
}

int poll(PollEntry *entries, std::size_t count, int timeoutMs) {
    return ::WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

bool setNonBlocking(Socket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

void setSendTimeout(Socket s, int timeoutMs) {
    // Windows reads this option as a DWORD of milliseconds, where Linux wants a timeval.
    DWORD value = static_cast<DWORD>(timeoutMs);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&value), sizeof value);
}

void allowAddressReuse(Socket s) {
    // Windows' SO_REUSEADDR lets another socket take a port in use; exclusive use is the
    // safe equivalent of the POSIX option's meaning.
    BOOL yes = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes);
}

// Winsock reports a connect under way as WSAEWOULDBLOCK, not as the EINPROGRESS of POSIX systems.
bool connectPending() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
bool interrupted() { return ::WSAGetLastError() == WSAEINTR; }

std::string lastErrorText() {
    const int code = ::WSAGetLastError();
    char text[256] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0,
                     text, sizeof text, nullptr);
    // System messages end with a line break, which is trimmed so the text fits inside a longer
    // line. If nothing is left, the bare error number is given.
    std::string out(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "socket error " + std::to_string(code) : out;
}

#else

void startup() {}

// SOCK_CLOEXEC sets the flag as the socket is made. Setting it in a second call would leave a
// moment in which another thread's fork and exec could pass the socket on.
Socket open(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

Socket accept(Socket listener, sockaddr *peer, socklen_t *length) {
    // accept4 sets close-on-exec on the new socket in the same step, since Linux does not hand
    // that flag down from the listener.
    return ::accept4(listener, peer, length, SOCK_CLOEXEC);
}

void close(Socket s) { ::close(s); }
void shutdownSend(Socket s) { ::shutdown(s, SHUT_WR); }
void shutdownBoth(Socket s) { ::shutdown(s, SHUT_RDWR); }

// Without MSG_NOSIGNAL, writing to a connection the peer has closed raises SIGPIPE, which ends the
// process by default. With it the call fails with EPIPE.
long send(Socket s, const char *data, std::size_t size) { return ::send(s, data, size, MSG_NOSIGNAL); }
long receive(Socket s, char *data, std::size_t size) { return ::recv(s, data, size, 0); }

int poll(PollEntry *entries, std::size_t count, int timeoutMs) {
    return ::poll(entries, static_cast<nfds_t>(count), timeoutMs);
}

bool setNonBlocking(Socket s) {
    // The current flags are read first so that O_NONBLOCK is added to them instead of replacing
    // them.
    const int flags = ::fcntl(s, F_GETFL, 0);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

void setSendTimeout(Socket s, int timeoutMs) {
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 µs. A value
    // of 0 means no time-out.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
void allowAddressReuse(Socket s) {
    int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

bool connectPending() { return errno == EINPROGRESS; }
bool interrupted() { return errno == EINTR; }
std::string lastErrorText() { return std::strerror(errno); }

#endif

} // namespace novarel::net
