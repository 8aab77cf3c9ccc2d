// The connections screen offscreen against a scripted engine: rows and the empty state, the
// close buttons and chips drawn in a row, the details in their order, outside text kept plain.
#include "common/color/color_scheme.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "pages/connections/connection_list.h"
#include "pages/connections/connections_page.h"
#include "pages/connections/connections_poller.h"
#include "pages/tool_list.h"
#include "providers/container.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPaintEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <set>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Builds canned connections, hands them to the page through replaceable hooks and checks what the
// page lists, paints and closes. The `connection` helper goes through JSON, so its values pass
// through `TrackerInfo::fromJson`; the fixture keeps the result in `engine`, which the fetch hook
// copies out and the close hooks shrink. A test changes `engine` and lets a poll carry the change
// into the list, so it has to wait for the expected row count before it measures rows or clicks in
// them. The last four tests need no page and check the detail rows, the subtitle and the detail
// view directly from one connection.
TrackerInfo connection(std::string id, std::string host, std::vector<std::string> chains, std::string process = "",
                       std::int64_t uid = 0, std::string destinationIP = "") {
    Json chainJson = Json::array();
    for (auto &c : chains) chainJson.push_back(c);
    return TrackerInfo::fromJson(Json{{"id", id},
                                      {"upload", 1536},
                                      {"download", 1048576},
                                      {"start", "2026-01-01T00:00:00Z"},
                                      {"chains", chainJson},
                                      {"rule", "DomainSuffix"},
                                      {"rulePayload", "example.com"},
                                      {"metadata",
                                       {{"network", "tcp"},
                                        {"host", host},
                                        {"destinationIP", destinationIP},
                                        {"destinationPort", "443"},
                                        {"process", process},
                                        {"uid", uid}}}});
}

// Shared state for the tests: `env` carries the hooks the page calls, and the other members record
// what those hooks did. A page in a test is a local of the test body, so it is destroyed before
// the fixture's container and hooks it was built on.
class ConnectionsPageTest : public ::testing::Test {
protected:
    // Texts such as "Close connection" and "Creation time" are compared literally, so the English
    // strings have to be loaded before the first test runs.
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
    void SetUp() override {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.hooks.getConnections = [this]() -> QCoro::Task<List<TrackerInfo>> {
            // Counted before the failure check, so a fetch that throws still counts as one.
            ++fetches;
            if (failNext) {
                // Cleared before throwing, so exactly one fetch fails and the one after it
                // succeeds. The function is a coroutine, so the exception reaches the caller
                // through the task.
                failNext = false;
                throw std::runtime_error("the connections reply is not a JSON object");
            }
            co_return List<TrackerInfo>(engine); // a copy: QCoro moves from what it returns
        };
        // Plays the engine's part: it records the id, then rebuilds the list without that
        // connection, so later fetches no longer return it. An id that matches nothing is still
        // recorded and leaves the same rows.
        env.hooks.closeConnection = [this](std::string id) {
            closed.push_back(id);
            std::vector<TrackerInfo> left;
            for (const auto &c : engine)
                if (c.id() != id) left.push_back(c);
            engine = List<TrackerInfo>(std::move(left));
        };
        env.hooks.closeConnections = [this] {
            closedAll = true;
            engine = List<TrackerInfo>();
        };
    }
    std::unique_ptr<state::Container> cells;
    ToolPageEnv env;
    List<TrackerInfo> engine;
    std::vector<std::string> closed;
    bool closedAll = false;
    bool failNext = false;
    int fetches = 0;
};

