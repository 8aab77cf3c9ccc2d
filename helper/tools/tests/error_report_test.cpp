/*
 * Checks how a program path is quoted for a Windows command line and how a failed system call is
 * turned into report text, using exact strings on both sides.
 */
#include "command_line.h"
#include "error_report.h"

#include "fake_system.h"

#include <gtest/gtest.h>

namespace novarel::tools::test {
namespace {

// Only an empty argument, white space or a quote brings on quoting. A backslash run is doubled
// just before a quote, the closing one included: `a b\` ends in two backslashes, while `a\"b` gets
// three before its inner quote.
TEST(QuoteArgument, FollowsTheWindowsCommandLineRules)
{
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        {L"C:\\a\\b.exe", L"C:\\a\\b.exe"},
        {L"", L"\"\""},
        {L"C:\\a b\\c.exe", L"\"C:\\a b\\c.exe\""},
        {L"a\tb", L"\"a\tb\""},
        {L"a\nb", L"\"a\nb\""},
        {L"a\vb", L"\"a\vb\""},
        // Backslashes are literal unless a quote follows them.
        {L"a\\\\b c", L"\"a\\\\b c\""},
        {L"a b\\", L"\"a b\\\\\""},
        {L"a b\\\\", L"\"a b\\\\\\\\\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"\\\\server\\share\\x.exe", L"\\\\server\\share\\x.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.in.begin(), c.in.end()));
        EXPECT_EQ(quoteArgument(c.in), c.out);
    }
}

TEST(ErrorReport, SystemTextLosesOnlyItsTrailingLineBreak)
{
    FakeClock clock;
    FakeEnvironment environment(clock);

    // Code 5 has a system text ending in CR LF, while 317 has none in the fake and takes the
    // fallback.
    EXPECT_EQ(winapiErrorReport(environment, error::accessDenied),
              L"Error: IO error in winapi call\n\nCaused by:\n    Access is denied. (os error 5)\n");
    EXPECT_EQ(winapiErrorReport(environment, 317),
              L"Error: IO error in winapi call\n\nCaused by:\n    Unknown error (os error 317)\n");
}

} // namespace
} // namespace novarel::tools::test
