/*
 * Checks how messages travel between the app and a native library. Incoming ones enter through a C
 * post function with a port, a name and bytes; the bridge decodes them and hands them to the
 * stream of that record type, whose listeners run later from the event loop. Outgoing records are
 * encoded and passed to an entry point found by name, and requestNative waits for the reply.
 * Static fake libraries play the other side. Streams are reached without naming a bridge, and the
 * NativeSend tests share one started bridge, so some state outlives a test.
 */
#include "bridge/native_bridge.h"
#include "bridge/native_requests.h"
#include "common/future_ext.h"
#include "loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Goes through the same C function pointer the library receives, with the port choosing the
// bridge. The name is copied into a std::string because a string_view need not end in a zero; the
// temporary lives until the call returns.
void post(NativeBridge &bridge, std::string_view name, const ByteString &message, const ByteString &extra = {}) {
    NativeBridge::postFunction()(bridge.receivePort(), std::string(name).c_str(), message.data(), message.size(),
                                 extra.data(), extra.size());
}

// The type's own name doubles as the message name, so the bridge picks the matching decoder.
template <typename T> void postRecord(NativeBridge &bridge, const T &record, const ByteString &extra = {}) {
    post(bridge, T::typeName, record.bincodeSerialize(), extra);
}

NativeLogOutput logEvent(std::string event) { return NativeLogOutput{"info", "http", std::nullopt, std::move(event), std::nullopt}; }

TEST(SignalStream, HoldsEarlyPacksForTheFirstListenerOnly) {
    SignalStream<NativeLogOutput> stream;
    // Adds three more than the stream holds, numbered from 0, so packs "0", "1" and "2" must be
    // pushed out and "3" becomes the oldest.
    for (std::size_t i = 0; i < SignalStream<NativeLogOutput>::heldBound + 3; ++i)
        stream.add({logEvent(std::to_string(i)), {}});
    EXPECT_EQ(stream.heldCount(), SignalStream<NativeLogOutput>::heldBound);

    // Declared before the subscription so that it is destroyed after it; the listener writes to it
    // by reference.
    std::vector<std::string> first;
    auto sub = stream.listen([&](const auto &pack) { first.push_back(pack.message.event); });
    EXPECT_TRUE(first.empty()) << "delivery must not happen inside listen()";
    ASSERT_TRUE(test::waitUntil([&] { return first.size() == SignalStream<NativeLogOutput>::heldBound; }, 2s));
    EXPECT_EQ(first.front(), "3"); // the oldest three were dropped
    EXPECT_EQ(first.back(), std::to_string(SignalStream<NativeLogOutput>::heldBound + 2));

    stream.add({logEvent("live"), {}});
    EXPECT_EQ(first.back(), std::to_string(SignalStream<NativeLogOutput>::heldBound + 2)) << "delivery is asynchronous";
    ASSERT_TRUE(test::waitUntil([&] { return first.back() == "live"; }, 2s));

    sub.cancel();
    // The stream has had a listener by now, so a pack that finds nobody is discarded, not held.
    // Holding covers only the time before the first listener.
    stream.add({logEvent("nobody"), {}});
    EXPECT_EQ(stream.heldCount(), 0u);
    std::vector<std::string> later;
    auto sub2 = stream.listen([&](const auto &pack) { later.push_back(pack.message.event); });
    stream.add({logEvent("after"), {}});
    ASSERT_TRUE(test::waitUntil([&] { return !later.empty(); }, 2s));
    // Turning the loop a little longer gives a stray "nobody" time to arrive; without this the
    // comparison could pass too early.
    test::spin(20ms);
    EXPECT_EQ(later, std::vector<std::string>{"after"});
}

TEST(SignalStream, ListenerCancelledBeforeDeliveryGetsNothing) {
    SignalStream<NativeLogOutput> stream;
    int a = 0;
    int b = 0;
    auto subA = stream.listen([&](const auto &) { ++a; });
    // Kept in an optional so that reset() can destroy it in mid-test. Destroying a subscription
    // cancels it.
    std::optional<SignalSubscription> subB = stream.listen([&](const auto &) { ++b; });
    stream.add({logEvent("x"), {}});
    // The pack is already on its way to both listeners here, so being subscribed at the time of
    // add() is not enough: the subscription must still exist at delivery.
    subB.reset();
    // Waiting for the other listener proves that delivery has run, so b staying 0 is not mere
    // lateness.
    ASSERT_TRUE(test::waitUntil([&] { return a == 1; }, 2s));
    test::spin(20ms);
    EXPECT_EQ(b, 0);
}

