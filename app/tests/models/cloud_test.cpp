/*
 * Checks how cloud settings and updater releases are read and written. The strict reader throws
 * JsonReadError, and the safe reader turns the same failure into a default config. Optional
 * members stay absent through both reading and writing.
 */
#include "models/cloud.h"

#include <gtest/gtest.h>

namespace novarel {
namespace {

bool isDefault(const CloudAppSettingsConfig &c) {
    return c.version == 1 && c.overrideMode == "merge" && !c.values && !c.visibility;
}

TEST(CloudAppSettings, SafeReaderFallsBackOnEveryFailure) {
    for (const char *text : {"null", R"({"version":"1"})", R"({"version":1.0})", R"({"visibility":{"hosts":"no"}})",
                             R"({"overrideMode":3})", R"({"values":{"testUrl":5}})", "[]", "{}"})
        EXPECT_TRUE(isDefault(CloudAppSettingsConfig::safeFromJson(Json::parse(text)))) << text;
    // 1.0 equals 1 but is stored as a floating-point number, and the strict reader accepts only an
    // integer version.
    EXPECT_THROW(CloudAppSettingsConfig::fromJson(Json::parse(R"({"version":1.0})")), JsonReadError);
}

TEST(CloudAppSettings, MembersOfOtherKindsGiveNoValue) {
    // A whole member of the wrong kind counts as absent, while a wrong type inside a proper object
    // is an error, as with testUrl above.
    const auto c = CloudAppSettingsConfig::fromJson(Json::parse(R"({"version":1,"values":"x","visibility":[]})"));
    EXPECT_FALSE(c.values.has_value());
    EXPECT_FALSE(c.visibility.has_value());
    const auto v = CloudAppSettingsConfig::fromJson(
        Json::parse(R"({"version":2,"overrideMode":"Merge","values":{"testUrl":" https://t "},"visibility":{"hosts":false,"toolsLogs":null}})"));
    EXPECT_EQ(v.version, 2);
    // The mode text is compared with its case, so "Merge" is not merge mode.
    EXPECT_FALSE(v.isMergeMode());
    EXPECT_EQ(v.values->testUrl, " https://t ");
    // Passes only if the member is present and false; an absent one would not equal false.
    EXPECT_EQ(v.visibility->hosts, false);
    EXPECT_FALSE(v.visibility->toolsLogs.has_value());
    EXPECT_FALSE(v.visibility->logLevel.has_value());
}

TEST(CloudAppSettings, WritersLeaveAbsentMembersOut) {
    CloudAppSettingsConfig c;
    EXPECT_EQ(c.toJson().dump(), R"({"version":1,"overrideMode":"merge"})");
    EXPECT_TRUE(isDefault(CloudAppSettingsConfig::fromJson(Json::parse(c.toJson().dump()))));
    // Present but empty must be written as {}, unlike an absent member.
    c.values = CloudAppSettingsValues{};
    c.visibility = CloudAppSettingsVisibility{};
    c.visibility->toolsConnections = true;
    c.visibility->testUrl = false;
    EXPECT_EQ(c.toJson().dump(),
              R"({"version":1,"overrideMode":"merge","values":{},"visibility":{"testUrl":false,"toolsConnections":true}})");
    const auto back = CloudAppSettingsConfig::fromJson(c.toJson());
    EXPECT_EQ(back.visibility->testUrl, false);
    EXPECT_EQ(back.visibility->toolsConnections, true);
}

TEST(CloudUpdater, ReleasesAndCurrentRelease) {
    CloudUpdaterConfig updater;
    updater.macos = CloudUpdaterReleaseConfig{"v1.2.0", std::nullopt, std::nullopt, false};
    // A macOS release alone gives no current release; adding the Windows one does.
    EXPECT_FALSE(updater.currentRelease().has_value());
    EXPECT_EQ(updater.toJson().dump(), R"({"macos":{"version":"v1.2.0","force_update":false}})");
    updater.windows = CloudUpdaterReleaseConfig{"1.3.0", "https://d", "- a", true};
    EXPECT_EQ(updater.currentRelease()->version, "1.3.0");
    EXPECT_EQ(updater.windows->toJson().dump(),
              R"({"version":"1.3.0","download_url":"https://d","notes":"- a","force_update":true})");
}

} // namespace
} // namespace novarel
