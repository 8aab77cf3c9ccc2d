/*
 * Runs the helper's setup program against the in-memory system and checks its exit codes, its
 * error text and what is left registered. Each test places the program in a folder, adjusts the
 * fake manager or environment, runs one or more verbs and then reads the fakes' records. State
 * carries over between runs within a test, so the order of the steps matters: a later run often
 * depends on the registration an earlier one left behind. After each test the fixture also checks
 * that the program released its handles.
 */
#include "helper_setup.h"

#include "fake_system.h"

#include <gtest/gtest.h>

namespace novarel::tools::test {
namespace {

class HelperSetupTest : public ::testing::Test {
protected:
    // Applies to failing runs as well: every error path must close each handle exactly once. A
    // leak shows in openHandles(), a double close in badCloses.
    void TearDown() override
    {
        EXPECT_EQ(system.manager.openHandles(), 0u);
        EXPECT_EQ(system.manager.badCloses, 0);
    }

    // Passes no account, so the program falls back to the environment's current user.
    Outcome run(SetupVerb verb) { return runHelperSetup(system.manager, system.environment, verb); }

    // Sets the program's own path and adds the service program next to it. Files from earlier
    // calls stay in the set, so a test for a missing program has to clear it first.
    void placeBeside(const std::wstring& directory)
    {
        system.environment.ownPath = Result<std::wstring>::success(directory + L"\\NovarelHelperSetup.exe");
        system.environment.files.insert(directory + L"\\NovarelHelperService.exe");
    }

