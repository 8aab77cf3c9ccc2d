// The connections screen offscreen against a scripted engine: rows and the empty state, the
// close buttons and chips drawn in a row, the details in their order, outside text kept plain.
#include "l10n/app_localizations.h"
#include "loop.h"
#include "pages/connections/connections_page.h"
#include "pages/connections/connections_poller.h"
#include "pages/tool_list.h"
#include "providers/container.h"
#include "widgets/scaffold/common_scaffold.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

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

class ConnectionsPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
    void SetUp() override {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.hooks.getConnections = [this]() -> QCoro::Task<List<TrackerInfo>> {
            ++fetches;
            if (failNext) {
                failNext = false;
                throw std::runtime_error("the connections reply is not a JSON object");
            }
            co_return List<TrackerInfo>(engine); // a copy: QCoro moves from what it returns
        };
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
    const ConnectionRowGeometry g = connectionRowGeometry(engine[0], page.list()->viewport()->width(), page.list());
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, row.topLeft() + g.close.center());
    EXPECT_EQ(closed, std::vector<std::string>{"c1"});
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 1; }));

    // A chain chip adds its name as a keyword, which filters.
    const ConnectionRowGeometry g2 = connectionRowGeometry(engine[0], page.list()->viewport()->width(), page.list());
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, page.list()->visualRect(page.list()->model()->index(0, 0)).topLeft() + g2.chips[0].center());
    EXPECT_EQ(page.scaffold()->keywords(), QStringList{"DIRECT"});
    ASSERT_TRUE(test::waitUntil([&] { return page.poller()->state().keywords().size() == 1u; }));
    EXPECT_EQ(page.list()->model()->rowCount(), 1) << "the DIRECT connection is listed";
}

TEST_F(ConnectionsPageTest, AFailedFetchKeepsTheRowsAndThePollingGoesOn) {
    engine = List<TrackerInfo>{connection("c1", "one.example", {"ProxyA"})};
    ConnectionsPage page(env);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 1; }));
    failNext = true;
    const int before = fetches;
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
    ASSERT_TRUE(test::waitUntil([&] { return fetches == 1; }));
    page.reset();
    const int after = fetches;
    test::spin(1500ms);
    EXPECT_EQ(fetches, after);
}

TEST_F(ConnectionsPageTest, DetailRowsInOrderAndProcessText) {
    const TrackerInfo withProcess = connection("c1", "<b>h</b>", {"A"}, "browser.exe", 1000, "10.0.0.1");
    QStringList labels;
    for (const auto &[label, value] : connectionDetailRows(withProcess)) labels << label;
    EXPECT_EQ(labels, (QStringList{"Creation time", "Process", "Network type", "Rule", "Host", "Destination", "Upload", "Download"}));
    const auto rows = connectionDetailRows(withProcess);
    EXPECT_EQ(rows[1].second, "browser.exe(1000)");
    EXPECT_EQ(rows[3].second, "DomainSuffix(example.com)");
    EXPECT_EQ(rows[5].second, "10.0.0.1:443");
    EXPECT_EQ(rows[6].second, "1.5KB");
    EXPECT_EQ(rows[7].second, "1MB");

    const TrackerInfo noProcess = connection("c2", "h", {"A"});
    EXPECT_FALSE(connectionSubtitle(noProcess).contains(" ·  · ")) << "no process part and no extra separator";
    EXPECT_EQ(connectionSubtitle(noProcess).count(QStringLiteral(" · ")), 1);
    EXPECT_TRUE(connectionSubtitle(withProcess).contains(QStringLiteral(" · browser.exe(1000) · ")));
    EXPECT_TRUE(connectionSubtitle(withProcess).endsWith(QStringLiteral("1.5KB ↑ 1MB ↓")));
}

TEST_F(ConnectionsPageTest, OutsideTextInTheDetailsIsPlain) {
    const std::string hostile = "<b>x</b><img src=http://127.0.0.1/a.png>&lt;";
    TrackerInfoDetailView view(connection("c1", hostile, {"<i>chain</i>"}, hostile));
    bool seen = false;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        if (label->text() == QString::fromStdString(hostile)) seen = true;
    }
    EXPECT_TRUE(seen) << "the host is shown as it came, markup and entities untouched";
}

} // namespace
} // namespace novarel
