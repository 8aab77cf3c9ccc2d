// Who may attach as the engine, judged on what the system shows about the dialling end.
#include "platform/engine_admission.h"

#include <gtest/gtest.h>

#include <map>

namespace novarel {
namespace {

// Two process ids and two account ids to tell apart; only the 0 of root has a meaning of its own.
// The rows also use 1001 and 65534 as accounts that are neither.
constexpr std::int64_t kChild = 4100;
constexpr std::int64_t kOther = 4200;
constexpr std::uint32_t kUser = 1000;
constexpr std::uint32_t kRoot = 0;
// The full path the engine is recognised by. Its last part equals the file name set in awaiting(),
// which the helper service's answer is matched against.
const std::string kEngine = "/opt/novarel/NovarelCore.exe";

// Answers from plain fields in place of the system and counts the two kinds of process search, so
// a test can check both the verdict and what it cost. Left as it is, it shows a listed connection
// with no owner, holder or image known.
struct FakeProbe final : PeerProbe {
    PeerListing listed = PeerListing::named;
    std::optional<std::uint32_t> owner;
    std::optional<std::int64_t> holding;       // the process shown to hold the dialling end
    std::map<std::int64_t, std::string> images; // the images shown to this account
    std::optional<std::int64_t> helperChild;    // a process the helper service started
    int holderLookups = 0;
    int descriptorSearches = 0;

