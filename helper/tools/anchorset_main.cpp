// Anchorset: takes no arguments; prints nothing on success.
#include "anchorset.h"
#include "win32_system.h"

int main()
{
    using namespace novarel::tools;
    prepareErrorOutput();
    Win32ServiceManager manager;
    Win32Environment environment;
    const Outcome outcome = runAnchorset(manager, environment);
    writeErrorOutput(outcome.errorOutput);
    return outcome.exitCode;
}
