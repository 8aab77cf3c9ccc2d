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

TEST(StandinCommandLine, ChainsSplitAtAmpersandsOutsideQuotes) {
    auto steps = splitShellChain(R"(a x & b "y & z" && c)");
    ASSERT_TRUE(steps.has_value());
    ASSERT_EQ(steps->size(), 3u);
    EXPECT_EQ((*steps)[0].command, "a x ");
    EXPECT_FALSE((*steps)[0].onlyOnSuccess);
    EXPECT_EQ((*steps)[1].command, R"( b "y & z" )");
    EXPECT_FALSE((*steps)[1].onlyOnSuccess);
    EXPECT_EQ((*steps)[2].command, " c");
    EXPECT_TRUE((*steps)[2].onlyOnSuccess);
}

TEST(StandinCommandLine, WhatCmdWouldActOnIsRefused) {
    for (const std::string text : {"a %PATH%", "a \"%x%\"", "a !x!", "a | b", "a > f", "a ^& b", "(a)", "a \"open",
                                   "a & & b", "a\nb"}) {
        EXPECT_FALSE(splitShellChain(text).has_value()) << text;
    }
}

} // namespace
