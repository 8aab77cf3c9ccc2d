// NovarelCore: the stand-in proxy engine. Usage: NovarelCore.exe <control port>
// For tests: NovarelCore.exe --read-stored <file> prints a stored-form file as the engine
// reads it (deciphered with the key file the engine uses).
#include "engine.h"
#include "switches.h"

#include "novarel/sockets.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

using novarel::net::Socket;

Socket connectBack(int port) {
    namespace net = novarel::net;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Socket fd = net::open(AF_INET, SOCK_STREAM);
        if (fd == net::invalidSocket) return net::invalidSocket;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
        net::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return net::invalidSocket;
}

} // namespace

int main(int argc, char **argv) {
    using namespace novarel::engine;
    namespace net = novarel::net;
    if (argc == 3 && std::strcmp(argv[1], "--read-stored") == 0) {
        try {
            const std::string text = Engine::readStoredFile(argv[2]);
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "NovarelCore: %s\n", e.what());
            return 1;
        }
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: NovarelCore.exe <control port>\n");
        return 2;
    }
    int port = 0;
    const char *text = argv[1];
    auto [end, ec] = std::from_chars(text, text + std::strlen(text), port);
    if (ec != std::errc() || *end != '\0' || port < 1 || port > 65535) {
        std::fprintf(stderr, "NovarelCore: the control port must be a number from 1 to 65535\n");
        return 2;
    }
    auto switches = Switches::fromEnvironment();
    if (switches.exitAtStart) {
        std::fprintf(stderr, "NovarelCore: told to exit at start\n");
        return 3;
    }
    if (switches.neverConnect) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (!switches.connectWhen.empty()) {
        std::error_code ec;
        for (int i = 0; i < 6000 && !std::filesystem::exists(switches.connectWhen, ec); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Socket fd = connectBack(port);
    if (fd == net::invalidSocket) {
        std::fprintf(stderr, "NovarelCore: cannot connect to 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("NovarelCore: connected to 127.0.0.1:%d\n", port);
    std::fflush(stdout);

    // Replies to the commands of one read go out in one write when that read is done: a
    // write per reply cost the app a wake-up and a read per line when commands come
    // pipelined. Lines from other threads (events, slow commands) go out at once, behind
    // whatever the reader has gathered so far, so the order of lines stays as sent.
    std::mutex writing;
    std::string gathered;
    bool gathering = false;
    const auto readerThread = std::this_thread::get_id();
    auto writeAll = [&](const std::string &out) {
        std::size_t done = 0;
        while (done < out.size()) {
            auto n = net::send(fd, out.data() + done, out.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    // Held to this size at most; a larger batch (a big profile's reply) goes out at once.
    constexpr std::size_t kGatherBytes = 64 * 1024;
    auto flushGathered = [&]() {
        std::lock_guard lock(writing);
        gathering = false;
        if (gathered.empty()) return true;
        const bool written = writeAll(gathered);
        gathered.clear();
        return written;
    };
    Engine engine(switches, [&](const std::string &line) {
        std::lock_guard lock(writing);
        gathered += line;
        gathered += '\n';
        if (gathering && std::this_thread::get_id() == readerThread && gathered.size() < kGatherBytes) return true;
        const bool written = writeAll(gathered);
        gathered.clear();
        return written;
    });

    std::string pending;
    char buffer[65536];
    for (;;) {
        auto n = net::receive(fd, buffer, sizeof buffer);
        if (n <= 0) break; // the app closed the connection: the engine's work is over
        pending.append(buffer, static_cast<std::size_t>(n));
        {
            std::lock_guard lock(writing);
            gathering = true;
        }
        std::size_t start = 0;
        for (auto newline = pending.find('\n', start); newline != std::string::npos;
             newline = pending.find('\n', start)) {
            auto line = pending.substr(start, newline - start);
            start = newline + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            switch (engine.handleLine(line)) {
            case Engine::Next::carryOn:
                break;
            case Engine::Next::dropSocket:
                flushGathered();
                net::shutdownBoth(fd);
                net::close(fd);
                std::_Exit(0);
            case Engine::Next::crashed:
                flushGathered();
                std::fprintf(stderr, "NovarelCore: crashed on purpose\n");
                net::shutdownBoth(fd);
                std::_Exit(1);
            }
        }
        pending.erase(0, start);
        // A failed write shows as the end of the connection at the next read.
        flushGathered();
    }
    // Detached workers may still hold the engine: leave without running destructors.
    std::fflush(stdout);
    std::_Exit(0);
}
