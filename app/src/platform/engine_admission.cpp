#include "platform/engine_admission.h"

namespace novarel {

namespace {

// The helper service runs as root (as the system account on Windows), so the engine it
// starts runs under that account or, with a stand-in service, under the user's own.
constexpr std::uint32_t kRootAccount = 0;

bool hiddenRootProcess(const std::optional<std::uint32_t> &account, const AwaitedEngine &awaited) {
    return account && *account == kRootAccount && awaited.ownAccount && *awaited.ownAccount != kRootAccount;
}

} // namespace

PeerVerdict judgeEnginePeer(PeerProbe &probe, const AwaitedEngine &awaited) {
    switch (probe.listing()) {
    case PeerListing::absent:
        return PeerVerdict::gone;
    case PeerListing::unnamed:
        // Only Wine lists connections without owners (every row, so nothing can be told
        // apart there); refusing would leave the app without an engine on it. Windows and
        // Linux name the owner of every connection, so this is never taken there.
        return PeerVerdict::engine;
    case PeerListing::named:
        break;
    }
    const auto account = probe.account();
    if (awaited.child) {
        // The child runs under this account and dials from a socket of its own: a socket of
        // another account is refused on the table's word, before any process's descriptors
        // are searched, so a flood of dials from other accounts stays cheap to refuse.
        if (account && awaited.ownAccount && *account != *awaited.ownAccount) return PeerVerdict::otherAccount;
        return probe.heldBy(*awaited.child) ? PeerVerdict::engine : PeerVerdict::notTheChild;
    }

    // Started by the helper service: no process is named, so the holder must run the engine
    // program, under the helper's account or the user's own.
    if (account && *account != kRootAccount && account != awaited.ownAccount) return PeerVerdict::otherAccount;
    // Root's processes are kept from other accounts; a root process could take the port over
    // in any case, so one that dials is the helper's engine.
    if (hiddenRootProcess(account, awaited)) return PeerVerdict::engine;
    if (probe.heldByProgram(awaited.isEngineProgram)) return PeerVerdict::engine;
    // Where connections name their account, this account sees all of its own processes: the
    // holder runs another program.
    if (account) return PeerVerdict::notEngineProgram;
    // Windows keeps the image of the system account's processes from the user but names
    // their parent and file: the helper's engine is the service's own child. Any other holder
    // the system hides is not taken.
    const auto holder = probe.holder();
    if (!holder || probe.image(*holder)) return PeerVerdict::notEngineProgram;
    return probe.startedByHelperService(*holder, awaited.programFileName) ? PeerVerdict::engine : PeerVerdict::hidden;
}

std::string describeRefusedPeer(PeerProbe &probe, const AwaitedEngine &awaited, PeerVerdict verdict) {
    const auto holder = verdict == PeerVerdict::gone ? std::nullopt : probe.holder();
    const std::string who = holder ? "process " + std::to_string(*holder) : std::string("an unknown process");
    switch (verdict) {
    case PeerVerdict::engine:
        return who + ", the engine";
    case PeerVerdict::gone:
        return "a process that has already closed it";
    case PeerVerdict::notTheChild:
        return who + ", not the engine started (process " + std::to_string(awaited.child.value_or(0)) + ")";
    case PeerVerdict::otherAccount:
        return who + " of account " + std::to_string(probe.account().value_or(0)) + ", which runs no engine of ours";
    case PeerVerdict::notEngineProgram:
        return who + ", which does not run the engine program";
    case PeerVerdict::hidden:
        return who + ", which the system does not show to this account";
    }
    return who;
}

} // namespace novarel