    // The test framework builds a new fixture for each test, so no registration, setting or record
    // leaks from one test into another.
    FakeSystem system;
};

// The match is on the whole word and is case-sensitive; a trailing space is enough to be refused.
TEST_F(HelperSetupTest, OnlyTheThreeFixedWordsAreUnderstood)
{
    EXPECT_EQ(parseSetupVerb(L"install"), SetupVerb::install);
    EXPECT_EQ(parseSetupVerb(L"reinstall"), SetupVerb::reinstall);
    EXPECT_EQ(parseSetupVerb(L"remove"), SetupVerb::remove);
    for (const wchar_t* word : {L"", L"Install", L"install ", L"install & calc", L"/c", L"C:\\x.exe"})
        EXPECT_EQ(parseSetupVerb(word), std::nullopt) << word;
}

// An account may follow install or reinstall but not remove. It must have the full form of a SID:
// `S-1-` has nothing after its dash, `S-1-5--18` has an empty part and `S-1-5-18-` ends in a dash,
// so all three are refused.
TEST_F(HelperSetupTest, ArgumentsAreAWordAndAtMostOneSid)
{
    struct Case {
        std::vector<std::wstring> arguments;
        bool accepted;
        std::optional<std::wstring> user;
    };
    const Case cases[] = {
        {{L"install"}, true, std::nullopt},
        {{L"install", L"S-1-5-21-1004336348-1177238915-682003330-1001"}, true,
         L"S-1-5-21-1004336348-1177238915-682003330-1001"},
        {{L"reinstall", L"S-1-5-18"}, true, L"S-1-5-18"},
        {{L"remove", L"S-1-5-18"}, false, std::nullopt},
        {{L"install", L"BU)(A;;FA;;;WD"}, false, std::nullopt}, // would widen an access list
        {{L"install", L"S-1-"}, false, std::nullopt},
        {{L"install", L"S-1-5--18"}, false, std::nullopt},
        {{L"install", L"S-1-5-18-"}, false, std::nullopt},
        {{L"install", L"S-1-5-18", L"x"}, false, std::nullopt},
        {{}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseSetupArguments(c.arguments);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.arguments.size();
        // A refused line holds no value to look into, so the account is compared only for accepted
        // ones.
        if (parsed) {
            EXPECT_EQ(parsed->registeringUser, c.user);
        }
    }
}

TEST_F(HelperSetupTest, InstallSucceedsOnlyWhenTheServiceRuns)
{
    placeBeside(L"C:\\Novarel");
    // The start stays pending for 500 ms of fake time and then ends in Stopped. The setup has to
    // keep polling and sleeping to see this; a successful start request alone is not success.
    system.manager.startOutcome = Stopped;
    // This code says that the real reason is in the service's own exit code, which is why the
    // message shows 1.
    system.manager.win32ExitCode = serviceSpecificError;
    system.manager.serviceExitCode = 1;
    system.manager.startsAfter = std::chrono::milliseconds(500);
    const Outcome refused = run(SetupVerb::install);
    EXPECT_EQ(refused.exitCode, helper_setup::exitFailure);
    EXPECT_EQ(refused.errorOutput, L"Error: NovarelHelperService stopped during its start (service exit code 1)\n");

    system.manager.startOutcome = Running;
    // Reinstall works whether or not the failed attempt left a registration, whereas install would
    // be refused if one exists. The 500 ms delay still applies, so success again needs the wait.
    const Outcome started = run(SetupVerb::reinstall);
    EXPECT_EQ(started.exitCode, 0);
    EXPECT_EQ(started.errorOutput, L"");
}

TEST_F(HelperSetupTest, TheRegisteringUserIsRecordedBeforeTheFirstStart)
{
    placeBeside(L"C:\\Novarel");
    // The app passes its own account: the elevated program may run as an administrator's.
    EXPECT_EQ(runHelperSetup(system.manager, system.environment, SetupVerb::install, L"S-1-5-21-1-2-3-1001").exitCode, 0);
    // The fake accepts a user only while a service is registered, so an entry here also shows that
    // the recording came after the creation.
    EXPECT_EQ(system.environment.recordedUsers, std::vector<std::wstring>{L"S-1-5-21-1-2-3-1001"});
    // Recorded before the start, whose outcome is then awaited.
    const auto& calls = system.manager.calls;
    // Guards the index below: with fewer than two calls the unsigned subtraction would wrap
    // around.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "startService");
    // The start delay is zero here, so the first status query already finds the service running
    // and ends the wait. Closing handles is not logged and cannot appear after it.
    EXPECT_EQ(calls.back(), "queryStatus");

    // Without one, the program's own account.
    system.environment.recordedUsers.clear();
    EXPECT_EQ(run(SetupVerb::reinstall).exitCode, 0);
    EXPECT_EQ(system.environment.recordedUsers, std::vector<std::wstring>{L"S-1-5-21-7-8-9-1001"});

    // Neither known: nothing recorded, so the service falls back to local users.
    system.environment.recordedUsers.clear();
    // With no account passed and none known to the environment, the run must still succeed.
    system.environment.user.reset();
    EXPECT_EQ(run(SetupVerb::reinstall).exitCode, 0);
    EXPECT_TRUE(system.environment.recordedUsers.empty());
}

TEST_F(HelperSetupTest, InstallRegistersTheProgramBesideItselfWhateverTheFolderHolds)
{
    // Every character cmd.exe would act on, and spaces: the path goes to the service
    // manager as data, quoted by the rules it splits image paths with.
    struct Case {
        std::wstring folder;
        std::wstring commandLine;
    };
    // Only the folders with spaces lead to quotes; `C:\a&calc&b` stays bare because an ampersand
    // means nothing to the quoting rules. The `%PATH%` folder is accepted because the fake has no
    // variables set in this test.
    const Case cases[] = {
        {L"C:\\Novarel", L"C:\\Novarel\\NovarelHelperService.exe"},
        {L"C:\\Users\\Tom & Jerry\\Novarel", L"\"C:\\Users\\Tom & Jerry\\Novarel\\NovarelHelperService.exe\""},
        {L"C:\\Program Files (x86)\\N^o|v<a>r%PATH%!e!l",
         L"\"C:\\Program Files (x86)\\N^o|v<a>r%PATH%!e!l\\NovarelHelperService.exe\""},
        {L"C:\\a&calc&b", L"C:\\a&calc&b\\NovarelHelperService.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        // Without this the second folder would meet the first one's registration and fail because
        // the service already exists.
        system.manager.service.reset();
        placeBeside(c.folder);
        const Outcome outcome = run(SetupVerb::install);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.errorOutput, L"");
        ASSERT_TRUE(system.manager.service.has_value());
        const FakeService& service = *system.manager.service;
        EXPECT_EQ(service.definition.commandLine, c.commandLine);
        EXPECT_EQ(service.definition.name, L"NovarelHelperService");
        EXPECT_EQ(service.definition.displayName, L"") << "no display name";
        EXPECT_EQ(service.description, L"") << "no description";
        EXPECT_EQ(service.definition.startType, serviceAutoStart);
        EXPECT_EQ(service.definition.serviceType, serviceOwnProcess);
        // Creation starts from a fresh record, so the count covers this folder's run alone.
        EXPECT_EQ(service.startRequests, 1);
        EXPECT_TRUE(system.environment.terminated.empty()) << "nothing to end on a fresh install";
    }
}

TEST_F(HelperSetupTest, AFolderThatTheServiceManagerWouldExpandIsRefused)
{
    // The manager replaces %NAME% in a registered command line; there is no escape for it.
    system.environment.variables[L"SystemRoot"] = L"C:\\Windows";
    placeBeside(L"C:\\Apps\\%SystemRoot%");
    const Outcome outcome = run(SetupVerb::install);
    EXPECT_EQ(outcome.exitCode, helper_setup::exitFailure);
    EXPECT_EQ(outcome.errorOutput, L"Error: the path C:\\Apps\\%SystemRoot%\\NovarelHelperService.exe holds an "
                                   L"environment variable reference that the service manager would replace\n");
    EXPECT_FALSE(system.manager.service.has_value());

    // A reference to nothing stays as it is, so such a folder registers.
    system.environment.variables.clear();
    // A plain install can succeed here only because the refused run left nothing registered.
    EXPECT_EQ(run(SetupVerb::install).exitCode, 0);
    EXPECT_TRUE(system.manager.service.has_value());
}

TEST_F(HelperSetupTest, ReinstallEndsAndDeletesTheOldServiceFirst)
{
    placeBeside(L"C:\\Novarel");
    // The reference is used only before the run, since deleting the old service destroys the
    // object it points to.
    FakeService& old = system.registerService(Running);
    old.definition.commandLine = L"D:\\old\\NovarelHelperService.exe";
    const Outcome outcome = run(SetupVerb::reinstall);
    EXPECT_EQ(outcome.exitCode, 0) << std::string(outcome.errorOutput.begin(), outcome.errorOutput.end());
    // The old service stops at once by default, yet the program is still ended by its image name.
    EXPECT_EQ(system.environment.terminated, std::vector<std::wstring>{L"NovarelHelperService.exe"});
    ASSERT_TRUE(system.manager.service.has_value());
    EXPECT_EQ(system.manager.service->definition.commandLine, L"C:\\Novarel\\NovarelHelperService.exe");
    EXPECT_EQ(system.manager.service->startRequests, 1);
    const auto& calls = system.manager.calls;
    // Deletion is logged as a bare name, but creation has its access rights appended, hence the
    // exact search here and the prefix search below. A missing deletion gives the end position,
    // which cannot be less than the other, so the comparison fails.
    const auto deleted = std::find(calls.begin(), calls.end(), "deleteService");
    const auto created = std::find_if(calls.begin(), calls.end(),
                                      [](const std::string& call) { return call.rfind("createService", 0) == 0; });
    EXPECT_LT(deleted - calls.begin(), created - calls.begin());

    // Reinstalling with nothing registered is an install.
    system.manager.service.reset();
    EXPECT_EQ(run(SetupVerb::reinstall).exitCode, 0);
    EXPECT_TRUE(system.manager.service.has_value());
}

TEST_F(HelperSetupTest, InstallFailures)
{
    const std::wstring denied = L"Error: IO error in winapi call\n\nCaused by:\n    Access is denied. (os error 5)\n";
    // Not an administrator: refused at the first step.
    placeBeside(L"C:\\Novarel");
    // The service program is in place for this run, so the refusal can come only from the missing
    // rights: the fake grants ordinary users nothing on the manager beyond connecting.
    system.manager.administrator = false;
    Outcome outcome = run(SetupVerb::install);
    EXPECT_EQ(outcome.exitCode, helper_setup::exitFailure);
    EXPECT_EQ(outcome.errorOutput, denied);
    system.manager.administrator = true;

    // The service program is missing beside it.
    system.environment.files.clear();
    outcome = run(SetupVerb::install);
    // A missing program has its own exit code and a plain one-line message, apart from the system
    // call failures, which use the general one.
    EXPECT_EQ(outcome.exitCode, helper_setup::exitServiceProgramMissing);
    EXPECT_EQ(outcome.errorOutput, L"NovarelHelperService.exe not found\n");
    EXPECT_FALSE(system.manager.service.has_value());

    // Registered but the start fails: reported, the registration stays for the next try.
    placeBeside(L"C:\\Novarel");
    // Takes effect only once the start call has a valid handle with the start right, so the
    // service has been created by then.
    system.manager.failures["startService"] = 2;
    outcome = run(SetupVerb::install);
    EXPECT_EQ(outcome.exitCode, helper_setup::exitFailure);
    EXPECT_NE(outcome.errorOutput.find(L"(os error 2)"), std::wstring::npos);
    EXPECT_TRUE(system.manager.service.has_value());
}

TEST_F(HelperSetupTest, RemoveStopsEndsAndDeletes)
{
    FakeService& service = system.registerService(Running);
    // Queries keep reporting a pending stop however far the clock moves, so the setup must give up
    // waiting by itself. The waiting costs only fake time.
    service.stopsAfter.reset(); // never stops on its own: the program is ended
    Outcome outcome = run(SetupVerb::remove);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errorOutput, L"");
    // The registration disappears only when the last service handle closes, so this also shows
    // that the setup closed its own.
    EXPECT_FALSE(system.manager.service.has_value());
    EXPECT_EQ(system.environment.terminated, std::vector<std::wstring>{L"NovarelHelperService.exe"});

    // Nothing registered: nothing to do, and that is success.
    outcome = run(SetupVerb::remove);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errorOutput, L"");

    // Without the rights the registration stays and the refusal is reported.
    system.registerService(Running);
    system.manager.administrator = false;
    outcome = run(SetupVerb::remove);
    EXPECT_EQ(outcome.exitCode, helper_setup::exitFailure);
    EXPECT_NE(outcome.errorOutput.find(L"(os error 5)"), std::wstring::npos);
    // Without administrator rights the fake hands out no service handle that carries the delete
    // right, so the registration cannot even be marked.
    EXPECT_TRUE(system.manager.service.has_value());
}

} // namespace
} // namespace novarel::tools::test
