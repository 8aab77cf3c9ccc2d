#include "service_options.h"

#include "command_line.h"
#include "token.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace novarel::hub {

std::optional<std::uint16_t> portSetting(const char *value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    if (!isDecimalPort(value))
        throw std::runtime_error(std::string("NOVAREL_HELPER_PORT is not a port from 1 to 65535: \"") + value + "\"");
    return static_cast<std::uint16_t>(std::strtoul(value, nullptr, 10));
}

ServiceOptions productOptions() {
    ServiceOptions options;
#ifndef _WIN32
    // Here the service runs in its starter's session, so test runs side by side each give
    // their own service a free port. The Windows service manager starts it with the
    // machine's environment instead, and there the port stays the shipped one.
    if (const auto port = portSetting(std::getenv("NOVAREL_HELPER_PORT"))) options.port = *port;
#endif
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
