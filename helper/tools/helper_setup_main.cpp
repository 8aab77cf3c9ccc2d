// NovarelHelperSetup: "install", "reinstall" or "remove", nothing else; prints nothing on
// success.
#include "error_report.h"
#include "helper_setup.h"
#include "win32_system.h"

#include <vector>

int wmain(int argc, wchar_t** argv)
{
    using namespace novarel::tools;
    prepareErrorOutput();
    // The program's own name in argv[0] is left out, so "reinstall" with a SID arrives as two
    // words.
    const auto arguments = parseSetupArguments(std::vector<std::wstring>(argv + 1, argv + argc));
    if (!arguments) {
        writeErrorOutput(plainReport(L"expected install or reinstall (with a user's SID), or remove"));
        return helper_setup::exitUsage;
    }
    // Built only once the arguments have parsed, so a bad word ends the run before the service
    // manager is asked for anything.
    Win32ServiceManager manager;
    Win32Environment environment;
    const Outcome outcome = runHelperSetup(manager, environment, arguments->verb, arguments->registeringUser);
    writeErrorOutput(outcome.errorOutput);
    return outcome.exitCode;
}
