/*
 * Seeds a container from a stored Config, changes its settings through the notifiers of its cells,
 * and checks what the cells hold and what reaches the config writer. ConfigCellsFixture replaces
 * that writer with one that appends to a list, and listens to configProvider so that a change
 * starts a debounced save. A write therefore passes from a notifier through configProvider and the
 * debounce to the writes list, stamped with the time it arrived. The saving tests have to let time
 * pass before they look at that list. The last test needs no container and checks the conversion
 * of cloud views to models.
 */
#include "providers/config.h"

#include "loop.h"
#include "providers/app.h"
#include "providers/container.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace novarel {
namespace {

// Tests pick the id and the text separately, so a put can reuse an id with another text: rule(2,
// "B") replaces rule(2, "b").
Rule rule(std::int64_t id, const std::string &line) { return Rule({.id = id, .value = line}); }
// The update interval is a constant, so two profiles built from the same id and label compare
// equal. The comparisons with a fresh storedConfig() depend on that.
Profile profile(std::int64_t id, const std::string &label) {
    return Profile({.id = id, .label = label, .autoUpdateDuration = Duration::microseconds(1)});
}

// Keeps the order of the rules but drops their ids, so a comparison through this helper shows the
// texts and their sequence and nothing else.
std::vector<std::string> lines(const RuleList &rules) {
    std::vector<std::string> out;
    for (const auto &r : rules) out.push_back(r.value());
    return out;
}

// A container seeded as at start-up, saving into a list instead of the store.
struct ConfigCellsFixture {
    // The list and the clock must exist before the container, because the writer handed over as a
    // seed captures them. The listener comes last, since it needs the finished container.
    explicit ConfigCellsFixture(Config stored = storedConfig()) {
        writes = std::make_shared<std::vector<std::pair<qint64, Config>>>();
        clock = std::make_shared<QElapsedTimer>();
        clock->start();
        // The writer captures these local copies and not the fixture itself. It shares ownership
        // of the list and the clock, so a late call would still find both alive after the fixture
        // is gone.
        auto sink = writes;
        auto time = clock;
        app = std::make_unique<AppContainer>(
            AppState::atStartUp(Brightness::light, 10), stored,
            std::vector<state::Seed>{configWriterProvider.overrideWithValue(
                ConfigWriter{[sink, time](const Config &c) { sink->emplace_back(time->elapsed(), c); }})});
        // What the application state manager does for the whole run.
        auto *cells = &app->cells();
        // The callback holds a plain pointer into the container, so this subscription must end
        // before the container does. The member order at the end of the struct takes care of it.
        managerWatch = cells->listen(configProvider, [cells](const Config &) { savePreferencesDebounce(*cells); });
    }
    // Static and built anew on each call, so a test can compare against the starting values
    // without a fixture and without seeing changes made to a container.
    static Config storedConfig() {
        return Config::defaults().copyWith({
            .currentProfileId = 1,
            .profiles = ProfileList{profile(1, "one"), profile(2, "two")},
            .globalAddedRules = RuleList{rule(1, "a"), rule(2, "b"), rule(3, "c"), rule(4, "d")},
        });
    }
    state::Container &cells() { return app->cells(); }

