/*
 * Checks that work handed to runInWorker runs off the event loop thread on its own copies, and
 * that its result or error comes back to the awaiting coroutine on the loop. The same is checked
 * for what surrounds it: JSON decoding for texts below and above a length threshold, the UTF-16
 * length count, the byte chunk sink, and the destruction of released values on a worker. Each test
 * drives its tasks from the test thread through test::await.
 */
#include "common/byte_chunk_converter.h"
#include "common/json_decode.h"
#include "common/worker.h"

#include "loop.h"

#include "models/collections.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace novarel;

namespace {

// Carries a field beyond the message, so an error that was sliced to its base or rebuilt from its
// text would be noticed.
class WorkerFailure : public std::runtime_error {
public:
    WorkerFailure(std::string message, int code) : std::runtime_error(std::move(message)), code(code) {}
    int code;
};

} // namespace

TEST(WorkerTest, RunsOnAnotherThreadWithCopiesAndResumesOnTheLoop) {
    std::vector<int> input{3, 1, 2};
    QThread *const loopThread = QThread::currentThread();
    struct Result {
        std::vector<int> sorted;
        QThread *ranOn;
    };
    // The arguments are taken by value because a coroutine keeps its parameters in its own frame,
    // where they outlive the suspension at co_await.
    auto task = [](std::vector<int> numbers, QThread *loop) -> QCoro::Task<std::pair<Result, bool>> {
        auto work = runInWorker(
            [](std::vector<int> values) {
                std::sort(values.begin(), values.end()); // changes the worker's own copy only
                return Result{values, QThread::currentThread()};
            },
            numbers);
        Result result = co_await std::move(work);
        // Evaluated after the co_await, so it reports the thread the coroutine resumed on, not the
        // one it started on.
        co_return std::make_pair(result, QThread::currentThread() == loop);
    };
    const auto [result, resumedOnLoop] = test::await(task(input, loopThread));
    EXPECT_EQ(result.sorted, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(result.ranOn, loopThread);
    EXPECT_TRUE(resumedOnLoop);
    EXPECT_EQ(input, (std::vector<int>{3, 1, 2}));
}

TEST(WorkerTest, TheWorkersErrorReachesTheCallerUnchanged) {
    // A plain try block is used because the caught object's code has to be read; an error of
    // another type would miss this handler and fail the test.
    try {
        test::await(runInWorker([](int code) -> int { throw WorkerFailure("broken input", code); }, 42));
        FAIL() << "the worker's error was not raised";
    } catch (const WorkerFailure &error) {
        EXPECT_STREQ(error.what(), "broken input");
        EXPECT_EQ(error.code, 42);
    }
    // A worker without a result has no value to carry back, yet its error must still arrive.
    EXPECT_THROW(test::await(runInWorker([] { throw std::out_of_range("void worker"); })), std::out_of_range);
}

TEST(WorkerTest, DecodesJsonOnEitherSideOfTheThreshold) {
    // The finished text is kJsonWorkerThreshold + 4 characters long, all ASCII, so its length is
    // the same in UTF-8 bytes and UTF-16 units.
    std::string longText = "[\"";
    longText += std::string(kJsonWorkerThreshold, 'x');
    longText += "\"]";
    struct Case {
        std::string text;
        bool valid;
    };
    // The long text minus its closing bracket is still 3 characters over the threshold, so a parse
    // error is tried on the long side too. In the first case b stands before a, which would expose
    // a decoder that sorts members.
    const Case cases[] = {
        {R"({"b":1,"a":[true,null,2.5]})", true},
        {longText, true},
        {"{\"a\":", false},
        {longText.substr(0, longText.size() - 1), false},
        {"", false},
    };
    for (const auto &c : cases) {
        for (const bool asQString : {false, true}) {
            // Awaiting inside the lambda makes a parse error surface at the decode() call, where
            // EXPECT_THROW can see it.
            auto decode = [&] {
                return asQString ? test::await(commonToJSON(QString::fromStdString(c.text)))
                                 : test::await(commonToJSON(c.text));
            };
            if (!c.valid) {
                // Only 20 characters are printed, since the long case would flood the failure
                // message.
                EXPECT_THROW(decode(), nlohmann::json::parse_error) << c.text.substr(0, 20);
                continue;
            }
            const auto value = decode();
            EXPECT_EQ(value, nlohmann::ordered_json::parse(c.text));
            EXPECT_EQ(value.dump(), nlohmann::ordered_json::parse(c.text).dump()); // member order kept
        }
    }
    EXPECT_THROW(test::await(decodeJSONTask("not json")), nlohmann::json::parse_error);
    EXPECT_EQ(test::await(decodeJSONTask("[1,2]")), nlohmann::ordered_json::parse("[1,2]"));
}

TEST(WorkerTest, CountsUtf16UnitsOfUtf8Text) {
    struct Case {
        std::string text;
        std::size_t units;
    };
    // Characters above U+FFFF need a surrogate pair: "a😀b" is 6 bytes of UTF-8 but 1 + 2 + 1 = 4
    // units.
    const Case cases[] = {{"", 0}, {"abc", 3}, {"é", 1}, {"中文", 2}, {"😀", 2}, {"a😀b", 4}};
    for (const auto &c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
        // QString stores UTF-16, so its size is an independent check on the expected numbers.
        EXPECT_EQ(utf16Length(c.text), static_cast<std::size_t>(QString::fromStdString(c.text).size())) << c.text;
    }
}

TEST(WorkerTest, ByteChunksPassThroughInOrderAndCloseTheNextSink) {
    std::vector<std::vector<std::uint8_t>> received;
    // The sink's callbacks hold references to this flag and to received, so both are declared
    // before it and outlive it.
    bool closed = false;
    ByteSink sink = byteChunkConverter().startChunkedConversion(
        {[&](std::vector<std::uint8_t> chunk) { received.push_back(std::move(chunk)); }, [&] { closed = true; }});
    std::vector<std::uint8_t> first{0x7b, 0x0a};
    sink.add(first);
    first[0] = 0; // the caller's buffer is its own
    // 0xff cannot occur in UTF-8 and 0x00 would end a C string; both must come through as plain
    // bytes.
    sink.add({0xff, 0x00, 0x10});
    EXPECT_FALSE(closed);
    sink.close();
    EXPECT_TRUE(closed);
    EXPECT_EQ(received, (std::vector<std::vector<std::uint8_t>>{{0x7b, 0x0a}, {0xff, 0x00, 0x10}}));
}

TEST(WorkerTest, AReleasedValueIsDestroyedOnAWorkerOnce) {
    struct Probe {
        Probe(std::atomic<int> *destroyed, std::atomic<QThread *> *on) : destroyed(destroyed), on(on) {}
        // With copying ruled out, the destructor count belongs to the one probe made below.
        Probe(const Probe &) = delete;
        std::atomic<int> *destroyed;
        std::atomic<QThread *> *on;
        ~Probe() {
            // The thread is stored before the count rises, so whoever reads a count of 1 also
            // finds the thread set.
            on->store(QThread::currentThread());
            destroyed->fetch_add(1);
        }
    };
    std::atomic<int> destroyed{0};
    std::atomic<QThread *> on{nullptr};
    // Built without a braced list: its backing array would keep a copy of the probe on this
    // thread until the end of the call, and drop it here whenever the worker was quicker.
    std::vector<std::shared_ptr<Probe>> items;
    items.push_back(std::make_shared<Probe>(&destroyed, &on));
    List<std::shared_ptr<Probe>> list(std::move(items));
    // The moves leave this thread without a reference to the probe, so the last one is dropped on
    // the worker.
    releaseInWorker(std::move(list));
    // Must come before the checks and before the atomics go out of scope, because the probe's
    // destructor writes to them from the pool thread.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_NE(on.load(), nullptr);
    EXPECT_NE(on.load(), QThread::currentThread());
}
