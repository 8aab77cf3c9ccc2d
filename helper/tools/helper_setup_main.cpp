// NovarelHelperSetup: "install", "reinstall" or "remove", nothing else; prints nothing on
// success.
#include "error_report.h"
#include "helper_setup.h"
#include "win32_system.h"

int wmain(int argc, wchar_t** argv)
{
    using namespace novarel::tools;
    prepareErrorOutput();
    const auto verb = argc == 2 ? parseSetupVerb(argv[1]) : std::nullopt;
    if (!verb) {
        writeErrorOutput(plainReport(L"expected one of install, reinstall, remove"));
        return helper_setup::exitUsage;
    }
    Win32ServiceManager manager;
    Win32Environment environment;
    const Outcome outcome = runHelperSetup(manager, environment, *verb);
    writeErrorOutput(outcome.errorOutput);
    return outcome.exitCode;
}