TEST(SignalStream, AListenersErrorStaysInsideItsDelivery) {
    SignalStream<NativeLogOutput> stream;
    int thrown = 0;
    std::vector<std::string> seen;
    // Registered first, so its exception comes before the second listener's turn and would block
    // it if it escaped.
    auto subA = stream.listen([&](const auto &) {
        ++thrown;
        throw std::runtime_error("listener broke");
    });
    auto subB = stream.listen([&](const auto &pack) { seen.push_back(pack.message.event); });
    stream.add({logEvent("x"), {}});
    stream.add({logEvent("y"), {}});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }, 2s));
    // Two throws for two packs: a listener that throws also stays subscribed.
    EXPECT_EQ(thrown, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
}

TEST(NativeDispatch, KeepsPostingOrderAcrossThreadsAndCopiesAtOnce) {
    NativeBridge bridge;
    std::vector<std::string> seen;
    // The workers below only post. The listener fills the vector while this thread turns the loop
    // in waitUntil, so it needs no lock.
    auto sub = signalStream<NativeLogOutput>().listen([&](const auto &pack) { seen.push_back(pack.message.event); });

    constexpr int threads = 4;
    constexpr int perThread = 150;
    std::mutex order;
    int next = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                // Drawing the number, encoding and posting happen under one lock. If the post were
                // outside it, a thread could be overtaken between taking its number and posting,
                // and the final check would fail without any fault in the bridge.
                std::lock_guard lock(order); // defines one global posting order
                auto bytes = logEvent(std::to_string(next++)).bincodeSerialize();
                post(bridge, NativeLogOutput::typeName, bytes);
                std::fill(bytes.begin(), bytes.end(), 0xff); // the bridge must have copied already
            }
        });
    }
    for (auto &w : workers) w.join();
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == threads * perThread; }, 10s)) << seen.size();
    // 4 * 150 = 600 messages, where message i must carry the text of i. A lost, repeated or
    // swapped one breaks the match.
    for (int i = 0; i < threads * perThread; ++i) ASSERT_EQ(seen[i], std::to_string(i));
}

TEST(NativeDispatch, DropsUnknownAndUndecodableMessagesAndGoesOn) {
    NativeBridge bridge;
    std::vector<std::string> seen;
    auto sub = signalStream<NativeLogOutput>().listen([&](const auto &pack) { seen.push_back(pack.message.event); });
    int http = 0;
    auto subHttp = signalStream<HttpResponseOutput>().listen([&](const auto &) { ++http; });

    post(bridge, "NoSuchSignal", logEvent("x").bincodeSerialize());
    NativeBridge::postFunction()(bridge.receivePort(), "NativeLogOutput", nullptr, 0, nullptr, 0); // no message
    // Three bytes are too few even for the eight-byte count of the first text.
    post(bridge, NativeLogOutput::typeName, ByteString{1, 2, 3});
    // The record itself is complete, but one unread byte makes decoding fail, so the message is
    // dropped whole.
    auto trailing = logEvent("trailing").bincodeSerialize();
    trailing.push_back(0);
    post(bridge, NativeLogOutput::typeName, trailing);
    // A console post has an empty message and its text in the extra bytes; it must not reach
    // either listener.
    post(bridge, NOVAREL_HUB_CONSOLE, {}, ByteString{'h', 'i'});
    // "info" passes as the id, but the next byte is the 4 from the count of "http", read where a
    // bool belongs, so decoding fails.
    post(bridge, HttpResponseOutput::typeName, logEvent("wrong layout").bincodeSerialize());
    // Posted last: as order is kept, its arrival means that the messages before it have been dealt
    // with.
    postRecord(bridge, logEvent("good"));

    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }, 2s));
    test::spin(30ms);
    EXPECT_EQ(seen, std::vector<std::string>{"good"});
    EXPECT_EQ(http, 0);
}

