#pragma once
// Switches that make the stand-in library misbehave on purpose, for tests of the app's
// error paths. Read from the environment variable NOVAREL_HUB_SWITCHES when the library
// starts, and replaced at any time through the exported novarel_hub_test_switches(text).
// The text is a comma-separated list:
//   delay=<ms>          every reply waits this long first
//   fail=<Signal|all>   replies of that signal (e.g. CryptoResponseOutput), or all, report a failure
//   malformed=<Signal|all>  replies of that signal, or all, are posted as bytes that do not decode
//   wrong_order         the cloud configuration's four signals come in reverse order
//   block_direct        every direct HTTP attempt fails as a refused connection would
#include "bridge/wire/hub_api.h"

#include <chrono>
#include <set>
#include <string>
#include <string_view>

namespace novarel::hub {

struct Switches {
    std::chrono::milliseconds delay{0};
    std::set<std::string, std::less<>> fail;
    std::set<std::string, std::less<>> malformed;
    bool wrongOrder = false;
    bool blockDirect = false;

    bool fails(std::string_view signal) const { return fail.contains("all") || fail.contains(signal); }
    bool malforms(std::string_view signal) const { return malformed.contains("all") || malformed.contains(signal); }

    static Switches parse(std::string_view text);
};

} // namespace novarel::hub

extern "C" NOVAREL_HUB_EXPORT void novarel_hub_test_switches(const char *text);
