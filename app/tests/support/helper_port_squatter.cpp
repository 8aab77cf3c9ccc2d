// A program that holds a port as the helper service would and answers like it: "ok" to
// GET /ping, an empty 200 to anything else. Run as another account, it is what the app must
// never send a request to. It listens on a free loopback port, prints "port N", then for
// each connection, once it ends, "received B" with the bytes that connection carried.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 1;
    std::printf("port %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        // A client that neither sends nor closes is let go after a while.
        timeval wait{};
        wait.tv_sec = 5;
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string received;
        bool answered = false;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
            if (!answered && received.find("\r\n\r\n") != std::string::npos) {
                answered = true;
                const char *reply = received.rfind("GET /ping ", 0) == 0
                                        ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
                                        : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                ::send(connection, reply, std::strlen(reply), MSG_NOSIGNAL);
            }
        }
        ::close(connection);
        std::printf("received %zu\n", received.size());
        std::fflush(stdout);
    }
}
