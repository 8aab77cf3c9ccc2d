#include "service_options.h"

#include "token.h"

#include <charconv>
#include <cstdio>

namespace novarel::hub {

ServiceOptions productOptions() {
    ServiceOptions options;
    options.token = loadOrCreateToken(besideServiceProgram(tokenFileName), registeringUser());
    options.engineProgram = besideServiceProgram(engineProgramName());
    return options;
}

bool applyTestSwitches(const std::vector<std::string> &args, ServiceOptions &options) {
#ifdef NOVAREL_HELPER_TEST_HOOKS
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--test-port" || i + 1 >= args.size()) return false;
        const std::string &text = args[++i];
        unsigned port = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (ec != std::errc() || end != text.data() + text.size() || port > 65535) return false;
        options.port = static_cast<std::uint16_t>(port);
        if (port == 0) {
            options.onListening = [](std::uint16_t bound) {
                std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(bound));
                std::fflush(stdout);
            };
        }
    }
    return true;
#else
    // The shipped service takes no arguments and reads none.
    (void)args;
    (void)options;
    return true;
#endif
}

} // namespace novarel::hub
