// The proxies page offscreen over a bare cell container: the list plan's offsets, what a card
// press does per group type, tab and list mode, the empty state and the pinned header.
#include "l10n/app_localizations.h"
#include "loop.h"
#include "pages/proxies/proxies_page.h"
#include "widgets/text/window_retexting.h"
#include "pages/proxies/proxies_sheets.h"
#include "providers/account.h"
#include "common/completer.h"
#include "widgets/card/card.h"
#include "motion/animation.h"
#include "widgets/popup/popup_menu.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"
#include "router/overlay.h"
#include "router/page_stack.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/state.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QLabel>
#include <QPainter>
#include <QAccessible>
#include <QHelpEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Like a real group but with one proxy type throughout. `now` is the group's choice, and the
// default empty string leaves the group without one.
Group group(std::string name, GroupType type, std::vector<std::string> members, std::string now = "") {
    std::vector<Proxy> all;
    for (auto &m : members) all.push_back(Proxy({.name = m, .type = "Shadowsocks"}));
    return Group({.type = type, .all = List<Proxy>(all), .now = now, .hidden = false, .name = name});
}

TEST(ProxiesPlan, ListOffsetsFollowFoldsRowsAndGaps) {
    // Three members in two columns need two rows, the second half filled; C has no members at all.
    const List<Group> groups({group("A", GroupType::Selector, {"a1", "a2", "a3"}), group("B", GroupType::Selector, {"b1"}),
                              group("C", GroupType::Selector, {})});
    // A unfolded with 2 columns: header 50, gap, row, gap, row, gap; B folded: header, gap.
    const ProxiesLayoutPlan plan = planProxiesList(groups, Set<std::string>({"A"}), 2, 100, 50);
    // B starts at 50 + 8 + 100 + 8 + 100 + 8 = 274, below A's header and two rows. C starts one
    // folded header and gap later, at 274 + 58 = 332, which the last sum gives as 100 + 32 + 200.
    EXPECT_EQ(plan.headerOffsets, (std::vector<double>{0, 50 + 8 + 100 + 8 + 100 + 8, 2 * 50 + 4 * 8 + 200}));
    // Three headers with their gaps make 174, the two rows 200 and the gaps after them 16: 390 in
    // all. The last gap is counted, so the list ends one gap below C.
    EXPECT_DOUBLE_EQ(plan.contentHeight, 3 * 58 + 200 + 16);
    const ProxiesLayoutPlan grid = planProxiesGrid(groups[0], 2, 100);
    // A grid has no header and no gap after its last row: two rows of 100 with one gap of 8
    // between them.
    EXPECT_DOUBLE_EQ(grid.contentHeight, 208);
    EXPECT_TRUE(planProxiesGrid(groups[2], 3, 100).items.empty());
}

// Runs the page or a bare cards view against its own container. A card press, a tab change or a
// message ends in one of the logs below, and no core or profile is touched.
class ProxiesPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
    void SetUp() override {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.notify = [this](const QString &t) { notes.push_back(t); };
        env.updateCurrentSelectedMap = [this](const std::string &g, const std::string &p) { stored.emplace_back(g, p); };
        env.changeProxyDebounce = [this](const std::string &g, const std::string &p) { sent.emplace_back(g, p); };
        env.updateCurrentGroupName = [this](const std::string &g) { currentGroups.push_back(g); };
        // Reads the cell at each call, so a delay test sees the groups as they are at that moment.
        // The map of choices, in contrast, is fixed and empty.
        env.delays.groups = [this] { return cells->read(groupsProvider); };
        env.delays.selectedMap = [] { return SelectedMap(); };
        env.delays.realTestUrl = [](const std::optional<std::string> &) { return std::string("http://t"); };
        cells->notifier(viewSizeProvider).setValue(ViewSize({.width = 800, .height = 600}));
    }
    // Makes profile 1 the current one with p stored as the choice for g. For an automatic group
    // such as URLTest, this stored choice is what makes a card count as pinned.
    void profilesPin(const std::string &g, const std::string &p) {
        cells->notifier(profilesProvider)
            .put(Profile({.id = 1, .autoUpdateDuration = Duration::days(1), .selectedMap = TextMap({{g, p}})}));
        cells->notifier(currentProfileIdProvider).setValue(1);
    }
    void setGroups(List<Group> groups) { cells->notifier(groupsProvider).setValue(std::move(groups)); }
    // Changes the type alone and keeps the other style fields, as the style sheet does.
    void useStyle(ProxiesType type) {
        cells->notifier(proxiesStyleSettingProvider).update([type](const ProxiesStyleProps &p) { return p.copyWith({.type = type}); });
    }

    std::unique_ptr<state::Container> cells;
    ProxyScreensEnv env;
    std::vector<QString> notes;
    // `stored` gets the choice to be remembered and `sent` the one meant for the core, both as
    // group and proxy. A press that is accepted adds to both.
    std::vector<std::pair<std::string, std::string>> stored, sent;
    std::vector<std::string> currentGroups;
};

TEST_F(ProxiesPageTest, CardPressesByGroupType) {
    setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x"), group("U", GroupType::URLTest, {"x", "y"}, "y"),
                           group("L", GroupType::LoadBalance, {"x"}, "x")}));
    // `true` makes this the list view with group headers, `false` the grid of a tab. The groups
    // stay folded here, which is no hindrance: pressCard takes indices, not places on the screen.
    ProxyCardsView view(env, true);
    view.setGroups(cells->read(groupsProvider), Set<std::string>(), 2, ProxyCardType::expand);
    view.pressCard(0, 0); // the selected card of a Selector: the same name again
    EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"S", "x"}));
    view.pressCard(1, 0); // pins x in the URLTest group
    EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"U", "x"}));
    // The same card is pressed again with x now stored for U. The press turns into a release,
    // which is sent as an empty proxy name.
    profilesPin("U", "x");
    view.pressCard(1, 0); // pressing the pinned card releases the pin
    EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"U", ""}));
    // Three accepted presses, and each of them was stored as well as sent, the release included.
    EXPECT_EQ(stored.size(), 3u);
    // A LoadBalance group picks for itself, so the press adds nothing to the log and is answered
    // with a note.
    view.pressCard(2, 0);
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(notes, std::vector<QString>{QStringLiteral("The current proxy group cannot be selected.")});
}

TEST_F(ProxiesPageTest, TabModeOffersLocateAndTheDelayButtonListModeNeither) {
    setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x"), group("T", GroupType::Selector, {"z"}, "z")}));
    ProxiesPage page(env);
    page.resize(800, 600);
    page.show();
    test::spin(20ms);
    ASSERT_TRUE(page.tabMode());
    ASSERT_NE(page.tabBar(), nullptr);
    EXPECT_EQ(page.tabBar()->count(), 2);
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("locateProxy"))->isVisible());
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("delayTestButton"))->isVisible());
    // A tab change reports its group by name, so the choice can be stored in the profile.
    page.tabBar()->setCurrentIndex(1);
    EXPECT_EQ(currentGroups.back(), "T");
    // The style changes while the page is open. The floating button and the locate action still
    // exist in list mode, but hidden.
    useStyle(ProxiesType::list);
    test::spin(20ms);
    EXPECT_FALSE(page.tabMode());
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("locateProxy"))->isVisible());
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("delayTestButton"))->isVisible());
}

TEST_F(ProxiesPageTest, TheGroupPickerIsThereOnlyWhileTheTabsOverflow) {
    setGroups(List<Group>({group("S", GroupType::Selector, {"x"}, "x"), group("T", GroupType::Selector, {"z"}, "z")}));
    ProxiesPage page(env);
    page.resize(1280, 600);
    page.show();
    test::spin(20ms);
    // The picker's button is there from the start and merely hidden while the two short tabs fit
    // into 1280.
    QWidget *more = page.findChild<QWidget *>(QStringLiteral("moreGroups"));
    ASSERT_NE(more, nullptr);
    EXPECT_FALSE(more->isVisible());
    std::vector<Group> many;
    // Thirty long names are far wider than the page, so the tabs must overflow.
    for (int i = 0; i < 30; ++i) many.push_back(group(std::string("A rather long group name ") + std::to_string(i), GroupType::Selector, {"x"}, "x"));
    setGroups(List<Group>(many));
    test::spin(20ms);
    EXPECT_TRUE(page.tabsOverflow());
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("moreGroups"))->isVisible());
}

