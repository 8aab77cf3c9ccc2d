// The tray: icon, tooltip and menu from the tray state; the rebuild trigger; menu choices.
#include "l10n/app_localizations.h"
#include "manager/render.h"
#include "manager/tray.h"
#include "manager/tray_manager.h"

#include "loop.h"

#include <QFile>
#include <QIcon>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// Keeps the last icon, tooltip and menu it was given, and counts the menus. The itemChosen and
// leftPressed signals come from SystemTray, so a test plays the user by emitting them on this
// object.
struct FakeTray : SystemTray {
    QString icon;
    QString tip;
    QList<TrayMenuItem> items;
    int menus = 0;
    bool destroyed = false;
    void setIcon(const QString &path) override { icon = path; }
    void setToolTip(const QString &text) override { tip = text; }
    void setMenu(const QList<TrayMenuItem> &menu) override {
        items = menu;
        ++menus;
    }
    void destroy() override { destroyed = true; }
};

// The fields are filled by position, so their order must match TrayState::Fields: mode, port,
// autoLaunch, systemProxy, tunEnable, isStart, locale, brightness, groups, selectedMap,
// showTrayTitle. Two calls with equal arguments give separate objects that are equal by value,
// which the rebuild tests rely on.
TrayState trayState(bool isStart, bool tun, std::optional<std::string> locale = std::nullopt) {
    return TrayState(TrayState::Fields{Mode::rule, 7890, false, true, tun, isStart, std::move(locale), Brightness::light,
                                       List<Group>{}, SelectedMap{}, true});
}

// The loaded translations are shared by the whole process. English is loaded before and after each
// test, so that one which switches to Chinese leaves nothing behind for the next.
struct TrayFixture : ::testing::Test {
    void SetUp() override { AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt}); }
    void TearDown() override { AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt}); }
};

TEST_F(TrayFixture, IconTooltipAndMenuFollowTheState) {
    FakeTray backend;
    int shows = 0;
    int exits = 0;
    Tray tray(&backend, {[&] { ++shows; }, [&] { ++exits; }});
    struct Case {
        bool isStart;
        bool tun;
        const char *icon;
    };
    // tun only matters while started: stopped gives status_1 with or without it, started gives
    // status_2, and started with tun gives status_3.
    for (const Case c : {Case{false, false, "status_1.ico"}, Case{false, true, "status_1.ico"},
                         Case{true, false, "status_2.ico"}, Case{true, true, "status_3.ico"}}) {
        tray.update(trayState(c.isStart, c.tun));
        EXPECT_TRUE(backend.icon.endsWith(QLatin1String(c.icon))) << backend.icon.toStdString();
        EXPECT_TRUE(QFile::exists(backend.icon)) << "the icon ships with the app";
        EXPECT_FALSE(QIcon(backend.icon).isNull());
        EXPECT_EQ(backend.tip, "Novarel");
    }
    ASSERT_EQ(backend.items.size(), 3);
    EXPECT_EQ(backend.items[0].text, "Show");
    EXPECT_EQ(backend.items[1].kind, TrayMenuItem::Kind::separator);
    EXPECT_FALSE(backend.items[1].enabled);
    EXPECT_EQ(backend.items[2].text, "Exit");
    // Kept to play a click on a menu that has since been replaced.
    const QString oldExit = backend.items[2].id;

    // Each build makes fresh ids; the texts follow the language.
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    tray.update(trayState(false, false, "zh_CN"));
    EXPECT_EQ(backend.items[0].text, QStringLiteral("显示主界面"));
    EXPECT_EQ(backend.items[2].text, QStringLiteral("退出"));
    EXPECT_NE(backend.items[2].id, oldExit);

    QStringList renderLines;
    Render::instance().setLogger([&](const QString &line) { renderLines.append(line); });
    // The second update replaced the menu, so this id no longer belongs to an item. Had ids been
    // reused, a late click could run an action of the new menu.
    emit backend.itemChosen(oldExit);
    EXPECT_EQ(exits, 0) << "an id of an older menu does nothing";
    emit backend.itemChosen(backend.items[1].id);
    EXPECT_EQ(shows + exits, 0) << "the separator has no action";
    emit backend.itemChosen(backend.items[2].id);
    EXPECT_EQ(exits, 1);
    emit backend.itemChosen(backend.items[0].id);
    EXPECT_EQ(shows, 1);
    // A left press runs the same callback as the Show item, so the count goes from 1 to 2.
    emit backend.leftPressed();
    EXPECT_EQ(shows, 2);
    // Render is a single instance that outlives the test. The logger refers to the local
    // renderLines, so it has to be removed before that list goes out of scope.
    Render::instance().resume();
    Render::instance().setLogger({});

    tray.destroy();
    EXPECT_TRUE(backend.destroyed);
}

TEST(TrayManagerTest, RebuildsOnlyWhenTheStateChangesByValue) {
    std::function<void(const TrayState &)> listener;
    bool watching = false;
    int updates = 0;
    TrayManagerHooks hooks;
    // This watch delivers the current state while it is being registered. That first value only
    // sets the baseline, which is why updates is still 0 after construction. The returned function
    // ends the watch, and the layer must call it when it is destroyed.
    hooks.watchTrayState = [&](std::function<void(const TrayState &)> l) {
        listener = std::move(l);
        watching = true;
        listener(trayState(false, false));
        return std::function<void()>([&] { watching = false; });
    };
    hooks.updateTray = [&] { ++updates; };
    {
        TrayManager layer(nullptr, hooks);
        EXPECT_EQ(updates, 0);
        listener(trayState(false, false));
        EXPECT_EQ(updates, 0) << "an equal value";
        listener(trayState(true, true));
        EXPECT_EQ(updates, 1);
        listener(trayState(true, true, "zh_CN"));
        EXPECT_EQ(updates, 2) << "a change of language rebuilds the menu";
        EXPECT_TRUE(watching);
    }
    EXPECT_FALSE(watching) << "the watch ends with the layer";
}

TEST(TrayManagerTest, TheFirstChangeRebuildsWhetherOrNotTheWatchStartsWithTheCurrentState) {
    // A watch may or may not report the current state on registration. If it stays silent, the
    // layer needs its baseline from readTrayState; otherwise it could take the first real change
    // for the starting value and skip the rebuild. Both ways must end with exactly one update.
    for (const bool deliversFirst : {true, false}) {
        std::function<void(const TrayState &)> listener;
        TrayState current = trayState(false, false);
        int updates = 0;
        TrayManagerHooks hooks;
        hooks.readTrayState = [&current] { return current; };
        hooks.watchTrayState = [&](std::function<void(const TrayState &)> l) {
            listener = std::move(l);
            if (deliversFirst) listener(current);
            return std::function<void()>([] {});
        };
        hooks.updateTray = [&] { ++updates; };
        TrayManager layer(nullptr, hooks);
        EXPECT_EQ(updates, 0) << deliversFirst;
        // A fresh install switches its language: the tray follows at once.
        current = trayState(false, false, "zh_CN");
        listener(current);
        EXPECT_EQ(updates, 1) << deliversFirst;
    }
}

} // namespace
