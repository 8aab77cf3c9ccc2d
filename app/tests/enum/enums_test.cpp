/*
 * Checks the conversions between enum values and their names, qualified texts, wire texts and
 * indexes. One template walks whole enums to show that names and wire texts are unique and read
 * back. Such a walk would still pass if both directions shared a wrong spelling, so other tests
 * pin chosen values to literal strings.
 */
#include "enum/enums.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace novarel {
namespace {

// Every value's wire text reads back to the value, and no two values share a name or a
// wire text.
template <Enumeration E> void expectWireTextsRoundTrip() {
    // The sets hold views and not copies, so the texts must outlive the calls that return them.
    std::set<std::string_view> names, wires;
    int index = 0;
    for (E value : enumValues<E>()) {
        // Also requires enumValues to list the values in index order, from 0 and without gaps.
        EXPECT_EQ(enumIndex(value), index++);
        EXPECT_EQ(fromWireText<E>(wireText(value)), value) << enumText(value);
        EXPECT_EQ(fromEnumName<E>(enumName(value)), value) << enumText(value);
        EXPECT_TRUE(names.insert(enumName(value)).second) << enumText(value);
        // The second member is false when the text was already there; two values sharing a wire
        // text could not both be read back.
        EXPECT_TRUE(wires.insert(wireText(value)).second) << enumText(value);
    }
}

// An enum is covered only if it has a line here, so a new one needs its own.
TEST(Enums, WireTextsReadBack) {
    expectWireTextsRoundTrip<Mode>();
    expectWireTextsRoundTrip<LogLevel>();
    expectWireTextsRoundTrip<FindProcessMode>();
    expectWireTextsRoundTrip<GeodataLoader>();
    expectWireTextsRoundTrip<ExternalControllerStatus>();
    expectWireTextsRoundTrip<TunStack>();
    expectWireTextsRoundTrip<DnsMode>();
    expectWireTextsRoundTrip<RouteMode>();
    expectWireTextsRoundTrip<GroupType>();
    expectWireTextsRoundTrip<RuleAction>();
    expectWireTextsRoundTrip<RuleTarget>();
    expectWireTextsRoundTrip<RestoreStrategy>();
    expectWireTextsRoundTrip<AccessControlMode>();
    expectWireTextsRoundTrip<AccessSortType>();
    expectWireTextsRoundTrip<ProxiesType>();
    expectWireTextsRoundTrip<ProxiesSortType>();
    expectWireTextsRoundTrip<ProxiesLayout>();
    expectWireTextsRoundTrip<ProxiesIconStyle>();
    expectWireTextsRoundTrip<ProxyCardType>();
    expectWireTextsRoundTrip<AppThemeMode>();
    expectWireTextsRoundTrip<SchemeVariant>();
    expectWireTextsRoundTrip<ProxyMode>();
    expectWireTextsRoundTrip<TrafficUnit>();
    expectWireTextsRoundTrip<ViewMode>();
    expectWireTextsRoundTrip<FunctionTag>();
    expectWireTextsRoundTrip<QueryTag>();
    expectWireTextsRoundTrip<LoadingTag>();
    expectWireTextsRoundTrip<RuleScene>();
}

template <Enumeration E> void expectValue(E value, std::string_view text, std::string_view name, std::string_view wire, int index) {
    EXPECT_EQ(enumText(value), text);
    EXPECT_EQ(enumName(value), name) << text;
    EXPECT_EQ(wireText(value), wire) << text;
    EXPECT_EQ(enumIndex(value), index) << text;
}

// The trailing underscore of DOMAIN_ and min_ exists only in the C++ identifier and must not reach
// the name or the wire text.
TEST(Enums, NamesTextsAndWireTexts) {
    expectValue(DnsMode::fakeIp, "DnsMode.fakeIp", "fakeIp", "fake-ip", 1);
    expectValue(ExternalControllerStatus::close, "ExternalControllerStatus.close", "close", "", 0);
    expectValue(ExternalControllerStatus::open, "ExternalControllerStatus.open", "open", "127.0.0.1:9090", 1);
    expectValue(RuleAction::DOMAIN_, "RuleAction.DOMAIN", "DOMAIN", "DOMAIN", 0);
    expectValue(RuleAction::DOMAIN_SUFFIX, "RuleAction.DOMAIN_SUFFIX", "DOMAIN_SUFFIX", "DOMAIN-SUFFIX", 1);
    expectValue(RuleAction::MATCH, "RuleAction.MATCH", "MATCH", "MATCH", 32);
    expectValue(ProxyCardType::min_, "ProxyCardType.min", "min", "min", 2);
    expectValue(LogLevel::silent, "LogLevel.silent", "silent", "silent", 4);
    expectValue(Mode::direct, "Mode.direct", "direct", "direct", 2);
    expectValue(ProxyMode::builtinProxy, "ProxyMode.builtinProxy", "builtinProxy", "builtinProxy", 1);
    expectValue(SchemeVariant::content, "SchemeVariant.content", "content", "content", 6);
}

TEST(Enums, RuleKeywordsUseDashesOnTheWire) {
    // With 33 values the last index is 32, the one pinned for MATCH above.
    EXPECT_EQ(enumCount<RuleAction>(), 33u);
    for (RuleAction action : enumValues<RuleAction>()) {
        // Derives the wire text from the name, for example DOMAIN_SUFFIX to DOMAIN-SUFFIX, so a
        // keyword that breaks the pattern fails.
        std::string dashed(enumName(action));
        for (char &c : dashed)
            if (c == '_') c = '-';
        EXPECT_EQ(wireText(action), dashed);
    }
    // Reading takes the wire spelling only: neither the underscored name nor lower case is
    // accepted.
    EXPECT_FALSE(fromWireText<RuleAction>("DOMAIN_SUFFIX").has_value());
    EXPECT_FALSE(fromWireText<RuleAction>("domain").has_value());
    // Empty text is a real value for this enum, so it must not be treated as missing.
    EXPECT_EQ(fromWireText<ExternalControllerStatus>(""), ExternalControllerStatus::close);
}

TEST(Enums, NativeProxyModeTexts) {
    for (ProxyMode mode : enumValues<ProxyMode>()) EXPECT_EQ(proxyModeFromNative(nativeProxyModeText(mode)), mode);
    EXPECT_EQ(nativeProxyModeText(ProxyMode::builtinProxy), "proxy");
    EXPECT_EQ(nativeProxyModeText(ProxyMode::directThenProxy), "auto");
    // A text that belongs to no mode falls back to directThenProxy instead of failing.
    EXPECT_EQ(proxyModeFromNative("tunnel"), ProxyMode::directThenProxy);
}

TEST(Enums, WireTextListForMessages) {
    // The texts are joined in enum order, so reordering the values changes the message.
    EXPECT_EQ(wireTextList<TunStack>(), "gvisor, system, mixed");
    EXPECT_EQ(wireTextList<AppThemeMode>(), "system, light, dark");
}

} // namespace
} // namespace novarel
