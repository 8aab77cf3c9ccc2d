// What the logs and connections screens keep for a keyword and search text, and the export.
#include "common/live_view_ext.h"

#include "loop.h"

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// The fixed time lets the export test compare whole texts.
Log entry(LogLevel level, std::string payload) {
    return Log({.logLevel = level, .payload = std::move(payload), .dateTime = "2025-01-01 00:00:00"});
}

TrackerInfo connection(std::string id, std::string host, std::string ip, std::vector<std::string> chains,
                       std::string process = "") {
    return TrackerInfo({.id = std::move(id),
                        .start = DateTime(),
                        .metadata = Metadata({.network = "tcp",
                                              .destinationIP = std::move(ip),
                                              .host = std::move(host),
                                              .process = std::move(process)}),
                        .chains = List<std::string>(std::move(chains)),
                        .rule = "",
                        .rulePayload = ""});
}

// Reduces the filtered list to one text per item, in list order, so a case can state its result as
// plain strings. The key is a plain function pointer, which fits payloadOf and idOf.
template <class T> std::vector<std::string> ids(const List<T> &items, std::string (*key)(const T &)) {
    std::vector<std::string> out;
    for (const auto &item : items) out.push_back(key(item));
    return out;
}

std::string payloadOf(const Log &log) { return log.payload(); }
std::string idOf(const TrackerInfo &info) { return info.id(); }

} // namespace

TEST(LiveViewExtTest, LogsFilter) {
    const List<Log> logs{entry(LogLevel::info, "Error in config"), entry(LogLevel::error, "boom"),
                         entry(LogLevel::warning, "slow"), entry(LogLevel::info, "ÉCOLE")};
    struct Case {
        std::vector<std::string> keywords;
        std::string query;
        std::vector<std::string> expected;
    };
    // A keyword must equal the name of the level exactly, so "Error" finds nothing, and all
    // keywords must hold at once: no entry is both info and error. The search text ignores case,
    // also beyond ASCII, and looks at payload and level alike. "ERR" finds "Error in config" by
    // its payload and "boom" by its level.
    const Case cases[] = {
        {{}, "", {"Error in config", "boom", "slow", "ÉCOLE"}},
        {{"info", "error"}, "", {}},
        {{"error"}, "", {"boom"}},
        {{"Error"}, "", {}},
        {{}, "ERR", {"Error in config", "boom"}},
        {{}, "warn", {"slow"}},
        {{}, "école", {"ÉCOLE"}},
        {{}, " slow", {}},
    };
    for (const auto &c : cases) {
        const LogsState state({.logs = logs, .keywords = List<std::string>(c.keywords), .query = c.query});
        EXPECT_EQ(ids(LogsStateExt::list(state), payloadOf), c.expected) << c.query;
    }
}

TEST(LiveViewExtTest, ConnectionsFilter) {
    // The host of byHost and the address of byIp both contain 1.2, so the leading space in a
    // search decides which of them match.
    const List<TrackerInfo> infos{connection("byHost", "a1.2b.example", "9.9.9.9", {"Proxy", "hk"}),
                                  connection("byIp", "other", "1.2.3.4", {"DIRECT"}, "curl"),
                                  connection("chains", "x", "8.8.8.8", {"Auto", "Tokyo"})};
    struct Case {
        std::vector<std::string> keywords;
        std::string query;
        std::vector<std::string> expected;
    };
    // Keywords match a chain name or the process exactly and with their case. With two keywords
    // one connection must have both; hk and DIRECT belong to different ones. "otok" is found
    // because Auto and Tokyo are joined without a separator and compared regardless of case.
    const Case cases[] = {
        {{}, "", {"byHost", "byIp", "chains"}},
        // The trimmed text is matched against host and the rest, the text as typed against the address.
        {{}, " 1.2", {"byHost"}},
        {{}, "1.2", {"byHost", "byIp"}},
        {{}, "otok", {"chains"}},  // spans two chain names
        {{}, "CURL", {"byIp"}},
        {{"hk"}, "", {"byHost"}},
        {{"curl"}, "", {"byIp"}},
        {{"hk", "DIRECT"}, "", {}},
        {{"HK"}, "", {}},
    };
    for (const auto &c : cases) {
        const TrackerInfosState state(
            {.trackerInfos = infos, .keywords = List<std::string>(c.keywords), .query = c.query});
        EXPECT_EQ(ids(TrackerInfosStateExt::list(state), idOf), c.expected) << c.query;
    }
}

TEST(LiveViewExtTest, ExportIsBuiltInAWorker) {
    const List<Log> logs{entry(LogLevel::error, "x"), entry(LogLevel::debug, "y")};
    // Waits for the task to finish; the entries must keep their order, with no line break after
    // the last.
    EXPECT_EQ(test::await(encodeLogsTask(logs)),
              "2025-01-01 00:00:00 [error] x\n"
              "2025-01-01 00:00:00 [debug] y");
    EXPECT_EQ(test::await(encodeLogsTask(List<Log>())), "");
}