    // Pairs the milliseconds since the fixture started with the Config that was written, oldest
    // first.
    std::shared_ptr<std::vector<std::pair<qint64, Config>>> writes;
    std::shared_ptr<QElapsedTimer> clock;
    std::unique_ptr<AppContainer> app;
    // Declared after app and so destroyed before it. Moving it above app would leave the listener
    // in place while the container is torn down.
    state::Subscription managerWatch;
};

TEST(ConfigSeeds, TheContainerStartsFromTheStoredConfigWithTheSeedsInOrder) {
    ConfigCellsFixture f;
    const auto names = f.cells().seedNames();
    // Takes positions 20 to 30, eleven names, which hold the stored settings. Adding or removing a
    // seed ahead of them shifts this window and has to be followed here.
    const std::vector<std::string> settings(names.begin() + 20, names.begin() + 31);
    EXPECT_EQ(settings, (std::vector<std::string>{
                            "persistedProfilesProvider", "persistedGlobalRulesProvider", "appSettingProvider",
                            "windowSettingProvider", "vpnSettingProvider", "networkSettingProvider",
                            "themeSettingProvider", "currentProfileIdProvider", "overrideDnsProvider",
                            "proxiesStyleSettingProvider", "patchClashConfigProvider"}));
    EXPECT_EQ(names.front(), "initProvider");
    EXPECT_EQ(f.cells().read(currentProfileIdProvider), std::optional<std::int64_t>(1));
    EXPECT_EQ(f.cells().read(profilesProvider).size(), 2u);
    EXPECT_EQ(f.cells().read(themeSettingProvider), defaultThemeProps());
    // The round trip: a Config put together again from the cells equals the one they were seeded
    // from, including the global rules, which no one has waited for here.
    EXPECT_EQ(currentConfig(f.cells()), ConfigCellsFixture::storedConfig());
}

// put looks for the id. Id 1 exists, so the renamed profile takes index 0. Id 3 does not, so it
// goes behind the two stored profiles to index 2, and the size becomes 3.
TEST(ProfilesCell, PutReplacesInPlaceOrAppends) {
    ConfigCellsFixture f;
    auto &profiles = f.cells().notifier(profilesProvider);
    profiles.put(profile(1, "renamed"));
    profiles.put(profile(3, "three"));
    const ProfileList list = f.cells().read(profilesProvider);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].label(), "renamed");
    EXPECT_EQ(list[2].id(), 3);
    // An empty list is a valid argument and clears the cell. The stored profiles do not come back
    // in its place.
    profiles.setAndReorder({});
    EXPECT_TRUE(f.cells().read(profilesProvider).empty());
}

