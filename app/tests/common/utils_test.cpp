/*
 * Checks id generation, version comparison, release note parsing, locale parsing, local address
 * choice and error passing against fixed inputs with exact expected results. The Snowflake tests
 * replace the clock with a function that reads the shared fakeMicros, so each sets that variable
 * before asking for its first id. Functions that return tasks are run to completion through
 * test::await, which hands back their result or raises their error.
 */
#include "common/utils.h"

#include "loop.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace novarel {
namespace {

// In microseconds, while ids carry milliseconds; the tests therefore scale by 1000 when they set
// it.
std::int64_t fakeMicros = 0;
std::int64_t fakeClock() { return fakeMicros; }
// A clock that moves on by one microsecond at every reading.
std::int64_t tickingClock() { return fakeMicros++; }

// Midnight UTC on 1 January 2024 in Unix milliseconds. Ids store time as an offset from it, so
// kJan2024 + 5 appears as 5 in the timestamp bits.
constexpr std::int64_t kJan2024 = 1704067200000;

TEST(Snowflake, LayoutAndSequenceWithinAMillisecond) {
    // The extra 10 microseconds must vanish when the reading is cut to whole milliseconds.
    fakeMicros = (kJan2024 + 5) * 1000 + 10;
    Snowflake generator(&fakeClock);
    const std::int64_t first = generator.id();
    // The sequence fills bits 0 to 11, a ten-bit field holding 1 follows (1 << 12 = 4096), and the
    // timestamp starts at bit 22. Here that is 5 * 4194304 + 4096 = 20975616.
    EXPECT_EQ(first, (std::int64_t{5} << 22) | 4096);
    EXPECT_EQ(generator.id(), first + 1);
    fakeMicros += 1000;
    EXPECT_EQ(generator.id(), (std::int64_t{6} << 22) | 4096); // a new millisecond starts at sequence 0
}

TEST(Snowflake, The4097thIdWaitsForTheNextMillisecond) {
    fakeMicros = (kJan2024 + 100) * 1000;
    // The wait inside id() ends only if time passes between readings, hence the ticking clock.
    Snowflake generator(&tickingClock);
    std::set<std::int64_t> ids;
    std::int64_t last = 0;
    for (int i = 0; i < 4097; ++i) {
        // Keep every reading inside one millisecond until the sequence is used up.
        if (i < 4096) fakeMicros = (kJan2024 + 100) * 1000;
        last = generator.id();
        ids.insert(last);
    }
    EXPECT_EQ(ids.size(), 4097u);
    // Sequence values 0 to 4095 are spent at offset 100, so the last id restarts at 0 under offset
    // 101.
    EXPECT_EQ(last & 4095, 0);
    EXPECT_EQ(last >> 22, 101);
}

TEST(Snowflake, AClockGoingBackKeepsIdsUniqueAndOrdered) {
    fakeMicros = (kJan2024 + 50) * 1000;
    Snowflake generator(&fakeClock);
    const std::int64_t before = generator.id();
    fakeMicros -= 5000; // five milliseconds back
    std::int64_t previous = before;
    // 5000 exceeds the 4096 ids of one millisecond, so the sequence runs out while the clock
    // cannot help; the generator has to keep counting without waiting for it.
    for (int i = 0; i < 5000; ++i) { // more than one millisecond's worth, with the clock stuck behind
        const std::int64_t next = generator.id();
        EXPECT_GT(next, previous);
        previous = next;
    }
    // lastTimestamp() is in absolute Unix milliseconds, not the offset stored in ids. It may pass
    // the starting value but must not follow the clock back.
    EXPECT_GE(generator.lastTimestamp(), kJan2024 + 50);
}

TEST(Snowflake, IdsAreIntegersBeyondDoublePrecision) {
    const std::int64_t id = snowflake.id();
    // 2^53 >> 22 is 2^31 milliseconds, about 24.9 days after the start of 2024.
    EXPECT_GT(id, std::int64_t{1} << 53); // any id after early 2024 is; it must never pass through a double
    EXPECT_EQ(id & (1023 << 12), 4096);
}

TEST(Utils, IdsAreUniqueAndWellFormed) {
    const std::regex shape("[0-9]{16}[a-z]{8}");
    std::set<std::string> ids;
    for (int i = 0; i < 20000; ++i) {
        const std::string id = Utils::id();
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        // insert().second is false for a duplicate, so the first repeated id is printed.
        EXPECT_TRUE(ids.insert(id).second) << id;
    }
}

TEST(Utils, UuidV4Layout) {
    // The third group must start with the version digit 4, and the fourth with 8, 9, a or b, whose
    // top two bits are 10.
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = Utils::uuidV4();
        EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Utils, CompareVersions) {
    // Missing parts count as zero, a fourth part is ignored, and the number after the plus breaks
    // ties. Parts compare as numbers: 1.10.0 is above 1.9.9, which text order would reverse.
    const struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"1.2", "1.2.0", 0},      {"1.10.0", "1.9.9", 1}, {"1.0.0+3", "1.0.0", 1}, {"2", "1.9", 1},
        {"1.0.0+1", "1.0.0+1", 0}, {"1.0.0", "1.0.1", -1}, {"1.2.3.4", "1.2.3.9", 0}, {"1.0.0+2+9", "1.0.0+10", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(Utils::compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
    // The last entry is too large for 64 bits and must raise FormatError like the malformed ones.
    for (const char *bad : {"v1.0.0", "1.0.0-beta", "1..0", "", "1.0+x", "99999999999999999999"})
        EXPECT_THROW(Utils::compareVersions(bad, "1.0.0"), FormatError) << bad;
}

TEST(Utils, ReleaseBody) {
    using Items = std::vector<std::string>;
    EXPECT_EQ(Utils::parseReleaseBody(std::nullopt), Items{});
    EXPECT_EQ(Utils::parseReleaseBody("no items here"), Items{});
    EXPECT_EQ(Utils::parseReleaseBody("Changes\n- first\n- second"), (Items{"first", "second"}));
    // Whitespace after the dash may run across the line break, so the empty first item takes the
    // next line, dash included, as its text.
    EXPECT_EQ(Utils::parseReleaseBody("- \n- x"), Items{"- x"});
    EXPECT_EQ(Utils::parseReleaseBody("a - b"), Items{"b"});
    // Extra spaces and the carriage return are stripped, "-x" lacks the space that marks an item,
    // and the empty last item is dropped.
    EXPECT_EQ(Utils::parseReleaseBody("-  spaced\r\n-x\n- "), Items{"spaced"});
}

TEST(Utils, LocaleForString) {
    EXPECT_FALSE(Utils::getLocaleForString(std::nullopt));
    EXPECT_EQ(Utils::getLocaleForString("en"), (Locale{"en", std::nullopt, std::nullopt}));
    EXPECT_EQ(Utils::getLocaleForString("zh_CN"), (Locale{"zh", std::nullopt, "CN"}));
    EXPECT_EQ(Utils::getLocaleForString("zh_Hans_CN"), (Locale{"zh", "Hans", "CN"}));
    // A trailing underscore yields an empty country, which differs from no country at all.
    EXPECT_EQ(Utils::getLocaleForString("en_"), (Locale{"en", std::nullopt, ""}));
    EXPECT_FALSE(Utils::getLocaleForString("a_b_c_d"));
    EXPECT_EQ(Utils::getLocaleForString(""), (Locale{"", std::nullopt, std::nullopt}));
}

TEST(Utils, LocalAddressChoice) {
    using A = NetworkInterfaceInfo::Address;
    EXPECT_EQ(Utils::pickLocalIpAddress({}), "");
    EXPECT_EQ(Utils::pickLocalIpAddress({{"eno1", {A{"fe80::1", false}, A{"192.168.1.5", true}}, "eno1"}}), "192.168.1.5");
    // Wi-Fi outranks the address family: wlan0 wins with only IPv6 although eno1 has IPv4.
    EXPECT_EQ(Utils::pickLocalIpAddress({{"eno1", {A{"10.0.0.2", true}}, "eno1"}, {"wlan0", {A{"2001:db8::5", false}}, "wlan0"}}),
              "2001:db8::5");
    // With no Wi-Fi present, the interface without addresses is passed over and IPv4 beats the
    // IPv6 address listed before it.
    EXPECT_EQ(Utils::pickLocalIpAddress({{"tun0", {}, "tun0"}, {"vpn", {A{"2001:db8::9", false}}, "vpn"}, {"lan", {A{"10.1.1.1", true}}, "lan"}}),
              "10.1.1.1");
    // Windows: the adapter is "Wi-Fi" only by its human-readable name, and the wired one
    // listed first must not win over it.
    EXPECT_EQ(Utils::pickLocalIpAddress({{"Ethernet", {A{"10.0.0.2", true}}, "{4D36E972-E325-11CE}"},
                                         {"Wi-Fi", {A{"192.168.1.9", true}}, "{9F1A2B3C-0000-1111}"}}),
              "192.168.1.9");
    EXPECT_TRUE(Utils::isWifi("Wi-Fi 2"));
    // eth0 counts as Wi-Fi, which is why the wired sample above is called eno1.
    EXPECT_TRUE(Utils::isWifi("eth0"));
    EXPECT_FALSE(Utils::isWifi("eth1"));
    // The system query answers with some address text or none, never fails here.
    const std::string address = test::await(Utils::getLocalIpAddress());
    EXPECT_EQ(address.find(' '), std::string::npos);
}

TEST(Utils, LogFileAndUserAgent) {
    EXPECT_TRUE(std::regex_match(Utils::logFile(), std::regex(R"(Novarel_\d{4}-\d{2}-\d{2}\.log)"))) << Utils::logFile();
    EXPECT_EQ(userAgent("1.2.3"), "Novarel/v1.2.3 Clash Platform/windows");
}

TEST(Utils, HandleWatchPassesResultsAndErrors) {
    EXPECT_EQ(test::await(Utils::handleWatch<int>([]() -> QCoro::Task<int> { co_return 5; })), 5);
    // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
    // error is stored in the task and raised on awaiting instead of escaping from the call itself.
    EXPECT_THROW(test::await(Utils::handleWatch<int>([]() -> QCoro::Task<int> {
                     throw std::runtime_error("x");
                     co_return 0;
                 })),
                 std::runtime_error);
}

} // namespace
} // namespace novarel
