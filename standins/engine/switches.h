#pragma once
// Failure switches that tests set through the environment (the engine takes exactly one
// argument, the control port, so everything else comes from the environment it inherits).
//
//   NOVAREL_ENGINE_START        "never-connect": stays alive without connecting (ends by
//                               itself after 60 s); "exit": exits with code 3 at once
//   NOVAREL_ENGINE_CONNECT_WHEN a file: the engine dials the control port once it exists
//                               (gives up after 60 s)
//   NOVAREL_ENGINE_LATE         comma-separated command names ("*" = every command) ...
//   NOVAREL_ENGINE_LATE_MS      ... whose reply waits this long
//   NOVAREL_ENGINE_MALFORMED    "1": each reply is preceded by malformed lines
//   NOVAREL_ENGINE_PAD          n: each reply line carries an extra member of n characters
//   NOVAREL_ENGINE_BURST        n: startLog sends n numbered log lines at once ("burst 0", …)
//   NOVAREL_ENGINE_BURST_BYTES  n: each burst line's text is padded with "x" to n bytes
//   NOVAREL_ENGINE_DROP_ON      a command name: closes the socket instead of answering it
//   NOVAREL_ENGINE_CRASH_ON     a command name: sends a crash event and exits instead
//   NOVAREL_ENGINE_CONNECT_TIMEOUT_MS  caps the time-out of each delay test
//   NOVAREL_ENGINE_PROVIDER_AGE_S  seconds: providers loaded with a profile report their last
//                               update this long ago (as if read from an older cache)
//   NOVAREL_ENGINE_LOADED_REPORT  a file: each configuration the engine loads is written
//                               there as JSON (its proxies, groups and providers by name)
#include <chrono>
#include <set>
#include <string>

namespace novarel::engine {

struct Switches {
    bool neverConnect = false;
    bool exitAtStart = false;
    std::string connectWhen;
    std::set<std::string> late;
    std::chrono::milliseconds lateBy{0};
    bool malformed = false;
    std::size_t pad = 0;
    std::size_t burst = 0;
    std::size_t burstBytes = 0;
    std::string dropOn;
    std::string crashOn;
    std::chrono::milliseconds connectTimeoutCap{0};
    std::chrono::seconds providerAge{0};
    std::string loadedReport;

    bool isLate(const std::string &method) const { return lateBy.count() > 0 && (late.count("*") || late.count(method)); }

    static Switches fromEnvironment();
};

} // namespace novarel::engine