TEST_F(ConnectionsPageTest, PollsShowsRowsAndClosesOneByItsButton) {
    engine = List<TrackerInfo>{connection("c1", "one.example", {"ProxyA", "Hop"}), connection("c2", "two.example", {"DIRECT"})};
    ConnectionsPage page(env);
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 2; }));
    EXPECT_FALSE(page.showsEmptyState());
    EXPECT_TRUE(page.list()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString().startsWith("tcp://one.example:443"));

    // The close button at the end of the first row's chip line.
    const QRect row = page.list()->visualRect(page.list()->model()->index(0, 0));
    // The geometry is relative to the row's own top left corner, which is why the row's position
    // is added to get a point in the viewport. It has to be computed with the viewport's width,
    // the width the row is laid out in.
    const ConnectionRowGeometry g = connectionRowGeometry(engine[0], page.list()->viewport()->width(), page.list());
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, row.topLeft() + g.close.center());
    // Checked with no wait after the click: the hook has to be called while the click is handled.
    // Only the row count below is waited for.
    EXPECT_EQ(closed, std::vector<std::string>{"c1"});
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 1; }));

    // A chain chip adds its name as a keyword, which filters.
    const ConnectionRowGeometry g2 = connectionRowGeometry(engine[0], page.list()->viewport()->width(), page.list());
    // With c1 gone, `engine[0]` is c2, so its first chip is "DIRECT".
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, page.list()->visualRect(page.list()->model()->index(0, 0)).topLeft() + g2.chips[0].center());
    EXPECT_EQ(page.scaffold()->keywords(), QStringList{"DIRECT"});
    ASSERT_TRUE(test::waitUntil([&] { return page.poller()->state().keywords().size() == 1u; }));
    EXPECT_EQ(page.list()->model()->rowCount(), 1) << "the DIRECT connection is listed";
}

// A row at rest is its kept picture with its subtitle drawn over it: every frame must be the
// one drawn directly, in either scheme and either image format a window paints into, the first
// time and when the pictures are reused, and after a poll changed every row's traffic.
TEST_F(ConnectionsPageTest, AFrameFromKeptRowPicturesIsTheFrameDrawnDirectly) {
    // Makes six rows that differ in the ways that affect painting: one, two or six chips in turn,
    // a process on the odd rows only, and wide characters in the host of row 4. Traffic is scaled
    // by the row number, so row 0 uploads 1536 bytes and row 5 uploads 9216 when `traffic` is
    // 1536. The row goes out to JSON and back because `connection` has fixed traffic figures.
    auto listing = [](std::int64_t traffic) {
        std::vector<TrackerInfo> rows;
        const std::vector<std::vector<std::string>> chains = {
            {"ProxyA", "Hop"}, {"DIRECT"}, {"A long chain name", "Second hop", "Third hop", "Fourth hop", "Fifth", "Sixth"}};
        for (int i = 0; i < 6; ++i) {
            Json json = connection("c" + std::to_string(i), i == 4 ? "日志.example" : "host-" + std::to_string(i) + ".example",
                                   chains[static_cast<std::size_t>(i) % chains.size()], i % 2 ? "browser.exe" : "")
                            .toJson();
            json["upload"] = traffic * (i + 1);
            json["download"] = traffic * 7 * (i + 1);
            rows.push_back(TrackerInfo::fromJson(json));
        }
        return List<TrackerInfo>(std::move(rows));
    };
    engine = listing(1536);
    // The theme is shared by the whole process, so it is kept here and put back at the end;
    // otherwise later tests would run with the last scheme set below.
    const Theme saved = ThemeHost::current();
    ConnectionsPage page(env);
    page.resize(800, 900);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 6; }));
    auto *list = static_cast<ConnectionList *>(page.list());
    // Renders the whole page into a fresh image, with the kept pictures switched on or off. A new
    // QImage has undefined pixels, so it is filled first; a spot the page leaves unpainted is then
    // black in both images instead of differing at random.
    auto frame = [&](QImage::Format format, bool kept) {
        list->keptRows().setEnabled(kept);
        QImage image(page.size(), format);
        image.fill(Qt::black);
        QPainter p(&image);
        page.render(&p);
        return image;
    };
    // Tripled before the poll in each of the four format and scheme passes and never reset: 1536,
    // 4608, 13824 and so on. The subtitle after a poll therefore differs from the one before it,
    // which the `EXPECT_NE` below depends on.
    std::int64_t traffic = 1536;
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const bool dark : {false, true}) {
            ThemeHost::set(generateColorScheme(0xFF6750A4u, dark, SchemeVariant::tonalSpot), saved.textScale);
            // Lets the change of scheme be delivered to the widgets before the first frame of the
            // pass is taken.
            QApplication::processEvents();
            const QImage first = frame(format, true);
            EXPECT_GT(list->keptRows().count(), 0u);
            const QImage direct = frame(format, false);
            EXPECT_EQ(first, direct) << "dark " << dark << " format " << format;
            // The next poll: every row's traffic grew, the rest of each row is copied.
            engine = listing(traffic *= 3);
            // Asks for a poll directly instead of waiting for the page's next one. The task is
            // held in a local so that its completion can be tested while the event loop runs.
            auto polling = page.poller()->updateConnections();
            ASSERT_TRUE(test::waitUntil([&] { return polling.isReady(); }));
            // Taken while the pictures are still switched off by the direct frame above. The
            // counts match only if switching off leaves the pictures in place and the new traffic
            // needs no further ones.
            const std::size_t pictures = list->keptRows().count();
            const QImage next = frame(format, true);
            EXPECT_EQ(list->keptRows().count(), pictures) << "no row's picture was drawn again";
            EXPECT_NE(next, first) << "the traffic shown changed";
            EXPECT_EQ(next, frame(format, false)) << "dark " << dark << " format " << format;
            // The list paints the page frame's surface itself: the frame is the one the list
            // gave painted over the page frame.
            list->setBackdrop({});
            EXPECT_EQ(frame(format, false), next) << "dark " << dark << " format " << format;
            // Put back for the next pass. The colour is looked up when the list asks for it, not
            // captured here, so the backdrop follows the next scheme.
            list->setBackdrop([list] { return colorScheme(list).surface; });
        }
    }
    ThemeHost::set(saved.scheme, saved.textScale);
    page.hide();
    EXPECT_EQ(list->keptRows().count(), 0u) << "a hidden list keeps no pictures";
}