TEST(NativeDispatch, RemembersLatestOfTheTwoKeptSignals) {
    NativeBridge bridge;
    // Posted before anybody listens: offered to the first listener, and kept as latest.
    postRecord(bridge, BuiltinProxyAuthOutput{true, "u1", "p1", Uint64(1)});
    // The extra bytes travel beside the record and are kept with it as the latest pack.
    postRecord(bridge, BuiltinProxyAuthOutput{true, "u2", "p2", Uint64(2)}, ByteString{9});
    // Waits for the second user name, not just for a value, because the first record can become
    // the latest before the second is handled.
    ASSERT_TRUE(test::waitUntil([] { return latestSignal<BuiltinProxyAuthOutput>().has_value() &&
                                            latestSignal<BuiltinProxyAuthOutput>()->message.username == "u2"; }, 2s));
    EXPECT_EQ(latestSignal<BuiltinProxyAuthOutput>()->binary, ByteString{9});

    std::vector<std::string> users;
    // Both packs arrive here only if this is the first listener the stream has had in the process;
    // an earlier one would have ended the holding.
    auto sub = signalStream<BuiltinProxyAuthOutput>().listen([&](const auto &p) { users.push_back(*p.message.username); });
    ASSERT_TRUE(test::waitUntil([&] { return users.size() == 2; }, 2s));
    EXPECT_EQ(users, (std::vector<std::string>{"u1", "u2"}));

    // Holds only while no record of this type has been handled earlier in the process, so do not
    // post one in a test that runs before this.
    EXPECT_FALSE(latestSignal<CloudUiConfigOutput>().has_value());
    postRecord(bridge, CloudUiConfigOutput{"7", std::nullopt, std::nullopt});
    ASSERT_TRUE(test::waitUntil([] { return latestSignal<CloudUiConfigOutput>().has_value(); }, 2s));
    EXPECT_EQ(latestSignal<CloudUiConfigOutput>()->message.configVersion, "7");
}

TEST(NativeDispatch, PostsToAGoneBridgeAreDropped) {
    std::int64_t port;
    {
        // The inner scope destroys the bridge while its port number lives on as a plain integer,
        // as it would in a library that still holds it.
        NativeBridge bridge;
        port = bridge.receivePort();
    }
    auto bytes = logEvent("late").bincodeSerialize();
    NativeBridge::postFunction()(port, "NativeLogOutput", bytes.data(), bytes.size(), nullptr, 0); // must not crash
    // Lets the loop run, so that a delivery wrongly queued for the destroyed bridge would show
    // itself within this test.
    test::spin(10ms);
}

// A library made of plain functions, to see what the bridge calls.
struct FakeLibrary {
    // Entry points are plain function pointers with no context argument, so what they record has
    // to be static. It therefore carries over from one test to the next.
    static inline novarel_hub_post_fn post = nullptr;
    static inline std::int64_t port = 0;
    static inline int starts = 0;
    static inline std::vector<std::string> lookups;
    static inline std::vector<std::pair<ByteString, ByteString>> cryptoCalls;
    // Called from within crypto(), that is, while the send is still in progress. An empty function
    // means that nobody answers.
    static inline std::function<void(ByteString, ByteString)> onCrypto;
    static inline std::vector<std::thread> threads;

    static void prepare(novarel_hub_post_fn p, std::int64_t receivePort) {
        post = p;
        port = receivePort;
    }
    static void start() { ++starts; }
    // Copies both buffers into its own byte strings, so the recorded calls do not depend on the
    // caller's memory. Null extra data becomes an empty string. The call is recorded before the
    // handler runs, even when no handler is set.
    static void crypto(const std::uint8_t *m, uintptr_t ml, const std::uint8_t *e, uintptr_t el) {
        ByteString message(m, m + ml);
        ByteString extra = e ? ByteString(e, e + el) : ByteString();
        cryptoCalls.emplace_back(message, extra);
        if (onCrypto) onCrypto(message, extra);
    }
    static void ignore(const std::uint8_t *, uintptr_t, const std::uint8_t *, uintptr_t) {}

