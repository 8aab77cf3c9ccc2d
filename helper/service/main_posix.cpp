// Outside Windows the service runs in the foreground; SIGTERM is its stop control.
#include "hub.h"
#include "service_options.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
using namespace novarel;

int main(int argc, char **argv) {
    // Writes to a closed pipe fail instead of ending the writer; engines inherit this.
    std::signal(SIGPIPE, SIG_IGN);

    hub::ServiceOptions options;
    try {
        options = hub::productOptions();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    if (!hub::applyTestSwitches(std::vector<std::string>(argv, argv + argc), options)) {
        std::fprintf(stderr, "Error: unknown arguments\n");
        return 1;
    }

    // This loop accepts; the server's own workers, one per logical processor, serve.
    asio::io_context runtime(1);
    asio::signal_set stopControl(runtime, SIGTERM);
    // Like the Windows stop control: the process ends at once, a running engine runs on.
    stopControl.async_wait([](const boost::system::error_code &ec, int) {
        if (!ec) ::_exit(0);
    });

    try {
        hub::run_service(runtime, options);
    } catch (const boost::system::system_error &e) {
        std::fprintf(stderr, "error binding to 127.0.0.1:%u: %s\n", static_cast<unsigned>(options.port),
                     e.code().message().c_str());
        std::fflush(stderr);
        ::_exit(1);
    }

    hub::run_loop(runtime);
    return 0;
}