// A poll that changes only the connections' traffic repaints only their subtitle bands; a row
// whose address or chains changed is repainted whole. Either way the window shows what a fresh
// paint of the page shows, for the rows at rest and the row under the keyboard.
TEST_F(ConnectionsPageTest, APollRepaintsTheSubtitlesItChangedAndTheWindowShowsTheNewRows) {
    // Only row 2's host and row 3's chains can be varied; the other four rows differ between two
    // calls by traffic alone. The expected region further down is built on that split.
    auto listing = [](std::int64_t traffic, const std::string &thirdHost, const std::vector<std::string> &fourthChains) {
        std::vector<TrackerInfo> rows;
        for (int i = 0; i < 6; ++i) {
            Json json = connection("c" + std::to_string(i), i == 2 ? thirdHost : "host-" + std::to_string(i) + ".example",
                                   i == 3 ? fourthChains : std::vector<std::string>{"ProxyA", "Hop"},
                                   i % 2 ? "browser.exe" : "")
                            .toJson();
            json["upload"] = traffic * (i + 1);
            json["download"] = traffic * 7 * (i + 1);
            rows.push_back(TrackerInfo::fromJson(json));
        }
        return List<TrackerInfo>(std::move(rows));
    };
    engine = listing(1536, "host-2.example", {"ProxyA"});
    ConnectionsPage page(env);
    page.resize(800, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 6; }));
    ConnectionList *list = page.connectionList();
    page.activateWindow();
    list->setFocus();
    // Puts the keyboard on row 1, one of the rows whose traffic alone changes, so the current row
    // is also held to repainting just its subtitle.
    list->setCurrentIndex(list->model()->index(1, 0));
    // Lets the paints caused by showing, focusing and selecting finish before the recorder is
    // installed, or they would be added to the region measured.
    test::spin(50ms);

    QRegion repainted;
    // Adds up the regions of the paint events sent to the viewport. Returning false passes the
    // event on, so the list still paints and the screen comparison below stays meaningful.
    struct Recorder : QObject {
        QRegion *into;
        explicit Recorder(QRegion *region) : into(region) {}
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint) *into += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } recorder(&repainted);
    list->viewport()->installEventFilter(&recorder);
    engine = listing(1536 * 5, "moved.example", {"ProxyA", "Second hop"});
    auto polling = page.poller()->updateConnections();
    ASSERT_TRUE(test::waitUntil([&] { return polling.isReady(); }));
    test::spin(50ms);
    QRegion expected;
    // Rows 0, 1, 4 and 5 changed in traffic only, rows 2 and 3 in host or chains. The comparison
    // is exact: a repaint that is too large fails just as one that is too small.
    for (const int row : {0, 1, 4, 5}) expected += connectionSubtitleBand(list->rowRect(row), list);
    for (const int row : {2, 3}) expected += list->rowRect(row);
    EXPECT_EQ(repainted, expected);

    // `grabWindow` reads what the window already shows, while `grab` has the page paint itself
    // afresh, so a stale area left by the partial repaint shows up as a difference. Both are
    // converted to one format because images of different formats do not compare equal.
    const QImage onScreen = page.screen()->grabWindow(page.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen, page.grab().toImage().convertToFormat(QImage::Format_RGB32));
    list->viewport()->removeEventFilter(&recorder);
}

