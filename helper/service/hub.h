#pragma once

#include "engine_slot.h"
#include "log_store.h"
#include "start_params.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace novarel::hub {

// The two process-wide objects: the engine slot and the engines' error-output log.
// When both are held, the slot's lock is taken first.
EngineSlot &PROCESS();
LogStore &LOGS();

std::string start(const StartParams &params);
std::string stop();
void log_message(std::string message);

struct ServiceOptions {
    std::uint16_t port = 52369;
    // The shared token, read from the token file beside the service program.
    std::string token;
    // The one program that a start request may name.
    std::filesystem::path engineProgram;
    // Called once the socket listens, with the port it listens on.
    std::function<void(std::uint16_t)> onListening;
};

// Listens on 127.0.0.1 and serves the HTTP interface on the given runtime's threads.
// Returns once accepting has begun; throws boost::system::system_error when the listening
// socket cannot be set up.
void run_service(boost::asio::io_context &runtime, const ServiceOptions &options);

// Runs the runtime on the calling thread until it runs out of work or is stopped. A handler
// that throws (an allocation failure in the middle of a request, say) costs that connection
// only: the loop goes on serving the others. With `lookAgainFor`, the thread keeps looking
// for its next event that long after its last one, yielding between looks, before it sleeps.
void run_loop(boost::asio::io_context &runtime, std::chrono::microseconds lookAgainFor = {});

// The token file and engine program beside the running service program.
std::filesystem::path besideServiceProgram(const std::filesystem::path &name);
// The engine's file name on this platform.
std::filesystem::path engineProgramName();

} // namespace novarel::hub
