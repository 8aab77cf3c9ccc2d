// A program that dials a loopback port as fast as it can from several threads, each dial
// waiting for the far end to close it, as a hostile local program floods the engine's control
// port. Run under another account (setpriv) by the tests and the benchmarks.
//   novarel_dial_flood <port> <threads> <seconds>
// It stops after <seconds> or when its standard input ends (the caller closing it), then
// prints the dials made ("dials <n>").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stopping{false};
std::atomic<unsigned long long> dials{0};

void dialLoop(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (!stopping.load(std::memory_order_relaxed)) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            dials.fetch_add(1, std::memory_order_relaxed);
            // Held until the far end closes it (or a second passes), so the app finds a live
            // socket of this account to judge.
            pollfd wait{fd, POLLIN, 0};
            (void)::poll(&wait, 1, 1000);
        }
        ::close(fd);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <port> <threads> <seconds>\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<unsigned short>(std::strtoul(argv[1], nullptr, 10));
    const int threadCount = std::atoi(argv[2]);
    const double seconds = std::strtod(argv[3], nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) threads.emplace_back(dialLoop, port);
    std::thread([] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        stopping = true;
    }).detach();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopping && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stopping = true;
    for (auto &thread : threads) thread.join();
    std::printf("dials %llu\n", dials.load());
    return 0;
}
