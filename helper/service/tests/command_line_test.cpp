/*
 * Checks how arguments are quoted for a Windows command line and which texts pass as a decimal
 * port.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace novarel::hub {
namespace {

TEST(CommandLineTest, QuotesArgumentsForTheWindowsSplitter) {
    // Backslashes are doubled only where a quote follows, and the added closing quote counts as
    // one. So a\b stays as it is, a\"b gets three backslashes before its quote, and a trailing
    // backslash becomes two.
    const std::pair<const char *, const char *> cases[] = {
        {"", R"("")"},
        {"52369", "52369"},
        {R"(a\b)", R"(a\b)"},
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a b\)", R"("a b\\")"},
        {R"(a b\\)", R"("a b\\\\")"},
    };
    for (const auto &[arg, quoted] : cases) {
        EXPECT_EQ(quoteWindowsArgument(arg), quoted) << arg;
    }
    EXPECT_EQ(windowsCommandLine(R"(C:\Program Files\Novarel\NovarelCore.exe)", "1234"),
              R"("C:\Program Files\Novarel\NovarelCore.exe" 1234)");
    EXPECT_EQ(windowsCommandLine(R"(C:\N\NovarelCore.exe)", ""), R"("C:\N\NovarelCore.exe" "")");
}

TEST(CommandLineTest, AcceptsOnlyDecimalPorts) {
    for (const char *good : {"1", "80", "52369", "65535"}) EXPECT_TRUE(isDecimalPort(good)) << good;
    for (const char *bad : {"", "0", "65536", "080", "+80", "-1", "8 0", "80a", "0x50", "123456", " 80"}) {
        EXPECT_FALSE(isDecimalPort(bad)) << bad;
    }
}

} // namespace
} // namespace novarel::hub
