/*
 * Checks how log entries are joined and dropped, and how the error-output reader turns raw reads
 * into entries. The reader cases run over a pipe with prepared chunks, so line ends, characters
 * and faults fall at chosen places between reads.
 */
#include "engine_slot.h"
#include "fakes.h"
#include "log_store.h"

#include <gtest/gtest.h>

namespace novarel::hub {
namespace {

using test::FakePipe;

TEST(LogStoreTest, JoinsEntriesWithAnEmptyLineBetween) {
    LogStore logs;
    EXPECT_EQ(logs.text(), "");
    logs.append("a");
    EXPECT_EQ(logs.text(), "a\n");
    logs.append("b");
    EXPECT_EQ(logs.text(), "a\n\nb\n");
}

TEST(LogStoreTest, KeepsTheLastHundredEntries) {
    LogStore logs;
    // Entries 1 to 50 must go, leaving 51 to 150.
    for (int i = 1; i <= 150; ++i) logs.append("line " + std::to_string(i));
    std::string expected;
    for (int i = 51; i <= 150; ++i) {
        if (i > 51) expected += "\n";
        expected += "line " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(logs.text(), expected);
}

struct ReaderCase {
    const char *name;
    std::deque<std::string> chunks;
    bool failAtEnd;
    std::string logged;
    // Chunks left in the pipe, which shows whether the reader stopped early or read to the end.
    std::size_t unread;
};

// Each entry is its line plus "\n", with one more "\n" between entries: "\n\r\nx\n" holds the
// lines "", "" and "x", logged as "\n\n\n\nx\n". Just one "\r" is taken off before a line feed. An
// unfinished last line counts at a normal end, as "tail" does, but is lost after a read failure,
// as "two" is.
TEST(ErrorOutputReaderTest, SplitsLinesAndStopsAtTheFirstFault) {
    const std::string longLine(20000, 'x');
    const ReaderCase cases[] = {
        {"line endings", {"a\r\nb\nc\r\r\n", "tail"}, false, "a\n\nb\n\nc\r\n\ntail\n", 0},
        {"lines split across reads", {"hel", "lo\r", "\nwor", "ld\n"}, false, "hello\n\nworld\n", 0},
        {"a character split across reads", {"caf\xc3", "\xa9\n"}, false, "caf\xc3\xa9\n", 0},
        {"a line longer than the buffer", {longLine + "\nend\n"}, false, longLine + "\n\nend\n", 0},
        {"empty lines kept, empty tail dropped", {"\n\r\nx\n"}, false, "\n\n\n\nx\n", 0},
        {"invalid UTF-8 ends the reader", {"good\nbad \xff\nafter\n", "more\n"}, false, "good\n", 1},
        {"an invalid tail is dropped", {"good\n\xc3"}, false, "good\n", 0},
        {"a read failure ends the reader", {"one\ntwo"}, true, "one\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogStore logs;
        FakePipe pipe(c.chunks, c.failAtEnd);
        readErrorOutput(pipe, logs);
        EXPECT_EQ(logs.text(), c.logged);
        EXPECT_EQ(pipe.unread(), c.unread);
    }
}

} // namespace
} // namespace novarel::hub
