#pragma once
// Whether a connection to the engine's control port comes from the engine a start waits for.
#include "platform/engine_peer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace novarel {

// The engine a start waits for, once it has been launched.
struct AwaitedEngine {
    // The child process the app started; none when the helper service started the engine,
    // which names no process.
    std::optional<std::int64_t> child;
    // The account the app runs under, where connections name accounts.
    std::optional<std::uint32_t> ownAccount;
    // Whether a program file (as the system names it) is the engine program.
    std::function<bool(const std::string &image)> isEngineProgram;
    // The engine program's file name ("NovarelCore.exe").
    std::string programFileName;
};

enum class PeerVerdict {
    engine,           // the awaited engine holds the dialling end
    gone,             // nobody holds it any more
    notTheChild,      // another process than the child started
    otherAccount,     // a process of an account that runs no engine of ours
    notEngineProgram, // a process that does not run the engine program
    hidden,           // a holder the system keeps from this account, where it should not
};

PeerVerdict judgeEnginePeer(PeerProbe &probe, const AwaitedEngine &awaited);

// Who holds the dialling end, for the log line of a refusal.
std::string describeRefusedPeer(PeerProbe &probe, const AwaitedEngine &awaited, PeerVerdict verdict);

} // namespace novarel
