/*
 * Checks the words handed to the elevated setup program and the reading of the service manager's
 * query text. Both are plain calls from values to text or a flag, so no service or process is
 * needed.
 */
#include "platform/service_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace novarel::service_commands;

namespace {

TEST(ServiceCommands, TheElevatedProgramGetsOneFixedWordAndNoPath) {
    EXPECT_EQ(registerParameters(false), "install");
    EXPECT_EQ(registerParameters(true), "reinstall");
    EXPECT_EQ(unregisterParameters(), "remove");
    // The app's own account goes along only in a SID's form: nothing else can follow the word.
    EXPECT_EQ(registerParameters(false, "S-1-5-21-1-2-3-1001"), "install S-1-5-21-1-2-3-1001");
    // Each text breaks the SID form in its own way: empty, no numbers, trailing words, a quote,
    // brackets and semicolons, an empty part between two dashes. The account is then dropped and
    // the bare word remains.
    for (const char *user : {"", "S-1-", "S-1-5 & calc", "S-1-5-21\"x", "BU)(A;;FA;;;WD", "S-1-5--1"})
        EXPECT_EQ(registerParameters(true, std::string(user)), "reinstall") << user;
}

TEST(ServiceCommands, RunningIsReadFromTheQueryOutput) {
    // The last STATE line carries the number 4 but a lower-case word, and must not count as
    // running.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"SERVICE_NAME: NovarelHelperService\n        STATE              : 4  RUNNING\n", true},
        {"SERVICE_NAME: NovarelHelperService\n        STATE              : 1  STOPPED\n", false},
        {"        STATE              : 2  START_PENDING\n", false},
        {"        STATE              : 4  running\n", false},
        {"", false},
    };
    for (const auto &[output, running] : cases) EXPECT_EQ(reportsRunning(output), running) << output;
}

} // namespace
