// One of the stand-in Windows tools, chosen at build time: sc, taskkill or cmd.
#include "service_manager.h"

#include <iostream>
#include <string>
#include <vector>
#include <unistd.h>

int main(int argc, char **argv) {
    const std::string tool = NOVAREL_SC_TOOL;
    std::vector<std::string> args(argv + 1, argv + argc);
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    const std::string selfPath = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv[0]);
    const std::string state = novarel::standin::stateFilePath(selfPath);
    if (tool == "sc") return novarel::standin::runSc(state, args, std::cout);
    if (tool == "taskkill") return novarel::standin::runTaskkill(state, args, std::cout);
    return novarel::standin::runCmd(args, std::cout);
}
