/*
 * Exercises the app's state cells through a real AppContainer. A test changes a cell through its
 * notifier, reads the result back from the container and often counts the calls of a listener,
 * since when a cell notifies matters as much as what it holds. The cases cover starting values,
 * capped lists, changes that must stay silent, values derived from other cells, and cells that are
 * reset once nobody listens.
 */
#include "providers/app.h"

#include "loop.h"
#include "providers/config.h"
#include "providers/container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace novarel {
namespace {

// Each test builds its own container, so no value or listener carries over from one to the next.
struct AppCellsFixture {
    AppContainer app{AppState::atStartUp(Brightness::dark, 10), Config::defaults()};
    state::Container &cells() { return app.cells(); }
};

// The number becomes the payload, so a test can tell from the first entry which lines were
// dropped.
Log logLine(int n) { return Log({.logLevel = LogLevel::info, .payload = std::to_string(n), .dateTime = std::string("t")}); }

TEST(AppSeeds, TwentySeedsInOrderStartTheCells) {
    AppCellsFixture f;
    const auto names = f.cells().seedNames();
    // There are 31 seeds in all, but only the order of the first 20 is pinned down below; a new
    // seed changes this count.
    ASSERT_EQ(names.size(), 31u);
    const std::vector<std::string> first(names.begin(), names.begin() + 20);
    EXPECT_EQ(first, (std::vector<std::string>{
                         "initProvider", "backBlockProvider", "packagesProvider", "sortNumProvider", "viewSizeProvider",
                         "sideWidthProvider", "delayDataSourceProvider", "groupsProvider", "systemBrightnessProvider",
                         "runTimeProvider", "providersProvider", "localIpProvider", "requestsProvider",
                         "versionProvider", "logsProvider", "trafficsProvider", "totalTrafficProvider",
                         "realTunEnableProvider", "systemUiOverlayStyleStateProvider", "coreStatusProvider"}));
    EXPECT_EQ(f.cells().read(coreStatusProvider), CoreStatus::connecting);
    EXPECT_EQ(f.cells().read(systemBrightnessProvider), Brightness::dark);
    EXPECT_EQ(f.cells().read(versionProvider), 10);
    EXPECT_EQ(f.cells().read(logsProvider).maxLength(), 1000);
    EXPECT_EQ(f.cells().read(trafficsProvider).maxLength(), 30);
    EXPECT_EQ(f.cells().read(builtinProxyPortProvider), 0);
    EXPECT_FALSE(f.cells().read(initErrorProvider));
}

TEST(BoundedLists, AppendsNotifyAndDropTheOldestAtTheCap) {
    AppCellsFixture f;
    int notified = 0;
    // The handle is kept in a variable because listening lasts as long as it does; a discarded one
    // would leave the count at zero.
    auto sub = f.cells().listen(logsProvider, [&](const FixedList<Log> &) { ++notified; });
    auto &logs = f.cells().notifier(logsProvider);
    for (int i = 0; i < 1001; ++i) logs.addLog(logLine(i));
    EXPECT_EQ(notified, 1001) << "a new wrapper over the shared items is a change";
    const FixedList<Log> held = f.cells().read(logsProvider);
    EXPECT_EQ(held.length(), 1000u);
    EXPECT_EQ(held[0].payload(), "1");

    // The app's own lines go in without a notification and show with the next change.
    appendLogInPlace(f.cells(), logLine(5000));
    // The count is unchanged although the next read already sees the line. The list was full, so
    // the new line sits at the last index, 999.
    EXPECT_EQ(notified, 1001);
    EXPECT_EQ(f.cells().read(logsProvider)[999].payload(), "5000");

    // A full setup replaces the list by an empty one capped at 500.
    logs.setValue(FixedList<Log>(500));
    for (int i = 0; i < 501; ++i) logs.addLog(logLine(i));
    EXPECT_EQ(f.cells().read(logsProvider)[0].payload(), "1");

    auto &traffics = f.cells().notifier(trafficsProvider);
    // Again one more than the cap, here 31 entries for 30 places. The listener is added only
    // afterwards, so it counts the clear alone.
    for (int i = 0; i < 31; ++i) traffics.addTraffic(Traffic({.up = Number(i)}));
    EXPECT_EQ(f.cells().read(trafficsProvider).length(), 30u);
    int trafficNotified = 0;
    auto trafficSub = f.cells().listen(trafficsProvider, [&](const FixedList<Traffic> &) { ++trafficNotified; });
    traffics.clear();
    EXPECT_EQ(trafficNotified, 1);
    EXPECT_TRUE(f.cells().read(trafficsProvider).empty());

    f.cells().notifier(requestsProvider).addRequest(TrackerInfo::fromJson(Json{{"id", "1"}, {"start", "2024-01-01T00:00:00Z"}, {"metadata", Json::object()}, {"chains", Json::array()}, {"rule", ""}, {"rulePayload", ""}}));
    EXPECT_EQ(f.cells().read(requestsProvider).length(), 1u);
}

TEST(DelayDataSourceCell, StoresNewResultsAndIgnoresRepeats) {
    AppCellsFixture f;
    int notified = 0;
    auto sub = f.cells().listen(delayDataSourceProvider, [&](const DelayMap &) { ++notified; });
    auto &delays = f.cells().notifier(delayDataSourceProvider);
    // Setting no value where nothing is stored changes nothing, so listeners must stay quiet.
    delays.setDelay(Delay({.name = "a", .url = "u1", .value = std::nullopt}));
    EXPECT_EQ(notified, 0) << "an absent entry counts as none";
    // Two equal results in a row count as one change: the second finds 120 already stored.
    delays.setDelay(Delay({.name = "a", .url = "u1", .value = 120}));
    delays.setDelay(Delay({.name = "a", .url = "u1", .value = 120}));
    EXPECT_EQ(notified, 1);
    // A snapshot from before the next change, needed to compare the storage of the inner maps
    // afterwards.
    const DelayMap before = f.cells().read(delayDataSourceProvider);
    delays.setDelay(Delay({.name = "b", .url = "u2", .value = -1}));
    EXPECT_EQ(notified, 2);
    const DelayMap after = f.cells().read(delayDataSourceProvider);
    ASSERT_NE(after.find("u2"), nullptr);
    // A value of -1 is kept as a result of its own and is not treated as an absent one.
    EXPECT_EQ(after.find("u2")->find("b")->value(), -1);
    EXPECT_TRUE(after.find("u1")->sameStorage(*before.find("u1"))) << "other inner maps are shared, not copied";
}

TEST(ProvidersCell, ReplacesKnownProvidersOnly) {
    AppCellsFixture f;
    const ExternalProvider p1({.name = "p1", .type = "Proxy", .count = 1, .vehicleType = "HTTP", .updateAt = DateTime()});
    f.cells().notifier(providersProvider).setValue(List<ExternalProvider>{p1});
    int notified = 0;
    auto sub = f.cells().listen(providersProvider, [&](const List<ExternalProvider> &) { ++notified; });
    auto &providers = f.cells().notifier(providersProvider);
    // Providers are matched by name, so a copy that differs only in its name matches none and is
    // neither added nor announced. An empty optional is ignored as well.
    providers.setProvider(p1.copyWith({.name = "unknown"}));
    providers.setProvider(std::nullopt);
    EXPECT_EQ(notified, 0);
    // copyWith keeps the name p1, so this replaces the entry in place with its count raised from 1
    // to 5.
    providers.setProvider(p1.copyWith({.count = 5}));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(f.cells().read(providersProvider)[0].count(), 5);
}

TEST(SortNumCell, AddGivesThePreviousValue) {
    AppCellsFixture f;
    // Works like a post-increment: the caller gets 0 while the cell moves on to 1.
    EXPECT_EQ(f.cells().notifier(sortNumProvider).add(), 0);
    EXPECT_EQ(f.cells().read(sortNumProvider), 1);
}

TEST(QueryCell, IsEmptyAgainAfterItsPageClosed) {
    AppCellsFixture f;
    {
        // The listener stands for an open page and keeps the cell alive; it goes at the end of
        // this block. Each tag has a cell of its own, so the text for proxies does not show up
        // under access.
        auto page = f.cells().listen(queryProvider(QueryTag::proxies), [](const std::string &) {});
        f.cells().notifier(queryProvider(QueryTag::proxies)).setValue("hk");
        EXPECT_EQ(f.cells().read(queryProvider(QueryTag::proxies)), "hk");
        EXPECT_EQ(f.cells().read(queryProvider(QueryTag::access)), "");
        EXPECT_EQ(f.cells().notifier(queryProvider(QueryTag::proxies)).debugName(), "queryProvider(QueryTag.proxies)");
    }
    // With the last listener gone the typed text is dropped, and this read starts again from the
    // empty value.
    EXPECT_EQ(f.cells().read(queryProvider(QueryTag::proxies)), "");
    f.cells().notifier(loadingProvider(LoadingTag::proxies)).start();
    // Lets the loop run for a moment, so that any clean-up put off until later would have happened
    // before the loading cell is read. Nothing listens to it, yet it must stay true.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(f.cells().read(loadingProvider(LoadingTag::proxies))) << "loading cells are kept";
}

TEST(InitError, SetAndClear) {
    AppCellsFixture f;
    f.cells().notifier(initErrorProvider).setError("boom", "trace");
    EXPECT_EQ(f.cells().read(initErrorProvider)->error(), "boom");
    f.cells().notifier(initErrorProvider).clear();
    EXPECT_FALSE(f.cells().read(initErrorProvider));
}

TEST(ViewMode, FollowsTheWidth) {
    // The upper bounds are inclusive: 600 is still mobile and 840 still laptop, with the next mode
    // from 601 and 841. NaN compares false with every bound and is expected to end up as desktop.
    const std::vector<std::pair<double, ViewMode>> cases{{0, ViewMode::mobile},     {600, ViewMode::mobile},
                                                         {601, ViewMode::laptop},   {840, ViewMode::laptop},
                                                         {841, ViewMode::desktop}, {std::nan(""), ViewMode::desktop}};
    AppCellsFixture f;
    for (const auto &[width, mode] : cases) {
        f.cells().notifier(viewSizeProvider).setValue(ViewSize({.width = width, .height = 100}));
        EXPECT_EQ(f.cells().read(viewModeProvider), mode) << width;
        EXPECT_EQ(f.cells().read(isMobileViewProvider), mode == ViewMode::mobile) << width;
    }
}

TEST(FloatCells, ANaNWidthAlwaysCountsAsAChange) {
    AppCellsFixture f;
    // NaN is in place before the listener is added, so the next write puts NaN over NaN. It is
    // unequal to itself and counts as the first change; 3.0 is the second, and the repeated 3.0 is
    // none.
    f.cells().notifier(sideWidthProvider).setValue(std::numeric_limits<double>::quiet_NaN());
    int notified = 0;
    auto sub = f.cells().listen(sideWidthProvider, [&](const double &) { ++notified; });
    f.cells().notifier(sideWidthProvider).setValue(std::numeric_limits<double>::quiet_NaN());
    f.cells().notifier(sideWidthProvider).setValue(3.0);
    f.cells().notifier(sideWidthProvider).setValue(3.0);
    EXPECT_EQ(notified, 2);
}

} // namespace
} // namespace novarel
