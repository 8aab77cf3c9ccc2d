/*
 * Checks how runAnchorset gets the service running, against a fake service manager and a fake
 * environment. Two paths are covered: a service that is registered and readable is started if need
 * be and otherwise left as it is, while in the other cases the program beside the tool is
 * registered, described and started. On both paths a start counts only once the service itself
 * reports that it runs. Tests set up the fake, call run() and compare exit code, report, recorded
 * calls and what is left registered.
 */
#include "anchorset.h"

#include "fake_system.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace novarel::tools::test {
namespace {

// Spelled out in full instead of built with winapiReport, so the tests that use it pin the exact
// wording and line breaks of a report.
const std::wstring accessDeniedReport =
    L"Error: IO error in winapi call\n\nCaused by:\n    Access is denied. (os error 5)\n";

class AnchorsetTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Every road releases what it opened, once.
        EXPECT_EQ(system.manager.openHandles(), 0u);
        EXPECT_EQ(system.manager.badCloses, 0);
    }

    Outcome run() { return runAnchorset(system.manager, system.environment); }

    // Sets both things that registration looks for: the tool's own path and the service program in
    // the same folder. Files from earlier calls stay in the set, but the tool's own path decides
    // which folder is searched.
    void placeServiceProgram(const std::wstring& directory)
    {
        system.environment.ownPath = Result<std::wstring>::success(directory + L"\\Anchorset.exe");
        system.environment.files.insert(directory + L"\\NovarelHelperService.exe");
    }

    FakeSystem system;
};

TEST_F(AnchorsetTest, RegisteredServiceIsStartedOnlyWhenNotAlreadyGoing)
{
    // Windows itself refuses to start a service that is not stopped; that refusal is
    // reported, and the registration is never touched.
    struct Case {
        std::uint32_t state;
        bool startRequested;
        int exitCode;
    };
    // Running, StartPending and ContinuePending count as already going, so no start is requested.
    // The other four states get a request, and it succeeds only from Stopped; the remaining three
    // end with exit code 1.
    const Case cases[] = {
        {Stopped, true, 0},          {StartPending, false, 0}, {StopPending, true, 1}, {Running, false, 0},
        {ContinuePending, false, 0}, {PausePending, true, 1},  {Paused, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FakeService& service = system.registerService(c.state);
        // A path that registration would never produce here, so any rewriting of the existing
        // entry shows up in the comparison after the run.
        service.definition.commandLine = L"D:\\elsewhere\\svc.exe";
        // A start already under way (asked for by someone else) is waited for too.
        if (c.state == StartPending)
            service.startRequestedAt = system.clock.now;
        system.manager.calls.clear();

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.errorOutput.empty(), c.exitCode == 0);
        // Counts the requests made, refused ones included; startRequests below counts only those
        // accepted. For a paused service that is one request made and none accepted.
        EXPECT_EQ(std::count(system.manager.calls.begin(), system.manager.calls.end(), "startService"),
                  c.startRequested ? 1 : 0);
        ASSERT_TRUE(system.manager.service);
        EXPECT_EQ(system.manager.service->definition.commandLine, L"D:\\elsewhere\\svc.exe");
        EXPECT_EQ(system.manager.service->startRequests, c.state == Stopped ? 1 : 0);
        // A registered service is started from its own entry, so the tool need not find out where
        // it lies itself.
        EXPECT_EQ(system.environment.pathLookups, 0);
    }
}

TEST_F(AnchorsetTest, RefusedStartOfRegisteredServiceIsReported)
{
    struct Case {
        const char* name;
        std::uint32_t state;
        bool marked;
        OsError refusal;
        std::wstring text;
    };
    const Case cases[] = {
        // Windows refuses to start a service that is still stopping.
        {"stop pending", StopPending, false, error::serviceAlreadyRunning,
         L"An instance of the service is already running."},
        {"marked for deletion", Stopped, true, error::serviceMarkedForDelete,
         L"The specified service has been marked for deletion."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService& service = system.registerService(c.state);
        service.markedForDeletion = c.marked;
        // Together with the empty stop time this keeps the StopPending service stopping for good,
        // so it cannot reach Stopped during the run and accept the start.
        service.stopRequestedAt = std::chrono::milliseconds(0);
        service.stopsAfter.reset();

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, anchorset::exitServiceManagerError);
        EXPECT_EQ(outcome.errorOutput, winapiReport(c.text, c.refusal));
        // The refusal ends the run: no status query follows and no second attempt is made.
        EXPECT_EQ(system.manager.calls.back(), "startService");
        system.manager.calls.clear();
    }
}

