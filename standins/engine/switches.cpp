/*
 * Turns the NOVAREL_ENGINE_* environment variables into one Switches value; an unset variable
 * reads the same as an empty one, so its switch stays off.
 */
#include "switches.h"

#include <cstdlib>
#include <sstream>

namespace novarel::engine {

namespace {

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

long long number(const char *name) {
    auto text = env(name);
    if (text.empty()) return 0;
    try {
        // stoll reads a leading number and ignores what follows, so "250ms" gives 250. Text
        // without a number or out of range throws and ends up as 0; a negative value becomes 0
        // through max.
        return std::max(0LL, std::stoll(text));
    } catch (...) {
        return 0;
    }
}

} // namespace

Switches Switches::fromEnvironment() {
    Switches s;
    auto start = env("NOVAREL_ENGINE_START");
    s.neverConnect = start == "never-connect";
    s.exitAtStart = start == "exit";
    s.connectWhen = env("NOVAREL_ENGINE_CONNECT_WHEN");
    std::stringstream late(env("NOVAREL_ENGINE_LATE"));
    // Splitting "a,,b" yields an empty name in the middle, which is skipped; spaces around a name
    // stay part of it.
    for (std::string name; std::getline(late, name, ',');)
        if (!name.empty()) s.late.insert(name);
    s.lateBy = std::chrono::milliseconds(number("NOVAREL_ENGINE_LATE_MS"));
    s.malformed = env("NOVAREL_ENGINE_MALFORMED") == "1";
    s.pad = static_cast<std::size_t>(number("NOVAREL_ENGINE_PAD"));
    s.burst = static_cast<std::size_t>(number("NOVAREL_ENGINE_BURST"));
    s.burstBytes = static_cast<std::size_t>(number("NOVAREL_ENGINE_BURST_BYTES"));
    s.dropOn = env("NOVAREL_ENGINE_DROP_ON");
    s.crashOn = env("NOVAREL_ENGINE_CRASH_ON");
    s.connectTimeoutCap = std::chrono::milliseconds(number("NOVAREL_ENGINE_CONNECT_TIMEOUT_MS"));
    s.providerAge = std::chrono::seconds(number("NOVAREL_ENGINE_PROVIDER_AGE_S"));
    s.loadedReport = env("NOVAREL_ENGINE_LOADED_REPORT");
    return s;
}

} // namespace novarel::engine