    // Records each name before answering, which lets a test count lookups. Null stands for a
    // missing entry point; HttpRequestInput has none here, and a test relies on that.
    static void *resolve(const char *name) {
        std::string n = name;
        lookups.push_back(n);
        if (n == NOVAREL_HUB_PREPARE) return reinterpret_cast<void *>(&prepare);
        if (n == NOVAREL_HUB_START) return reinterpret_cast<void *>(&start);
        if (n == "novarel_hub_send_crypto_request_input") return reinterpret_cast<void *>(&crypto);
        if (n == "novarel_hub_send_report_metadata_input") return reinterpret_cast<void *>(&ignore);
        return nullptr;
    }

    // Replies, in this order, from a thread of its own, like the real library.
    static void replyLater(std::vector<std::pair<CryptoResponseOutput, ByteString>> replies) {
        // The list is captured by copy because the parameter is gone once replyLater returns,
        // possibly before the thread reads it. One thread posts the whole list, which keeps the
        // replies in order.
        threads.emplace_back([replies] {
            for (const auto &[reply, extra] : replies) {
                auto bytes = reply.bincodeSerialize();
                post(port, "CryptoResponseOutput", bytes.data(), bytes.size(), extra.data(), extra.size());
            }
        });
    }
    // Clears the list after joining, since a thread can be joined only once. A thread left
    // unjoined would end the program when the vector is destroyed.
    static void joinAll() {
        for (auto &t : threads) t.join();
        threads.clear();
    }
};

// Gives its tests the shared bridge, started once with the fake library. The check for an earlier
// start keeps a second set-up in the same process from starting it again.
class NativeSend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!nativeBridge().isStarted()) nativeBridge().start(&FakeLibrary::resolve);
    }
    // Leaves no reply thread running and no handler set for the next test. The counters, lookups
    // and recorded calls are kept on purpose of the process-wide checks.
    void TearDown() override {
        FakeLibrary::joinAll();
        FakeLibrary::onCrypto = nullptr;
    }
};

TEST_F(NativeSend, StartPreparesWithThePortThenStarts) {
    EXPECT_EQ(FakeLibrary::port, nativeBridge().receivePort());
    EXPECT_EQ(FakeLibrary::post, NativeBridge::postFunction());
    EXPECT_EQ(FakeLibrary::starts, 1);

    NativeBridge other;
    // A resolver that finds nothing makes start throw, and the bridge must not count as started
    // afterwards.
    EXPECT_THROW(other.start([](const char *) -> void * { return nullptr; }), NativeBridgeError);
    EXPECT_FALSE(other.isStarted());
    EXPECT_THROW(other.start(QStringLiteral("libhub.so")), NativeBridgeError) << "bare names are refused";
    EXPECT_THROW(other.start(QStringLiteral("/nonexistent/libhub.so")), NativeBridgeError);
}

TEST_F(NativeSend, LooksEachEntryPointUpOnceAndFailsOnMissingOnes) {
    auto countLookups = [](const std::string &name) {
        return std::count(FakeLibrary::lookups.begin(), FakeLibrary::lookups.end(), name);
    };
    ByteString input{1, 2, 3};
    sendToNative(CryptoRequestInput{"a", "encrypt", "", {}}, input);
    sendToNative(CryptoRequestInput{"b", "decrypt", "k", {}}, input);
    // One lookup for two sends: the address is remembered by the bridge. The number holds for the
    // whole process, because the list is never cleared and the other tests send through the same
    // bridge.
    EXPECT_EQ(countLookups("novarel_hub_send_crypto_request_input"), 1);
    // At least two, not exactly two, since earlier tests may have added calls. The last entry is
    // the second send above, already there because the library is called before sendToNative
    // returns.
    ASSERT_GE(FakeLibrary::cryptoCalls.size(), 2u);
    auto [message, extra] = FakeLibrary::cryptoCalls.back();
    EXPECT_EQ(CryptoRequestInput::bincodeDeserialize(message), (CryptoRequestInput{"b", "decrypt", "k", {}}));
    EXPECT_EQ(extra, input);

    // The empty record can be encoded; what fails is the lookup, because the fake library has no
    // entry point for it.
    EXPECT_THROW(sendToNative(HttpRequestInput{}), NativeBridgeError);
    HttpRequestInput bad;
    bad.networkMode = {"proxy", HttpProxyConfig{"127.0.0.1", 99999, {}, {}}};
    // An unchanged count shows that encoding comes before the lookup, so a port of 99999 is
    // refused before the library is involved at all.
    auto before = FakeLibrary::lookups.size();
    EXPECT_THROW(sendToNative(bad), BincodeError);
    EXPECT_EQ(FakeLibrary::lookups.size(), before) << "an unencodable record must not reach the library";
    // The entry point name is a fixed prefix plus the type name in lower case, with an underscore
    // at each inner capital.
    EXPECT_EQ(sendEntryPointName("NativeConfigEnvelopeInput"), "novarel_hub_send_native_config_envelope_input");
}

