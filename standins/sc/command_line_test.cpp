/*
 * Checks splitCommandLine against a table of lines and their expected arguments, covering runs of
 * spaces, quoted paths, escaped quotes, backslashes before a quote and doubled quotes; a failure
 * prints the line it concerns.
 */
#include "command_line.h"

#include <gtest/gtest.h>

using namespace novarel::standin;

namespace {

TEST(StandinCommandLine, SplitsLikeTheWindowsRuntime) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"sc query X", {"sc", "query", "X"}},
        {"  a   b  ", {"a", "b"}},
        {R"("C:\Program Files\x.exe" arg)", {R"(C:\Program Files\x.exe)", "arg"}},
        {R"(binPath= "\"C:\a b\x.exe\"")", {"binPath=", R"("C:\a b\x.exe")"}},
        {R"(a\\b "c\\" d)", {R"(a\\b)", R"(c\)", "d"}},
        {R"("a""b")", {R"(a"b)"}},
        {R"("")", {""}},
    };
    for (const auto &[line, expected] : cases) EXPECT_EQ(splitCommandLine(line), expected) << line;
}

} // namespace