// Chips past the row's width are reached: a sideways wheel over them scrolls them, and the
// keyboard walks to the last one, scrolling it whole into view, and presses it.
TEST_F(ConnectionsPageTest, ChipsPastTheRowWidthScrollIntoReach) {
    std::vector<std::string> chains;
    // Sixteen chips, numbered 0 to 15, which makes the close button part 16 in the keyboard walk
    // below.
    for (int i = 0; i < 16; ++i) chains.push_back("a-rather-long-proxy-name-" + std::to_string(i));
    engine = List<TrackerInfo>{connection("c1", "one.example", chains)};
    ConnectionsPage page(env);
    page.resize(600, 500);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 1; }));
    ConnectionList *list = page.connectionList();
    const TrackerInfo info = list->rows().at(0);
    const ConnectionRowGeometry g = connectionRowGeometry(info, list->viewport()->width(), list);
    ASSERT_GT(list->maxChipOffset(info), 0) << "the chips run past the row";
    EXPECT_TRUE(list->shownChipRect(g, info, 15).isEmpty()) << "the last chip starts out of view";

    const QRect row = list->rowRect(0);
    const QPointF over = row.topLeft() + g.chipStrip.center();
    // The angle delta is purely horizontal: -240 is two steps of an ordinary wheel, at 120 each.
    // The vertical scroll bar must therefore stay at 0.
    QWheelEvent sideways(over, list->viewport()->mapToGlobal(over), QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &sideways);
    EXPECT_GT(list->chipOffset(info), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);

    // A click lands on the chip painted under it, wherever the chips are scrolled to.
    list->setChipOffset(info, g.chips[3].left() - g.chipStrip.left());
    // The geometry places the chips as if unscrolled, so an offset equal to chip 3's distance from
    // the strip's left edge brings chip 3 to that edge. Ten pixels in is then chip 3, where chip 0
    // would be without the offset.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.topLeft() + g.chipStrip.topLeft() + QPoint(10, g.chipStrip.height() / 2));
    EXPECT_EQ(page.scaffold()->keywords(), QStringList{"a-rather-long-proxy-name-3"});
    // Removed so that the keyword list checked at the end holds just the chip pressed by keyboard.
    page.scaffold()->removeKeyword("a-rather-long-proxy-name-3");

    // Back to the start, so the last chip is out of view again and the keyboard has to do the
    // scrolling itself.
    list->setChipOffset(info, 0);
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(list->focusedPart(), 16) << "from the row, Left reaches the close button";
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(list->focusedPart(), 15);
    EXPECT_EQ(list->shownChipRect(g, info, 15).width(), g.chips[15].width()) << "scrolled whole into view";
    EXPECT_EQ(list->chipOffset(info), list->maxChipOffset(info));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(page.scaffold()->keywords(), QStringList{"a-rather-long-proxy-name-15"});
    // The walk passed over the close button and Return was pressed on a chip, so no connection may
    // have been closed.
    EXPECT_TRUE(closed.empty());
}

