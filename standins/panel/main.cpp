// The stand-in panel as a program: `novarel-panel [--port N] [--profile FILE]`. Prints its
// base URL and the demo account, then serves until SIGINT or SIGTERM.
#include "panel.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {
// A signal handler may do very little; setting a volatile sig_atomic_t is allowed, and the main
// loop does the real work of stopping.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
} // namespace

int main(int argc, char **argv) {
    // Port 0 lets the system choose a free port; the printed URL then tells which one it is.
    int port = 0;
    std::string fixture;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The option needs a value after it: "--port" as the last argument falls through to the
        // usage message. The increment below steps over the value.
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--profile" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            if (!in) {
                std::cerr << "Error: cannot read the profile fixture " << argv[i] << "\n";
                return 2;
            }
            std::stringstream text;
            text << in.rdbuf();
            // An empty file leaves fixture empty, which makes PanelServer use its built-in
            // profile.
            fixture = text.str();
        } else {
            std::cerr << "usage: novarel-panel [--port N] [--profile FILE]\n";
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        novarel::panel::PanelServer server(fixture);
        server.start(port);
        // The URL goes out as a NAME=value line that a script can pick up, and endl flushes it at
        // once even into a pipe.
        std::cout << "NOVAREL_PANEL_URL=" << server.baseUrl() << "\n"
                  << "panel: demo account " << novarel::panel::demoEmail << " / " << novarel::panel::demoPassword
                  << std::endl;
        while (!stopRequested) ::pause();
        server.stop();
    } catch (const std::exception &e) {
        std::cerr << "Error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
