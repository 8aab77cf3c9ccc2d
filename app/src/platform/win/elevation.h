#pragma once
// Starting a program with administrator rights through the shell's "runas" verb.
#include <string>

namespace novarel::win {

struct ElevatedRun {
    long long resultCode = 0; // the shell's result number (above 32: the start was accepted)
    bool accepted = false;
    bool finished = false;    // the elevated program ended within the bound
};

// Starts `program` with `parameters` elevated (the user may be asked for consent) and then
// waits at most `waitMillis` for it to end. Blocks the calling thread.
ElevatedRun runElevated(const std::string &program, const std::string &parameters, unsigned long waitMillis);

} // namespace novarel::win