TEST(GlobalRulesCell, LoadsAfterTheStepOfItsFirstUse) {
    ConfigCellsFixture f;
    // The first use starts the load and returns a loading state, although the rules are already in
    // the seed. Code that reads the cell once must be ready for that.
    const auto first = f.cells().read(globalRulesProvider);
    EXPECT_TRUE(first.isLoading());
    // During the load the notifier answers with an empty list, which looks the same as having no
    // rules. The loading state is what tells the two apart.
    EXPECT_TRUE(f.cells().notifier(globalRulesProvider).value().empty());
    ASSERT_TRUE(test::waitUntil([&] { return f.cells().read(globalRulesProvider).hasValue(); }));
    EXPECT_EQ(lines(f.cells().notifier(globalRulesProvider).value()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(GlobalRulesCell, OperationsStoreTheirResultAndNotify) {
    struct Case {
        const char *what;
        std::function<void(GlobalRules &)> operation;
        std::vector<std::string> expected;
    };
    // The target of order is a position in the list before the move. Moving 0 to 3 puts "a" in
    // front of "d", so it ends at index 2. Moving 1 to 4 is valid with four rules, as 4 means
    // behind the last one. A start index of 7 leaves the list as it was.
    const std::vector<Case> cases{
        {"order 0 to 3", [](GlobalRules &r) { r.order(0, 3); }, {"b", "c", "a", "d"}},
        {"order 3 to 0", [](GlobalRules &r) { r.order(3, 0); }, {"d", "a", "b", "c"}},
        {"order 1 to the end", [](GlobalRules &r) { r.order(1, 4); }, {"a", "c", "d", "b"}},
        {"order out of range", [](GlobalRules &r) { r.order(7, 0); }, {"a", "b", "c", "d"}},
        {"put an existing id", [](GlobalRules &r) { r.put(rule(2, "B")); }, {"a", "B", "c", "d"}},
        {"put a new id", [](GlobalRules &r) { r.put(rule(9, "e")); }, {"a", "b", "c", "d", "e"}},
        {"delAll some", [](GlobalRules &r) { r.delAll({1, 3}); }, {"b", "d"}},
        {"delAll nothing matching", [](GlobalRules &r) { r.delAll({42}); }, {"a", "b", "c", "d"}},
    };
    for (const auto &item : cases) {
        // A new container per case, so each operation starts from a, b, c, d and not from the
        // result of the case before.
        ConfigCellsFixture f;
        // The load must be over before the listener is added. Otherwise the step from loading to
        // loaded would be counted as a notification of the operation.
        ASSERT_TRUE(test::waitUntil([&] { return f.cells().read(globalRulesProvider).hasValue(); }));
        int notified = 0;
        auto sub = f.cells().listen(globalRulesProvider, [&](const state::AsyncValue<RuleList> &) { ++notified; });
        item.operation(f.cells().notifier(globalRulesProvider));
        EXPECT_EQ(lines(f.cells().notifier(globalRulesProvider).value()), item.expected) << item.what;
        // For the index out of range the test checks just the unchanged list. It makes no claim
        // about a notification or a save in that case.
        if (std::string(item.what) != "order out of range") {
            EXPECT_EQ(notified, 1) << item.what << ": a new list notifies, also with equal contents";
            ASSERT_TRUE(test::waitUntil([&] { return !f.writes->empty(); }, std::chrono::seconds(3))) << item.what;
            EXPECT_EQ(lines(f.writes->back().second.globalAddedRules()), item.expected) << item.what;
        }
    }
}

TEST(Saving, ARecordEqualByValueNotifiesNobodyAndSavesNothing) {
    ConfigCellsFixture f;
    int notified = 0;
    auto sub = f.cells().listen(appSettingProvider, [&](const AppSettingProps &) { ++notified; });
    // Hands over a newly built record with the same contents, so the comparison that keeps the
    // cell quiet has to be by value and not by identity.
    f.cells()
        .notifier(appSettingProvider)
        .setValue(AppSettingProps(ConfigCellsFixture::storedConfig().appSettingProps()));
    // Longer than the 580 ms that the burst test sets as the least delay of a save, so a save
    // started by mistake has time to show up.
    test::spin(std::chrono::milliseconds(900));
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(f.writes->empty());
}

TEST(Saving, ABurstGivesOneWriteOfTheWholeConfigAfterTheLastChange) {
    ConfigCellsFixture f;
    auto &app = f.cells().notifier(appSettingProvider);
    app.update([](const AppSettingProps &p) { return p.copyWith({.autoLaunch = true}); });
    // Shorter than the debounce, so the second change arrives while the first save is still
    // pending.
    test::spin(std::chrono::milliseconds(300));
    // Read before the second change is made, so the delay measured from here is not shorter than
    // the real one.
    const qint64 lastChange = f.clock->elapsed();
    // Goes through a different cell than the first change, which shows that changes to separate
    // settings share one pending save.
    f.cells().notifier(patchClashConfigProvider).update([](const ClashConfig &c) { return c.copyWith({.mixedPort = 9999}); });
    ASSERT_TRUE(test::waitUntil([&] { return !f.writes->empty(); }, std::chrono::seconds(3)));
    // Waits on after the first write, because a second save still pending at that moment would
    // otherwise be missed by the size check.
    test::spin(std::chrono::milliseconds(700));
    ASSERT_EQ(f.writes->size(), 1u);
    const auto &[at, written] = f.writes->front();
    // A save timed from the first change would come about 300 ms earlier than one timed from the
    // last, and this lower bound would catch it.
    EXPECT_GE(at - lastChange, 580);
    EXPECT_LT(at - lastChange, 1500);
    EXPECT_TRUE(written.appSettingProps().autoLaunch());
    EXPECT_EQ(written.patchClashConfig().mixedPort(), 9999);
    EXPECT_EQ(written.profiles(), ConfigCellsFixture::storedConfig().profiles())
        << "every write holds the whole Config";
}

TEST(Saving, AProfileChangeSavesTheCurrentSettingsToo) {
    ConfigCellsFixture f;
    f.cells().notifier(overrideDnsProvider).setValue(true);
    // Id 7 matches neither stored profile, so this appends and the written list has three. No time
    // is let pass between the two changes, so they end up in one write.
    f.cells().notifier(profilesProvider).put(profile(7, "seven"));
    ASSERT_TRUE(test::waitUntil([&] { return !f.writes->empty(); }, std::chrono::seconds(3)));
    test::spin(std::chrono::milliseconds(700));
    ASSERT_EQ(f.writes->size(), 1u);
    EXPECT_TRUE(f.writes->front().second.overrideDns());
    EXPECT_EQ(f.writes->front().second.profiles().size(), 3u);
}

TEST(Saving, ASaveWhileTheRulesStillLoadWritesTheStoredRules) {
    ConfigCellsFixture f;
    EXPECT_TRUE(f.cells().read(globalRulesProvider).isLoading());
    // currentConfig must not take the notifier's empty list while the load runs. It falls back to
    // the stored rules, since a save at that moment would otherwise erase all four of them.
    const Config now = currentConfig(f.cells());
    EXPECT_EQ(lines(now.globalAddedRules()), (std::vector<std::string>{"a", "b", "c", "d"}));
    f.cells().notifier(overrideDnsProvider).setValue(true);
    ASSERT_TRUE(test::waitUntil([&] { return !f.writes->empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(lines(f.writes->front().second.globalAddedRules()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Saving, APendingSaveOutlivingItsContainerDoesNothing) {
    auto f = std::make_unique<ConfigCellsFixture>();
    // Keeps the list alive past the fixture, so that it can still be inspected after the reset.
    auto writes = f->writes;
    f->cells().notifier(overrideDnsProvider).setValue(true);
    // Destroys the container directly after the change, while the save is still waiting for its
    // delay.
    f.reset();
    test::spin(std::chrono::milliseconds(900));
    EXPECT_TRUE(writes->empty());
}

TEST(GlobalRulesCell, ComesBackWithTheLastStoredListNotTheSeed) {
    ConfigCellsFixture f;
    ASSERT_TRUE(test::waitUntil([&] { return f.cells().read(globalRulesProvider).hasValue(); }));
    f.cells().notifier(globalRulesProvider).delAll({1, 2, 3});
    test::spin(std::chrono::milliseconds(50));
    // Read at once, without waiting for a load. A cell restarted from the seed would give an empty
    // list first and then a to d again, not "d" alone.
    EXPECT_EQ(lines(f.cells().notifier(globalRulesProvider).value()), std::vector<std::string>{"d"});
}

// Settings are written from places that do not watch them (a tray action, a sign-out, the
// administrator request); nothing may undo such a write before anyone looks again.
TEST(SettingsCells, AWriteWhileNobodyWatchesIsStillThereLater) {
    // holdsWrite serves twice: it must be false before the write and true after the pause.
    struct Case {
        const char *name;
        std::function<void(state::Container &)> write;
        std::function<bool(state::Container &)> holdsWrite;
    };
    // Each row writes a value that differs from the seeded one. The profile id goes from 1 to
    // null, which shows that a cleared value is kept as well and does not fall back to the seed.
    const std::vector<Case> cases = {
        {"appSettingProvider",
         [](state::Container &c) {
             c.notifier(appSettingProvider).update([](const AppSettingProps &p) { return p.copyWith({.locale = "zh_CN"}); });
         },
         [](state::Container &c) { return c.read(appSettingProvider).locale() == "zh_CN"; }},
        {"vpnSettingProvider",
         [](state::Container &c) {
             c.notifier(vpnSettingProvider).update([](const VpnProps &p) {
                 return p.copyWith({.accessControlProps = AccessControlProps({.enable = true})});
             });
         },
         [](state::Container &c) { return c.read(vpnSettingProvider).accessControlProps().enable(); }},
        {"networkSettingProvider",
         [](state::Container &c) {
             c.notifier(networkSettingProvider).update([](const NetworkProps &p) { return p.copyWith({.systemProxy = false}); });
         },
         [](state::Container &c) { return !c.read(networkSettingProvider).systemProxy(); }},
        {"themeSettingProvider",
         [](state::Container &c) {
             c.notifier(themeSettingProvider).update([](const ThemeProps &p) { return p.copyWith({.pureBlack = true}); });
         },
         [](state::Container &c) { return c.read(themeSettingProvider).pureBlack(); }},
        {"currentProfileIdProvider", [](state::Container &c) { c.notifier(currentProfileIdProvider).setValue(std::nullopt); },
         [](state::Container &c) { return !c.read(currentProfileIdProvider).has_value(); }},
        {"overrideDnsProvider", [](state::Container &c) { c.notifier(overrideDnsProvider).setValue(true); },
         [](state::Container &c) { return c.read(overrideDnsProvider); }},
        {"proxiesStyleSettingProvider",
         [](state::Container &c) {
             c.notifier(proxiesStyleSettingProvider).update([](const ProxiesStyleProps &p) {
                 return p.copyWith({.type = ProxiesType::list});
             });
         },
         [](state::Container &c) { return c.read(proxiesStyleSettingProvider).type() == ProxiesType::list; }},
        {"patchClashConfigProvider",
         [](state::Container &c) {
             c.notifier(patchClashConfigProvider).update([](const ClashConfig &p) { return p.copyWith({.mixedPort = 9999}); });
         },
         [](state::Container &c) { return c.read(patchClashConfigProvider).mixedPort() == 9999; }},
        {"realTunEnableProvider", [](state::Container &c) { c.notifier(realTunEnableProvider).setValue(true); },
         [](state::Container &c) { return c.read(realTunEnableProvider); }},
    };
    for (const auto &item : cases) {
        ConfigCellsFixture f;
        // Assigning an empty subscription ends the fixture's listening to configProvider, which
        // could otherwise keep the setting cells in use and hide a lost write.
        f.managerWatch = state::Subscription(); // before the manager listens, or after it is gone
        ASSERT_FALSE(item.holdsWrite(f.cells())) << item.name << ": the write must change something";
        item.write(f.cells());
        test::spin(std::chrono::milliseconds(50)); // the pass that releases unwatched cells
        EXPECT_TRUE(item.holdsWrite(f.cells())) << item.name;
    }
}

TEST(ConfigCell, NotifiesOnlyWhenTheCombinedValueChanges) {
    ConfigCellsFixture f;
    // Collects the DNS flag at each notification, so the check covers both how many there were and
    // what they carried.
    std::vector<bool> seen;
    auto sub = f.cells().listen(configProvider, [&](const Config &c) { seen.push_back(c.overrideDns()); });
    // The flag is already false, so this write changes nothing and adds no entry. The next one
    // adds true, and the access control write after it adds none.
    f.cells().notifier(overrideDnsProvider).setValue(false);
    f.cells().notifier(overrideDnsProvider).setValue(true);
    f.cells().notifier(accessControlStateProvider).setValue(AccessControlProps({.enable = true}));
    EXPECT_EQ(seen, std::vector<bool>{true});
    // The value of configProvider leaves the profiles out, although two are stored. Code that
    // needs the whole Config has to use currentConfig.
    EXPECT_TRUE(f.cells().read(configProvider).profiles().empty());
}

TEST(CloudConversions, CopyEveryFieldAndKeepAbsentOnesAbsent) {
    CloudAppSettingsView view;
    view.version = 3;
    view.overrideMode = "replace";
    view.values = CloudAppSettingsValuesView{"https://t.example"};
    CloudAppSettingsVisibilityView visibility;
    visibility.hosts = false;
    visibility.toolsConnections = true;
    view.visibility = visibility;
    const CloudAppSettingsConfig model = toModel(view);
    // The fields left unset in the visibility view do not appear in the JSON at all, while hosts
    // appears as false. Absent and false must stay apart in the conversion.
    EXPECT_EQ(model.toJson(), (Json{{"version", 3},
                                    {"overrideMode", "replace"},
                                    {"values", {{"testUrl", "https://t.example"}}},
                                    {"visibility", {{"hosts", false}, {"toolsConnections", true}}}}));
    EXPECT_FALSE(toModel(CloudAppSettingsView{}).values);

    CloudUpdaterView updater;
    // Only the Windows entry is filled in, so currentRelease() has to choose that one for this
    // test to pass. The notes are null and must stay null, not become an empty text.
    updater.windows = CloudUpdaterReleaseView{"2.0.0", "https://d.example", std::nullopt, true};
    const CloudUpdaterConfig converted = toModel(updater);
    ASSERT_TRUE(converted.currentRelease());
    EXPECT_EQ(converted.currentRelease()->version, "2.0.0");
    EXPECT_TRUE(converted.currentRelease()->forceUpdate);
    EXPECT_FALSE(converted.currentRelease()->notes);
    EXPECT_FALSE(converted.macos);
}

} // namespace
} // namespace novarel