    PeerListing listing() override { return listed; }
    std::optional<std::uint32_t> account() override { return owner; }
    bool heldBy(std::int64_t pid) override {
        ++descriptorSearches;
        // An empty holding equals no process id, so a hidden holder answers false for every
        // process asked about.
        return holding == pid;
    }
    // The only question that yields the holder's process id; the others merely confirm a guess. It
    // is counted separately because it is the expensive one.
    std::optional<std::int64_t> holder() override {
        ++holderLookups;
        return holding;
    }
    std::optional<std::string> image(std::int64_t pid) override {
        auto found = images.find(pid);
        // A process without an entry is one whose image the system hides, which is not the same as
        // running a wrong program.
        return found == images.end() ? std::nullopt : std::optional(found->second);
    }
    bool heldByProgram(const std::function<bool(const std::string &)> &isProgram) override {
        // Reads the holding field directly and not through holder(), so this question leaves
        // holderLookups alone. An unknown holder and a hidden image both end as false, and the
        // caller has to ask further to tell them from a wrong program.
        const auto running = holding ? image(*holding) : std::nullopt;
        return running && isProgram(*running);
    }
    bool startedByHelperService(std::int64_t pid, const std::string &name) override {
        // Both parts must match: the process the service started and the engine's file name.
        return helperChild == pid && name == "NovarelCore.exe";
    }
};

// An empty child means the helper service started the engine and no process id is known; an empty
// own account means the platform names none. The program check compares the whole path, so a file
// of the same name elsewhere does not pass.
AwaitedEngine awaiting(std::optional<std::int64_t> child, std::optional<std::uint32_t> own) {
    AwaitedEngine awaited;
    awaited.child = child;
    awaited.ownAccount = own;
    awaited.programFileName = "NovarelCore.exe";
    awaited.isEngineProgram = [](const std::string &image) { return image == kEngine; };
    return awaited;
}

TEST(EngineAdmission, TheHolderOfTheDiallingEndDecides) {
    struct Case {
        const char *what;
        // Held by value, so a row has its own counters and no row sees the calls of another.
        FakeProbe probe;
        AwaitedEngine awaited;
        PeerVerdict verdict;
    };
    // Images and helper child come last with defaults, since many rows need neither: an omitted
    // image means hidden, an omitted helper child means the service started nothing.
    const auto probe = [](PeerListing listed, std::optional<std::uint32_t> owner, std::optional<std::int64_t> holding,
                          std::map<std::int64_t, std::string> images = {},
                          std::optional<std::int64_t> helperChild = std::nullopt) {
        FakeProbe p;
        p.listed = listed;
        p.owner = owner;
        p.holding = holding;
        p.images = std::move(images);
        p.helperChild = helperChild;
        return p;
    };
    const auto named = PeerListing::named;
    // The rows show which fact wins. The account goes before the socket: owner 1001 is refused
    // even when it holds the child's end. With the same dialler, 4200 running the engine, the
    // verdict is notTheChild while 4100 is awaited and engine when no child is. Root passes for an
    // ordinary user whatever it runs, but when the app itself is root, a root process must be seen
    // to run the engine. Without accounts, a shown image outweighs the helper's word, and only a
    // hidden one falls back on it.
    Case cases[] = {
        // The app's own child.
        {"the child itself", probe(named, kUser, kChild), awaiting(kChild, kUser), PeerVerdict::engine},
        {"another process of the user", probe(named, kUser, kOther, {{kOther, kEngine}}), awaiting(kChild, kUser),
         PeerVerdict::notTheChild},
        {"another account's process", probe(named, 1001, std::nullopt), awaiting(kChild, kUser),
         PeerVerdict::otherAccount},
        {"another account's process holding the child's socket", probe(named, 1001, kChild), awaiting(kChild, kUser),
         PeerVerdict::otherAccount},
        {"an app run by root: another account's process", probe(named, 65534, kOther), awaiting(kChild, kRoot),
         PeerVerdict::otherAccount},
        {"an app run by root: its child", probe(named, kRoot, kChild), awaiting(kChild, kRoot), PeerVerdict::engine},
        {"no account named: the child", probe(named, std::nullopt, kChild), awaiting(kChild, std::nullopt),
         PeerVerdict::engine},
        {"a dialler already gone", probe(PeerListing::absent, std::nullopt, std::nullopt), awaiting(kChild, kUser),
         PeerVerdict::gone},
        // Started by the helper service, which names no process.
        {"the engine program, the user's own", probe(named, kUser, kOther, {{kOther, kEngine}}),
         awaiting(std::nullopt, kUser), PeerVerdict::engine},
        {"the engine program, root's", probe(named, kRoot, kOther, {{kOther, kEngine}}),
         awaiting(std::nullopt, kUser), PeerVerdict::engine},
        {"root's process hidden from the user", probe(named, kRoot, std::nullopt), awaiting(std::nullopt, kUser),
         PeerVerdict::engine},
        // Root may take the port over in any case.
        {"root's process running another program", probe(named, kRoot, kOther, {{kOther, "/usr/bin/nc"}}),
         awaiting(std::nullopt, kUser), PeerVerdict::engine},
        {"the engine program run by another account", probe(named, 1001, kOther, {{kOther, kEngine}}),
         awaiting(std::nullopt, kUser), PeerVerdict::otherAccount},
        {"another account's process hidden from the user", probe(named, 1001, std::nullopt),
         awaiting(std::nullopt, kUser), PeerVerdict::otherAccount},
        {"the user's process with its image hidden", probe(named, kUser, kOther), awaiting(std::nullopt, kUser),
         PeerVerdict::notEngineProgram},
        {"the user's own other program", probe(named, kUser, kOther, {{kOther, "/usr/bin/python3"}}),
         awaiting(std::nullopt, kUser), PeerVerdict::notEngineProgram},
        {"an app run by root: another account's engine program", probe(named, 1001, kOther, {{kOther, kEngine}}),
         awaiting(std::nullopt, kRoot), PeerVerdict::otherAccount},
        {"an app run by root: root's own engine program", probe(named, kRoot, kOther, {{kOther, kEngine}}),
         awaiting(std::nullopt, kRoot), PeerVerdict::engine},
        {"an app run by root: a root process not running the engine program", probe(named, kRoot, std::nullopt),
         awaiting(std::nullopt, kRoot), PeerVerdict::notEngineProgram},
        // Where the table names processes but no accounts (Windows).
        {"the service's child, image hidden", probe(named, std::nullopt, kOther, {}, kOther),
         awaiting(std::nullopt, std::nullopt), PeerVerdict::engine},
        {"another hidden process", probe(named, std::nullopt, kOther, {}, 4300), awaiting(std::nullopt, std::nullopt),
         PeerVerdict::hidden},
        {"a shown process running another program", probe(named, std::nullopt, kOther, {{kOther, "C:/x.exe"}}, kOther),
         awaiting(std::nullopt, std::nullopt), PeerVerdict::notEngineProgram},
        // A table naming no owner at all (Wine) cannot tell anyone apart.
        {"an unnamed owner, child awaited", probe(PeerListing::unnamed, std::nullopt, std::nullopt),
         awaiting(kChild, std::nullopt), PeerVerdict::engine},
        {"an unnamed owner, helper's engine awaited", probe(PeerListing::unnamed, std::nullopt, std::nullopt),
         awaiting(std::nullopt, std::nullopt), PeerVerdict::engine},
        {"a dialler gone, helper's engine awaited", probe(PeerListing::absent, kUser, std::nullopt),
         awaiting(std::nullopt, kUser), PeerVerdict::gone},
    };
    // A mutable reference, because the probe's questions are not const: the fake counts them.
    for (auto &c : cases) {
        // Adds the row's description to a failure, as the verdicts alone would not say which case
        // broke.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(judgeEnginePeer(c.probe, c.awaited), c.verdict);
    }
}

TEST(EngineAdmission, ARefusalCostsNoSearchForTheHolder) {
    // A flood of dials must stay cheap to refuse: naming the holder searches every process.
    FakeProbe probe;
    // The listing keeps its default of named, so the refusals below come from the owner, the
    // holder and the image and not from a missing connection.
    probe.owner = kUser;
    probe.holding = kOther;
    probe.images = {{kOther, "/usr/bin/python3"}};
    // One probe meets three refusals in turn: the wrong process while 4100 is awaited, the wrong
    // program when no child is named, then the wrong account. The lookup counter is not reset
    // between them, so the zero below covers all three.
    EXPECT_EQ(judgeEnginePeer(probe, awaiting(kChild, kUser)), PeerVerdict::notTheChild);
    EXPECT_EQ(judgeEnginePeer(probe, awaiting(std::nullopt, kUser)), PeerVerdict::notEngineProgram);
    probe.owner = 1001;
    EXPECT_EQ(judgeEnginePeer(probe, awaiting(std::nullopt, kUser)), PeerVerdict::otherAccount);
    EXPECT_EQ(probe.holderLookups, 0);
    // Another account's dial is refused on the table's word: not even the child's descriptors
    // are read.
    probe.descriptorSearches = 0;
    // The owner is still 1001 here. The counter was cleared first because the earlier judgement
    // with a child awaited may have asked heldBy; from zero, a single such question would now
    // show.
    EXPECT_EQ(judgeEnginePeer(probe, awaiting(kChild, kUser)), PeerVerdict::otherAccount);
    EXPECT_EQ(probe.descriptorSearches, 0);
}

// Describing comes after judging and may look the holder up, which the verdict avoids. The text
// follows the verdict handed in, not a new judgement, so a verdict can be paired with any probe
// here.
TEST(EngineAdmission, ARefusalNamesWhoDialled) {
    FakeProbe probe;
    probe.owner = 1001;
    probe.holding = kOther;
    // This verdict is about which process dialled, so the text sets 4200 against the awaited 4100
    // and does not mention account 1001.
    EXPECT_EQ(describeRefusedPeer(probe, awaiting(kChild, kUser), PeerVerdict::notTheChild),
              "process 4200, not the engine started (process 4100)");
    // Here the account is the reason for the refusal and is named along with the process.
    EXPECT_EQ(describeRefusedPeer(probe, awaiting(std::nullopt, kUser), PeerVerdict::otherAccount),
              "process 4200 of account 1001, which runs no engine of ours");
    // With no holder to name, the text must still be complete: it says "an unknown process" in
    // place of a number.
    probe.holding.reset();
    EXPECT_EQ(describeRefusedPeer(probe, awaiting(std::nullopt, kUser), PeerVerdict::hidden),
              "an unknown process, which the system does not show to this account");
}

} // namespace
} // namespace novarel
