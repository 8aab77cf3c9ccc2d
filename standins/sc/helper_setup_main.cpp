// NovarelHelperSetup for Linux: the app's registration program over the stand-in service
// manager, laid beside the stand-in tools. Same words, exit codes and reports as on Windows.
#include "service_manager.h"
#include "standin_scm.h"

#include <helper/tools/helper_setup.h>

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

int main(int argc, char **argv)
{
    using namespace novarel;
    std::vector<std::wstring> words;
    for (int i = 1; i < argc; ++i) words.push_back(standin::fromUtf8(argv[i]));
    // Parsed before any path or state is looked at, so wrong usage ends the run without touching
    // the services.
    const auto arguments = tools::parseSetupArguments(words);
    if (!arguments) {
        std::fputs("Error: expected install or reinstall (with a user's SID), or remove\n", stderr);
        return tools::helper_setup::exitUsage;
    }
    char self[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        std::fputs("Error: cannot determine the path of this program\n", stderr);
        return tools::helper_setup::exitOwnPathUnknown;
    }
    const std::string selfPath(self, static_cast<std::size_t>(length));
    // The same rule as in the sc tool, so both work on one state file when they lie in the same
    // directory or NOVAREL_SC_STATE names it.
    const std::string state = standin::stateFilePath(selfPath);
    standin::StandinServiceManager manager(state);
    standin::StandinEnvironment environment(state, selfPath);
    const tools::Outcome outcome =
        tools::runHelperSetup(manager, environment, arguments->verb, arguments->registeringUser);
    // The report is wide text; it is written as UTF-8 by length, not as a format string.
    const std::string report = standin::toUtf8(outcome.errorOutput);
    std::fwrite(report.data(), 1, report.size(), stderr);
    return outcome.exitCode;
}
