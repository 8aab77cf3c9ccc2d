// Listens for the end of the session as the app does, says "ready", then holds its main
// thread away from the loop for good, as a main thread laying out a huge text would.
#include "platform/window_ext_host.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    novarel::WindowExtHost::install();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