TEST_F(AnchorsetTest, RegistersTheServiceProgramBesideItselfAndStartsIt)
{
    placeServiceProgram(L"C:\\Novarel");

    const Outcome outcome = run();

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errorOutput, L"");
    ASSERT_TRUE(system.manager.service);
    const FakeService& service = *system.manager.service;
    EXPECT_EQ(service.definition.name, L"NovarelHelperService");
    EXPECT_EQ(service.definition.displayName, L"Novarel Helper Service");
    EXPECT_EQ(service.description, L"Novarel Helper Service");
    // Without quotes, since this path holds no blank.
    EXPECT_EQ(service.definition.commandLine, L"C:\\Novarel\\NovarelHelperService.exe");
    EXPECT_EQ(service.definition.serviceType, 0x10u);
    EXPECT_EQ(service.definition.startType, 2u);
    EXPECT_EQ(service.definition.errorControl, 1u);
    EXPECT_EQ(service.startRequests, 1);
    // The administrator running it is the account the token file becomes readable by.
    EXPECT_EQ(system.environment.recordedUsers, std::vector<std::wstring>{L"S-1-5-21-7-8-9-1001"});
    // Exactly the rights the programs need, so nothing more is asked of the caller.
    const std::vector<std::string> expected = {"openManager 3",   "openService 20", "createService 22",
                                               "setDescription", "startService",   "queryStatus"};
    EXPECT_EQ(system.manager.calls, expected);
}

TEST_F(AnchorsetTest, AStartCountsOnlyOnceTheServiceRuns)
{
    using std::chrono::milliseconds;
    const std::wstring stopped = L"Error: NovarelHelperService stopped during its start";
    struct Case {
        const char* name;
        std::uint32_t outcome;
        std::uint32_t win32ExitCode, serviceExitCode;
        milliseconds after;
        int exitCode;
        std::wstring output;
    };
    // The slow start of 12 s lies inside the 30 s bound and must succeed, while 600 s lies far
    // outside it and must time out. The three stopped cases cover the three endings of the
    // message: the service's own code, a system error code, and no code at all.
    const Case cases[] = {
        {"runs at once", Running, 0, 0, milliseconds(0), 0, L""},
        {"runs after a slow start", Running, 0, 0, milliseconds(12000), 0, L""},
        {"refuses its folder or token file", Stopped, serviceSpecificError, 1, milliseconds(400), 1,
         stopped + L" (service exit code 1)\n"},
        {"finds its port taken", Stopped, 10048, 0, milliseconds(0), 1, stopped + L" (os error 10048)\n"},
        {"stops without a code", Stopped, 0, 0, milliseconds(0), 1, stopped + L"\n"},
        {"never settles", StartPending, 0, 0, milliseconds(600000), 1,
         L"Error: NovarelHelperService did not finish its start within 30 s\n"},
    };
    // Each case runs once on a service that was already registered and once on a new one, because
    // both paths must wait for the start in the same way.
    for (const bool registered : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (registered ? ", registered" : ", new"));
            // A new fake for each run, so no sleeps or calls carry over. The fixture's closing
            // checks see only its own fake, which is why open handles are checked at the end of
            // this loop.
            FakeSystem fresh;
            fresh.manager.startOutcome = c.outcome;
            fresh.manager.win32ExitCode = c.win32ExitCode;
            fresh.manager.serviceExitCode = c.serviceExitCode;
            fresh.manager.startsAfter = c.after;
            if (registered) {
                fresh.registerService(Stopped);
            } else {
                fresh.environment.ownPath = Result<std::wstring>::success(L"C:\\Novarel\\Anchorset.exe");
                fresh.environment.files.insert(L"C:\\Novarel\\NovarelHelperService.exe");
            }

            const Outcome outcome = runAnchorset(fresh.manager, fresh.environment);

            EXPECT_EQ(outcome.exitCode, c.exitCode);
            EXPECT_EQ(outcome.errorOutput, c.output);
            // Also holds for the failed starts: a service that stops or hangs while starting stays
            // registered.
            ASSERT_TRUE(fresh.manager.service);
            EXPECT_EQ(fresh.manager.service->startRequests, 1);
            EXPECT_EQ(fresh.manager.calls.back(), "queryStatus") << "the outcome is the service's, not the request's";
            // Waited in short steps, and never much past the bound.
            milliseconds waited{0};
            for (const auto step : fresh.environment.sleeps) {
                EXPECT_LE(step, serviceStartPoll);
                waited += step;
            }
            // For the 12 s start at least 12 s must have been slept; for the one that never
            // settles the bound applies, so at least 30 s.
            EXPECT_GE(waited, std::min(c.after, serviceStartBound));
            // Leaves room for one poll step past the bound, 30.2 s in all.
            EXPECT_LE(waited, serviceStartBound + serviceStartPoll);
            EXPECT_EQ(fresh.manager.openHandles(), 0u);
        }
    }
}

