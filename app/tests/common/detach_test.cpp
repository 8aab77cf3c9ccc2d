// Detached operations: not started without their owner, told when the owner went away
// during a wait, and what they raise is reported rather than lost.
#include "common/completer.h"
#include "common/detach.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace novarel {
namespace {

// Exercises detach with its three kinds of owner: a QObject pointer, a weak_ptr, and none at all.
// A detached body runs at once up to its first wait; where a Completer gate holds it there,
// completing the gate lets the event loop resume it, so tests poll with QTRY_COMPARE. Reports
// collects failure texts by installing a sink that captures this, and its destructor clears the
// sink so that no later failure reaches a dead object.
struct Reports {
    Reports() {
        setDetachFailureSink([this](const std::string &text) { lines.push_back(text); });
    }
    ~Reports() { setDetachFailureSink({}); }
    std::vector<std::string> lines;
};

TEST(Detach, AGoneOwnerStartsNothing) {
    bool ran = false;
    auto *owner = new QObject;
    // QPointer turns null when its object is destroyed, so detach receives a null owner below and
    // not a dangling pointer.
    QPointer<QObject> watch(owner);
    delete owner;
    detach(watch.data(), [&ran](OwnerGuard) -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    std::weak_ptr<const void> expired;
    {
        auto shared = std::make_shared<int>(1);
        expired = shared;
    }
    detach(expired, [&ran](OwnerGuard) -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    // Checked without running the event loop, since a started body would already have set the flag
    // inside detach.
    EXPECT_FALSE(ran);
}

TEST(Detach, TheGuardSeesTheOwnerGoDuringAWait) {
    Completer<int> gate;
    auto owner = std::make_unique<QObject>();
    auto shared = std::make_shared<int>(0);
    std::vector<std::string> seen;
    auto operation = [gate, &seen](std::string name) {
        // The captured name is read again after the wait, when the temporary made by operation is
        // gone, so the test also relies on detach keeping the callable alive.
        return [gate, &seen, name](OwnerGuard alive) -> QCoro::Task<void> {
            seen.push_back(name + (alive ? " alive" : " gone"));
            auto waiting = gate.wait();
            co_await waiting;
            seen.push_back(name + (alive ? " alive" : " gone"));
        };
    };
    detach(owner.get(), operation("object"));
    detach(std::weak_ptr<const void>(shared), operation("shared"));
    // Both bodies have run to the gate, with no pass of the event loop yet.
    ASSERT_EQ(seen, (std::vector<std::string>{"object alive", "shared alive"}));
    owner.reset();
    shared.reset();
    // Completed after both owners are gone: the bodies still resume, and only the guard tells them
    // of the loss.
    gate.complete(1);
    QTRY_COMPARE(seen.size(), 4u);
    EXPECT_EQ(seen[2], "object gone");
    EXPECT_EQ(seen[3], "shared gone");
}

TEST(Detach, RaisedErrorsAreReportedWithTheirName) {
    Reports reports;
    QObject owner;
    detach(&owner, [](OwnerGuard) -> QCoro::Task<void> {
        throw std::runtime_error("disk full");
        // Never reached, but it makes the lambda a coroutine, so the exception ends up in the task
        // instead of leaving the call directly.
        co_return;
    }, "saving the profile");
    detach([]() -> QCoro::Task<void> {
        throw std::runtime_error("no engine");
        co_return;
    });
    QTRY_COMPARE(reports.lines.size(), 2u);
    EXPECT_EQ(reports.lines[0], "saving the profile: disk full");
    EXPECT_EQ(reports.lines[1], "no engine");
}

TEST(Detach, AnAppLifetimeOperationRunsToItsEnd) {
    Completer<int> gate;
    int result = 0;
    detach([gate, &result]() -> QCoro::Task<void> {
        auto waiting = gate.wait();
        const std::optional<int> value = co_await waiting;
        // -1 would mark a wait that ended without a value.
        result = value.value_or(-1);
    });
    EXPECT_EQ(result, 0);
    gate.complete(42);
    QTRY_COMPARE(result, 42);
}

} // namespace
} // namespace novarel