TEST_F(ProxiesPageTest, NoGroupsShowTheEmptyState) {
    ProxiesPage page(env);
    page.resize(800, 600);
    page.show();
    test::spin(20ms);
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("proxiesEmpty"))->isVisible());
    // The cards view exists without groups too and is hidden, so code that asks the page for it
    // gets a widget.
    EXPECT_FALSE(page.cardsView()->isVisible());
}

TEST_F(ProxiesPageTest, PinnedHeaderFollowsTheScroll) {
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back(std::string("n") + std::to_string(i));
    const List<Group> groups({group("A", GroupType::Selector, many), group("B", GroupType::Selector, many)});
    ProxyCardsView view(env, true);
    view.resize(600, 400);
    view.show();
    // Forty members in two columns are twenty rows, so the second header lies far below the 400
    // high view and A's header stays pinned for a long way.
    view.setGroups(groups, Set<std::string>({"A", "B"}), 2, ProxyCardType::shrink);
    EXPECT_EQ(view.sticky().index, 0);
    const double second = view.plan().headerOffsets[1];
    view.setScrollOffset(static_cast<int>(second) - 4);
    const StickyHeader pushed = view.sticky();
    EXPECT_EQ(pushed.index, 0);
    // B's header is 4 short of the pinned place. The pinned header and the gap under it need
    // headerHeight + 8 and have 4, so A's header is pushed up by the difference.
    EXPECT_NEAR(pushed.push, view.headerHeight() + 8 - 4, 1.0);
    // One past the second header's place, B takes over as the pinned header.
    view.setScrollOffset(static_cast<int>(second) + 1);
    EXPECT_EQ(view.sticky().index, 1);
}

TEST(GroupIconPlan, EachStyleGivesItsRoom) {
    // The plan lists kind, box, icon, gap and radius in that order. An empty plan stands for no
    // icon, with no room kept for it.
    struct Case {
        ProxiesIconStyle style;
        double rowHeight, textScale;
        GroupIconPlan plan;
    };
    // Standard at 48 and scale 1.0 gives 48 - 12 = 36. At scale 1.4 the 12 grows by half of the
    // extra 0.4, so 60 - 14.4 = 45.6. Icon style gives 48 - 8 = 40. Rows of 8 and 6 would come out
    // negative and stop at 0.
    const Case cases[] = {
        {ProxiesIconStyle::none, 48, 1.0, {}},
        {ProxiesIconStyle::none, 48, 1.4, {}},
        // A tile as tall as the row; the icon inside shrinks by 12 scaled by the text scale.
        {ProxiesIconStyle::standard, 48, 1.0, {GroupIconKind::tile, 48, 36, 16, 12}},
        {ProxiesIconStyle::standard, 60, 1.4, {GroupIconKind::tile, 60, 60 - 12 * 1.2, 16, 12}},
        {ProxiesIconStyle::standard, 8, 1.0, {GroupIconKind::tile, 8, 0, 16, 12}},
        // The icon alone is the row height less 8, whatever the text scale.
        {ProxiesIconStyle::icon, 48, 1.0, {GroupIconKind::bare, 40, 40, 16, 0}},
        {ProxiesIconStyle::icon, 48, 0.8, {GroupIconKind::bare, 40, 40, 16, 0}},
        {ProxiesIconStyle::icon, 6, 1.0, {GroupIconKind::bare, 0, 0, 16, 0}},
    };
    for (const auto &c : cases) {
        const GroupIconPlan got = groupIconPlan(c.style, c.rowHeight, c.textScale);
        EXPECT_EQ(got.kind, c.plan.kind) << enumName(c.style) << " " << c.rowHeight;
        EXPECT_DOUBLE_EQ(got.box, c.plan.box) << enumName(c.style) << " " << c.rowHeight;
        EXPECT_DOUBLE_EQ(got.icon, c.plan.icon) << enumName(c.style) << " " << c.rowHeight;
        EXPECT_DOUBLE_EQ(got.gap, c.plan.gap) << enumName(c.style);
        EXPECT_DOUBLE_EQ(got.radius, c.plan.radius) << enumName(c.style);
    }
}

// A pure red square as an embedded image source.
std::string redIconSource() {
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // As a data URI the image needs no network, so it can be drawn within the test's short spin.
    return "data:image/png;base64," + png.toBase64().toStdString();
}

// Counts the nearly pure red pixels of an area. The margins let in pixels slightly changed by
// scaling but not those blended with the background. `area` is in image pixels and has to lie
// inside the image.
int redPixels(const QImage &image, const QRect &area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() < 40 && c.blue() < 40;
        }
    return count;
}

TEST_F(ProxiesPageTest, GroupHeadersDrawTheirIconByTheIconStyle) {
    Group withIcon = group("Icons", GroupType::Selector, {"a"});
    withIcon = withIcon.copyWith({.icon = redIconSource()});
    // An address that cannot load leaves the default glyph; it never shows the image.
    Group fromAddress = group("Address", GroupType::Selector, {"b"});
    fromAddress = fromAddress.copyWith({.icon = std::string("http://127.0.0.1:9/icon.png")});
    ProxyCardsView view(env, true);
    view.resize(600, 400);
    view.show();
    view.setGroups(List<Group>({withIcon, fromAddress}), Set<std::string>(), 2, ProxyCardType::expand);
    // The header rectangles are fractional. The aligned ones are rounded outward, so no edge pixel
    // of a header is missed.
    const QRect first = view.headerRect(0)->toAlignedRect();
    const QRect second = view.headerRect(1)->toAlignedRect();

    // `icon` is the place the view reports for the icon under that style, empty when the style
    // draws none.
    struct Shot {
        ProxiesIconStyle style;
        QImage image;
        std::optional<QRectF> icon;
    };
    std::vector<Shot> shots;
    for (auto style : {ProxiesIconStyle::none, ProxiesIconStyle::standard, ProxiesIconStyle::icon}) {
        // The style is set in its cell, not on the view: the view listens to the setting and
        // repaints by itself after the spin.
        cells->notifier(proxiesStyleSettingProvider).update([style](const ProxiesStyleProps &p) { return p.copyWith({.iconStyle = style}); });
        test::spin(10ms);
        QImage image(view.viewport()->size(), QImage::Format_ARGB32);
        // A white ground keeps pixels the view leaves unpainted from being read as red or
        // differing between shots.
        image.fill(Qt::white);
        view.viewport()->render(&image);
        shots.push_back({style, image, view.headerIconRect(*view.headerRect(0))});
    }
    // The icon's place: none, a tile as tall as the row, the icon alone a little smaller.
    EXPECT_FALSE(shots[0].icon);
    ASSERT_TRUE(shots[1].icon && shots[2].icon);
    // With the same row height, the tile takes it whole while the bare icon is 8 less.
    EXPECT_GT(shots[1].icon->width(), shots[2].icon->width());
    EXPECT_EQ(redPixels(shots[0].image, first), 0);
    for (std::size_t i = 1; i < shots.size(); ++i) {
        EXPECT_GT(redPixels(shots[i].image, shots[i].icon->toAlignedRect()), 0) << enumName(shots[i].style);
        // The second header's image can't be loaded, so red there would mean that one group's icon
        // was drawn in another's header.
        EXPECT_EQ(redPixels(shots[i].image, second), 0) << enumName(shots[i].style);
    }
    // Each style draws its headers differently, the glyph-only header as well.
    for (std::size_t i = 0; i < shots.size(); ++i)
        for (std::size_t j = i + 1; j < shots.size(); ++j) {
            EXPECT_NE(shots[i].image.copy(first), shots[j].image.copy(first))
                << enumName(shots[i].style) << " vs " << enumName(shots[j].style);
            EXPECT_NE(shots[i].image.copy(second), shots[j].image.copy(second))
                << enumName(shots[i].style) << " vs " << enumName(shots[j].style);
        }
}

