/*
 * Checks that profiles and the whole configuration can be read from JSON, written back and read
 * again without change. Tables of accepted and refused documents go to Profile::fromJson and
 * Config::realFromJson, where a refusal is a JsonReadError. Other tests follow single values
 * through defaults, toJson and equality, with copyWith supplying the variants to compare. No state
 * is shared between the tests.
 */
#include "models/config.h"
#include "models/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace novarel {
namespace {

TEST(Profile, ReaderTable) {
    // Only id and autoUpdateDuration are required; the other members may be missing or null, but
    // not of a wrong type. A date has to exist in the calendar, so February 30 is refused instead
    // of rolling into March. An id of 1e40 is a number, but too large for 64 bits.
    const struct {
        const char *json;
        bool ok;
    } cases[] = {
        {R"({"id":1,"autoUpdateDuration":86400000000})", true},
        {R"({"id":1,"autoUpdateDuration":1,"label":null,"url":null,"autoUpdate":null,"selectedMap":null,"unfoldSet":null})", true},
        {R"({"id":1,"autoUpdateDuration":1,"lastUpdateDate":"2024-05-01T10:00:00.000"})", true},
        {R"({"autoUpdateDuration":1})", false},
        {R"({"id":1})", false},
        {R"({"id":"1","autoUpdateDuration":1})", false},
        {R"({"id":1,"autoUpdateDuration":"1"})", false},
        {R"({"id":1,"autoUpdateDuration":1,"selectedMap":{"g":1}})", false},
        {R"({"id":1,"autoUpdateDuration":1,"unfoldSet":["a",2]})", false},
        {R"({"id":1,"autoUpdateDuration":1,"lastUpdateDate":"May 1st"})", false},
        {R"({"id":1,"autoUpdateDuration":1,"lastUpdateDate":"2024-02-30T10:00:00"})", false},
        {R"({"id":1,"autoUpdateDuration":1,"autoUpdate":"yes"})", false},
        {R"({"id":1,"autoUpdateDuration":1,"label":7})", false},
        {R"({"id":1,"autoUpdateDuration":1,"order":"first"})", false},
        {R"({"id":1e40,"autoUpdateDuration":1})", false},
    };
    for (const auto &c : cases) {
        if (c.ok)
            EXPECT_NO_THROW(Profile::fromJson(Json::parse(c.json))) << c.json;
        else
            EXPECT_THROW(Profile::fromJson(Json::parse(c.json)), JsonReadError) << c.json;
    }
}

TEST(Profile, ValuesDefaultsAndRoundTrip) {
    // The duration is in microseconds: 86400000000 is 86400 seconds, which is one day. The id is
    // cut from 7.9 to 7, and the second "a" in unfoldSet is dropped while the order of first
    // appearance stays.
    const Profile p = Profile::fromJson(Json::parse(
        R"({"id":7.9,"autoUpdateDuration":86400000000,"unfoldSet":["a","b","a"],"selectedMap":{"g":"x","f":"y"}})"));
    EXPECT_EQ(p.id(), 7);
    EXPECT_EQ(p.autoUpdateDuration(), Duration::days(1));
    EXPECT_EQ(p.label(), "");
    // A profile that says nothing about updating has it switched on.
    EXPECT_TRUE(p.autoUpdate());
    EXPECT_FALSE(p.lastUpdateDate().has_value());
    EXPECT_EQ(p.unfoldSet().items(), (std::vector<std::string>{"a", "b"}));
    const Json written = p.toJson();
    // Comparing the exact text pins the order of the keys, and also that unset members are written
    // as null instead of being left out.
    EXPECT_EQ(written.dump(), R"({"id":7,"label":"","currentGroupName":null,"url":"","lastUpdateDate":null,)"
                              R"("autoUpdateDuration":86400000000,"autoUpdate":true,"selectedMap":{"g":"x","f":"y"},)"
                              R"("unfoldSet":["a","b"],"order":null})");
    EXPECT_EQ(Profile::fromJson(Json::parse(written.dump().c_str())), p);
    EXPECT_TRUE(p.toString().starts_with("Profile(id: 7, label: , currentGroupName: null"));

    // Same map entries in another order: equal, same hash.
    const Profile reordered = p.copyWith({.selectedMap = TextMap{{"f", "y"}, {"g", "x"}}});
    // The map writes its entries in the order they came, "g" before "f" above, yet equality must
    // not depend on that order.
    EXPECT_EQ(reordered, p);
    // Equal objects need equal hashes, or a hashed container would treat them as two. The hash
    // therefore has to ignore the entry order as well.
    EXPECT_EQ(reordered.hash(), p.hash());
}

TEST(Profile, DatesKeepZoneAndFractions) {
    // Without a zone suffix the time is local. Its six decimals split into 123 milliseconds and
    // 456 microseconds, and all six are written back.
    const Profile local = Profile::fromJson(
        Json::parse(R"({"id":1,"autoUpdateDuration":1,"lastUpdateDate":"2024-05-01T10:00:00.123456"})"));
    ASSERT_TRUE(local.lastUpdateDate().has_value());
    EXPECT_FALSE(local.lastUpdateDate()->isUtc());
    EXPECT_EQ(local.toJson()["lastUpdateDate"], "2024-05-01T10:00:00.123456");
    EXPECT_EQ(*local.lastUpdateDate(), DateTime::local(2024, 5, 1, 10, 0, 0, 123, 456));

    // The suffix Z makes the time UTC. One decimal, .5, means 500 milliseconds and is written back
    // with three digits.
    const Profile utc = Profile::fromJson(
        Json::parse(R"({"id":1,"autoUpdateDuration":1,"lastUpdateDate":"2024-05-01T10:00:00.5Z"})"));
    EXPECT_TRUE(utc.lastUpdateDate()->isUtc());
    EXPECT_EQ(utc.toJson()["lastUpdateDate"], "2024-05-01T10:00:00.500Z");
    EXPECT_EQ(Profile::fromJson(utc.toJson()), utc);
    // Both dates name the same instant, but being UTC or local is part of equality, so the
    // profiles differ.
    EXPECT_NE(utc, utc.copyWith({.lastUpdateDate = utc.lastUpdateDate()->toLocal()}));
}

TEST(Profile, GetProfile) {
    const auto make = [](std::int64_t id, const char *label) {
        return Profile({.id = id, .label = label, .autoUpdateDuration = Duration::days(1)});
    };
    // Two profiles share the id 2 on purpose, to show which one a lookup returns.
    const ProfileList list{make(1, "a"), make(2, "b"), make(2, "c")};
    EXPECT_FALSE(ProfilesExt::getProfile({}, 1));
    // No id is a normal question with no profile as its answer, and so is an id that is not in the
    // list.
    EXPECT_FALSE(ProfilesExt::getProfile(list, std::nullopt));
    EXPECT_FALSE(ProfilesExt::getProfile(list, 3));
    // The first match in list order wins.
    EXPECT_EQ(ProfilesExt::getProfile(list, 2)->label(), "b");
    EXPECT_EQ(ProfileRuleLink({.ruleId = 4}).toString(), "ProfileRuleLink(profileId: null, ruleId: 4, scene: null, order: null)");
    // Two links built separately are equal when their members are, so equality goes by value.
    EXPECT_EQ(ProfileRuleLink({.profileId = 1, .ruleId = 4, .scene = RuleScene::added}),
              ProfileRuleLink({.profileId = 1, .ruleId = 4, .scene = RuleScene::added}));
}

TEST(Config, ReaderTable) {
    // The members differ in how they treat unknown names: a themeMode of "sepia" or a tun stack of
    // "x" is accepted, while an unknown routeMode, restoreStrategy, layout or mode is refused. A
    // section of the wrong type is refused, even themeProps. One profile without its duration
    // fails the whole configuration.
    const struct {
        const char *json;
        bool ok;
    } cases[] = {
        {R"({"profiles":null,"globalAddedRules":null,"appSettingProps":null,"themeProps":null})", true},
        {R"({"currentProfileId":3.0})", true},
        {R"({"proxiesStyle":{}})", true},
        {R"({"themeProps":{"themeMode":"sepia"}})", true},
        {R"({"patchClashConfig":{"tun":{"stack":"x"}}})", true},
        {R"({"currentProfileId":"3"})", false},
        {R"({"overrideDns":1})", false},
        {R"({"profiles":[5]})", false},
        {R"({"profiles":[{"id":1}]})", false},
        {R"({"globalAddedRules":[{"id":1}]})", false},
        {R"({"themeProps":"dark"})", false},
        {R"({"themeProps":[]})", false},
        {R"({"appSettingProps":{"restoreStrategy":"keep"}})", false},
        {R"({"networkProps":{"routeMode":"auto"}})", false},
        {R"({"vpnProps":"on"})", false},
        {R"({"windowProps":{"width":"1"}})", false},
        {R"({"proxiesStyleProps":{"layout":"dense"}})", false},
        {R"({"patchClashConfig":{"mode":"fast"}})", false},
        {R"({"patchClashConfig":[]})", false},
    };
    for (const auto &c : cases) {
        if (c.ok)
            EXPECT_NO_THROW(Config::realFromJson(Json::parse(c.json))) << c.json;
        else
            EXPECT_THROW(Config::realFromJson(Json::parse(c.json)), JsonReadError) << c.json;
    }
}

TEST(Config, DefaultsAndFallbacks) {
    // A default Json is null, so a configuration with nothing stored reads the same as an empty
    // object.
    const Config none = Config::realFromJson(Json());
    EXPECT_EQ(none, Config::fromJson(Json::object()));
    EXPECT_EQ(none.themeProps(), defaultThemeProps());
    EXPECT_EQ(none.themeProps().primaryColor(), 0xFFD8C0C3);
    EXPECT_EQ(none.patchClashConfig(), defaultClashConfig());
    EXPECT_FALSE(none.currentProfileId().has_value());
    // The id may be written as 3.0, as long as it is a number.
    EXPECT_EQ(Config::realFromJson(Json::parse(R"({"currentProfileId":3.0})")).currentProfileId(), 3);
    // An unknown theme mode falls back to the default instead of stopping the configuration from
    // loading.
    EXPECT_EQ(Config::realFromJson(Json::parse(R"({"themeProps":{"themeMode":"sepia"}})")).themeProps(),
              defaultThemeProps());
    // The key that is read and written is "proxiesStyleProps"; this similar one is ignored.
    EXPECT_EQ(Config::realFromJson(Json::parse(R"({"proxiesStyle":{}})")), none);

    const Json written = none.toJson();
    // An unset id is still written, as null, and it comes first.
    EXPECT_EQ(written.begin().key(), "currentProfileId");
    EXPECT_TRUE(written.begin()->is_null());
    EXPECT_EQ(Config::realFromJson(Json::parse(written.dump())), none);
}

TEST(Config, FullRoundTrip) {
    // The id 0 checks that zero is not mistaken for "no profile". The date has 7 microseconds and
    // no milliseconds, so a writer that stops at milliseconds would lose them.
    const Profile profile({.id = 0,
                           .label = "Corvale Network",
                           .lastUpdateDate = DateTime::utc(2024, 6, 1, 8, 30, 0, 0, 7),
                           .autoUpdateDuration = Duration::days(1),
                           .selectedMap = TextMap{{"g", "p"}},
                           .unfoldSet = TextSet{"g"}});
    // The rule id is above 2 to the power of 53, so passing it through a double would change its
    // last digits.
    const Config config({.currentProfileId = 0,
                         .overrideDns = true,
                         .profiles = ProfileList{profile},
                         .globalAddedRules = RuleList{Rule({.id = 1234567890123456789, .value = "MATCH,DIRECT"})},
                         .appSettingProps = AppSettingProps({.locale = "en"}),
                         .themeProps = defaultThemeProps().copyWith({.primaryColor = std::nullopt}),
                         .windowProps = WindowProps({.width = 800.5, .height = 600, .top = 10}),
                         .patchClashConfig = defaultClashConfig().copyWithTun({.enable = true})});
    const std::string text = config.toJson().dump();
    const Config back = Config::realFromJson(Json::parse(text));
    EXPECT_EQ(back, config);
    // Writing a second time must give the same text, which also catches differences that the
    // equality above might overlook.
    EXPECT_EQ(back.toJson().dump(), text);
    EXPECT_EQ(back.globalAddedRules()[0].id(), 1234567890123456789);
    std::vector<std::string> keys;
    const Json json = config.toJson();
    for (const auto &[key, value] : json.items()) keys.push_back(key);
    // The keys are expected in this order, which is not alphabetical, so the JSON object must keep
    // the order of insertion.
    EXPECT_EQ(keys, (std::vector<std::string>{"currentProfileId", "overrideDns", "profiles", "globalAddedRules",
                                              "appSettingProps", "networkProps", "vpnProps", "themeProps",
                                              "proxiesStyleProps", "windowProps", "patchClashConfig"}));
}

} // namespace
} // namespace novarel