TEST_F(NativeSend, RequestTakesFirstReplyWithItsIdOnly) {
    // Answers with three replies: a foreign id, the right id with the input reversed, and the
    // right id again. The result tells which one was taken: {0} would mean the id was ignored, {7,
    // 7} that a later reply won.
    FakeLibrary::onCrypto = [](ByteString message, ByteString extra) {
        auto request = CryptoRequestInput::bincodeDeserialize(message);
        FakeLibrary::replyLater({{{"other-id", true, "", {}, "", {}}, {0}},
                                 {{request.requestId, true, "", {}, "", {}}, ByteString(extra.rbegin(), extra.rend())},
                                 {{request.requestId, true, "", {}, "", {}}, {7, 7}}});
    };
    // The replies are posted from other threads possibly before the helper awaits; the
    // listener exists before the send, so none is missed.
    for (int i = 0; i < 5; ++i) {
        // A new id per round, so a reply left over from the round before cannot match.
        auto id = "req" + std::to_string(i);
        auto result = test::await(nativeCrypto(id, "encrypt", "", {1, 2, 3}), 5s);
        // Waits until the third reply has been posted, then lets the loop deliver it while no
        // request is waiting.
        FakeLibrary::joinAll();
        test::spin(5ms);
        EXPECT_EQ(result, (ByteString{3, 2, 1}));
    }
}

TEST_F(NativeSend, FailureReplyAndTimeOut) {
    FakeLibrary::onCrypto = [](ByteString message, ByteString) {
        auto request = CryptoRequestInput::bincodeDeserialize(message);
        // The success flag is false, so the helper throws instead of returning bytes, with the
        // message of the enclosed error as its text.
        FakeLibrary::replyLater({{{request.requestId, false, "", {}, "", CryptoErrorOutput{"BAD_KEY", "no such key", {}, false}}, {}}});
    };
    try {
        test::await(nativeCrypto("f1", "decrypt", "x", {}), 5s);
        ADD_FAILURE() << "no error";
    } catch (const NativeCryptoError &e) {
        EXPECT_STREQ(e.what(), "no such key");
    }
    FakeLibrary::joinAll();

    // No reply within the bound: none. A reply that comes later completes nothing.
    FakeLibrary::onCrypto = nullptr;
    // The 50 ms limit belongs to the request and ends in an empty result; the 5 s only keep the
    // test from hanging.
    auto none = test::await(requestNative<CryptoResponseOutput>(CryptoRequestInput{"late", "encrypt", "", {}}, {}, 50ms), 5s);
    EXPECT_FALSE(none.has_value());
    EXPECT_FALSE(signalStream<CryptoResponseOutput>().hasListener()) << "listening must stop when the wait ends";
    FakeLibrary::onCrypto = [](ByteString message, ByteString) {
        auto request = CryptoRequestInput::bincodeDeserialize(message);
        // The reply for the timed-out id comes first, with a different payload. Getting {2} below
        // shows that the new request skipped it.
        FakeLibrary::replyLater({{{"late", true, "", {}, "", {}}, {1}}, {{request.requestId, true, "", {}, "", {}}, {2}}});
    };
    auto fresh = test::await(nativeCrypto("fresh", "encrypt", "", {}), 5s);
    EXPECT_EQ(fresh, ByteString{2});
}