TEST_F(AnchorsetTest, CommandLineIsTheFullPathQuotedOnlyWhenItNeedsIt)
{
    struct Case {
        std::wstring directory;
        std::wstring commandLine;
    };
    // In the last directory "\\t" is a backslash and a letter, but the later "\t" is a real tab
    // character. It shows that a tab calls for quotes just as a space does.
    const Case cases[] = {
        {L"C:\\Novarel", L"C:\\Novarel\\NovarelHelperService.exe"},
        {L"C:\\Program Files\\Novarel", L"\"C:\\Program Files\\Novarel\\NovarelHelperService.exe\""},
        {L"C:\\tab\there", L"\"C:\\tab\there\\NovarelHelperService.exe\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory.begin(), c.directory.end()));
        // Without this the second case would find the service of the first and merely start it,
        // and no new command line would be built.
        system.manager.service.reset();
        placeServiceProgram(c.directory);

        ASSERT_EQ(run().exitCode, 0);
        ASSERT_TRUE(system.manager.service);
        EXPECT_EQ(system.manager.service->definition.commandLine, c.commandLine);
    }
}

TEST_F(AnchorsetTest, MissingServiceProgramRegistersNothing)
{
    // Set by hand instead of through placeServiceProgram, which would also put the service program
    // in this folder.
    system.environment.ownPath = Result<std::wstring>::success(L"C:\\Novarel\\Anchorset.exe");
    // A program of that name elsewhere does not count.
    system.environment.files.insert(L"C:\\Other\\NovarelHelperService.exe");

    const Outcome outcome = run();

    EXPECT_EQ(outcome.exitCode, anchorset::exitServiceProgramMissing);
    EXPECT_EQ(outcome.errorOutput, L"NovarelHelperService.exe not found\n");
    EXPECT_FALSE(system.manager.service);
}

TEST_F(AnchorsetTest, WithoutAdministratorRightsFailsAtTheFirstStep)
{
    system.manager.administrator = false;
    placeServiceProgram(L"C:\\Novarel");

    const Outcome outcome = run();

    EXPECT_EQ(outcome.exitCode, anchorset::exitServiceManagerError);
    EXPECT_EQ(outcome.errorOutput, accessDeniedReport);
    // The first call, opening the manager, already asks for the right to create services, so a
    // caller without rights is turned away before the service or any path is looked at.
    EXPECT_EQ(system.manager.calls.size(), 1u);
    EXPECT_EQ(system.environment.pathLookups, 0);
}

TEST_F(AnchorsetTest, UnusableExistingServiceLeadsToRegistrationWhichReportsTheClash)
{
    struct Case {
        const char* name;
        std::string failingCall;
        std::uint32_t reportedState;
    };
    // Four ways in which the existing service tells nothing useful: it cannot be opened, its state
    // cannot be read, or the state lies just outside the known range of 1 to 7.
    const Case cases[] = {
        {"open refused", "openService", Running},
        {"query failed", "queryState", Running},
        {"state zero", "", 0},
        {"state eight", "", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system.registerService(c.reportedState);
        system.manager.failures.clear();
        if (!c.failingCall.empty())
            system.manager.failures[c.failingCall] = error::accessDenied;
        // Needed for the run to get as far as creating the service. Without the file it would end
        // with the exit code for a missing program, and the clash would never show.
        placeServiceProgram(L"C:\\Novarel");

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, anchorset::exitServiceManagerError);
        // The report names the clash met at creation; the earlier error, such as the denied
        // access, is not shown.
        EXPECT_EQ(outcome.errorOutput,
                  winapiReport(L"The specified service already exists.", error::serviceExists));
        EXPECT_EQ(system.manager.service->startRequests, 0);
    }
}

TEST_F(AnchorsetTest, FailureAfterRegistrationLeavesTheServiceRegistered)
{
    struct Case {
        std::string failingCall;
        std::wstring description;
    };
    // The description is set before the start. If setting it fails, it stays empty and no start
    // follows; if the start fails, the description is already in place.
    const Case cases[] = {{"setDescription", L""}, {"startService", L"Novarel Helper Service"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingCall);
        // Each case must register anew, since the service left behind by the one before would be
        // found and only started.
        system.manager.service.reset();
        system.manager.failures = {{c.failingCall, error::accessDenied}};
        placeServiceProgram(L"C:\\Novarel");

        const Outcome outcome = run();

        EXPECT_EQ(outcome.exitCode, anchorset::exitServiceManagerError);
        EXPECT_EQ(outcome.errorOutput, accessDeniedReport);
        // A later failure does not undo the registration, so the next run finds the service and
        // takes the path for a registered one.
        ASSERT_TRUE(system.manager.service);
        EXPECT_EQ(system.manager.service->description, c.description);
        EXPECT_EQ(system.manager.service->startRequests, 0);
    }
}

TEST_F(AnchorsetTest, UnknownOwnPathIsAnInternalErrorWithNonZeroStatus)
{
    system.environment.ownPath = Result<std::wstring>::failure(error::fileNotFound);

    const Outcome outcome = run();

    EXPECT_EQ(outcome.exitCode, anchorset::exitOwnPathUnknown);
    // Holds apart from the constant's value: should exitOwnPathUnknown ever become 0, the line
    // above would still pass and this one would fail.
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errorOutput, L"Error: cannot determine the path of this program\n\nCaused by:\n    "
                                   L"The system cannot find the file specified. (os error 2)\n");
    EXPECT_FALSE(system.manager.service);
}

} // namespace
} // namespace novarel::tools::test