// Delete closes the current connection; each shown row's close button and chips are on the
// accessibility tree, and pressing the button there closes that connection.
TEST_F(ConnectionsPageTest, DeleteClosesTheCurrentRowAndTheCloseButtonIsOnTheTree) {
    engine = List<TrackerInfo>{connection("c1", "one.example", {"ProxyA"}), connection("c2", "two.example", {"ProxyB"}),
                               connection("c3", "three.example", {"ProxyC"})};
    ConnectionsPage page(env);
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 3; }));
    QListView *list = page.list();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(closed, std::vector<std::string>{"c2"});
    ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 2; }));

    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(tree, nullptr);
    std::vector<QAccessibleInterface *> buttons;
    QStringList names;
    // Rows, chips and close buttons are looked for side by side among the list's direct children.
    // The names are collected along the way so that a failure can print the whole tree.
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface *c = tree->child(i);
        ASSERT_NE(c, nullptr);
        names << c->text(QAccessible::Name);
        if (c->role() == QAccessible::Button && c->text(QAccessible::Name) == "Close connection") buttons.push_back(c);
    }
    ASSERT_EQ(buttons.size(), 2u) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("ProxyC"));
    EXPECT_TRUE(names.filter(QRegularExpression("^tcp://three\\.example:443 · ")).size() == 1) << names.join(" | ").toStdString();
    // c2 is already closed, so the two buttons belong to c1 and c3 in row order. They share one
    // name, and the description, which holds the address, tells them apart.
    QAccessibleInterface *closeThree = buttons[1];
    EXPECT_EQ(closeThree->text(QAccessible::Description), "tcp://three.example:443");
    EXPECT_FALSE(closeThree->rect().isEmpty());
    ASSERT_NE(closeThree->actionInterface(), nullptr);
    // Presses through the accessibility interface, with no mouse position involved, and must reach
    // the same close hook.
    closeThree->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(closed, (std::vector<std::string>{"c2", "c3"}));
}

TEST_F(ConnectionsPageTest, AFailedFetchKeepsTheRowsAndThePollingGoesOn) {
    engine = List<TrackerInfo>{connection("c1", "one.example", {"ProxyA"})};
    ConnectionsPage page(env);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 1; }));
    failNext = true;
    const int before = fetches;
    // Two more fetches are needed: the first is the one that throws, and only the second shows
    // that polling went on after it.
    ASSERT_TRUE(test::waitUntil([&] { return fetches >= before + 2; }, 5s)) << "the chain goes on after a failure";
    EXPECT_EQ(page.list()->model()->rowCount(), 1);
}

TEST_F(ConnectionsPageTest, CloseAllEmptiesAndShowsTheEmptyState) {
    engine = List<TrackerInfo>{connection("c1", "one.example", {"ProxyA"})};
    ConnectionsPage page(env);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 1; }));
    page.closeAll();
    EXPECT_TRUE(closedAll);
    ASSERT_TRUE(test::waitUntil([&] { return page.showsEmptyState(); }));
}

TEST_F(ConnectionsPageTest, NothingIsFetchedAfterThePageIsGone) {
    auto page = std::make_unique<ConnectionsPage>(env);
    page->show();
    // Waits for the first fetch, so the page is destroyed once its polling has begun.
    ASSERT_TRUE(test::waitUntil([&] { return fetches == 1; }));
    page.reset();
    const int after = fetches;
    // Keeps the event loop running so that a poll left scheduled by the destroyed page would get
    // its chance to fetch and be counted.
    test::spin(1500ms);
    EXPECT_EQ(fetches, after);
}

TEST_F(ConnectionsPageTest, DetailRowsInOrderAndProcessText) {
    // Has a process, a uid and a destination address, so the optional details appear as well and
    // the full order can be checked.
    const TrackerInfo withProcess = connection("c1", "<b>h</b>", {"A"}, "browser.exe", 1000, "10.0.0.1");
    QStringList labels;
    for (const auto &[label, value] : connectionDetailRows(withProcess)) labels << label;
    EXPECT_EQ(labels, (QStringList{"Creation time", "Process", "Network type", "Rule", "Host", "Destination", "Upload", "Download"}));
    const auto rows = connectionDetailRows(withProcess);
    EXPECT_EQ(rows[1].second, "browser.exe(1000)");
    EXPECT_EQ(rows[3].second, "DomainSuffix(example.com)");
    EXPECT_EQ(rows[5].second, "10.0.0.1:443");
    // Units step by 1024: 1536 / 1024 gives 1.5KB, and 1048576 is 1024 * 1024, written as 1MB with
    // no decimals.
    EXPECT_EQ(rows[6].second, "1.5KB");
    EXPECT_EQ(rows[7].second, "1MB");

    const TrackerInfo noProcess = connection("c2", "h", {"A"});
    EXPECT_FALSE(connectionSubtitle(noProcess).contains(" ·  · ")) << "no process part and no extra separator";
    // Without a process there are two parts, so one separator; with a process, as checked next,
    // the name stands between two.
    EXPECT_EQ(connectionSubtitle(noProcess).count(QStringLiteral(" · ")), 1);
    EXPECT_TRUE(connectionSubtitle(withProcess).contains(QStringLiteral(" · browser.exe(1000) · ")));
    EXPECT_TRUE(connectionSubtitle(withProcess).endsWith(QStringLiteral("1.5KB ↑ 1MB ↓")));
}