// A library whose start can be watched, for bridges started late.
struct CountingLibrary {
    static inline int prepares = 0;
    static inline int starts = 0;
    static inline int sends = 0;
    static void prepare(novarel_hub_post_fn, std::int64_t) { ++prepares; }
    static void start() { ++starts; }
    static void send(const std::uint8_t *, uintptr_t, const std::uint8_t *, uintptr_t) { ++sends; }
    static void *resolve(const char *name) {
        const std::string n = name;
        if (n == NOVAREL_HUB_PREPARE) return reinterpret_cast<void *>(&prepare);
        if (n == NOVAREL_HUB_START) return reinterpret_cast<void *>(&start);
        if (n == "novarel_hub_send_crypto_request_input") return reinterpret_cast<void *>(&send);
        return nullptr;
    }
    // The counters are static and would otherwise carry over from the first case to the second.
    static void reset() { prepares = starts = sends = 0; }
};

TEST(NativeLateStart, StartsAtTheFirstSendOrWhenAskedAndOnlyOnce) {
    // send() takes bytes that are already encoded. The fake entry point only counts calls, so the
    // content does not matter here.
    const ByteString message{1};
    struct Case {
        const char *name;
        bool askFirst; // startPending() before the first send
    };
    for (const Case &c : {Case{"started by the first send", false}, Case{"started when asked", true}}) {
        SCOPED_TRACE(c.name);
        CountingLibrary::reset();
        NativeBridge bridge;
        // Only stores the resolver; neither prepare nor start is called yet.
        bridge.startBeforeFirstUse(&CountingLibrary::resolve);
        EXPECT_FALSE(bridge.isStarted());
        EXPECT_EQ(CountingLibrary::starts, 0) << "nothing is loaded or started before it is needed";
        if (c.askFirst) {
            bridge.startPending();
            EXPECT_TRUE(bridge.isStarted());
        }
        // In the first case this call both starts the library and goes out: two sends are counted
        // below, so the one that triggered the start is not lost.
        bridge.send("CryptoRequestInput", message, {});
        bridge.send("CryptoRequestInput", message, {});
        // With the bridge already started this must do nothing, which the counts of 1 confirm.
        bridge.startPending();
        EXPECT_TRUE(bridge.isStarted());
        EXPECT_EQ(CountingLibrary::prepares, 1);
        EXPECT_EQ(CountingLibrary::starts, 1);
        EXPECT_EQ(CountingLibrary::sends, 2);
        // Refused even though nothing is pending any more, so a started bridge cannot be given
        // another library.
        EXPECT_THROW(bridge.startBeforeFirstUse(&CountingLibrary::resolve), NativeBridgeError) << "once per bridge";
    }
}

TEST(NativeLateStart, AFailedStartIsKeptAndRaisedByEveryLaterSend) {
    NativeBridge bridge;
    const QString missing = QStringLiteral("/nonexistent/libhub.so");
    bridge.startBeforeFirstUse(missing);
    std::string first;
    try {
        // Asking for the start reports the failure at once instead of leaving it to the first
        // send.
        bridge.startPending();
        ADD_FAILURE() << "a library that does not exist started";
    } catch (const NativeBridgeError &error) {
        first = error.what();
    }
    EXPECT_NE(first.find("libhub.so"), std::string::npos) << first;
    EXPECT_FALSE(bridge.isStarted());
    const ByteString message{1};
    // Two rounds, because an error that was cleared once raised would pass the first and fail the
    // second.
    for (int i = 0; i < 2; ++i) {
        try {
            bridge.send("CryptoRequestInput", message, {});
            ADD_FAILURE() << "a send went out without a library";
        } catch (const NativeBridgeError &error) {
            EXPECT_EQ(std::string(error.what()), first) << "the start's own message, not a generic one";
        }
    }
    // A bridge with nothing pending is not started by asking.
    NativeBridge idle;
    // Without a stored library this returns quietly, whereas a send on the same bridge throws.
    idle.startPending();
    EXPECT_FALSE(idle.isStarted());
    EXPECT_THROW(idle.send("CryptoRequestInput", message, {}), NativeBridgeError);
}

} // namespace
} // namespace novarel
