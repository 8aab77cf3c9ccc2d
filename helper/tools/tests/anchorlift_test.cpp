/*
 * Checks how runAnchorlift stops and deletes the service, by running it against a fake service
 * manager and a fake environment. A test puts a service into some state, calls run(), then
 * compares the exit code, the error text, the recorded calls and sleeps, and whether the service
 * is still registered. Loops over cases reuse one fake, so the records they count are cleared
 * before the next run. Handle leaks are checked once, after the test body.
 */
#include "anchorlift.h"

#include "fake_system.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace novarel::tools::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class AnchorliftTest : public ::testing::Test {
protected:
    // Runs after the whole test body, so for a loop over cases it judges the handles of all the
    // runs together.
    void TearDown() override
    {
        EXPECT_EQ(system.manager.openHandles(), 0u);
        EXPECT_EQ(system.manager.badCloses, 0);
    }

    Outcome run() { return runAnchorlift(system.manager, system.environment); }

    // Counts since the calls were last cleared. The match is on the whole text, which works
    // because this call is recorded by its bare name, unlike "openService 65572".
    int stopRequests() const
    {
        return static_cast<int>(std::count(system.manager.calls.begin(), system.manager.calls.end(), "controlStop"));
    }

    FakeSystem system;
};

TEST_F(AnchorliftTest, NotRegisteredIsReported)
{
    const Outcome outcome = run();

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.errorOutput,
              winapiReport(L"The specified service does not exist as an installed service.", 1060));
}

TEST_F(AnchorliftTest, StoppedServiceIsDeletedWithoutStopOrWait)
{
    system.registerService(Stopped);

    const Outcome outcome = run();

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errorOutput, L"");
    EXPECT_EQ(stopRequests(), 0);
    EXPECT_TRUE(system.environment.sleeps.empty());
    // Removed once the last handle closed.
    EXPECT_FALSE(system.manager.service);
    // 65572 is 0x10024: delete (0x10000), stop (0x20) and query status (0x4). The manager is
    // opened with the connect right alone (1). Comparing the full list also proves that a stopped
    // service is queried once and not again before the deletion.
    const std::vector<std::string> expected = {"openManager 1", "openService 65572", "queryState", "deleteService"};
    EXPECT_EQ(system.manager.calls, expected);
}

TEST_F(AnchorliftTest, RunningServiceIsStoppedPolledEachSecondThenDeleted)
{
    // The stop takes effect after the given time; the first poll comes one second after
    // the request and the last (31st) at 31 seconds.
    struct Case {
        std::uint32_t state;
        milliseconds stopsAfter;
        int polls;
    };
    // A sleep comes before each poll, so even an immediate stop costs one. A stop after 4500 ms is
    // missed by the poll at 4 s and seen by the one at 5 s, hence 5 polls; one after exactly 31 s
    // is still caught by the last poll.
    const Case cases[] = {
        {Running, milliseconds(0), 1},       {Running, milliseconds(1), 1}, {Paused, milliseconds(1000), 1},
        {PausePending, milliseconds(4500), 5}, {Running, seconds(31), 31},  {ContinuePending, seconds(30), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " after " << c.stopsAfter.count() << " ms");
        FakeService& service = system.registerService(c.state);
        service.stopsAfter = c.stopsAfter;
        system.environment.sleeps.clear();
        system.manager.calls.clear();

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.errorOutput, L"");
        EXPECT_EQ(stopRequests(), 1);
        // Compares the length of each sleep as well as their number, so a change of the one-second
        // step fails here even if the total wait stays the same.
        EXPECT_EQ(system.environment.sleeps, std::vector<milliseconds>(c.polls, seconds(1)));
        EXPECT_FALSE(system.manager.service);
    }
}

TEST_F(AnchorliftTest, ServiceThatNeverStopsTimesOutAfterThirtyOnePollsAndStaysRegistered)
{
    // The empty value is a service that never stops. The 32-second one stops just one second after
    // the last poll, which marks the upper edge of the wait; 31 seconds still succeeds in the test
    // above.
    for (std::optional<milliseconds> stopsAfter : {std::optional<milliseconds>(), std::optional<milliseconds>(seconds(32))}) {
        system.registerService(Running).stopsAfter = stopsAfter;
        system.environment.sleeps.clear();
        system.manager.calls.clear();

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.errorOutput, L"Error: Service did not stop within 30 seconds\n");
        EXPECT_EQ(system.environment.sleeps, std::vector<milliseconds>(31, seconds(1)));
        // One query before the stop request and 31 polls after it.
        EXPECT_EQ(std::count(system.manager.calls.begin(), system.manager.calls.end(), "queryState"), 32);
        // An assertion that ends the test, since the next line reads through the optional.
        ASSERT_TRUE(system.manager.service);
        // After a timeout no deletion may be requested: a service marked for deletion would vanish
        // later, when its last handle closes.
        EXPECT_FALSE(system.manager.service->markedForDeletion);
    }
}