TEST_F(ProxiesPageTest, StyleSheetShowsIconStyleOnlyForTheListAndWritesOneField) {
    ProxiesSetting sheet(*cells);
    sheet.show();
    // Choosing a card may change which sections there are, so the event loop runs before the
    // titles are read.
    const auto sections = [&] {
        test::spin(20ms);
        return sheet.sectionTitles();
    };
    EXPECT_EQ(sections(), (QStringList{"Style", "Sort", "Layout", "Size"}));
    // Presses the first visible card with that name and tells whether there was one, so a missing
    // option fails its own ASSERT and not some later check.
    const auto press = [&](const QString &name) {
        for (auto *card : sheet.findChildren<CommonCard *>())
            if (card->accessibleName() == name && card->isVisible()) {
                card->click();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(press("List"));
    EXPECT_EQ(cells->read(proxiesStyleSettingProvider).type(), ProxiesType::list);
    EXPECT_EQ(sections(), (QStringList{"Style", "Sort", "Layout", "Size", "Icon style"}));
    ASSERT_TRUE(press("Min"));
    const ProxiesStyleProps props = cells->read(proxiesStyleSettingProvider);
    EXPECT_EQ(props.cardType(), ProxyCardType::min_);
    EXPECT_EQ(props.type(), ProxiesType::list); // the other fields are kept
    // Going back to tabs takes the icon style section away again, since only list headers show
    // icons.
    ASSERT_TRUE(press("Tab"));
    EXPECT_EQ(sections(), (QStringList{"Style", "Sort", "Layout", "Size"}));
}

// `updatedUs` counts microseconds since the epoch. The tests use 0 for a provider that has never
// been updated.
ExternalProvider provider(std::string name, std::string type, std::string vehicle, std::int64_t count, std::int64_t updatedUs) {
    return ExternalProvider({.name = name, .type = type, .count = count, .vehicleType = vehicle,
                             .updateAt = DateTime::fromMicrosecondsSinceEpoch(updatedUs, true)});
}

TEST_F(ProxiesPageTest, ProviderDescriptionsAndUpdateAllCollectEveryFailure) {
    const std::int64_t now = DateTime::now().microsecondsSinceEpoch();
    // Without an update time there is no description at all, although this provider has 5 entries.
    // With a time, a count of 0 drops the entries part, and 12 adds it after the dot.
    EXPECT_EQ(providerDescription(provider("a", "Proxy", "HTTP", 5, 0)), QString());
    EXPECT_EQ(providerDescription(provider("a", "Proxy", "HTTP", 0, now)), QStringLiteral("Just now"));
    EXPECT_EQ(providerDescription(provider("a", "Proxy", "HTTP", 12, now)), QStringLiteral("Just now  ·  12 entries"));

    cells->notifier(providersProvider)
        .setValue(List<ExternalProvider>({provider("p1", "Proxy", "HTTP", 1, now), provider("p2", "Proxy", "File", 1, now),
                                          provider("r1", "Rule", "HTTP", 1, now)}));
    std::vector<std::string> asked;
    // An empty string means success and any other text is the failure message. Here p1 succeeds
    // while p2 and r1 fail.
    env.updateProvider = [&asked](ExternalProvider p) -> QCoro::Task<std::string> {
        asked.push_back(p.name());
        co_return p.name() == "p1" ? std::string() : p.name() + " failed";
    };
    int refreshes = 0;
    env.updateGroupsDebounce = [&refreshes] { ++refreshes; };
    std::vector<ProviderFailure> shown;
    // The failures arrive together in one call, so the test can check that none is lost when
    // another one follows.
    env.showProviderFailures = [&shown](std::vector<ProviderFailure> failures) -> QCoro::Task<void> {
        shown = std::move(failures);
        co_return;
    };
    ProvidersView view(env);
    test::await(view.updateProviders());
    EXPECT_EQ(asked.size(), 3u); // a File provider is updated too
    // Both failures are there in the order of the list: one failing provider doesn't stop those
    // after it.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].label, "p2");
    EXPECT_EQ(shown[1].message, "r1 failed");
    // The groups are refreshed once for the whole run, not once per provider.
    EXPECT_EQ(refreshes, 1);
    // A File provider has no Sync control of its own; an HTTP one does.
    asked.clear();
    test::await(view.updateProvider(provider("p2", "Proxy", "File", 1, now)));
    EXPECT_TRUE(asked.empty());
}

TEST_F(ProxiesPageTest, TheKeyboardStaysOnASyncControlThroughItsUpdate) {
    const std::int64_t now = DateTime::now().microsecondsSinceEpoch();
    // p1 was last updated 7,200,000,000 microseconds ago, which is two hours, so its new time
    // really changes the row.
    cells->notifier(providersProvider)
        .setValue(List<ExternalProvider>({provider("p1", "Proxy", "HTTP", 1, now - 7'200'000'000), provider("p2", "Proxy", "HTTP", 1, now)}));
    auto done = std::make_shared<Completer<std::monostate>>();
    state::Container *c = cells.get();
    // Plays the whole course of an update on the cells: the busy flag goes up, the answer waits
    // for the test, the flag goes down and a new list follows. The view sees no more than these
    // cells.
    env.updateProvider = [done, c](ExternalProvider p) -> QCoro::Task<std::string> {
        c->notifier(isUpdatingProvider(ExternalProviderExt::updatingKey(p))).setValue(true);
        auto waiting = done->wait();
        co_await waiting;
        c->notifier(isUpdatingProvider(ExternalProviderExt::updatingKey(p))).setValue(false);
        // The row's new time arrives with the list, which makes every row anew.
        c->notifier(providersProvider).setValue(List<ExternalProvider>({p.copyWith({.updateAt = DateTime::now()}),
                                                                        c->read(providersProvider)[1]}));
        co_return std::string();
    };
    ProvidersView view(env);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Searches anew at each call because the rows, and with them their controls, are replaced
    // during the test. A kept pointer could belong to a row that is gone.
    const auto chip = [&](const QString &name) -> QWidget * {
        for (auto *w : view.findChildren<QWidget *>(QStringLiteral("providerSync")))
            if (w->accessibleName() == name && w->isVisible()) return w;
        return nullptr;
    };
    const auto rings = [&] {
        int shown = 0;
        for (auto *w : view.findChildren<QWidget *>(QStringLiteral("providerBusy"))) shown += w->isVisible();
        return shown;
    };
    test::spin(20ms);
    ASSERT_NE(chip("Sync p1"), nullptr);
    EXPECT_EQ(rings(), 0);
    chip("Sync p1")->setFocus();
    // Starts the update from the keyboard, so the control that has the focus is the one that
    // disappears behind the ring.
    QTest::keyClick(chip("Sync p1"), Qt::Key_Space);
    test::spin(20ms);
    EXPECT_EQ(chip("Sync p1"), nullptr) << "the progress ring stands in for the control";
    EXPECT_EQ(rings(), 1) << "the updating row shows its progress ring";
    done->complete(std::monostate{});
    // Waiting for the focus and not just for the control matters: the new list makes a new
    // control, and the view has to carry the focus over to it.
    ASSERT_TRUE(test::waitUntil([&] { return chip("Sync p1") && chip("Sync p1")->hasFocus(); }))
        << "the focus comes back to the row's control, made anew";
    EXPECT_EQ(rings(), 0);
}

// The page beside a control that stands for the navigation before it in the window.
struct PageInWindow {
    QWidget window;
    QPushButton *before = new QPushButton(QStringLiteral("before"), &window);
    ProxiesPage *page;
    // Takes env by value, so the page works on the callbacks as they were at this point. The page
    // is made without a parent and becomes the window's child through the layout, which also
    // settles who deletes it.
    explicit PageInWindow(ProxyScreensEnv env) : page(new ProxiesPage(std::move(env))) {
        auto *row = new QHBoxLayout(&window);
        before->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(before);
        row->addWidget(page, 1);
        window.resize(1000, 700);
        window.show();
        window.activateWindow();
        // The focus checks mean nothing in an inactive window, so a window that doesn't become
        // active is reported here.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // What Tab visits from the control before the page until it comes round to it again.
    QStringList tabOrder() {
        before->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // The limit of 40 ends the walk also when the focus is caught somewhere and never comes
        // back to `before`.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *at = QApplication::focusWidget();
            if (!at || at == before) break;
            // Widgets without an object name are listed by what a reader hears, which is how the
            // search button turns up as "Search".
            visited << (at->objectName().isEmpty() ? at->accessibleName() : at->objectName());
        }
        return visited;
    }
};

TEST_F(ProxiesPageTest, TabReadsTheBarFromItsSearchAndEndsAtTheFloatingDelayTest) {
    setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x"), group("T", GroupType::Selector, {"z"}, "z")}));
    PageInWindow w(env);
    test::spin(20ms);
    ASSERT_TRUE(w.page->tabMode());
    // The bar as it reads, first; the floating delay test, last.
    const QStringList bar = {"Search", "refreshProxies", "locateProxy", "proxiesMore"};
    // Fixes the first four stops and the last one; what lies between, such as the tabs and the
    // cards, is left open. The size is asserted first because the last stop must not be one of the
    // four.
    const auto check = [&](const char *when) {
        const QStringList order = w.tabOrder();
        ASSERT_GE(order.size(), bar.size() + 1) << when;
        EXPECT_EQ(order.mid(0, bar.size()).join(", ").toStdString(), bar.join(", ").toStdString()) << when;
        EXPECT_EQ(order.last().toStdString(), "delayTestButton") << when << ": " << order.join(", ").toStdString();
    };
    check("as built");
    // The bar is built anew with the theme, its search button too.
    emit ThemeHost::instance().changed();
    test::spin(20ms);
    // Qt puts a newly made widget at the end of the Tab order. Without setting the order again,
    // the rebuilt bar would come after the floating button.
    check("after a theme change");
}

// On a page stack, as in the app, where plain scroll areas are no Tab stops: the cards view
// is a list and Tab reaches it (and through it, its cards) in both styles.
TEST_F(ProxiesPageTest, OnAPageStackTabReachesTheCardsInBothStyles) {
    setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x"), group("T", GroupType::Selector, {"z"}, "z")}));
    // Each style gets its own window, stack and page, so neither run profits from a focus order
    // the other one left behind.
    for (const ProxiesType type : {ProxiesType::tab, ProxiesType::list}) {
        cells->notifier(proxiesStyleSettingProvider).update([type](const ProxiesStyleProps &p) {
            return p.copyWith({.type = type});
        });
        QWidget window;
        auto *before = new QPushButton(QStringLiteral("before"), &window);
        auto *stack = new PageStack;
        auto *row = new QHBoxLayout(&window);
        row->addWidget(before);
        row->addWidget(stack, 1);
        auto *page = new ProxiesPage(env);
        stack->pushPage(page);
        window.resize(1000, 700);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        test::spin(20ms);
        ASSERT_EQ(page->tabMode(), type == ProxiesType::tab);
        before->setFocus(Qt::TabFocusReason);
        bool reached = false;
        // Stops as soon as the view itself has the focus. Twenty steps are enough to pass the bar
        // and the tabs and still end when the view is no stop.
        for (int i = 0; i < 20 && !reached; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached = QApplication::focusWidget() == page->cardsView();
        }
        EXPECT_TRUE(reached) << (type == ProxiesType::tab ? "tab" : "list") << " style";
    }
}

TEST_F(ProxiesPageTest, TheProvidersSheetTakesTheKeyboardAndGivesItBackWhenItCloses) {
    const std::int64_t now = DateTime::now().microsecondsSinceEpoch();
    cells->notifier(providersProvider).setValue(List<ExternalProvider>({provider("p1", "Proxy", "HTTP", 1, now)}));
    const QSize viewSize = ViewEnv::viewSize();
    ViewEnv::setViewSize(QSize(1000, 700)); // wide: the providers open in a side sheet
    // The view size is shared by the whole process and would otherwise carry over into later
    // tests.
    const auto restore = qScopeGuard([viewSize] { ViewEnv::setViewSize(viewSize); });
    PageInWindow w(env);
    test::spin(20ms);
    auto *more = w.page->findChild<QWidget *>(QStringLiteral("proxiesMore"));
    ASSERT_NE(more, nullptr);
    more->setFocus(Qt::TabFocusReason);
    QTest::keyClick(more, Qt::Key_Space);
    // The menu's items are taken only when visible, because they may exist before the menu has
    // opened.
    const auto visibleItem = [&](const QString &name) -> QWidget * {
        for (auto *item : w.window.findChildren<PopupMenuItem *>())
            if (item->accessibleName() == name && item->isVisible()) return item;
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return visibleItem(QStringLiteral("Providers")) != nullptr; }));
    QWidget *item = visibleItem(QStringLiteral("Providers"));
    item->setFocus(Qt::TabFocusReason);
    QTest::keyClick(item, Qt::Key_Return);
    OverlayLayer *layer = OverlayLayer::of(w.page);
    // The menu has gone for good (its route deleted), the sheet is open.
    ASSERT_TRUE(test::waitUntil([&] {
        // Waits for three things together: a single route is left, it holds the providers, and its
        // opening animation has completed. Before that, the focus could still be on its way from
        // the menu.
        const auto routes = layer->routes();
        return routes.size() == 1 && routes[0]->content()->findChild<ProvidersView *>() &&
               routes[0]->animation().status() == AnimationStatus::completed;
    }));
    test::spin(50ms);
    OverlayRoute *sheet = layer->routes()[0];
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(sheet->isAncestorOf(focus)) << "the keyboard is on " << focus->objectName().toStdString() << " "
                                            << focus->accessibleName().toStdString() << ", not in the sheet";
    // Escape goes to the widget that has the focus, as from a real keyboard, so it must find its
    // way up to the sheet from there.
    QTest::keyClick(focus, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return layer->routes().isEmpty(); }));
    // The sheet was opened from a menu item that no longer exists. The focus therefore has to go
    // to the button behind the menu, not to the widget that had it just before the sheet.
    EXPECT_TRUE(more->hasFocus()) << "the keyboard comes back to the control that opened the menu";
}

TEST_F(ProxiesPageTest, TheSettingsSheetGivesTheKeyboardBackToTheMoreButtonOnEscape) {
    // The view size alone chooses the kind of sheet; the window stays 1000 wide in both rounds.
    // The guard inside the loop puts the old size back after each of them.
    for (const QSize view : {QSize(1000, 700), QSize(480, 700)}) {
        SCOPED_TRACE(view.width() > 600 ? "side sheet" : "bottom sheet");
        const QSize viewSize = ViewEnv::viewSize();
        ViewEnv::setViewSize(view);
        const auto restore = qScopeGuard([viewSize] { ViewEnv::setViewSize(viewSize); });
        PageInWindow w(env);
        test::spin(20ms);
        auto *more = w.page->findChild<QWidget *>(QStringLiteral("proxiesMore"));
        ASSERT_NE(more, nullptr);
        more->setFocus(Qt::TabFocusReason);
        QTest::keyClick(more, Qt::Key_Space);
        QWidget *item = nullptr;
        // The predicate also stores the item it finds, so `item` is set once the wait succeeds.
        ASSERT_TRUE(test::waitUntil([&] {
            for (auto *candidate : w.window.findChildren<PopupMenuItem *>())
                if (candidate->accessibleName() == QStringLiteral("Settings") && candidate->isVisible()) item = candidate;
            return item != nullptr;
        }));
        item->setFocus(Qt::TabFocusReason);
        QTest::keyClick(item, Qt::Key_Return);
        OverlayLayer *layer = OverlayLayer::of(w.page);
        ASSERT_TRUE(test::waitUntil([&] {
            const auto routes = layer->routes();
            return routes.size() == 1 && routes[0]->animation().status() == AnimationStatus::completed;
        }));
        test::spin(50ms);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(layer->routes()[0]->isAncestorOf(focus)) << "the keyboard is in the sheet";
        QTest::keyClick(focus, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return layer->routes().isEmpty(); }));
        test::spin(20ms);
        QWidget *now = QApplication::focusWidget();
        EXPECT_EQ(now, more) << "the keyboard is on " << (now ? now->objectName().toStdString() : std::string("nothing"));
    }
}

