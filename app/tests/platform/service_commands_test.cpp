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
}

TEST(ServiceCommands, RunningIsReadFromTheQueryOutput) {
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