TEST_F(AnchorliftTest, ServiceEndingInsideItsStopHandlerIsPolledLikeAnyOther)
{
    struct Case {
        std::optional<milliseconds> stopsAfter;
        int exitCode;
        int polls;
    };
    // The same counts as for a service that ends in the ordinary way: one poll for an immediate
    // end, three for 3 seconds, and all 31 with exit code 1 when the end never comes.
    const Case cases[] = {{milliseconds(0), 0, 1}, {seconds(3), 0, 3}, {std::nullopt, 1, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.polls);
        FakeService& service = system.registerService(Running);
        service.endsInsideStopHandler = true;
        service.stopsAfter = c.stopsAfter;
        system.environment.sleeps.clear();

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.errorOutput,
                  c.exitCode == 0 ? L"" : L"Error: Service did not stop within 30 seconds\n");
        EXPECT_EQ(system.environment.sleeps.size(), static_cast<std::size_t>(c.polls));
        // Deleted only once the manager reports it stopped.
        EXPECT_EQ(system.manager.service.has_value(), c.exitCode != 0);
    }
}

TEST_F(AnchorliftTest, RefusedStopIsReportedWithoutWaiting)
{
    // Both states refuse the stop control with 1061. That holds for StopPending too: a service
    // already on its way to stopping is reported as a failure rather than waited for.
    for (std::uint32_t state : {StartPending, StopPending}) {
        SCOPED_TRACE(state);
        system.registerService(state);
        system.manager.calls.clear();

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.errorOutput,
                  winapiReport(L"The service cannot accept control messages at this time.", 1061));
        EXPECT_TRUE(system.environment.sleeps.empty());
        // Nothing follows the refused request, neither a poll nor a deletion.
        EXPECT_EQ(system.manager.calls.back(), "controlStop");
        EXPECT_TRUE(system.manager.service);
    }
}

TEST_F(AnchorliftTest, WithoutAdministratorRightsOpeningTheServiceIsDenied)
{
    system.registerService(Running);
    system.manager.administrator = false;

    const Outcome outcome = run();

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.errorOutput, winapiReport(L"Access is denied.", 5));
    // Opening the manager needs only the connect right and succeeds, so the refusal comes one step
    // later, when the delete and stop rights are asked for.
    EXPECT_EQ(system.manager.calls.back(), "openService 65572");
    EXPECT_EQ(system.manager.service->state, Running);
}

TEST_F(AnchorliftTest, ServiceAlreadyMarkedForDeletionIsReported)
{
    // Registered as stopped so that no stop request or wait enters the run. A deletion already
    // under way counts as a failure with 1072, not as success.
    system.registerService(Stopped).markedForDeletion = true;

    const Outcome outcome = run();

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.errorOutput,
              winapiReport(L"The specified service has been marked for deletion.", 1072));
}

TEST_F(AnchorliftTest, StateOutsideTheKnownOnesIsReportedWherever)
{
    struct Case {
        const char* name;
        std::uint32_t initial;
        std::uint32_t stopReply;
        std::uint32_t stopping;
        std::uint32_t reported;
    };
    // A state is read at three points, and each case spoils one of them while the earlier ones
    // stay valid. Known states run from 1 to 7, so 0 and 8 are the nearest values outside.
    // 4294967295 is the largest 32-bit value and must be printed unsigned, not as -1.
    const Case cases[] = {
        {"first query", 0, StopPending, StopPending, 0},
        {"stop reply", Running, 8, StopPending, 8},
        {"poll", Running, StopPending, 4294967295u, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService& service = system.registerService(c.initial);
        service.stopReplyState = c.stopReply;
        service.stoppingState = c.stopping;
        // Long enough that the service is still stopping at the first poll, one second in, so that
        // poll reads the stopping state set above.
        service.stopsAfter = seconds(5);
        system.environment.sleeps.clear();

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.errorOutput, L"Error: invalid service status value\n\nCaused by:\n    invalid unsigned "
                                       L"integer for the target type: "
                                           + std::to_wstring(c.reported) + L"\n");
        // Only the "poll" case gets as far as a sleep, and the bad state ends the run right after
        // it.
        EXPECT_LE(system.environment.sleeps.size(), 1u);
        EXPECT_TRUE(system.manager.service);
    }
}

TEST_F(AnchorliftTest, FailedCallsAreReportedAndNothingIsRetried)
{
    struct Case {
        std::string call;
        std::uint32_t state;
    };
    // The state steers the run to the call that is to fail: controlStop is reached only from a
    // running service, while a stopped one leads straight to deleteService.
    const Case cases[] = {
        {"openManager", Running}, {"queryState", Stopped}, {"queryState", Running},
        {"controlStop", Running}, {"deleteService", Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        system.registerService(c.state);
        // Assigning the whole map drops the failure of the case before, so just one call fails in
        // each run.
        system.manager.failures = {{c.call, 0x1234}};
        system.manager.calls.clear();

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, 1);
        // The system has no text for this code.
        EXPECT_EQ(outcome.errorOutput, winapiReport(L"Unknown error", 0x1234));
        // Matched by prefix because some calls are recorded with their access rights after the
        // name, as in "openManager 1".
        EXPECT_EQ(std::count_if(system.manager.calls.begin(), system.manager.calls.end(),
                                [&](const std::string& call) { return call.starts_with(c.call); }),
                  1);
    }
}

} // namespace
} // namespace novarel::tools::test
