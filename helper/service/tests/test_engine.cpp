// A stand-in engine for the service's tests. Its one argument, a number, picks what it
// writes to its error output; every variant ends by itself within a few seconds so that
// no test leaves it behind for long.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define currentPid _getpid
#else
#include <csignal>
#include <unistd.h>
#define currentPid getpid
#endif

namespace {

void say(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void hold() {
    for (int i = 0; i < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string pidText() { return std::to_string(static_cast<long>(currentPid())); }

} // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
    // Line endings go out exactly as written.
    _setmode(_fileno(stderr), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::string arg = argc > 1 ? argv[1] : "";
    const int mode = std::atoi(arg.c_str());
    switch (mode) {
    case 1150: // more lines than the log keeps
        for (int i = 1; i <= 150; ++i) say("line " + std::to_string(i) + "\n");
        hold();
        return 0;
    case 1200: // line endings, and a last line without one
        say("first\r\nsecond\nthird\r\r\nno-newline-tail");
        return 0;
    case 1300: // a line that is not UTF-8, then more output while it keeps running
        say("pid " + pidText() + " before\n");
        say("bad \xff\xfe line\n");
        say("after\n");
        for (int i = 0; i < 100; ++i) {
            say("still " + std::to_string(i) + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    case 1400: // ends on its own at once
        say("pid " + pidText() + " exiting\n");
        return 0;
    case 1500: // a line far longer than one read, and a character split across two reads
        say(std::string(20000, 'x') + "\n" + std::string(8191, 'a') + "\xc3\xa9\n" + "end\n");
        return 0;
    default: // runs until stopped
        say("pid " + pidText() + " port " + arg + "\n");
        hold();
        return 0;
    }
}