// The page keeps its views' places as long as it lives: the list's through a style switch
// (a new page body), each group's grid through a switch of tab and of style. Closed and
// opened again, the page starts at the top of both.
TEST_F(ProxiesPageTest, ThePageKeepsItsPlacesWhileItLivesAndANewPageStartsAtTheTop) {
    // Forty groups of forty: a list of headers well over a screen high, and grids that scroll.
    std::vector<std::string> members;
    for (int i = 0; i < 40; ++i) members.push_back("n" + std::to_string(i));
    std::vector<Group> many;
    for (int i = 0; i < 40; ++i) many.push_back(group("G" + std::to_string(i), GroupType::Selector, members, "n0"));
    setGroups(List<Group>(many));
    useStyle(ProxiesType::list);
    // Two different places, so that a mix-up between the list's and the grid's would show in the
    // value.
    const int place = 700, gridPlace = 300;
    auto value = [](ProxiesPage &page) { return page.cardsView()->verticalScrollBar()->value(); };
    {
        ProxiesPage page(env);
        page.resize(800, 600);
        page.show();
        test::spin(30ms);
        ASSERT_FALSE(page.tabMode());
        // The content must be able to scroll past the place, or the offset set next would be cut
        // short and the later comparison would say nothing.
        ASSERT_GT(page.cardsView()->verticalScrollBar()->maximum(), place);
        page.cardsView()->setScrollOffset(place);

        // The switch replaces the page's body, so a place kept only in the old scroll area would
        // be lost here.
        useStyle(ProxiesType::tab);
        test::spin(30ms);
        ASSERT_TRUE(page.tabMode());
        ASSERT_GT(page.cardsView()->verticalScrollBar()->maximum(), gridPlace);
        EXPECT_EQ(value(page), 0) << "the first group's grid starts at its top";
        page.cardsView()->setScrollOffset(gridPlace);
        page.tabBar()->setCurrentIndex(1);
        test::spin(30ms);
        EXPECT_EQ(value(page), 0) << "another group's grid has a place of its own";
        page.tabBar()->setCurrentIndex(0);
        test::spin(30ms);
        EXPECT_EQ(value(page), gridPlace) << "back on the first group's grid where it was";

        useStyle(ProxiesType::list);
        test::spin(30ms);
        ASSERT_FALSE(page.tabMode());
        EXPECT_EQ(value(page), place) << "back in the list where it was";
        useStyle(ProxiesType::tab);
        test::spin(30ms);
        EXPECT_EQ(value(page), gridPlace) << "and in the grid, through a new body";
        useStyle(ProxiesType::list);
        test::spin(30ms);
        // The list is left at 710 when the page closes. A place that outlived its page would show
        // up in the next one.
        page.cardsView()->setScrollOffset(place + 10);
    }
    ProxiesPage again(env);
    again.resize(800, 600);
    again.show();
    test::spin(30ms);
    ASSERT_FALSE(again.tabMode());
    EXPECT_EQ(value(again), 0) << "a page opened again starts the list at its top";
    useStyle(ProxiesType::tab);
    test::spin(30ms);
    ASSERT_TRUE(again.tabMode());
    EXPECT_EQ(value(again), 0) << "and the grid too";
}