// A reader hears each detail's value (selectable, so it can be read and copied), with the
// row's key as its description.
TEST_F(ConnectionsPageTest, ADetailValueIsReadAsItsValueWithItsKeyBeside) {
    const TrackerInfo info = connection("c1", "host.example", {"A"}, "browser.exe", 1000, "10.0.0.1");
    TrackerInfoDetailView view(info);
    QStringList names, descriptions;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(read);
        // Labels with no description are skipped, as they are not values paired with a key. What
        // remains has to match the detail rows in number and order.
        if (read->text(QAccessible::Description).isEmpty()) continue;
        names << read->text(QAccessible::Name);
        descriptions << read->text(QAccessible::Description);
    }
    QStringList keys, values;
    for (const auto &[key, value] : connectionDetailRows(info)) keys << key, values << value;
    EXPECT_EQ(names, values);
    EXPECT_EQ(descriptions, keys);
}

TEST_F(ConnectionsPageTest, OutsideTextInTheDetailsIsPlain) {
    // Read as rich text, the tags would vanish and the entity would turn into "<", so finding the
    // exact string in a label shows that it was not interpreted. It is used for both the host and
    // the process.
    const std::string hostile = "<b>x</b><img src=http://127.0.0.1/a.png>&lt;";
    TrackerInfoDetailView view(connection("c1", hostile, {"<i>chain</i>"}, hostile));
    bool seen = false;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        // Guards against an empty pass: the format check alone would also succeed if the host were
        // not shown at all.
        if (label->text() == QString::fromStdString(hostile)) seen = true;
    }
    EXPECT_TRUE(seen) << "the host is shown as it came, markup and entities untouched";
}

// A long chain of proxies wraps onto further rows inside the details' width, each row
// ending at the right edge; nothing runs off sideways.
TEST_F(ConnectionsPageTest, AChainOfManyProxiesWrapsInsideTheDetails) {
    std::vector<std::string> chains;
    for (int i = 0; i < 12; ++i) chains.push_back("Relay hop number " + std::to_string(i));
    auto *scroll = new QScrollArea;
    // Makes the scroll area size the view to its viewport, so the chips have a bounded width to
    // wrap in.
    scroll->setWidgetResizable(true);
    auto *view = new TrackerInfoDetailView(connection("c1", "host.example", chains));
    scroll->setWidget(view);
    // The scroll area takes ownership of the view in `setWidget`, so owning the scroll area alone
    // frees both.
    std::unique_ptr<QScrollArea> owner(scroll);
    scroll->resize(400, 700);
    scroll->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll));
    test::spin(20ms);
    QWidget *box = view->findChild<QWidget *>(QStringLiteral("proxyChainChips"));
    ASSERT_NE(box, nullptr);
    EXPECT_LE(view->width(), scroll->viewport()->width()) << "the details fit the sheet's width";
    // The box and its chips are mapped into the view's coordinates so that their rectangles can be
    // compared.
    const QRect inView(box->mapTo(view, QPoint(0, 0)), box->size());
    std::set<int> rows;
    int widest = 0;
    const auto chips = box->findChildren<QAbstractButton *>();
    ASSERT_EQ(chips.size(), 12);
    for (auto *chip : chips) {
        const QRect at(chip->mapTo(view, QPoint(0, 0)), chip->size());
        EXPECT_TRUE(inView.contains(at)) << chip->text().toStdString();
        EXPECT_LE(at.right(), view->width());
        // Chips in one row share a top edge, so the number of distinct tops is the number of rows.
        rows.insert(at.top());
        widest = std::max(widest, at.right());
    }
    EXPECT_GT(rows.size(), 1u) << "the chips wrap";
    EXPECT_GE(widest, inView.right() - 1) << "each row ends at the right edge";
    // A lower bound: the box must be at least as tall as its rows of chips stacked, and spacing
    // between them may add more.
    EXPECT_GE(box->height(), static_cast<int>(rows.size()) * chips.front()->height()) << "the rows get their height";
}

} // namespace
} // namespace novarel
