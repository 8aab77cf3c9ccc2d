// The stand-in "sc" tool.
#include "service_manager.h"

#include <iostream>
#include <string>
#include <vector>
#include <unistd.h>

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    // Falls back to the name it was called by; the path serves only to find the state file beside
    // the tool.
    const std::string selfPath = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv[0]);
    return novarel::standin::runSc(novarel::standin::stateFilePath(selfPath), args, std::cout);
}