// Folding open a group whose header lies below the view jumps so that the header's lower edge
// is 24 above the view's bottom; one above the view comes to the top, under the pinned strip.
TEST_F(ProxiesPageTest, TheFoldJumpBringsAHeaderBelowTo24AboveTheBottom) {
    std::vector<Group> many;
    for (int i = 0; i < 40; ++i) many.push_back(group("G" + std::to_string(i), GroupType::Selector, {"x"}, "x"));
    std::vector<Set<std::string>> asked;
    // Only records the wish to unfold and leaves the groups folded. The headers keep their
    // offsets, so their new places on the screen come from the jump alone.
    env.updateCurrentUnfoldSet = [&asked](const Set<std::string> &set) { asked.push_back(set); };
    ProxyCardsView view(env, true);
    view.resize(600, 400);
    view.show();
    view.setGroups(List<Group>(many), Set<std::string>(), 2, ProxyCardType::shrink);
    test::spin(30ms);
    const int bottom = view.viewport()->height();
    // The first header wholly below the view.
    std::size_t below = 0;
    while (below < many.size() && view.headerRect(below)->top() < bottom) ++below;
    // Makes sure that there is a header below the view; otherwise the index would run past the
    // groups.
    ASSERT_LT(below, many.size());
    view.toggleFold(many[below].name());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(view.headerRect(below)->bottom(), bottom - 24, 1.0);

    // Wholly above now: the first header goes to the top of the view, where the pinned strip
    // starts.
    view.toggleFold(many[0].name());
    // The first header rests 16 below the view's top when the list is not scrolled, so offset 0
    // and a top of 16 describe the same place.
    EXPECT_EQ(view.scrollOffset(), 0);
    EXPECT_NEAR(view.headerRect(0)->top(), 16, 1.0);
}

TEST_F(ProxiesPageTest, RefreshWhileADownloadRunsIsNoFailure) {
    // The refresh needs a subscription with a URL; it is what the download callback is called for.
    Subscribe s;
    s.subscribeUrl = "https://panel.test/sub";
    cells->notifier(subscribeProvider).setValue(SubscribeState{SubscribeStatus::loaded, s});
    bool running = true;
    int downloads = 0;
    env.downloadRunning = [&running] { return running; };
    // Counts the calls and reports no success. The first refresh must not get as far as this,
    // since another download is running.
    env.downloadSubscribe = [&downloads](std::string) -> QCoro::Task<bool> {
        ++downloads;
        co_return false;
    };
    ProxiesPage page(env);
    page.resize(800, 600);
    page.show();
    page.onRefresh();
    ASSERT_TRUE(test::waitUntil([&] { return !page.refreshing(); }));
    EXPECT_EQ(downloads, 0);
    for (QLabel *label : page.window()->findChildren<QLabel *>()) EXPECT_NE(label->text(), "Refresh failed");
    // The press is answered all the same: the refresh is already under way.
    QStringList said;
    for (auto *bar : page.window()->findChildren<QWidget *>(QStringLiteral("snackBar"))) said << bar->accessibleName();
    EXPECT_TRUE(said.contains(QStringLiteral("Processing"))) << said.join(QStringLiteral(" | ")).toStdString();
    // With the other download over, the same press starts one. This shows that the earlier press
    // was held back by the running one and by nothing else.
    running = false;
    page.onRefresh();
    ASSERT_TRUE(test::waitUntil([&] { return !page.refreshing(); }));
    EXPECT_EQ(downloads, 1);
}

// ---- presses, tooltips, the header's busy flag, motion ----

// The engine stand-in of the delay tests: counts the measurements and holds each answer until
// the test lets it go.
struct HeldDelays {
    // `asked` counts the measurements started and may be reset by a test, while `held` counts
    // those still waiting for the gate. They must stay apart, because release() waits for `held`
    // to reach 0.
    int asked = 0;
    int held = 0;
    std::shared_ptr<Completer<std::monostate>> gate = std::make_shared<Completer<std::monostate>>();
    // Replaces the engine side of env.delays and has to run before the view or page is built. The
    // callbacks keep a pointer to this object, so it is declared ahead of them in the tests.
    void install(ProxyScreensEnv &env, state::Container *cells) {
        env.delays.getDelay = [this](std::string url, std::string name) -> QCoro::Task<Delay> {
            ++asked;
            ++held;
            // The waiting coroutine keeps its own share of the gate, which stays alive until the
            // wait has ended.
            auto gate = this->gate;
            auto waiting = gate->wait();
            co_await waiting;
            --held;
            co_return Delay({.name = name, .url = url, .value = 42});
        };
        // Writes results to the cell the labels read, so a finished test shows on the cards.
        env.delays.setDelay = [cells](const Delay &d) { cells->notifier(delayDataSourceProvider).setDelay(d); };
        env.delays.addSortNum = [] {};
        env.delays.realTestUrl = [cells](const std::optional<std::string> &) { return cells->read(runtimeTestUrlProvider); };
    }
    // Lets every held answer go and waits until each has been handed on: the answers resume
    // from the event loop and reach the test's cells, which must still be there.
    void release() {
        gate->complete(std::monostate{});
        // Each answer is handed on in the same step that ends its wait.
        EXPECT_TRUE(test::waitUntil([this] { return held == 0; })) << held << " answers still held";
    }
};

// Drives the frame clock by hand for the length of a test.
struct ManualClock {
    // Stops the shared ticker, so animations move just by advance(). The event loop keeps running
    // in real time, which lets waitUntil work beside it.
    ManualClock() { Ticker::instance().useManualClock(true); }
    ~ManualClock() { Ticker::instance().useManualClock(false); }
    void advance(std::chrono::milliseconds by) { Ticker::instance().advance(by); }
};

TEST_F(ProxiesPageTest, ACardPressSelectsItsProxyExceptOnTheDelayLabelWhichTestsIt) {
    HeldDelays delays;
    delays.install(env, cells.get());
    // The three card types place the label differently, so the places to press are worked out from
    // the view's own rectangles.
    for (ProxyCardType type : {ProxyCardType::expand, ProxyCardType::shrink, ProxyCardType::min_}) {
        sent.clear();
        delays.asked = 0;
        ProxyCardsView view(env, false);
        view.resize(600, 400);
        view.show();
        view.setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x")}), Set<std::string>(), 2, type);
        // The second member, y, is used because x is the chosen one already: a press on y is a
        // plain selection.
        const QRectF card = *view.cardRect(0, 1);
        const QRectF label = *view.delayLabelRect(0, 1);
        ASSERT_TRUE(card.contains(label)) << enumName(type);
        // The bottom strip of the card beside the label, and the middle of the card.
        const double stripY = label.center().y();
        // Picks the end of the strip that is away from the label, 12 inside the card's edge. If
        // the label sits in the right half, the press goes to the left end, and the other way
        // round.
        const double besideX = label.left() > card.center().x() ? card.left() + 12 : card.right() - 12;
        for (const QPointF at : {QPointF(besideX, stripY), card.center()}) {
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at.toPoint());
            EXPECT_EQ(sent.size(), 1u) << enumName(type) << ": a press at " << at.x() << "," << at.y() << " selects";
            EXPECT_EQ(delays.asked, 0) << enumName(type);
            sent.clear();
        }
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, label.center().toPoint());
        EXPECT_TRUE(sent.empty()) << enumName(type) << ": the delay label does not select";
        // The press starts a coroutine, so the measurement is waited for and not expected at once.
        ASSERT_TRUE(test::waitUntil([&] { return delays.asked == 1; })) << enumName(type) << ": it tests the proxy";
        // A delay of 0 marks a running test. It is set before the answer comes, and the label
        // shows the spinner for it.
        EXPECT_EQ(cells->read(getDelayProvider(DelayArg({.proxyName = "y", .testUrl = std::nullopt}))), 0);
        // A running test's spinner does nothing when pressed.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.delayLabelRect(0, 1)->center().toPoint());
        test::spin(10ms);
        EXPECT_EQ(delays.asked, 1) << enumName(type);
        EXPECT_TRUE(sent.empty()) << enumName(type);
        // Empties the delays so that the next card type starts with a label again and not with
        // this round's spinner. The held measurement itself stays open until release().
        cells->notifier(delayDataSourceProvider).setValue(DelayMap());
    }
    delays.release();
}

