// The descriptions of traffic samples and geo data files.
#include "common/record_desc.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <vector>

using namespace novarel;

namespace {

// Descriptions are localised, so English is loaded before each test; this also undoes the Chinese
// that the last test leaves loaded, whatever order the tests run in.
class RecordDescTest : public ::testing::Test {
protected:
    void SetUp() override { AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt}); }
};

} // namespace

TEST_F(RecordDescTest, TrafficDesc) {
    struct Case {
        Number up, down;
        const char *text;
    };
    // Units step by 1024 and a trailing .0 is dropped. 1048575 is just below 1MB, so it stays in
    // KB and rounds up to 1024KB.
    const std::vector<Case> cases{
        {0, 0, "0B ↑ 0B ↓"},
        {1536, 1048576, "1.5KB ↑ 1MB ↓"},
        {1048575, 1023, "1024KB ↑ 1023B ↓"},
        {Number(2048.0), Number(0.5), "2KB ↑ 0.5B ↓"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrafficExt::desc(Traffic({.up = c.up, .down = c.down})), c.text) << c.text;
}

TEST_F(RecordDescTest, FileInfoDescShowsSizeAndAge) {
    const DateTime now = DateTime::now();
    struct Case {
        std::int64_t size;
        Duration ago;
        const char *text;
    };
    // A negative age puts the file in the future, which reads as Just now; 400 days count as one
    // whole year.
    const std::vector<Case> cases{
        {0, Duration::seconds(5), "0B  ·  Just now"},
        {1536, Duration::days(3), "1.5KB  ·  3 days ago"},
        {5 * 1048576, Duration::days(400), "5MB  ·  1 year ago"},
        {100, Duration::hours(-1), "100B  ·  Just now"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileInfoExt::desc(FileInfo({.size = c.size, .lastModified = now.subtract(c.ago)})), c.text) << c.text;
}

TEST_F(RecordDescTest, FileInfoAgeFollowsTheLanguage) {
    const FileInfo info({.size = 2048, .lastModified = DateTime::now().subtract(Duration::minutes(121))});
    EXPECT_EQ(FileInfoExt::desc(info), "2KB  ·  2 hours ago");
    // The same record must now read differently, since the text follows the language loaded at the
    // time of the call.
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    EXPECT_EQ(FileInfoExt::desc(info), "2KB  ·  2 小时前");
}
