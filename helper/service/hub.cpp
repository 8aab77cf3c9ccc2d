/*
 * Holds one engine slot and one log for the whole process, built on first use, and puts the HTTP
 * server over them. The free functions forward to the same two objects, so direct calls and HTTP
 * requests act on one engine. run_service comes before run_loop, which returns at once when the
 * runtime has no work.
 */
#include "hub.h"

#include "http_server.h"
#include "child_process.h"

#include <thread>

namespace novarel::hub {

EngineSlot &PROCESS() {
    static const std::unique_ptr<ProcessLauncher> launcher = makeSystemLauncher();
    // LOGS() is constructed before the slot is, so at exit the log outlives it.
    static EngineSlot slot(*launcher, LOGS());
    return slot;
}

LogStore &LOGS() {
    static LogStore logs;
    return logs;
}

std::string start(const StartParams &params) { return PROCESS().start(params); }

std::string stop() { return PROCESS().stop(); }

void log_message(std::string message) { LOGS().append(std::move(message)); }

void run_service(boost::asio::io_context &runtime, const ServiceOptions &options) {
    // Constructed once and kept for the life of the process, like the state they serve.
    static Routes *routes = nullptr;
    static HttpServer *server = nullptr;
    routes = new Routes(options.token, options.engineProgram, PROCESS(), LOGS());
    server = new HttpServer(runtime, *routes);
    // Port 0 yields a system-chosen port, hence the returned value is reported; if this throws,
    // onListening is not called.
    const std::uint16_t port = server->listen(options.port);
    if (options.onListening) options.onListening(port);
}

void run_loop(boost::asio::io_context &runtime, std::chrono::microseconds lookAgainFor) {
    using Clock = std::chrono::steady_clock;
    // An exception leaves the runtime unstopped, so the next pass resumes without a restart.
    while (true) {
        try {
            if (lookAgainFor.count() <= 0) {
                runtime.run();
                return;
            }
            auto lastWork = Clock::now();
            while (!runtime.stopped()) {
                // Never blocks; out of work, it stops the runtime and so ends the loop. With 50
                // µs, polling continues until 50 µs after the last event, then run_one sleeps.
                if (runtime.poll() > 0) {
                    lastWork = Clock::now();
                    continue;
                }
                if (Clock::now() - lastWork < lookAgainFor) {
                    std::this_thread::yield();
                    continue;
                }
                runtime.run_one();
                lastWork = Clock::now();
            }
            return;
        } catch (const std::exception &) {
            // Dropped: the handler's connection is gone with its stack.
        }
    }
}

std::filesystem::path besideServiceProgram(const std::filesystem::path &name) {
    return std::filesystem::weakly_canonical(ownExecutablePath()).parent_path() / name;
}

std::filesystem::path engineProgramName() { return "NovarelCore.exe"; }

} // namespace novarel::hub