TEST_F(ProxiesPageTest, ACutTypeTextShowsItWholeAsPlainText) {
    // The text contains a tag and an entity, so a tooltip that took it as markup would show
    // different words.
    const std::string longType = "Shadowsocks <b>over</b> a rather long &amp; winding transport name";
    Group g = group("S", GroupType::Selector, {"x", "y"}, "x");
    std::vector<Proxy> members{Proxy({.name = "x", .type = longType}), Proxy({.name = "y", .type = "SS"})};
    g = g.copyWith({.all = List<Proxy>(members)});
    ProxyCardsView view(env, false);
    view.resize(600, 400);
    view.show();
    view.setGroups(List<Group>({g}), Set<std::string>(), 2, ProxyCardType::shrink);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Sends the help event straight to the viewport, so neither a real pointer nor the tooltip's
    // delay is involved.
    const auto hover = [&](std::size_t member) {
        const QPoint at = view.typeTextRect(0, member)->center().toPoint();
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &help);
    };
    hover(0);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    // Reads the tooltip as rich text, the way it is displayed. What comes out has to be the
    // original text between the two Unicode marks U+2068 and U+2069, which keep its direction
    // apart from the text around it.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), QChar(0x2068) + QString::fromStdString(longType) + QChar(0x2069))
        << "the markup is read as the text it is";
    hover(1);
    // A tooltip may take a moment to go away, hence the wait.
    EXPECT_TRUE(test::waitUntil([] { return !QToolTip::isVisible(); })) << "a type that fits has no tooltip";
    view.setGroups(List<Group>({g}), Set<std::string>(), 2, ProxyCardType::expand);
    EXPECT_FALSE(view.typeTextRect(0, 0).has_value()) << "the expand card shows the description instead";
}

TEST_F(ProxiesPageTest, AHeadersTestRunsOnceWhateverElseTheListDoes) {
    HeldDelays delays;
    delays.install(env, cells.get());
    const List<Group> groups({group("A", GroupType::Selector, {"a1", "a2"}, "a1"), group("B", GroupType::Selector, {"b1"}, "b1")});
    ProxyCardsView view(env, true);
    view.resize(600, 400);
    view.show();
    view.setGroups(groups, Set<std::string>({"A"}), 2, ProxyCardType::shrink);
    // The task is kept and awaited at the end. A has two members, so a single run asks for exactly
    // two measurements, and a higher count means a second run.
    auto first = view.delayTestGroup(0);
    ASSERT_TRUE(test::waitUntil([&] { return delays.asked == 2; }));
    EXPECT_TRUE(view.groupBusy("A"));
    // Another group folds open meanwhile: the list is laid out anew, with A at its place.
    view.setGroups(groups, Set<std::string>({"A", "B"}), 2, ProxyCardType::shrink);
    // setGroups lays everything out anew; the busy flag has to survive that, or the header would
    // offer its test again.
    EXPECT_TRUE(view.groupBusy("A"));
    auto second = view.delayTestGroup(0);
    test::spin(10ms);
    EXPECT_EQ(delays.asked, 2) << "the same group's test does not start twice";
    // The groups come back in another order: the flag follows the name.
    view.setGroups(List<Group>({groups[1], groups[0]}), Set<std::string>({"A", "B"}), 2, ProxyCardType::shrink);
    // A is at index 1 now. A flag kept by index would see B there and let A's test start a second
    // time.
    auto third = view.delayTestGroup(1);
    test::spin(10ms);
    EXPECT_EQ(delays.asked, 2);
    delays.release();
    // Waits for the first run to end, after which the header is free again.
    test::await(std::move(first));
    EXPECT_FALSE(view.groupBusy("A"));
}

TEST_F(ProxiesPageTest, TheHeaderRadiusFollowsTheTextScale) {
    ProxyCardsView view(env, true);
    const double before = ViewEnv::textScale();
    const auto restore = qScopeGuard([before] { ViewEnv::setTextScale(before); });
    // Half of the scale's distance from 1 counts: at 1.4 the radius is 18 * 1.2 = 21.6, at 0.8 it
    // is 18 * 0.9 = 16.2.
    for (const auto &[scale, radius] : {std::pair{1.0, 18.0}, std::pair{1.4, 21.6}, std::pair{0.8, 16.2}}) {
        ViewEnv::setTextScale(scale);
        EXPECT_NEAR(view.headerRadius(), radius, 1e-9) << scale;
    }
}

TEST_F(ProxiesPageTest, LocateGlidesToTheSelectedProxy) {
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("n" + std::to_string(i));
    setGroups(List<Group>({group("S", GroupType::Selector, many, "n50")}));
    ProxiesPage page(env);
    page.resize(800, 600);
    page.show();
    test::spin(20ms);
    ProxyCardsView *view = page.cardsView();
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0);
    const double itemHeight = view->itemHeight();
    const std::int64_t columns = cells->read(proxiesTabStateProvider).columns();
    // Whole-number division gives the row of member 50; with 2 columns that is row 25.
    const int row = static_cast<int>(50 / columns);
    // In row 25 this comes to 25 item heights + 24 * 8 + 16. The view can't scroll past its end,
    // so the target is capped at the scroll bar's maximum.
    const double target = std::min(row * itemHeight + (row - 1) * 8 + 16.0, double(view->verticalScrollBar()->maximum()));
    ManualClock clock;
    // No frame has passed when the offset is read, so it still has to be 0: the place is reached
    // by the animation alone.
    page.scrollToGroupSelected();
    EXPECT_EQ(view->scrollOffset(), 0) << "it does not jump";
    EXPECT_TRUE(view->locating());
    clock.advance(150ms);
    EXPECT_GT(view->scrollOffset(), 0);
    EXPECT_LT(view->scrollOffset(), target - 1) << "half-way along an ease-in it is well short of the target";
    // 350 ms in total are past the end of the glide, so the view must rest on the target and
    // report that it is done.
    clock.advance(200ms);
    EXPECT_FALSE(view->locating());
    EXPECT_NEAR(view->scrollOffset(), target, 1.0);
}

TEST_F(ProxiesPageTest, TheDelayTestButtonShrinksAwayForTheTestAndComesBack) {
    HeldDelays delays;
    delays.install(env, cells.get());
    setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x")}));
    ProxiesPage page(env);
    page.resize(800, 600);
    page.show();
    test::spin(20ms);
    auto *fab = qobject_cast<QAbstractButton *>(page.delayTestButton());
    ASSERT_TRUE(fab && fab->isVisible());
    // The button's own fill, at full strength, only where the whole button stands.
    const QColor fill = QColor::fromRgba(colorScheme(fab).primaryContainer);
    // Counts just the pixels with exactly the fill colour. A faded button blends with what lies
    // behind it and a shrunken one covers less, so both lower the count.
    const auto inked = [fab, fill] {
        const QImage image = fab->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).rgb() == fill.rgb();
        return count;
    };
    const int whole = inked();
    ASSERT_GT(whole, 0);
    ManualClock clock;
    fab->click();
    // One measurement for each of the group's two members.
    ASSERT_TRUE(test::waitUntil([&] { return delays.asked == 2; }));
    clock.advance(200ms);
    EXPECT_TRUE(fab->isVisible());
    const int halfway = inked();
    EXPECT_LT(halfway, whole * 3 / 4) << "it shrinks and fades";
    clock.advance(250ms);
    EXPECT_FALSE(fab->isVisible()) << "gone for the rest of the test";
    // A press in this state must not start a second run; the count stays at the two members.
    fab->click();
    EXPECT_EQ(delays.asked, 2);
    delays.release();
    ASSERT_TRUE(test::waitUntil([&] { return fab->isVisible(); })) << "back when the test ends";
    // 200 ms after its return the button is still growing. After 450 ms the count has to be
    // exactly the one from the start, neither smaller nor paler.
    clock.advance(200ms);
    EXPECT_LT(inked(), whole) << "it grows back";
    clock.advance(250ms);
    EXPECT_EQ(inked(), whole);
}

