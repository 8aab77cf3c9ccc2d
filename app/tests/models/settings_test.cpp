/*
 * Checks how the settings records are read from JSON, completed with defaults, copied and written
 * back. Strict readers throw JsonReadError on a wrong type or an unknown enum name, while a key
 * that is absent takes its default. ThemeProps::safeFromJson instead answers bad content with the
 * whole of defaultThemeProps(). The round trips pass through dumped text, so what is compared is
 * what a stored file would give back.
 */
#include "models/settings.h"

#include <gtest/gtest.h>

namespace novarel {
namespace {

TEST(Settings, StrictReadersTable) {
    // Each row holds one section's JSON and whether its reader must accept it. Numbers may carry a
    // fraction, even for colours (4292395203.0, 2.9), but text is not converted: width "800" and
    // autoLaunch "true" are refused.
    const struct {
        const char *section;
        const char *json;
        bool ok;
    } cases[] = {
        {"app", R"({"locale":"zh_CN","testUrl":"https://x","restoreStrategy":"override"})", true},
        {"app", R"({"restoreStrategy":"merge"})", false},
        {"app", R"({"locale":5})", false},
        {"app", R"({"autoLaunch":"true"})", false},
        {"window", R"({"width":800,"height":600,"top":1.5})", true},
        {"window", R"({"width":"800"})", false},
        {"vpn", R"({"accessControlProps":{"mode":"acceptSelected","acceptList":["a"]}})", true},
        {"vpn", R"({"accessControlProps":[]})", false},
        {"vpn", R"({"accessControlProps":{"sort":"size"}})", false},
        {"vpn", R"({"accessControlProps":{"rejectList":[1]}})", false},
        {"network", R"({"bypassDomain":[],"routeMode":"bypassPrivate"})", true},
        {"network", R"({"routeMode":"auto"})", false},
        {"network", R"({"bypassDomain":"localhost"})", false},
        {"proxies", R"({"type":"list","sortType":"delay","layout":"tight","iconStyle":"icon","cardType":"min"})", true},
        {"proxies", R"({"cardType":"min_"})", false},
        {"theme", R"({"primaryColor":4292395203.0,"primaryColors":[1,2.9],"textScale":{"scale":1.2}})", true},
        {"theme", R"({"primaryColors":["red"]})", false},
        {"theme", R"({"textScale":{"enable":1}})", false},
    };
    for (const auto &c : cases) {
        // Parsing happens outside readSection, so the expectations below judge the reader alone
        // and not the JSON syntax of a row.
        const Json json = Json::parse(c.json);
        // Copied into a std::string so that == compares characters; two const char pointers would
        // compare addresses.
        const std::string section = c.section;
        const auto readSection = [&] {
            // The app section goes through safeFromJson and its bad rows still expect a throw,
            // unlike the theme's reader of that name. A section name not listed here ends in the
            // theme branch, so a new section needs its own.
            if (section == "app") AppSettingProps::safeFromJson(json);
            else if (section == "window") WindowProps::fromJson(json);
            else if (section == "vpn") VpnProps::fromJson(json);
            else if (section == "network") NetworkProps::fromJson(json);
            else if (section == "proxies") ProxiesStyleProps::fromJson(json);
            else ThemeProps::fromJson(json);
        };
        if (c.ok) EXPECT_NO_THROW(readSection()) << c.section << " " << c.json;
        else EXPECT_THROW(readSection(), JsonReadError) << c.section << " " << c.json;
    }
}

TEST(Settings, NoObjectGivesTheDefaultRecord) {
    // Json() is a JSON null, which stands for a record that was not stored.
    EXPECT_EQ(AppSettingProps::safeFromJson(Json()), AppSettingProps());
    EXPECT_EQ(WindowProps::fromJson(Json()), WindowProps());
    EXPECT_EQ(VpnProps::fromJson(Json()), VpnProps());
    EXPECT_EQ(NetworkProps::fromJson(Json()), NetworkProps());
    EXPECT_EQ(ProxiesStyleProps::fromJson(Json()), ProxiesStyleProps());
    // The theme has two defaults: ThemeProps() has no primary colour, defaultThemeProps() has one.
    // A null gives the second through the safe reader.
    EXPECT_EQ(ThemeProps::safeFromJson(Json()), defaultThemeProps());
    // TextScale is the exception: it demands an object even where the records above settle for
    // their defaults.
    EXPECT_THROW(TextScale::fromJson(Json()), JsonReadError);
}

TEST(Settings, Defaults) {
    const AppSettingProps app;
    // Only the scheme and the end of the path are pinned, which leaves the host free to change.
    EXPECT_TRUE(app.testUrl().ends_with("/generate_204"));
    EXPECT_TRUE(app.testUrl().starts_with("https://"));
    EXPECT_EQ(app.toJson().begin().key(), "locale");
    // An unset locale is written as an explicit null, not left out.
    EXPECT_TRUE(app.toJson()["locale"].is_null());

    const NetworkProps network;
    EXPECT_EQ(network.bypassDomain().size(), 12u);
    EXPECT_EQ(network.bypassDomain()[8], "172.2*");
    EXPECT_EQ(network.routeMode(), RouteMode::config);
    // An empty list is a choice and stays empty; a null counts as no choice and brings back the
    // twelve default entries.
    EXPECT_TRUE(NetworkProps::fromJson(Json::parse(R"({"bypassDomain":[]})")).bypassDomain().empty());
    EXPECT_EQ(NetworkProps::fromJson(Json::parse(R"({"bypassDomain":null})")).bypassDomain(),
              network.bypassDomain());

    EXPECT_EQ(VpnProps().accessControlProps().mode(), AccessControlMode::rejectSelected);
    EXPECT_FALSE(ThemeProps().primaryColor().has_value());
    EXPECT_EQ(defaultThemeProps().primaryColor(), 0xFFD8C0C3);
    // 4292395203 is 0xFFD8C0C3 in decimal, so the default primary colour is also the sixth entry
    // of the default palette.
    EXPECT_EQ(defaultThemeProps().primaryColors()[5], 4292395203);
    EXPECT_EQ(defaultThemeProps().primaryColors().size(), 7u);
    EXPECT_EQ(defaultThemeProps().schemeVariant(), SchemeVariant::content);
}

TEST(Settings, ThemeFallsBackWholeOnBadContent) {
    // A missing primaryColor is not bad content: the record is read as it stands, without a
    // colour, and the default theme is not brought in.
    const ThemeProps noColour = ThemeProps::safeFromJson(Json::parse(R"({"themeMode":"dark"})"));
    EXPECT_FALSE(noColour.primaryColor().has_value());
    EXPECT_EQ(noColour.themeMode(), AppThemeMode::dark);
    // One unknown enum name discards the valid "dark" as well; the good fields are not rescued one
    // by one.
    EXPECT_EQ(ThemeProps::safeFromJson(Json::parse(R"({"themeMode":"dark","schemeVariant":"pastel"})")),
              defaultThemeProps());
    EXPECT_EQ(ThemeProps::safeFromJson(Json::parse(R"({"textScale":{"scale":"big"}})")), defaultThemeProps());
    const ThemeProps scaled = ThemeProps::safeFromJson(Json::parse(R"({"textScale":{"scale":1.2}})"));
    // The nested object may be partial: enable was not given and reads as false.
    EXPECT_EQ(scaled.textScale(), TextScale({.enable = false, .scale = 1.2}));
    EXPECT_EQ(TextScale().toString(), "TextScale(enable: false, scale: 1.0)");
}

TEST(Settings, ClearedPrimaryColourIsWrittenAsNullAndReadsBack) {
    // Naming a field with nullopt clears it, while a field that is not named keeps its value.
    // copyWith has to tell the two apart, or a colour could never be removed.
    const ThemeProps cleared = defaultThemeProps().copyWith({.primaryColor = std::nullopt});
    const Json written = cleared.toJson();
    // An assertion that stops the test, because reading a missing key through a const Json is
    // undefined in nlohmann.
    ASSERT_TRUE(written.contains("primaryColor"));
    EXPECT_TRUE(written["primaryColor"].is_null());
    // The null must come back as no colour; if it were taken for a missing theme, the default
    // colour would return.
    EXPECT_EQ(ThemeProps::fromJson(Json::parse(written.dump())), cleared);
    EXPECT_EQ(ThemeProps::fromJson(Json::parse(defaultThemeProps().toJson().dump())), defaultThemeProps());
    // Only enable changes inside the nested record: scale stays 1.0 and the cleared colour stays
    // cleared.
    const ThemeProps bigger = cleared.copyWithTextScale({.enable = true});
    EXPECT_TRUE(bigger.textScale().enable());
    EXPECT_EQ(bigger.textScale().scale(), 1.0);
    EXPECT_FALSE(bigger.primaryColor().has_value());
}

TEST(Settings, WindowSizeAndAccessList) {
    // One side of zero or less replaces the whole size: with width 0 the good height of 500 is
    // dropped too, giving 680 by 580.
    EXPECT_EQ(WindowProps({.width = 0, .height = 500}).size(), (std::pair<double, double>{680, 580}));
    EXPECT_EQ(WindowProps({.width = 800, .height = -1}).size(), (std::pair<double, double>{680, 580}));
    const WindowProps stored = WindowProps::fromJson(Json::parse(R"({"width":800,"height":600})"));
    EXPECT_EQ(stored.size(), (std::pair<double, double>{800, 600}));
    // The integers 800 and 600 come back as doubles, unset positions as null, and the keys in a
    // fixed order that is not alphabetical.
    EXPECT_EQ(stored.toJson().dump(), R"({"width":800.0,"height":600.0,"top":null,"left":null})");

    const AccessControlProps access({.mode = AccessControlMode::acceptSelected, .acceptList = TextList{"a"},
                                     .rejectList = TextList{"r"}});
    // currentList follows the mode: acceptSelected gives the accept list, and switching the mode
    // alone gives the reject list, with both lists kept in the record.
    EXPECT_EQ(access.currentList().items(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(access.copyWith({.mode = AccessControlMode::rejectSelected}).currentList().items(),
              (std::vector<std::string>{"r"}));
}

TEST(Settings, RoundTrips) {
    const AppSettingProps app({.locale = "zh_CN", .restoreStrategy = RestoreStrategy::override});
    EXPECT_EQ(AppSettingProps::fromJson(Json::parse(app.toJson().dump())), app);
    const VpnProps vpn({.accessControlProps = AccessControlProps({.rejectList = TextList{"x"}, .sort = AccessSortType::time})});
    EXPECT_EQ(VpnProps::fromJson(Json::parse(vpn.toJson().dump())), vpn);
    const ProxiesStyleProps style({.cardType = ProxyCardType::min_});
    // The enumerator ends in an underscore but its stored name does not, which is why the readers
    // table refuses "min_".
    EXPECT_EQ(style.toJson()["cardType"], "min");
    EXPECT_EQ(ProxiesStyleProps::fromJson(Json::parse(style.toJson().dump())), style);
}

} // namespace
} // namespace novarel
