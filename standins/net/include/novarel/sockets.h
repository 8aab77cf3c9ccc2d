#pragma once
// The few socket calls the stand-ins make, over BSD sockets on Linux and Winsock on Windows.
// A socket is a `Socket` value; `invalidSocket` marks none. Every socket made here is kept
// from child processes (close-on-exec, or not inheritable on Windows).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <string>

namespace novarel::net {

#ifdef _WIN32
using Socket = SOCKET;
inline const Socket invalidSocket = INVALID_SOCKET;
using PollEntry = WSAPOLLFD;
#else
using Socket = int;
inline constexpr Socket invalidSocket = -1;
using PollEntry = pollfd;
#endif

// Starts the socket library once per process (Winsock needs it; a no-op elsewhere).
void startup();

// A new socket of the family and type (SOCK_STREAM), close-on-exec; invalidSocket on failure.
Socket open(int family, int type, int protocol = 0);
// Accepts one connection, close-on-exec; invalidSocket on failure.
Socket accept(Socket listener, sockaddr *peer = nullptr, socklen_t *length = nullptr);
void close(Socket s);
void shutdownSend(Socket s);
void shutdownBoth(Socket s);

// One send or receive; what the system call returns (negative on error). Sending to a peer
// that has gone never raises a signal.
long send(Socket s, const char *data, std::size_t size);
long receive(Socket s, char *data, std::size_t size);

// poll() over the entries; the count of ready entries, 0 on time-out, negative on error.
int poll(PollEntry *entries, std::size_t count, int timeoutMs);

bool setNonBlocking(Socket s);
void setSendTimeout(Socket s, int timeoutMs);
void allowAddressReuse(Socket s);
// True when the last connect() on a non-blocking socket is still under way.
bool connectPending();
// True when the last call failed only because a signal interrupted it.
bool interrupted();
// The last socket error as text.
std::string lastErrorText();

} // namespace novarel::net