TEST_F(ProxiesPageTest, ADelayLabelFadesThroughToItsNewContentAndTheArrowTurns) {
    ProxyCardsView view(env, true);
    view.resize(600, 400);
    view.show();
    const List<Group> groups({group("A", GroupType::Selector, {"a1", "a2"}, "a1")});
    view.setGroups(groups, Set<std::string>({"A"}), 2, ProxyCardType::shrink);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.viewport()->repaint();
    ManualClock clock;
    const std::string url = cells->read(runtimeTestUrlProvider);
    cells->notifier(delayDataSourceProvider).setDelay(Delay({.name = "a1", .url = url, .value = 120}));
    ASSERT_TRUE(test::waitUntil([&] { return view.delayFading(0, 0); }));
    // The new delay belongs to a1, so its neighbour's label must stay still.
    EXPECT_FALSE(view.delayFading(0, 1));
    clock.advance(150ms);
    EXPECT_TRUE(view.delayFading(0, 0));
    clock.advance(200ms);
    EXPECT_FALSE(view.delayFading(0, 0));

    // Half a turn is the arrow of an unfolded group, 0 that of a folded one.
    EXPECT_DOUBLE_EQ(view.arrowTurns("A"), 0.5);
    view.setGroups(groups, Set<std::string>(), 2, ProxyCardType::shrink);
    clock.advance(100ms);
    // 100 ms after folding the arrow is between the two positions; after 250 ms it has come to
    // rest at 0.
    EXPECT_GT(view.arrowTurns("A"), 0.0);
    EXPECT_LT(view.arrowTurns("A"), 0.5);
    clock.advance(150ms);
    EXPECT_DOUBLE_EQ(view.arrowTurns("A"), 0.0);
}

TEST_F(ProxiesPageTest, RefreshShowsTheProgressRingWhileItRuns) {
    Subscribe s;
    s.subscribeUrl = "https://panel.test/sub";
    cells->notifier(subscribeProvider).setValue(SubscribeState{SubscribeStatus::loaded, s});
    auto done = std::make_shared<Completer<std::monostate>>();
    // The download waits for the test, so the busy state can be looked at for as long as needed.
    env.downloadSubscribe = [done](std::string) -> QCoro::Task<bool> {
        auto waiting = done->wait();
        co_await waiting;
        co_return true;
    };
    ProxiesPage page(env);
    page.resize(800, 600);
    page.show();
    test::spin(20ms);
    QWidget *ring = page.findChild<QWidget *>(QStringLiteral("refreshProgress"));
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->isVisible());
    page.onRefresh();
    // Checked with no turn of the event loop after onRefresh, so the ring has to appear at once
    // with the press.
    EXPECT_TRUE(ring->isVisible());
    EXPECT_FALSE(page.refreshButton()->isEnabled());
    // geometry() is given in the parent's coordinates and rect() in the button's own. The check
    // keeps the ring wholly inside the button it stands in.
    EXPECT_TRUE(page.refreshButton()->rect().contains(ring->geometry()));
    done->complete(std::monostate{});
    ASSERT_TRUE(test::waitUntil([&] { return !page.refreshing(); }));
    EXPECT_FALSE(ring->isVisible());
    EXPECT_TRUE(page.refreshButton()->isEnabled());
}

// In the language in use when the page is built, and in the new one when the language
// changes while it is open: the bar's actions (name and tip), the floating delay test and the
// empty state.
TEST_F(ProxiesPageTest, TheBarsActionsAreNamedInTheAppsLanguageAndFollowAChange) {
    const auto restore = qScopeGuard([] { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); });
    // Collects name and tip for each action of the bar, then the floating button's name and text,
    // then the empty state's words. That order is why most entries in the expected lists come in
    // pairs.
    const auto shown = [](ProxiesPage &page) {
        QStringList out;
        for (const char *id : {"refreshProxies", "locateProxy", "proxiesMore"}) {
            auto *action = page.findChild<QWidget *>(QString::fromLatin1(id));
            out << action->accessibleName() << action->toolTip();
        }
        auto *fab = qobject_cast<QAbstractButton *>(page.delayTestButton());
        out << fab->accessibleName() << fab->text();
        for (auto *label : page.findChild<QWidget *>(QStringLiteral("proxiesEmpty"))->findChildren<QLabel *>())
            if (!label->text().isEmpty()) out << label->text();
        return out;
    };
    const QStringList english{"Refresh", "Refresh", "Locate", "Locate", "More", "More", "Delay Test", "Delay Test",
                              "No Proxies yet"};
    const QStringList chinese{"刷新", "刷新", "定位", "定位", "更多", "更多", "延迟测试", "延迟测试", "暂无代理"};
    // First the texts a page gets when it is built in each language; the part after the loop
    // covers a page that is open when the language changes.
    for (const auto &[tag, names] : {std::pair{"en", english}, std::pair{"zh-CN", chinese}}) {
        AppLocalizations::load(Locale::fromTag(QString::fromLatin1(tag)));
        ProxiesPage page(env);
        EXPECT_EQ(shown(page), names) << "built in " << tag;
    }
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
    ProxiesPage page(env);
    AppLocalizations::load(Locale::fromTag(QStringLiteral("zh-CN")));
    retextTopLevelWidgets();
    EXPECT_EQ(shown(page), chinese) << "open while the language changes";
}

TEST_F(ProxiesPageTest, TheGroupPickerFollowsTheGroupsWhileOpen) {
    std::vector<Group> many;
    for (int i = 0; i < 4; ++i) many.push_back(group("G" + std::to_string(i), GroupType::Selector, {"x"}, "x"));
    setGroups(List<Group>(many));
    PageInWindow w(env);
    test::spin(20ms);
    w.page->showMoreMenu();
    // Gathers the names of the cards that are not hidden, and an empty list while there is no
    // picker. They are sorted because the order on the screen is not what this test is about.
    const auto cards = [&] {
        QStringList names;
        if (auto *picker = w.window.findChild<QWidget *>(QStringLiteral("groupPicker")))
            for (auto *card : picker->findChildren<SettingTextCard *>())
                if (!card->isHidden()) names << card->accessibleName();
        names.sort();
        return names;
    };
    ASSERT_TRUE(test::waitUntil([&] { return cards() == QStringList({"G0", "G1", "G2", "G3"}); }));
    // G1 goes and G9 comes while the picker stays open, so both a removal and an addition have to
    // reach it.
    many.erase(many.begin() + 1);
    many.push_back(group("G9", GroupType::Selector, {"x"}, "x"));
    setGroups(List<Group>(many));
    EXPECT_TRUE(test::waitUntil([&] { return cards() == QStringList({"G0", "G2", "G3", "G9"}); })) << cards().join(",").toStdString();
}

// ---- keyboard and screen reader ----

// The places of the view on the accessibility tree by name, in reading order.
QStringList treeNames(QAccessibleInterface *tree) {
    QStringList names;
    for (int i = 0; i < tree->childCount(); ++i) names << tree->child(i)->text(QAccessible::Name);
    return names;
}

// Several headers have a button of the same name, such as "Delay Test"; the description, which is
// the group's name, tells them apart. Returns null when nothing matches.
QAccessibleInterface *treeChild(QAccessibleInterface *tree, const QString &name, const QString &description = {}) {
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface *c = tree->child(i);
        if (c->text(QAccessible::Name) == name && (description.isEmpty() || c->text(QAccessible::Description) == description))
            return c;
    }
    return nullptr;
}

