#include "platform/service_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace novarel::service_commands;

namespace {

const ToolPaths tools{"C:\\Windows\\System32\\sc.exe", "C:\\Windows\\System32\\taskkill.exe"};
const std::string helper = "C:\\Program Files\\Novarel\\NovarelHelperService.exe";

TEST(ServiceCommands, RegistrationTexts) {
    struct Case {
        bool installed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {false, "/c C:\\Windows\\System32\\sc.exe create NovarelHelperService binPath= "
                "\"\\\"C:\\Program Files\\Novarel\\NovarelHelperService.exe\\\"\" start= auto"
                " && C:\\Windows\\System32\\sc.exe start NovarelHelperService"},
        {true, "/c C:\\Windows\\System32\\taskkill.exe /F /IM NovarelHelperService.exe"
               " & C:\\Windows\\System32\\sc.exe delete NovarelHelperService"
               " & C:\\Windows\\System32\\sc.exe create NovarelHelperService binPath= "
               "\"\\\"C:\\Program Files\\Novarel\\NovarelHelperService.exe\\\"\" start= auto"
               " && C:\\Windows\\System32\\sc.exe start NovarelHelperService"},
    };
    for (const auto &c : cases) EXPECT_EQ(registerParameters(c.installed, helper, tools), c.expected) << c.installed;
}

TEST(ServiceCommands, RemovalText) {
    EXPECT_EQ(unregisterParameters(tools),
              "/c C:\\Windows\\System32\\sc.exe stop NovarelHelperService"
              " & C:\\Windows\\System32\\taskkill.exe /F /IM NovarelHelperService.exe"
              " & C:\\Windows\\System32\\sc.exe delete NovarelHelperService");
}

TEST(ServiceCommands, ServicePathsThatCmdWouldExpandOrUnquoteAreRefused) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"C:\\Program Files\\Novarel\\NovarelHelperService.exe", true},
        {"D:\\Apps (x86)\\N & M\\NovarelHelperService.exe", true}, // quoted: & and () stay literal
        {"/opt/novarel/NovarelHelperService", true},
        {"", false},
        {"C:\\a\"b\\NovarelHelperService.exe", false},
        {"C:\\%TEMP%\\NovarelHelperService.exe", false},
        {"C:\\Bang!\\NovarelHelperService.exe", false},
        {"C:\\a\nb\\NovarelHelperService.exe", false},
        {"C:\\a\rb\\NovarelHelperService.exe", false},
    };
    for (const auto &[path, safe] : cases) {
        EXPECT_EQ(isSafeQuotedPath(path), safe) << path;
        EXPECT_EQ(registerParameters(false, path, tools).has_value(), safe) << path;
    }
}

TEST(ServiceCommands, ToolPathsMustBePlain) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"C:\\Windows\\System32\\sc.exe", true},
        {"/work/build/standins/sc/sc", true},
        {"C:\\Win dows\\sc.exe", false},
        {"C:\\Windows&calc\\sc.exe", false},
        {"C:\\Windows^\\sc.exe", false},
        {"C:\\(x)\\sc.exe", false},
        {"C:\\%x%\\sc.exe", false},
        {"", false},
    };
    for (const auto &[path, safe] : cases) {
        EXPECT_EQ(isSafeBarePath(path), safe) << path;
        EXPECT_EQ(unregisterParameters({path, tools.taskkill}).has_value(), safe) << path;
        EXPECT_EQ(registerParameters(true, helper, {tools.sc, path}).has_value(), safe) << path;
    }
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