TEST_F(ProxiesPageTest, ListHeadersTakeTheKeyboardAndTheirActionsAreOnTheTree) {
    HeldDelays delays;
    delays.install(env, cells.get());
    const List<Group> groups({group("A", GroupType::Selector, {"a1", "a2", "a3"}, "a1"), group("B", GroupType::Selector, {"b1"}, "b1")});
    ProxyCardsView *shown = nullptr;
    // Does what the page would do with the new set and gives it back to the view at once, so that
    // a key press really folds or unfolds. The pointer is filled in once the view exists, before
    // any key is sent.
    env.updateCurrentUnfoldSet = [&shown, groups](const Set<std::string> &set) {
        shown->setGroups(groups, set, 2, ProxyCardType::shrink);
    };
    ProxyCardsView view(env, true);
    shown = &view;
    view.resize(600, 500);
    view.setGroups(groups, Set<std::string>(), 2, ProxyCardType::shrink);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(tree, nullptr);
    // Folded: each header and its fold button.
    EXPECT_EQ(treeNames(tree), (QStringList{"A", "Unfold", "B", "Unfold"}));
    view.setFocus(Qt::TabFocusReason);
    ASSERT_NE(tree->focusChild(), nullptr);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "A");
    EXPECT_TRUE(tree->focusChild()->state().expandable);
    EXPECT_TRUE(tree->focusChild()->state().collapsed);
    // Right opens the group, Left folds it, Enter and Space toggle.
    QTest::keyClick(&view, Qt::Key_Right);
    // Unfolding adds two buttons and three cards: four places for A's header, three cards and two
    // places for B make the 9 counted below, against 4 when both are folded.
    EXPECT_EQ(treeNames(tree), (QStringList{"A", "Locate", "Delay Test", "Fold", "a1", "a2", "a3", "B", "Unfold"}));
    EXPECT_TRUE(treeChild(tree, "A")->state().expanded);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "A") << "the keyboard stays on the header";
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(treeNames(tree).size(), 4);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(treeNames(tree).size(), 9);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(treeNames(tree).size(), 4);
    QTest::keyClick(&view, Qt::Key_Space);
    // Down walks into the cards, by rows, and on to the next header.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "a1");
    // With two columns a3 lies right under a1, so Down skips a2. From the last row the next step
    // is B's header.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "a3");
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "B");
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "a3");
    // Two steps up, from a3 over a1, lead back to A's header, the reverse of the way down.
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "A");
    // The header's buttons answer a press from the tree.
    const QString press = QAccessibleActionInterface::pressAction();
    QAccessibleInterface *test = treeChild(tree, "Delay Test", "A");
    ASSERT_TRUE(test && test->actionInterface());
    EXPECT_EQ(test->role(), QAccessible::Button);
    // The tree gives screen coordinates, so they are mapped back. A button outside the view would
    // be a place that a reader's pointer can't reach.
    EXPECT_TRUE(view.rect().contains(view.mapFromGlobal(test->rect().center())));
    test->actionInterface()->doAction(press);
    EXPECT_TRUE(test::waitUntil([&] { return delays.asked == 3; })) << "the group's members are tested";
    QAccessibleInterface *fold = treeChild(tree, "Fold", "A");
    ASSERT_TRUE(fold && fold->actionInterface());
    // The group folds while its measurements are still held, and the tree has to shrink all the
    // same.
    fold->actionInterface()->doAction(press);
    EXPECT_EQ(treeNames(tree), (QStringList{"A", "Unfold", "B", "Unfold"}));
    delays.release();
}

TEST_F(ProxiesPageTest, TheFocusedTabCardIsTheReadersFocus) {
    ProxyCardsView view(env, false);
    view.resize(600, 400);
    view.setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y", "z"}, "x")}), Set<std::string>(), 2,
                   ProxyCardType::shrink);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(&view);
    view.clearFocus();
    EXPECT_EQ(tree->focusChild(), nullptr) << "no card has the reader's focus while the view has not the keyboard";
    view.setFocus(Qt::TabFocusReason);
    ASSERT_NE(tree->focusChild(), nullptr);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "x");
    EXPECT_TRUE(tree->focusChild()->state().focused);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "y");
    // The second row holds z alone, in the first column. Down from y finds nothing straight below
    // and goes to that row's last card.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "z");
    EXPECT_FALSE(treeChild(tree, "x")->state().focused);
}

// A reader hears a tab or a card as focused only while the keyboard is on it: once the
// keyboard has gone on, neither the current tab nor the last card says focused any more.
TEST_F(ProxiesPageTest, ATabOrACardReadsAsFocusedOnlyWhileItHasTheKeyboard) {
    setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x"), group("T", GroupType::Selector, {"z"}, "z")}));
    PageInWindow w(env);
    test::spin(30ms);
    QTabBar *bar = w.page->tabBar();
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface *tabs = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->childCount(), 2);
    QAccessibleInterface *current = tabs->child(bar->currentIndex());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->role(), QAccessible::PageTab);
    EXPECT_EQ(current->text(QAccessible::Name), "S");
    EXPECT_TRUE(current->state().selected);
    bar->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(current->state().focused);
    EXPECT_EQ(tabs->focusChild(), current);
    EXPECT_FALSE(tabs->child(1)->state().focused);

    // The focus moves from the bar to the cards. Being selected and being focused are separate:
    // the tab keeps the first and has to lose the second.
    ProxyCardsView *view = w.page->cardsView();
    view->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(current->state().focused) << "the tab after the keyboard left the bar";
    EXPECT_TRUE(current->state().selected) << "it is still the shown group's tab";
    EXPECT_EQ(tabs->focusChild(), nullptr);
    QAccessibleInterface *cards = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(cards->focusChild(), nullptr);
    // The interface is kept from before the focus moves on, so the next check reads the same
    // card's state anew.
    QAccessibleInterface *card = cards->focusChild();
    EXPECT_TRUE(card->state().focused);
    w.before->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(card->state().focused) << "the card after the keyboard left the view";
    for (int i = 0; i < cards->childCount(); ++i) EXPECT_FALSE(cards->child(i)->state().focused);
    for (int i = 0; i < tabs->childCount(); ++i) EXPECT_FALSE(tabs->child(i)->state().focused);
}

// ---- scrolling ----

// Records the regions the viewport was asked to paint.
struct PaintLog : QObject {
    std::vector<QRegion> regions;
    // Returns false so that the viewport still gets its paint; the filter just takes notes.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

TEST_F(ProxiesPageTest, AScrollStepPaintsOnlyTheUncoveredStripAndShowsWhatAFullPaintShows) {
    std::vector<std::string> many;
    for (int i = 0; i < 80; ++i) many.push_back("n" + std::to_string(i));
    const List<Group> groups({group("A", GroupType::Selector, many, "n0"), group("B", GroupType::Selector, many, "n1")});
    for (const bool list : {false, true}) {
        ProxyCardsView view(env, list);
        view.resize(600, 400);
        view.setGroups(groups, Set<std::string>({"A", "B"}), 2, ProxyCardType::shrink);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        test::spin(20ms);
        PaintLog log;
        view.viewport()->installEventFilter(&log);
        // In the list, the pinned strip has to be painted again at each step: 16 above it, the
        // header and the gap of 8 below. A tab's grid has no such strip.
        const int strip = list ? static_cast<int>(std::ceil(16 + view.headerHeight() + 8)) : 0;
        // Small steps both ways, and one of 300 that is more than half the view's height. The big
        // one is left out of the area limit below but still has to show the right picture.
        for (const int step : {24, 24, -24, 300, 24}) {
            log.regions.clear();
            view.setScrollOffset(view.scrollOffset() + step);
            // Lets the paints caused by the step happen now, so they are logged before the areas
            // are added up.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            ASSERT_FALSE(log.regions.empty()) << list;
            int painted = 0;
            for (const QRegion &region : log.regions)
                for (const QRect &r : region) painted += r.width() * r.height();
            const int width = view.viewport()->width();
            if (std::abs(step) < view.viewport()->height() / 2) {
                // For a step of 24 in the grid the limit is 24 + 0 + 24 + 2 = 50 lines of the
                // view's width. The list may paint its strip on top of that. Painting the whole
                // view would go far beyond.
                EXPECT_LE(painted, width * (std::abs(step) + strip + std::abs(step) + 2)) << "list " << list << " step " << step;
            }
            // What the window shows after the moves is what a whole new paint shows.
            const QImage shown = view.screen()->grabWindow(view.winId()).toImage().copy(view.viewport()->geometry());
            // `shown` is read from the screen, where moved pixels stay as they were moved, while
            // grab() paints the viewport from scratch. A wrongly moved or forgotten area makes the
            // two differ.
            const QImage fresh = view.viewport()->grab().toImage();
            ASSERT_EQ(shown.size(), fresh.size());
            // Both images are brought to one format without alpha, so that the comparison is about
            // the visible colours alone.
            EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), fresh.convertToFormat(QImage::Format_RGB32))
                << "list " << list << " step " << step;
        }
    }
}

} // namespace
} // namespace novarel
