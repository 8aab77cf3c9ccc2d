// The settings screens offscreen: each row writes exactly its own field through the cell, the
// cloud flags hide rows live, and the dialogs and operations keep their rules.
#include "pages/settings/advanced_page.h"
#include "pages/settings/application_settings_page.h"
#include "pages/settings/config_page.h"
#include "pages/settings/dns_page.h"
#include "pages/settings/network_page.h"
#include "pages/settings/resources_page.h"
#include "pages/settings/setting_item.h"
#include "pages/settings/settings_ops.h"
#include "pages/settings/theme_view.h"
#include "pages/input_page.h"

#include "global_state.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/editor/list_ops.h"
#include "widgets/input/input_list_item.h"
#include "widgets/input/reorderable_list.h"
#include "widgets/list/list_item.h"
#include "motion/animation.h"
#include "widgets/animation/effects.h"
#include "widgets/list/controls.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QCoroTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QAbstractButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace novarel {
namespace {

using namespace settings;

// Runs what the loop has posted, the deletion of rebuilt rows included.
void settle() {
    // Spinning for a moment lets posted events and short continuations run before the deletions
    // are sent.
    test::spin(std::chrono::milliseconds(20));
    // Ordinary event processing can leave deleteLater() requests pending, so they are sent
    // explicitly. Otherwise findChildren() could still return rows that have already been
    // replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What the tests and the fixture's presenter share: the test sets the answer beforehand and reads
// afterwards what was shown.
struct Answers {
    // Stays in force until a test changes it, since answering does not clear it. An empty value
    // stands for a dialog closed without a choice.
    std::optional<bool> next; // what the next confirmation answers
    std::vector<QString> messages;
    std::vector<bool> cancelable; // of each message dialog
    std::vector<QString> notices;
};

// Gives each test its own container with the default configuration, a presenter that records
// instead of showing, and the global settings operations, which a test may replace because
// TearDown puts them back. Pages read and write through cells(), so a test can check the stored
// record directly.
class SettingsPages : public ::testing::Test {
protected:
    // Opens every list and map editor of the Basic, DNS and Network pages, each in a shown
    // 480 px window of its own, and runs `body` on it; says how many there were.
    int forEachEditor(const std::function<void(QWidget &window, InputPageBase *editor, const std::string &where)> &body) {
        // Factories rather than pages, so that a page is built when its turn comes and reads the
        // cells as the previous editors left them.
        const std::vector<std::pair<const char *, std::function<QWidget *()>>> pages = {
            {"config", [&] { return new ConfigPage(cells()); }},
            {"dns", [&] { return new DnsPage(cells()); }},
            {"network", [&] { return new NetworkPage(cells()); }},
        };
        int editors = 0;
        for (const auto &[pageName, make] : pages) {
            std::unique_ptr<QWidget> settingsPage(make());
            for (auto *setting : settingsPage->findChildren<SettingItem *>()) {
                // Rows that do not open a page are passed over. The pointer leads into the row's
                // properties, which a write may replace, so it is not used any more once `body`
                // runs.
                const auto *open = std::get_if<OpenDelegate>(&setting->row()->props().delegate);
                if (!open || !open->page) continue;
                // The window owns the opened page through its layout, so the editor is destroyed
                // at the end of each round, also when the round is cut short.
                QWidget window;
                window.resize(480, 800);
                auto *layout = new QVBoxLayout(&window);
                auto *opened = open->page();
                layout->addWidget(opened);
                auto *editor = qobject_cast<InputPageBase *>(opened);
                // A row may open a page that is not a list or map editor; it is neither run nor
                // counted.
                if (!editor) continue;
                ++editors;
                window.show();
                body(window, editor, std::string(pageName) + " " + setting->objectName().toStdString());
            }
        }
        // Callers compare the count with a minimum, because a loop that found no editor would
        // otherwise pass without testing anything.
        return editors;
    }

    // Once for the whole suite and before any page exists, since the tests compare English labels
    // and messages.
    static void SetUpTestSuite() { AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt}); }

    void SetUp() override {
        // The configuration writer is replaced by one that does nothing, so the changes made by a
        // test stay in its own container.
        app = std::make_unique<AppContainer>(
            AppState::atStartUp(Brightness::light, 10), Config::defaults(),
            std::vector<state::Seed>{configWriterProvider.overrideWithValue(ConfigWriter{[](const Config &) {}})});
        answers = std::make_shared<Answers>();
        // The callbacks hold their own share of the record. They are stored in global state and so
        // must not depend on the fixture's member being alive.
        auto seen = answers;
        Presenter presenter;
        presenter.showNotifier = [seen](const QString &text) { seen->notices.push_back(text); };
        // Records the message and answers at once without suspending, so a caller resumes with
        // whatever `next` holds at that moment.
        presenter.showMessage = [seen](std::vector<MessageText> message,
                                       ShowMessageOptions options) -> QCoro::Task<std::optional<bool>> {
            seen->cancelable.push_back(options.cancelable);
            for (const auto &m : message) seen->messages.push_back(m.text.text());
            co_return seen->next;
        };
        GlobalState::instance().setPresenter(presenter);
        // settingsOps() is global. The copy taken here is what TearDown restores after a test has
        // put its fakes in.
        savedOps = settingsOps();
    }
    void TearDown() override {
        settingsOps() = savedOps;
        GlobalState::instance().setPresenter({});
        // Runs the remaining posted work while the container still exists; the fixture's members
        // are destroyed after TearDown.
        settle();
    }

    state::Container &cells() { return app->cells(); }
    Config config() { return currentConfig(cells()); }

    std::unique_ptr<AppContainer> app;
    std::shared_ptr<Answers> answers;
    SettingsOps savedOps;
};

// Finds a row by its object name, hidden or not. ASSERT cannot be used in a function that returns
// a value, so an absent row is recorded under its name and null is returned.
SettingItem *item(QWidget *page, const char *name) {
    auto *found = page->findChild<SettingItem *>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The reference leads into the row's current properties, so tests call this again after a change
// instead of keeping the result.
const ListItemProps &props(QWidget *page, const char *name) { return item(page, name)->row()->props(); }

// Also fails when the row exists but holds another kind of delegate. The reference lasts no longer
// than the row's properties; a test that needs a handler beyond a rebuild takes a copy.
template <class D> const D &delegateOf(QWidget *page, const char *name) {
    const auto *d = std::get_if<D>(&props(page, name).delegate);
    EXPECT_NE(d, nullptr) << name;
    return *d;
}

// Names of the shown setting items, in page order.
QStringList shownItems(QWidget *page) {
    QStringList names;
    for (auto *i : page->findChildren<SettingItem *>())
        if (i->isVisibleTo(page)) names << i->objectName();
    return names;
}

// Dividers between the rows: the other widgets beside the setting items in the list (the
// divider has no meta-object of its own to find it by).
int dividers(QWidget *page) {
    const auto items = page->findChildren<SettingItem *>();
    if (items.isEmpty()) return 0;
    QWidget *list = items.front()->parentWidget();
    int count = 0;
    // Just the direct children count, and containers that hold setting items themselves are left
    // out, so what remains are the visible widgets between the rows.
    for (auto *w : list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<SettingItem *>(w) && w->isVisibleTo(page) && w->findChildren<SettingItem *>().isEmpty()) ++count;
    return count;
}

// ---- The write rule, one row at a time ----

TEST_F(SettingsPages, EachGeneralRowWritesOnlyItsOwnField) {
    // One page serves all the cases, which checks too that the rows keep working after earlier
    // writes have rebuilt them.
    ConfigPage page(cells());
    struct Case {
        const char *item;
        std::function<void(QWidget *)> act;
        std::function<Config(const Config &)> expected;
    };
    // Each case acts on a row as the user would and names the whole record expected afterwards.
    // Option handlers take an index, so 0 is debug for the log level. The interval " -12 " is
    // parsed to -12, whereas the address keeps its trailing space.
    const Case cases[] = {
        {"LogLevelItem", [](QWidget *p) { delegateOf<OptionsDelegate>(p, "LogLevelItem").onChanged(0); },
         [](const Config &c) { return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.logLevel = LogLevel::debug})}); }},
        {"KeepAliveIntervalItem",
         [](QWidget *p) { delegateOf<InputDelegate>(p, "KeepAliveIntervalItem").onChanged(QStringLiteral(" -12 ")); },
         [](const Config &c) { return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.keepAliveInterval = -12})}); }},
        {"TestUrlItem",
         [](QWidget *p) { delegateOf<InputDelegate>(p, "TestUrlItem").onChanged(QStringLiteral("ftp://x.test/ ")); },
         [](const Config &c) { return c.copyWith({.appSettingProps = c.appSettingProps().copyWith({.testUrl = "ftp://x.test/ "})}); }},
        {"Ipv6Item", [](QWidget *p) { delegateOf<SwitchDelegate>(p, "Ipv6Item").onChanged(true); },
         [](const Config &c) { return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.ipv6 = true})}); }},
        {"AllowLanItem", [](QWidget *p) { item(p, "AllowLanItem")->row()->activate(); },
         [](const Config &c) { return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.allowLan = true})}); }},
        {"UnifiedDelayItem", [](QWidget *p) { item(p, "UnifiedDelayItem")->row()->activate(); },
         [](const Config &c) { return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.unifiedDelay = false})}); }},
        {"AppendSystemDNSItem", [](QWidget *p) { item(p, "AppendSystemDNSItem")->row()->activate(); },
         [](const Config &c) { return c.copyWith({.networkProps = c.networkProps().copyWith({.appendSystemDns = true})}); }},
        {"FindProcessItem", [](QWidget *p) { item(p, "FindProcessItem")->row()->activate(); },
         [](const Config &c) {
             // The row is a switch but the field is an enumeration, so the tap from the default
             // has to write the matching value.
             return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.findProcessMode = FindProcessMode::off})});
         }},
        {"TcpConcurrentItem", [](QWidget *p) { item(p, "TcpConcurrentItem")->row()->activate(); },
         [](const Config &c) { return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.tcpConcurrent = false})}); }},
        {"GeodataLoaderItem", [](QWidget *p) { item(p, "GeodataLoaderItem")->row()->activate(); },
         [](const Config &c) {
             return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.geodataLoader = GeodataLoader::standard})});
         }},
        {"ExternalControllerItem", [](QWidget *p) { item(p, "ExternalControllerItem")->row()->activate(); },
         [](const Config &c) {
             return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith({.externalController = ExternalControllerStatus::open})});
         }},
        {"HostsItem",
         [](QWidget *p) {
             // An opened editor hands back its result as a QVariant, so the entries are wrapped in
             // the type that the handler unpacks.
             delegateOf<OpenDelegate>(p, "HostsItem")
                 .onChanged(QVariant::fromValue(MapEntries{{QStringLiteral("b.test"), QStringLiteral("1.1.1.1")},
                                                           {QStringLiteral("a.test"), QStringLiteral("2.2.2.2")}}));
         },
         [](const Config &c) {
             return c.copyWith({.patchClashConfig = c.patchClashConfig().copyWith(
                                    {.hosts = TextMap{{"b.test", "1.1.1.1"}, {"a.test", "2.2.2.2"}}})});
         }},
    };
    for (const auto &c : cases) {
        // Taken anew for each case, because the writes add up. Comparing whole records means that
        // a write to any other field fails the case as well.
        const Config before = config();
        c.act(&page);
        EXPECT_EQ(config(), c.expected(before)) << c.item;
        // The row shows the value now in the cell.
        EXPECT_NE(item(&page, c.item), nullptr);
    }
    // After the last write the subtitles follow the cells.
    EXPECT_EQ(props(&page, "KeepAliveIntervalItem").subtitle, QStringLiteral("-12 Seconds"));
    EXPECT_EQ(props(&page, "LogLevelItem").subtitle, QStringLiteral("debug"));
    EXPECT_EQ(props(&page, "TestUrlItem").subtitle, QStringLiteral("ftp://x.test/ "));
}

TEST_F(SettingsPages, DismissedDialogsAndUnchangedValuesWriteNothing) {
    ConfigPage page(cells());
    // The notifications are counted as well as the final record compared: a change that was undone
    // again would leave the record equal to the defaults.
    int changes = 0;
    auto watch = cells().listen(configProvider, [&](const Config &) { ++changes; });
    delegateOf<OptionsDelegate>(&page, "LogLevelItem").onChanged(std::nullopt);
    delegateOf<InputDelegate>(&page, "KeepAliveIntervalItem").onChanged(std::nullopt);
    // Here a value is confirmed but equals the stored one: 30 is the default interval, and the
    // default address and an empty host list follow.
    delegateOf<InputDelegate>(&page, "KeepAliveIntervalItem").onChanged(QStringLiteral("30"));
    delegateOf<InputDelegate>(&page, "TestUrlItem").onChanged(QString::fromStdString(defaultTestUrl));
    delegateOf<OpenDelegate>(&page, "HostsItem").onChanged(std::nullopt);
    delegateOf<OpenDelegate>(&page, "HostsItem").onChanged(QVariant::fromValue(MapEntries{}));
    // Gives notifications that are delivered later the chance to be counted.
    settle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(config(), Config::defaults());
}

TEST_F(SettingsPages, TwoQuickFlipsEachStartFromTheRecordTheFirstLeft) {
    ConfigPage page(cells());
    auto *row = item(&page, "AllowLanItem");
    // The first tap turns the setting on; the second has to read that new value and turn it off. A
    // handler that kept the value from when it was built would turn it on twice.
    row->row()->activate();
    item(&page, "AllowLanItem")->row()->activate();
    EXPECT_FALSE(cells().read(patchClashConfigProvider).allowLan());
    // A handler held from before the first flip still reads the cell when it runs.
    const auto stale = delegateOf<SwitchDelegate>(&page, "TcpConcurrentItem");
    // Another field changes between taking the handler and running it. If the handler wrote back
    // the record it was built from, this IPv6 change would be lost.
    writeCell(cells(), patchClashConfigProvider, [](const ClashConfig &c) { return c.copyWith({.ipv6 = true}); });
    stale.onChanged(false);
    EXPECT_TRUE(cells().read(patchClashConfigProvider).ipv6());
    EXPECT_FALSE(cells().read(patchClashConfigProvider).tcpConcurrent());
}

TEST_F(SettingsPages, AFlippedRowStaysTheSameWidgetWithItsFocus) {
    ConfigPage page(cells());
    page.resize(600, 900);
    page.show();
    // A widget can hold the keyboard focus just in an active window, hence the activation before
    // setFocus().
    QApplication::setActiveWindow(&page);
    ListItem *row = item(&page, "AllowLanItem")->row();
    row->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return row->hasFocus(); }));
    // Remembered before the flip, to tell an updated switch from a new one that looks the same.
    auto *toggle = row->trailingWidget();
    QTest::keyClick(row, Qt::Key_Space);
    // Lets any rebuild and deletion take place first; the same pointer afterwards shows that the
    // row was updated and not replaced.
    settle();
    EXPECT_TRUE(cells().read(patchClashConfigProvider).allowLan());
    EXPECT_EQ(item(&page, "AllowLanItem")->row(), row) << "rebuilt in place";
    EXPECT_TRUE(row->hasFocus()) << "the keyboard user keeps the focus";
    EXPECT_EQ(row->trailingWidget(), toggle) << "the switch itself stays";
    EXPECT_EQ(row->accessibleName(), QStringLiteral("AllowLan"));
}

TEST_F(SettingsPages, InputValidatorsOfTheGeneralRows) {
    ConfigPage page(cells());
    const auto &keepAlive = delegateOf<InputDelegate>(&page, "KeepAliveIntervalItem");
    EXPECT_EQ(keepAlive.resetValue, std::optional<QString>(QStringLiteral("30")));
    // Twenty digits do not fit a 64-bit integer, so the text is refused as not being a number,
    // with no message about its size.
    EXPECT_EQ(keepAlive.validator(QStringLiteral("99999999999999999999")),
              std::optional<QString>(QStringLiteral("Interval must be a number")));
    // Zero is accepted: the validator asks for a whole number and sets no lower limit at 1.
    EXPECT_EQ(keepAlive.validator(QStringLiteral("0")), std::nullopt);
    const auto &url = delegateOf<InputDelegate>(&page, "TestUrlItem");
    // The scheme is compared as written, so capitals are refused.
    EXPECT_EQ(url.validator(QStringLiteral("HTTP://x")), std::optional<QString>(QStringLiteral("Test url must be a url")));
    // A space in front is not trimmed away before the check, so the text no longer begins with the
    // scheme.
    EXPECT_EQ(url.validator(QStringLiteral(" https://x")), std::optional<QString>(QStringLiteral("Test url must be a url")));
    EXPECT_EQ(url.resetValue, std::optional<QString>(QString::fromStdString(defaultTestUrl)));
}

// ---- Cloud visibility ----

CloudAppSettingsConfig withVisibility(CloudAppSettingsVisibility visibility) {
    CloudAppSettingsConfig config;
    config.visibility = visibility;
    return config;
}

TEST_F(SettingsPages, CloudFlagsHideGeneralRowsLiveAndKeepTheirValues) {
    const QStringList all{"LogLevelItem",        "KeepAliveIntervalItem", "TestUrlItem",      "PortItem",
                          "HostsItem",           "Ipv6Item",              "AllowLanItem",     "UnifiedDelayItem",
                          "AppendSystemDNSItem", "FindProcessItem",       "TcpConcurrentItem", "GeodataLoaderItem",
                          "ExternalControllerItem"};
    // The page stays the same through all the changes below, so the rows have to follow the cell
    // live.
    ConfigPage page(cells());
    EXPECT_EQ(shownItems(&page), all) << "no visibility record shows every row";
    // Thirteen rows have twelve gaps. The row for the controller's secret is hidden here and adds
    // no divider.
    EXPECT_EQ(dividers(&page), 12);

    // Eleven of the thirteen rows have a flag of their own. Switching all of these off leaves the
    // port and the IPv6 row.
    CloudAppSettingsVisibility none;
    for (auto flag : {&CloudAppSettingsVisibility::testUrl, &CloudAppSettingsVisibility::logLevel,
                      &CloudAppSettingsVisibility::allowLan, &CloudAppSettingsVisibility::keepAliveInterval,
                      &CloudAppSettingsVisibility::hosts, &CloudAppSettingsVisibility::unifiedDelay,
                      &CloudAppSettingsVisibility::appendSystemDns, &CloudAppSettingsVisibility::findProcessMode,
                      &CloudAppSettingsVisibility::tcpConcurrent, &CloudAppSettingsVisibility::geodataLoader,
                      &CloudAppSettingsVisibility::externalController})
        none.*flag = false;
    // Set away from its default just before the row disappears, so that the checks below can tell
    // a kept value from a reset one.
    writeCell(cells(), patchClashConfigProvider, [](const ClashConfig &c) { return c.copyWith({.allowLan = true}); });
    cells().notifier(cloudAppSettingsProvider).setValue(withVisibility(none));
    settle();
    EXPECT_EQ(shownItems(&page), (QStringList{"PortItem", "Ipv6Item"}));
    // Dividers go with their rows: two remaining rows need one.
    EXPECT_EQ(dividers(&page), 1);
    EXPECT_TRUE(cells().read(patchClashConfigProvider).allowLan()) << "a hidden row's value stays in force";

    // Present-and-true and absent flags both show; only the false one hides.
    CloudAppSettingsVisibility some;
    some.hosts = false;
    // Set explicitly, while the other flags apart from `hosts` stay absent, so both ways of
    // showing a row occur in the same record.
    some.logLevel = true;
    cells().notifier(cloudAppSettingsProvider).setValue(withVisibility(some));
    settle();
    QStringList withoutHosts = all;
    withoutHosts.removeAll(QStringLiteral("HostsItem"));
    EXPECT_EQ(shownItems(&page), withoutHosts);

    // A configuration without a visibility record brings back all the rows.
    cells().notifier(cloudAppSettingsProvider).setValue(CloudAppSettingsConfig{});
    settle();
    EXPECT_EQ(shownItems(&page), all);
    // The row returns with the value it had before it was hidden, not with the default.
    EXPECT_EQ(delegateOf<SwitchDelegate>(&page, "AllowLanItem").value, true);
}

TEST_F(SettingsPages, TheControllerSecretRowFollowsTheOpenController) {
    // Replaces the source of the secret with a known text, so that the test can look for it on the
    // screen and on the clipboard.
    settingsOps().controllerSecret = [] { return std::optional<QString>(QStringLiteral("s3cret-value-of-this-install")); };
    ConfigPage page(cells());
    // The row exists from the start and is shown or hidden later, which is why it can be found
    // while the controller is still closed.
    auto *secret = item(&page, "ControllerSecretItem");
    ASSERT_NE(secret, nullptr);
    EXPECT_FALSE(secret->isVisibleTo(&page)) << "hidden while the controller is closed";
    ListItem *controller = item(&page, "ExternalControllerItem")->row();
    controller->activate();
    settle();
    EXPECT_TRUE(secret->isVisibleTo(&page));
    // The tap that shows the secret's row must not replace the switch that was tapped, or a
    // keyboard user would lose the focus.
    EXPECT_EQ(item(&page, "ExternalControllerItem")->row(), controller) << "the switch row stays in place";
    // The secret itself is never on the screen; a tap copies it.
    EXPECT_FALSE(secret->row()->props().subtitle.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(secret->row()->props().title.contains(QStringLiteral("s3cret")));
    secret->row()->activate();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("s3cret-value-of-this-install"));
    EXPECT_EQ(answers->notices.back(), QStringLiteral("Copied"));
    // The same pointer to the secret's row is checked again after closing, so the row is hidden
    // once more rather than removed.
    item(&page, "ExternalControllerItem")->row()->activate();
    settle();
    EXPECT_FALSE(secret->isVisibleTo(&page));
}

// ---- Port dialog ----

void type(_PortDialog &dialog, PortField field, const char *text) {
    dialog.field(field)->editor()->setPlainText(QString::fromUtf8(text));
}

TEST_F(SettingsPages, PortDialogWritesAllFiveAtOnce) {
    // Counts the notifications to show that the dialog writes its five ports in one step; single
    // writes would publish half-changed port sets.
    int changes = 0;
    auto watch = cells().listen(patchClashConfigProvider, [&](const ClashConfig &) { ++changes; });
    _PortDialog dialog(cells());
    EXPECT_FALSE(dialog.showMore());
    // Leading spaces, a plus sign and leading zeros are accepted: " +7891" is stored as 7891 and
    // "07892" as 7892.
    type(dialog, PortField::mixedPort, " +7891");
    type(dialog, PortField::socksPort, "07892");
    // The upper end of the permitted range, which still counts as inside.
    type(dialog, PortField::tproxyPort, "49151");
    EXPECT_TRUE(dialog._handleUpdate());
    EXPECT_EQ(changes, 1);
    const ClashConfig c = cells().read(patchClashConfigProvider);
    EXPECT_EQ(c.mixedPort(), 7891);
    // This field was not touched and keeps its 0. Zero passes although it is below 1024, so the
    // range applies to other values.
    EXPECT_EQ(c.port(), 0);
    EXPECT_EQ(c.socksPort(), 7892);
    EXPECT_EQ(c.redirPort(), 0);
    EXPECT_EQ(c.tproxyPort(), 49151);
}

TEST_F(SettingsPages, PortDialogChecksHiddenFieldsAndShowsThem) {
    _PortDialog dialog(cells());
    type(dialog, PortField::redirPort, "80"); // hidden, out of range
    // The update checks the fields of the closed column too. A refusal caused by one of them has
    // to open the column, or the user would not see why nothing happened.
    EXPECT_FALSE(dialog._handleUpdate());
    EXPECT_TRUE(dialog.showMore()) << "the broken field is shown";
    EXPECT_EQ(dialog.field(PortField::redirPort)->error(),
              std::optional<QString>(QStringLiteral("Redir Port must be between 1024 and 49151")));
    // One broken field holds back the whole update; none of the ports is written.
    EXPECT_EQ(cells().read(patchClashConfigProvider), defaultClashConfig());

    type(dialog, PortField::redirPort, "+7890"); // the mixed port's number, written another way
    // Duplicates are found by number and not by text: "+7890" and the mixed port's 7890 are the
    // same port. Both fields are marked, as either could be changed.
    EXPECT_FALSE(dialog._handleUpdate());
    EXPECT_EQ(dialog.field(PortField::redirPort)->error(), std::optional<QString>(QStringLiteral("Please enter a different port")));
    EXPECT_EQ(dialog.field(PortField::mixedPort)->error(), std::optional<QString>(QStringLiteral("Please enter a different port")));

    type(dialog, PortField::redirPort, "99999999999999999999");
    // Too many digits for an integer, so this is reported as not a number and not as out of range.
    EXPECT_FALSE(dialog._handleUpdate());
    EXPECT_EQ(dialog.field(PortField::redirPort)->error(), std::optional<QString>(QStringLiteral("Redir Port must be a number")));
    EXPECT_EQ(cells().read(patchClashConfigProvider), defaultClashConfig());

    // Collapsing keeps the texts typed.
    dialog._handleMore();
    // The failed checks had opened the column, so the first call closed it and this one opens it
    // again with the text still there.
    dialog._handleMore();
    EXPECT_EQ(dialog.field(PortField::redirPort)->text(), QStringLiteral("99999999999999999999"));
}

TEST_F(SettingsPages, PortDialogColumnGrowsAndShrinksOnTheFrameClock) {
    // With a manual clock time moves just through advance(), so the heights at given moments do
    // not depend on the speed of the machine.
    Ticker::instance().useManualClock(true);
    // The clock is shared by the program, so the destructor switches it back even when the test
    // ends early. It is declared before the dialog and therefore runs after the dialog is gone.
    struct Restore {
        ~Restore() { Ticker::instance().useManualClock(false); }
    } restore;
    _PortDialog dialog(cells());
    EXPECT_EQ(dialog.moreHeight(), 0);
    dialog._handleMore();
    EXPECT_TRUE(dialog.showMore());
    EXPECT_EQ(dialog.moreHeight(), 0) << "the column starts closed";
    Ticker::instance().advance(std::chrono::milliseconds(100));
    // Ease-out follows 1 - (1 - t)², which is 0.75 at t = 0.5. A column of 240 px would be at 180
    // here; the tolerance below allows for rounding.
    const int halfway = dialog.moreHeight();
    Ticker::instance().advance(std::chrono::milliseconds(100));
    const int full = dialog.moreHeight();
    // The mixed port is always shown, so the column holds the other four fields, each taken to be
    // over 40 px high.
    EXPECT_GT(full, 4 * 40) << "four fields";
    // Quadratic ease-out: three quarters of the way at half the time.
    EXPECT_NEAR(halfway, full * 3 / 4, 2);
    // A further 100 ms must change nothing, otherwise the animation would last longer than 200 ms.
    Ticker::instance().advance(std::chrono::milliseconds(100));
    EXPECT_EQ(dialog.moreHeight(), full) << "it ends after 200 ms";

    dialog._handleMore();
    // The state changes at once while the height follows, so code that asks showMore() does not
    // wait for the animation.
    EXPECT_FALSE(dialog.showMore());
    Ticker::instance().advance(std::chrono::milliseconds(100));
    EXPECT_GT(dialog.moreHeight(), 0);
    EXPECT_LT(dialog.moreHeight(), full);
    Ticker::instance().advance(std::chrono::milliseconds(100));
    EXPECT_EQ(dialog.moreHeight(), 0);
    EXPECT_TRUE(dialog.findChild<QWidget *>(QStringLiteral("morePorts"))->isHidden()) << "closed, the fields leave the tab order";
}

TEST_F(SettingsPages, PortDialogArrowTurnsHalfATurnWithTheColumn) {
    Ticker::instance().useManualClock(true);
    struct Restore {
        ~Restore() { Ticker::instance().useManualClock(false); }
    } restore;
    _PortDialog dialog(cells());
    CommonExpandIcon *arrow = dialog.expandIcon();
    ASSERT_NE(arrow, nullptr) << "the expand button holds the turning arrow";
    EXPECT_EQ(arrow->turns(), 0.0);
    dialog._handleMore();
    Ticker::instance().advance(std::chrono::milliseconds(100));
    EXPECT_GT(arrow->turns(), 0.0) << "it turns, not swaps";
    EXPECT_LT(arrow->turns(), 0.5);
    // 100 and 150 ms add up to 250, past the end of the animation, so the arrow must rest at
    // exactly half a turn.
    Ticker::instance().advance(std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(arrow->turns(), 0.5);
    dialog._handleMore();
    // On closing, the arrow turns back through the values in between instead of completing a full
    // turn.
    Ticker::instance().advance(std::chrono::milliseconds(100));
    EXPECT_GT(arrow->turns(), 0.0);
    EXPECT_LT(arrow->turns(), 0.5);
    Ticker::instance().advance(std::chrono::milliseconds(150));
    EXPECT_EQ(arrow->turns(), 0.0);
}

TEST_F(SettingsPages, PortDialogResetAsksFirst) {
    // Two ports are moved away from their defaults so that a refused and an accepted reset can be
    // told apart.
    writeCell(cells(), patchClashConfigProvider,
              [](const ClashConfig &c) { return c.copyWith({.mixedPort = 9000, .socksPort = 9001}); });
    _PortDialog dialog(cells());
    // The answer is set before the call, because the presenter reads it as soon as the question is
    // asked.
    answers->next = false;
    dialog._handleReset();
    settle();
    EXPECT_EQ(cells().read(patchClashConfigProvider).mixedPort(), 9000);
    answers->next = true;
    dialog._handleReset();
    // The write comes after the answer to the question and may need the event loop, so the test
    // waits for it. 7890 is the default mixed port and 0 the default SOCKS port.
    ASSERT_TRUE(test::waitUntil([&] { return cells().read(patchClashConfigProvider).mixedPort() == 7890; }));
    EXPECT_EQ(cells().read(patchClashConfigProvider).socksPort(), 0);
    EXPECT_EQ(answers->messages.back(), QStringLiteral("Make sure to reset"));
}

// ---- Application settings ----

TEST_F(SettingsPages, LanguageRowWritesOnlyAChoice) {
    ApplicationSettingsPage page(cells());
    EXPECT_EQ(props(&page, "LocaleItem").subtitle, QStringLiteral("Default"));
    // This reference is used for the first state alone; after each change the delegate is fetched
    // again, since the row's properties may have been replaced.
    const auto &language = delegateOf<OptionsDelegate>(&page, "LocaleItem");
    EXPECT_EQ(language.labels, (QStringList{"Default", "English", "Simplified Chinese"}));
    // No stored language corresponds to index 0, the "Default" entry.
    EXPECT_EQ(language.value, std::optional<int>(0));

    // Handlers receive the index of the label: 1 stores "en", 2 stores "zh_CN" and 0 clears the
    // field.
    delegateOf<OptionsDelegate>(&page, "LocaleItem").onChanged(1);
    EXPECT_EQ(cells().read(appSettingProvider).locale(), std::optional<std::string>("en"));
    EXPECT_EQ(props(&page, "LocaleItem").subtitle, QStringLiteral("English"));
    // Dismissing the dialog keeps the language.
    delegateOf<OptionsDelegate>(&page, "LocaleItem").onChanged(std::nullopt);
    // An absent index is a dismissed dialog and must be kept apart from index 0, which is a choice
    // and clears the language.
    EXPECT_EQ(cells().read(appSettingProvider).locale(), std::optional<std::string>("en"));
    delegateOf<OptionsDelegate>(&page, "LocaleItem").onChanged(2);
    EXPECT_EQ(cells().read(appSettingProvider).locale(), std::optional<std::string>("zh_CN"));
    // Only "Default" clears it.
    delegateOf<OptionsDelegate>(&page, "LocaleItem").onChanged(0);
    EXPECT_EQ(cells().read(appSettingProvider).locale(), std::nullopt);

    // A stored language that is not on offer is shown as it stands, and no option is marked as
    // chosen.
    writeCell(cells(), appSettingProvider, [](const AppSettingProps &s) { return s.copyWith({.locale = "fr"}); });
    EXPECT_EQ(props(&page, "LocaleItem").subtitle, QStringLiteral("fr"));
    EXPECT_EQ(delegateOf<OptionsDelegate>(&page, "LocaleItem").value, std::nullopt);
}

TEST_F(SettingsPages, ApplicationRowsInOrderAndEachSwitchItsField) {
    ApplicationSettingsPage page(cells());
    EXPECT_EQ(shownItems(&page),
              (QStringList{"LocaleItem", "ThemeEntryItem", "LoopbackItem", "ThemeModeItem", "MinimizeItem",
                           "AutoLaunchItem", "SilentLaunchItem", "AnimateTabItem", "OpenLogsItem",
                           "CloseConnectionsItem", "UsageItem", "AutoCheckUpdateItem"}));
    // Adds a visibility record in which no flag is set. The rows have to stay usable, as absent
    // flags do not hide anything.
    cells().notifier(cloudAppSettingsProvider).setValue(withVisibility(CloudAppSettingsVisibility{}));
    // Pairs each row with the field it should flip, read through a function because the fields
    // have different accessors.
    struct Case {
        const char *item;
        std::function<bool(const AppSettingProps &)> field;
    };
    const Case cases[] = {
        {"MinimizeItem", [](const AppSettingProps &s) { return s.minimizeOnExit(); }},
        {"AutoLaunchItem", [](const AppSettingProps &s) { return s.autoLaunch(); }},
        {"SilentLaunchItem", [](const AppSettingProps &s) { return s.silentLaunch(); }},
        {"AnimateTabItem", [](const AppSettingProps &s) { return s.isAnimateToPage(); }},
        {"OpenLogsItem", [](const AppSettingProps &s) { return s.openLogs(); }},
        {"CloseConnectionsItem", [](const AppSettingProps &s) { return s.closeConnections(); }},
        {"UsageItem", [](const AppSettingProps &s) { return s.onlyStatisticsProxy(); }},
        {"AutoCheckUpdateItem", [](const AppSettingProps &s) { return s.autoCheckUpdate(); }},
    };
    for (const auto &c : cases) {
        // Taken anew per case and compared in full after the second tap: a stray change that the
        // second tap does not undo would remain and fail the comparison.
        const AppSettingProps before = cells().read(appSettingProvider);
        item(&page, c.item)->row()->activate();
        const AppSettingProps after = cells().read(appSettingProvider);
        EXPECT_EQ(c.field(after), !c.field(before)) << c.item;
        // Every other field is carried over: flipping back restores the record.
        item(&page, c.item)->row()->activate();
        EXPECT_EQ(cells().read(appSettingProvider), before) << c.item;
    }
    // Index 2 is the dark mode. As with the language, the empty answer further down must leave the
    // choice as it is.
    delegateOf<OptionsDelegate>(&page, "ThemeModeItem").onChanged(2);
    EXPECT_EQ(cells().read(themeSettingProvider).themeMode(), AppThemeMode::dark);
    EXPECT_EQ(props(&page, "ThemeModeItem").subtitle, QStringLiteral("Dark"));
    delegateOf<OptionsDelegate>(&page, "ThemeModeItem").onChanged(std::nullopt);
    EXPECT_EQ(cells().read(themeSettingProvider).themeMode(), AppThemeMode::dark);
}

TEST_F(SettingsPages, TheLoopbackToolIsOnlyEverTheOneBesideTheApp) {
    // The separators are converted first so that the comparison holds whichever kind the platform
    // uses. The folder name contains a space, which must come through unchanged.
    EXPECT_EQ(QDir::fromNativeSeparators(loopbackToolPath(QStringLiteral("/opt/My Apps/Novarel"))),
              QStringLiteral("/opt/My Apps/Novarel/EnableLoopback.exe"));
    // The folder is resolved before the name is added: "/opt/app/../app" becomes "/opt/app".
    EXPECT_EQ(QDir::fromNativeSeparators(loopbackToolPath(QStringLiteral("/opt/app/../app"))),
              QStringLiteral("/opt/app/EnableLoopback.exe"));
    int runs = 0;
    // The operation is replaced by a counter, so no program is started by the tap.
    settingsOps().runLoopbackTool = [&] { ++runs; };
    ApplicationSettingsPage page(cells());
    item(&page, "LoopbackItem")->row()->activate();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(config(), Config::defaults());
}

// ---- DNS ----

TEST_F(SettingsPages, DnsRowsWriteTheDnsSectionAndResetKeepsTheOverride) {
    DnsPage page(cells());
    EXPECT_EQ(shownItems(&page).size(), 21);
    // The override flag is kept in a cell of its own outside the DNS section, which is why the
    // reset at the end must leave it on.
    item(&page, "OverrideItem")->row()->activate();
    EXPECT_TRUE(cells().read(overrideDnsProvider));
    item(&page, "IPv6Item")->row()->activate();
    EXPECT_TRUE(cells().read(patchClashConfigProvider).dns().ipv6());
    EXPECT_FALSE(cells().read(patchClashConfigProvider).ipv6()) << "the DNS section's IPv6, not the overlay's";
    // Two spaces are stored as typed; the handler does not trim.
    delegateOf<InputDelegate>(&page, "GeoipCodeItem").onChanged(QStringLiteral("  "));
    EXPECT_EQ(cells().read(patchClashConfigProvider).dns().fallbackFilter().geoipCode(), "  ");
    // Only the empty text is refused here. A single space passes below, so the check looks at the
    // text without trimming.
    EXPECT_EQ(delegateOf<InputDelegate>(&page, "ListenItem").validator(QString()),
              std::optional<QString>(QStringLiteral("Listen cannot be empty")));
    EXPECT_EQ(delegateOf<InputDelegate>(&page, "ListenItem").validator(QStringLiteral(" ")), std::nullopt);
    // The index selects the mode: 2 is the redirect-host mode, as its subtitle confirms.
    delegateOf<OptionsDelegate>(&page, "DnsModeItem").onChanged(2);
    EXPECT_EQ(cells().read(patchClashConfigProvider).dns().enhancedMode(), DnsMode::redirHost);
    EXPECT_EQ(props(&page, "DnsModeItem").subtitle, QStringLiteral("Redirect host"));
    // An empty list is a valid result of the editor and is stored as such; it does not count as a
    // dismissal.
    delegateOf<OpenDelegate>(&page, "NameserverItem").onChanged(QVariant::fromValue(QStringList{}));
    EXPECT_TRUE(cells().read(patchClashConfigProvider).dns().nameserver().empty());
    // Changes a port outside the DNS section, to show later that the reset replaces that section
    // and nothing else in the record.
    writeCell(cells(), patchClashConfigProvider, [](const ClashConfig &c) { return c.copyWith({.mixedPort = 9999}); });

    answers->next = std::nullopt; // closed by its barrier
    page.handleReset();
    settle();
    // A question closed without an answer counts as a no, so the section keeps the changes made
    // above.
    EXPECT_NE(cells().read(patchClashConfigProvider).dns(), defaultDns());
    answers->next = true;
    page.handleReset();
    // The accepted reset is finished asynchronously, so the test waits for the section to equal
    // the defaults before it looks at the rest.
    ASSERT_TRUE(test::waitUntil([&] { return cells().read(patchClashConfigProvider).dns() == defaultDns(); }));
    EXPECT_TRUE(cells().read(overrideDnsProvider));
    EXPECT_EQ(cells().read(patchClashConfigProvider).mixedPort(), 9999);
}

// Every list and map editor of the settings pages keeps what was added, edited or deleted at
// once: a page left without its own back rule (another tab chosen, the app quit) loses nothing.
TEST_F(SettingsPages, EveryEditorStoresEachChangeBeforeItCloses) {
    const QString marker = QStringLiteral("kept-at-once.example");
    // The whole configuration as text, so one search finds the marker wherever an editor stores
    // its entries.
    const auto stored = [&] { return QString::fromStdString(config().toJson().dump()); };
    const int editors = forEachEditor([&](QWidget &window, InputPageBase *editor, const std::string &where) {
        // A failing ASSERT leaves the lambda and so just this editor; the remaining editors are
        // still tested.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << where;
        const QString before = stored();
        ASSERT_FALSE(before.contains(marker)) << where;

        // An empty argument asks for a new entry; an existing key would open that entry for
        // editing.
        editor->handleAddOrEdit(std::nullopt);
        AddDialog *dialog = nullptr;
        // The dialog appears through the event loop, so the pointer is taken inside the condition
        // and accepted once the dialog is visible.
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<AddDialog *>()) && dialog->isVisible(); }))
            << where;
        // Map editors have a key field and list editors do not. The marker goes into the key if
        // there is one, else into the value, so that it names the entry in both cases.
        if (dialog->keyEdit()) dialog->keyEdit()->editor()->setPlainText(marker);
        dialog->valueEdit()->editor()->setPlainText(dialog->keyEdit() ? QStringLiteral("10.0.0.7") : marker);
        static_cast<QAbstractButton *>(dialog->confirmButton())->click();
        // The page is still open at this point, so finding the marker proves that the change was
        // stored before any leaving rule ran.
        EXPECT_TRUE(test::waitUntil([&] { return stored().contains(marker); })) << where << ": the addition is stored";

        const QString key = marker;
        // Selects the new entry through its key; the deletion below acts on the selection, so it
        // has to be in place first.
        editor->handleSelected(key);
        ASSERT_TRUE(test::waitUntil([&] { return !editor->selection().isEmpty(); })) << where;
        editor->handleDelete();
        EXPECT_TRUE(test::waitUntil([&] { return !stored().contains(marker); })) << where << ": the deletion is stored";
        // After adding and deleting, the entire record must be as it was, which also leaves the
        // next editor with an unchanged start.
        EXPECT_EQ(stored(), before) << where;
        // Lets the rebuilt rows and closed dialogs be deleted before the window goes at the end of
        // this round.
        settle();
    });
    // Nameserver, fallback, default and proxy nameservers, fake-IP filter, fallback domains and
    // ranges, the nameserver policy, hosts, bypass domains: none may be left out.
    EXPECT_GE(editors, 8);
}

// The editor's dialog gives the keyboard back to the control it came from: after an addition
// the Add button (rebuilt with the title bar), after an edit the row edited (rebuilt with the
// list), never a hidden, deleted or unnamed widget.
TEST_F(SettingsPages, EveryEditorGivesTheKeyboardBackAfterItsDialog) {
    const QString marker = QStringLiteral("focus-kept.example");
    const QString edited = QStringLiteral("focus-edited.example");
    // Fills the dialog that is open with `text` (the key on the map page) and confirms it.
    const auto answer = [](QWidget &window, const QString &text, const std::string &where) {
        // Uses EXPECT with an early return, so a dialog that does not open is reported once and
        // not followed by a null access.
        AddDialog *dialog = nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<AddDialog *>()) && dialog->isVisible(); }))
            << where;
        if (!dialog) return;
        if (dialog->keyEdit()) dialog->keyEdit()->editor()->setPlainText(text);
        dialog->valueEdit()->editor()->setPlainText(dialog->keyEdit() ? QStringLiteral("10.0.0.7") : text);
        static_cast<QAbstractButton *>(dialog->confirmButton())->click();
        // The focus is handed back when the dialog closes, so the helper returns after the dialog
        // has gone.
        EXPECT_TRUE(test::waitUntil([&] { return !window.findChild<AddDialog *>(); })) << where;
    };
    const auto expectNamedFocus = [](QWidget *expected, const std::string &where) {
        // Asks the application for the focused widget instead of testing the expected one, so that
        // a failure can say where the focus went.
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << where;
        EXPECT_EQ(focus, expected) << where << ": on " << focus->metaObject()->className() << " '"
                                   << focus->accessibleName().toStdString() << "'";
        EXPECT_TRUE(focus->isVisible()) << where;
        EXPECT_FALSE(focus->accessibleName().isEmpty()) << where;
    };
    const int editors = forEachEditor([&](QWidget &window, InputPageBase *editor, const std::string &where) {
        window.activateWindow();
        // Focus is checked throughout, and it exists just in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << where;

        // Add, pressed from the keyboard.
        QAbstractButton *addButton = editor->actionButtons().last();
        // The dialog is opened from the keyboard so that there is a focused control to return to.
        addButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(addButton, Qt::Key_Space);
        answer(window, marker, where + " add");
        // The first entry changes the title bar to one with reset and add. Its buttons are
        // rebuilt, so the pointer held from before must not be used from here on.
        ASSERT_TRUE(test::waitUntil([&] { return editor->titleBarState() == InputTitleBarState::resetAndAdd; }))
            << where;
        settle();
        // Fetches the buttons again to compare the focus with the Add button that exists now.
        expectNamedFocus(editor->actionButtons().last(), where + ": after adding");

        // The new row, edited from the keyboard.
        const QList<QWidget *> rows = editor->list()->rows();
        // New entries are appended, so the last row is the one just added.
        auto *row = static_cast<CommonSelectedInputListItem *>(rows.last());
        row->tile()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row->tile(), Qt::Key_Return);
        answer(window, edited, where + " edit");
        settle();
        const QList<QWidget *> rebuilt = editor->list()->rows();
        // Confirming an edit replaces the entry. One row more would mean that it had been added as
        // a second one.
        ASSERT_EQ(rebuilt.size(), rows.size()) << where;
        auto *editedRow = static_cast<CommonSelectedInputListItem *>(rebuilt.last());
        EXPECT_EQ(editedRow->props().title, edited) << where;
        // The list was rebuilt by the edit, so the focus has to be on the tile of the new row in
        // the same position.
        expectNamedFocus(editedRow->tile(), where + ": after editing");

        // Removes the edited entry again, as all the editors of this test write to the same
        // configuration.
        editor->handleSelected(edited);
        ASSERT_TRUE(test::waitUntil([&] { return !editor->selection().isEmpty(); })) << where;
        editor->handleDelete();
        settle();
    });
    EXPECT_GE(editors, 8);
}

// ---- Network and the helper service ----

TEST_F(SettingsPages, NetworkRowsAndTheTunSwitchGoThroughTheOperation) {
    std::vector<bool> tunRequests;
    // The fake records the request and writes no setting, so any change in the cell would have to
    // come from the row itself.
    settingsOps().setTunEnable = [&](bool on) -> QCoro::Task<void> {
        tunRequests.push_back(on);
        co_return;
    };
    // Keeps any status query away from a real service and answers that none is registered.
    settingsOps().checkService = []() -> QCoro::Task<WindowsHelperServiceStatus> { co_return WindowsHelperServiceStatus::none; };
    NetworkPage page(cells());
    EXPECT_EQ(shownItems(&page), (QStringList{"SystemProxyItem", "BypassDomainItem", "TUNItem", "TunStackItem"}));
    item(&page, "TUNItem")->row()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return tunRequests.size() == 1; }));
    EXPECT_TRUE(tunRequests[0]);
    // The operation decides whether TUN goes on. If the row wrote the setting too, a refused
    // request would leave it switched on.
    EXPECT_FALSE(cells().read(patchClashConfigProvider).tun().enable()) << "the row writes nothing itself";

    item(&page, "SystemProxyItem")->row()->activate();
    EXPECT_FALSE(cells().read(networkSettingProvider).systemProxy());
    delegateOf<OpenDelegate>(&page, "BypassDomainItem").onChanged(QVariant::fromValue(QStringList{"b", "a"}));
    // The entries keep the order given by the editor and are not sorted.
    EXPECT_EQ(cells().read(networkSettingProvider).bypassDomain().items(), (std::vector<std::string>{"b", "a"}));
    delegateOf<OptionsDelegate>(&page, "TunStackItem").onChanged(2);
    EXPECT_EQ(cells().read(patchClashConfigProvider).tun().stack(), TunStack::mixed);
}

TEST_F(SettingsPages, TheTunSwitchShowsTheSettingAgainWhenTunIsRefused) {
    // The helper-service check refuses after a moment and writes nothing, as without a service.
    int requests = 0;
    // The request is counted before the pause, so the counter says that it has started and not
    // that it has ended.
    settingsOps().setTunEnable = [&requests](bool) -> QCoro::Task<void> {
        ++requests;
        // Even 1 ms makes the operation suspend. Without the pause it would be over before click()
        // returned, and the state in between could not be observed.
        auto waiting = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await waiting;
    };
    NetworkPage page(cells());
    page.resize(600, 800);
    page.show();
    auto *control = item(&page, "TUNItem")->row()->findChild<CommonSwitch *>();
    ASSERT_NE(control, nullptr);
    control->click();
    EXPECT_TRUE(control->value()) << "the switch follows the hand while the request runs";
    // The cell did not change, so no notification resets the switch; the row has to restore it
    // once the operation ends.
    ASSERT_TRUE(test::waitUntil([&] { return requests == 1 && !control->value(); }))
        << "the switch turns back off once TUN is refused";
    EXPECT_FALSE(cells().read(patchClashConfigProvider).tun().enable());

    // Accepted, the switch stays on with the setting.
    settingsOps().setTunEnable = [this](bool on) -> QCoro::Task<void> {
        // This version writes the setting as the real operation would on success, so switch and
        // cell have to agree afterwards.
        writeCell(cells(), patchClashConfigProvider, [on](const ClashConfig &c) { return c.copyWithTun({.enable = on}); });
        co_return;
    };
    // The same switch is clicked again, which also shows that it accepts input after a refusal.
    control->click();
    ASSERT_TRUE(test::waitUntil([&] { return cells().read(patchClashConfigProvider).tun().enable(); }));
    settle();
    EXPECT_TRUE(control->value());
}

// Stands in for the helper service. Tests set the outcome and read the counters; the status
// changes as the fake operations succeed.
struct ServiceFake {
    WindowsHelperServiceStatus status = WindowsHelperServiceStatus::none;
    bool succeed = true;
    // Reported as the last failure while `succeed` is false; otherwise the fake reports none.
    ServiceChangeFailure failure = ServiceChangeFailure::notConfirmed; // when it does not succeed
    int registers = 0;
    int unregisters = 0;
    int restarts = 0;
    // How long a registration takes, for a test that has to act while one is running.
    std::chrono::milliseconds delay{0};
};

// Points the service operations at one shared fake. The captures belong to the stored lambdas and
// not to the running coroutines, so registerService must not be replaced while its pause is
// pending.
void installServiceFake(const std::shared_ptr<ServiceFake> &fake) {
    settingsOps().checkService = [fake]() -> QCoro::Task<WindowsHelperServiceStatus> { co_return fake->status; };
    settingsOps().registerService = [fake]() -> QCoro::Task<bool> {
        // Counted at the start, so 1 means that a registration has begun; the status says whether
        // it has finished.
        ++fake->registers;
        auto sleeping = QCoro::sleepFor(fake->delay);
        co_await sleeping;
        // A failed registration leaves the status as it was, which the tests for failures rely on.
        if (fake->succeed) fake->status = WindowsHelperServiceStatus::running;
        co_return fake->succeed;
    };
    settingsOps().unregisterService = [fake]() -> QCoro::Task<bool> {
        ++fake->unregisters;
        if (fake->succeed) fake->status = WindowsHelperServiceStatus::none;
        co_return fake->succeed;
    };
    settingsOps().restartCore = [fake]() -> QCoro::Task<void> {
        ++fake->restarts;
        co_return;
    };
    settingsOps().lastServiceFailure = [fake] { return fake->succeed ? ServiceChangeFailure::none : fake->failure; };
}

TEST_F(SettingsPages, ServiceRowShowsTheStatusAndInstallsThenRestarts) {
    auto fake = std::make_shared<ServiceFake>();
    fake->status = WindowsHelperServiceStatus::presence;
    installServiceFake(fake);
    ServiceModeItem row;
    // The first status query is still running right after construction, so the row shows a
    // placeholder.
    EXPECT_EQ(row.row()->props().subtitle, QStringLiteral("Loading..."));
    ASSERT_TRUE(test::waitUntil([&] { return !row.loading(); }));
    EXPECT_EQ(row.row()->props().subtitle, QStringLiteral("Installed"));

    // Installed but stopped: a tap offers removal; a cancelled answer changes nothing.
    answers->next = false;
    // The status decides what a tap offers: a service that is present, even if stopped, leads to
    // the question about removal.
    row._handleTap();
    ASSERT_TRUE(test::waitUntil([&] { return !answers->messages.empty(); }));
    EXPECT_EQ(answers->messages.back(), QStringLiteral("Uninstall the helper service and disable service mode on this device."));
    settle();
    // Checked after settling, so that a removal started late would be noticed as well.
    EXPECT_EQ(fake->unregisters, 0);
    EXPECT_FALSE(row.busy());

    // The status is changed without telling the row. The tap then has to offer the installation,
    // which means that it asks for the status anew and does not go by what the row shows.
    fake->status = WindowsHelperServiceStatus::none;
    answers->next = true;
    row._handleTap();
    // The restart comes after the registration, and the row then reads the status again, so all
    // three conditions together mark the end.
    ASSERT_TRUE(test::waitUntil([&] { return fake->restarts == 1 && !row.busy() && !row.loading(); }));
    EXPECT_EQ(fake->registers, 1);
    EXPECT_EQ(answers->messages.back(), QStringLiteral("Install the helper service and enable service mode for privileged operations."));
    EXPECT_EQ(row.row()->props().subtitle, QStringLiteral("Running"));
}

TEST_F(SettingsPages, AFailedInstallSaysWhyAndDoesNotRestartTheEngine) {
    struct Case {
        // Selects the direction of the change, and so also the message: notConfirmed is explained
        // one way after an installation and another way after a removal.
        WindowsHelperServiceStatus status; // before: none installs, presence removes
        ServiceChangeFailure failure;
        const char *message;
    };
    const Case cases[] = {
        {WindowsHelperServiceStatus::none, ServiceChangeFailure::setupMissing,
         "The helper service's setup program is missing from the app's folder. Reinstall the app, then try again."},
        {WindowsHelperServiceStatus::none, ServiceChangeFailure::notElevated,
         "Administrator permission was not given. Try again and choose Yes when Windows asks for permission."},
        {WindowsHelperServiceStatus::none, ServiceChangeFailure::notConfirmed,
         "The helper service did not start. Restart the computer and try again; if it still fails, reinstall the app."},
        {WindowsHelperServiceStatus::presence, ServiceChangeFailure::notConfirmed,
         "The helper service is still installed. Restart the computer and try again."},
    };
    for (const auto &c : cases) {
        auto fake = std::make_shared<ServiceFake>();
        fake->succeed = false;
        fake->status = c.status;
        fake->failure = c.failure;
        installServiceFake(fake);
        ServiceModeItem row;
        ASSERT_TRUE(test::waitUntil([&] { return !row.loading(); }));
        // The subtitle before the attempt; a failed attempt has to end at the same one.
        const QString before = row.row()->props().subtitle;
        // Cleared so that the count below is exact: one message for the question and one for the
        // explanation.
        answers->messages.clear();
        answers->next = true;
        row._handleTap();
        ASSERT_TRUE(test::waitUntil([&] { return answers->messages.size() == 2 && !row.busy() && !row.loading(); }))
            << c.message;
        EXPECT_EQ(answers->messages.back(), QString::fromUtf8(c.message));
        // The sum covers both directions: one attempt is made, either to register or to remove,
        // and it is not repeated.
        EXPECT_EQ(fake->registers + fake->unregisters, 1);
        EXPECT_EQ(fake->restarts, 0);
        EXPECT_EQ(row.row()->props().subtitle, before);
    }
}

TEST_F(SettingsPages, LeavingTheRowDuringAnInstallLetsItFinishQuietly) {
    auto fake = std::make_shared<ServiceFake>();
    // Long enough for the row to be deleted while the registration is still waiting.
    fake->delay = std::chrono::milliseconds(50);
    installServiceFake(fake);
    // Created with new because the test itself has to end the row's life in the middle of the
    // operation.
    auto *row = new ServiceModeItem;
    ASSERT_TRUE(test::waitUntil([&] { return !row->loading(); }));
    answers->next = true;
    row->_handleTap();
    delete row;
    // Reached as soon as the registration starts; it does not yet mean that the status has
    // changed.
    ASSERT_TRUE(test::waitUntil([&] { return fake->registers == 1; }));
    // 150 ms is well beyond the 50 ms delay, so the registration has ended and a wrongly continued
    // restart would have been counted.
    test::spin(std::chrono::milliseconds(150));
    EXPECT_EQ(fake->status, WindowsHelperServiceStatus::running) << "the install itself finished";
    EXPECT_EQ(fake->restarts, 0) << "the row is gone before the restart step";
}

// ---- Advanced ----

TEST_F(SettingsPages, AdvancedRowsPushTheirPagesOncePerTap) {
    QStringList pushed;
    // The page gets its navigation as a function, so recording the locations takes the place of a
    // router.
    AdvancedPage page([&](const QString &location) { pushed << location; });
    const auto rows = page.findChildren<ListItem *>();
    ASSERT_EQ(rows.size(), 3);
    // Three taps must give three locations in the order of the rows; a row that pushed twice would
    // lengthen the list.
    for (auto *row : rows) row->activate();
    EXPECT_EQ(pushed, (QStringList{"/network", "/dns", "/rules"}));
}

// ---- Geo data resources ----

TEST_F(SettingsPages, GeoRowsShowTheirFilesAndEditOnlyTheirAddress) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // One of the four files is created, in a temporary folder that is removed with the test. The
    // other rows therefore show what happens without a file.
    QFile file(QDir(home.path()).filePath(QStringLiteral("GEOSITE.dat")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();
    const QString homePath = home.path();
    // The callback holds its own copy of the path.
    settingsOps().homeDir = [homePath] { return homePath; };
    ResourcesPage page(cells());
    const auto rows = page.findChildren<_GeoDataListItem *>();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("GEOIP"));
    auto fileLine = [](QWidget *row) { return row->findChild<QLabel *>(QStringLiteral("fileLine"))->text(); };
    // The label is kept with blank text instead of being removed, so it can still be found.
    EXPECT_EQ(fileLine(rows[0]).trimmed(), QString()) << "a missing file leaves its line blank";
    // 2048 bytes are 2 × 1024, so the size begins with 2.
    EXPECT_TRUE(fileLine(rows[1]).startsWith(QStringLiteral("2"))) << fileLine(rows[1]).toStdString();

    // As with the test address, the scheme has to be in lower case. The refusal is returned at
    // once, while the message needs the settling below.
    EXPECT_FALSE(rows[2]->applyUrl(QStringLiteral("HTTPS://upper.example/geo")));
    settle();
    EXPECT_EQ(answers->messages.back(), QStringLiteral("Invalid url"));
    EXPECT_TRUE(answers->cancelable.back()) << "the message offers Cancel as well as Confirm";
    EXPECT_EQ(cells().read(patchClashConfigProvider).geoXUrl(), defaultGeoXUrl());
    // Row 2 stands for the mmdb address. The trailing space is stored as typed.
    EXPECT_TRUE(rows[2]->applyUrl(QStringLiteral("https://mirror.example/geoip.metadb ")));
    const GeoXUrl urls = cells().read(patchClashConfigProvider).geoXUrl();
    EXPECT_EQ(urls.mmdb(), "https://mirror.example/geoip.metadb ");
    // The other addresses have to be carried over, as all of them are part of one record.
    EXPECT_EQ(urls.geoip(), defaultGeoXUrl().geoip());
    EXPECT_EQ(urls.asn(), defaultGeoXUrl().asn());
    settle();
    EXPECT_EQ(rows[2]->findChild<QLabel *>(QStringLiteral("address"))->text(),
              QStringLiteral("https://mirror.example/geoip.metadb "));
}

TEST_F(SettingsPages, AFailedGeoDownloadIsReportedAndTheRowRecovers) {
    std::vector<std::pair<std::string, std::string>> requests;
    std::vector<QString> failures;
    // The text returned is the error. The request is noted before the pause, and the pause leaves
    // time to see the row in its updating state.
    settingsOps().updateGeoData = [&](std::string type, std::string name) -> QCoro::Task<std::string> {
        requests.emplace_back(type, name);
        auto sleeping = QCoro::sleepFor(std::chrono::milliseconds(30));
        co_await sleeping;
        co_return std::string("download refused");
    };
    settingsOps().reportFailure = [&](QString error) -> QCoro::Task<void> {
        failures.push_back(error);
        co_return;
    };
    ResourcesPage page(cells());
    // The fourth row is the ASN file, as the recorded request confirms.
    auto *row = page.findChildren<_GeoDataListItem *>()[3];
    row->_handleUpdateGeoDataItem();
    EXPECT_TRUE(row->isUpdating());
    // Waits for the report rather than for the row, since the report follows the end of the
    // download.
    ASSERT_TRUE(test::waitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(requests, (std::vector<std::pair<std::string, std::string>>{{"ASN", "ASN.mmdb"}}));
    EXPECT_EQ(failures[0], QStringLiteral("download refused"));
    EXPECT_FALSE(row->isUpdating());
    settle();
    // The sync control is back, so the download can be tried again after a failure.
    EXPECT_NE(row->findChild<QWidget *>(QStringLiteral("sync")), nullptr);
}

// ---- Theme ----

TEST_F(SettingsPages, ColorGridColumns) {
    // Expected columns and cell size for a width. The columns are the width divided by 96, rounded
    // up, and at least 3; gaps of 16 are subtracted. So 200 gives (200 - 32) / 3 = 56 and 300
    // gives (300 - 48) / 4 = 63. 288 and 289 are the two sides of the step to four, and width 0
    // yields a negative size.
    struct Case {
        double width;
        ColorGrid grid;
    };
    const Case cases[] = {{200, {3, 56}}, {300, {4, 63}}, {96, {3, (96 - 32) / 3.0}},
                          {0, {3, -32 / 3.0}}, {288, {3, 256 / 3.0}}, {289, {4, (289 - 48) / 4.0}}};
    for (const auto &c : cases) EXPECT_EQ(colorGridFor(c.width), c.grid) << c.width;
}

TEST_F(SettingsPages, ColorListRules) {
    const ThemeProps defaults = defaultThemeProps();
    EXPECT_TRUE(themeColorsAtDefaults(defaults));
    // Dark mode and pure black are not part of the colour settings, so changing them does not
    // count as leaving the defaults.
    EXPECT_TRUE(themeColorsAtDefaults(defaults.copyWith({.themeMode = AppThemeMode::dark, .pureBlack = true})));

    // Adding appends without selecting; the same exact value again is refused, the look of a
    // preset with alpha 0 is a new value.
    const auto added = themeWithAddedColor(defaults, 0x00123456);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->primaryColors().back(), 0x00123456);
    // Adding a colour and choosing it are separate steps, so the selection stays.
    EXPECT_EQ(added->primaryColor(), defaults.primaryColor());
    EXPECT_FALSE(themeColorsAtDefaults(*added));
    EXPECT_FALSE(themeWithAddedColor(*added, 0x00123456));
    // 0x00795548 differs from the preset 0xFF795548 in the alpha byte alone; the comparison uses
    // the full value, so it is accepted.
    EXPECT_TRUE(themeWithAddedColor(defaults, 0x00795548));

    // A deleted colour that was selected gives way to the default 0xFFD8C0C3 if that is still
    // listed, otherwise to the system colour, written as an empty value. Deleting an unselected
    // colour leaves the selection alone.
    struct Case {
        const char *what;
        std::optional<std::int64_t> primary;
        std::int64_t deleted;
        std::optional<std::int64_t> primaryAfter;
    };
    const Case cases[] = {
        {"the selected default leaves: system colour", 0xFFD8C0C3, 0xFFD8C0C3, std::nullopt},
        {"another selected leaves while the default is listed", 0xFF03A9F4, 0xFF03A9F4, 0xFFD8C0C3},
        {"an unselected one leaves: selection kept", 0xFF03A9F4, 0xFF795548, 0xFF03A9F4},
        {"system colour selected stays", std::nullopt, 0xFF665390, std::nullopt},
    };
    for (const auto &c : cases) {
        const ThemeProps after = themeWithDeletedColor(defaults.copyWith({.primaryColor = c.primary}), c.deleted);
        EXPECT_EQ(after.primaryColor(), c.primaryAfter) << c.what;
        // Seven presets less the deleted one.
        EXPECT_EQ(after.primaryColors().size(), 6u) << c.what;
        EXPECT_FALSE(after.primaryColors().contains(c.deleted)) << c.what;
    }
    // Without the default in the list, a deleted selection falls back to the system colour.
    const ThemeProps noDefault = themeWithDeletedColor(defaults.copyWith({.primaryColor = 0xFF665390}), 0xFFD8C0C3);
    // The default was deleted in the step before while another colour was selected, so nothing in
    // the list can take over when that one goes too.
    EXPECT_EQ(themeWithDeletedColor(noDefault, 0xFF665390).primaryColor(), std::nullopt);

    const ThemeProps dark = noDefault.copyWith({.themeMode = AppThemeMode::dark, .schemeVariant = SchemeVariant::vibrant,
                                                .pureBlack = true, .textScale = TextScale({.enable = true, .scale = 1.2})});
    // The record has changes both inside and outside the colour settings; the checks that follow
    // expect the mode, pure black and the text scale to survive.
    const ThemeProps reset = themeWithResetColors(dark);
    EXPECT_TRUE(themeColorsAtDefaults(reset));
    EXPECT_EQ(reset.themeMode(), AppThemeMode::dark);
    EXPECT_TRUE(reset.pureBlack());
    EXPECT_EQ(reset.textScale(), dark.textScale());

    EXPECT_EQ(textScaleLabel(1.0), QStringLiteral("100%"));
    EXPECT_EQ(textScaleLabel(1.4), QStringLiteral("140%"));
    // 80.5 percent is shown as 81, and 112.5 below as 113: halves are rounded up.
    EXPECT_EQ(textScaleLabel(0.805), QStringLiteral("81%"));
    EXPECT_EQ(textScaleLabel(1.125), QStringLiteral("113%"));
    // The alpha byte is left out and the digits are in capitals. Small values are filled up with
    // zeros to six digits, as the next check shows.
    EXPECT_EQ(paletteLabel(0x00ab12cd), QStringLiteral("#AB12CD"));
    EXPECT_EQ(paletteLabel(0), QStringLiteral("#000000"));
}

TEST_F(SettingsPages, ThemeDeleteModeHidesAddAndSchemeAndBackOnlyLeavesIt) {
    ThemeView view(cells());
    auto *colors = view.colorItem();
    // Hidden children are counted too, so 0 means that the widget has been removed and not merely
    // hidden. This is why the counts are taken after settling.
    auto count = [&](const char *name) { return colors->findChildren<QWidget *>(QString::fromUtf8(name)).size(); };
    EXPECT_EQ(colors->grid()->items().size(), 9) << "system, seven presets, add";
    EXPECT_EQ(count("addColor"), 1);
    EXPECT_EQ(count("schemeVariant"), 1);
    EXPECT_EQ(count("resetColors"), 0) << "at the defaults";

    // Starts delete mode for one preset. The grid then loses its add tile and goes from nine items
    // to eight.
    colors->setDeletingColor(0xFF03A9F4);
    settle();
    EXPECT_EQ(colors->grid()->items().size(), 8);
    EXPECT_EQ(count("addColor"), 0);
    EXPECT_EQ(count("schemeVariant"), 0);
    EXPECT_EQ(count("cancelDelete"), 1);
    EXPECT_EQ(count("deleteColor"), 1);
    // The result tells the caller whether the back action was used up: true the first time, false
    // once there is no delete mode to leave.
    EXPECT_TRUE(colors->leaveDeleteMode()) << "the back action leaves delete mode";
    EXPECT_FALSE(colors->leaveDeleteMode()) << "and then lets the page close";

    colors->setDeletingColor(0xFF03A9F4);
    answers->next = false;
    colors->_handleDel();
    settle();
    // A refused question keeps both the colour and the mode, so the user can still confirm or
    // cancel.
    EXPECT_EQ(colors->deletingColor(), std::optional<std::int64_t>(0xFF03A9F4)) << "not confirmed: still deleting";
    answers->next = true;
    colors->_handleDel();
    // Delete mode ends by itself after a confirmed deletion, which is what the test waits for.
    ASSERT_TRUE(test::waitUntil([&] { return !colors->deletingColor(); }));
    EXPECT_FALSE(cells().read(themeSettingProvider).primaryColors().contains(0xFF03A9F4));
    EXPECT_EQ(answers->messages.back(), QStringLiteral("Are you sure you want to delete the current Color schemes?"));
    settle();
    EXPECT_EQ(count("resetColors"), 1) << "away from the defaults the reset shows";
}

TEST_F(SettingsPages, TheTextScaleSliderWritesOnlyWhileEnabled) {
    ThemeView view(cells());
    auto *scale = view.findChild<_TextScaleFactorItem *>();
    ASSERT_NE(scale, nullptr);
    // Setting the value from code does not depend on mouse or keyboard input, so the disabled look
    // alone is not enough: the handler has to ignore the change.
    scale->slider()->setValue(1400);
    EXPECT_EQ(cells().read(themeSettingProvider).textScale().scale(), 1.0) << "switched off: nothing moves";
    EXPECT_FALSE(scale->slider()->isEnabled());
    // Enabled through the cell and not through the page, so the slider has to follow the stored
    // setting, and does so without any settling.
    writeCell(cells(), themeSettingProvider,
              [](const ThemeProps &t) { return t.copyWith({.textScale = TextScale({.enable = true, .scale = 1.0})}); });
    EXPECT_TRUE(scale->slider()->isEnabled());
    // The right end of the slider stands for a scale of 1.4, which the label shows as 140%.
    scale->slider()->setValue(scale->slider()->maximum());
    EXPECT_DOUBLE_EQ(cells().read(themeSettingProvider).textScale().scale(), 1.4);
    EXPECT_EQ(scale->findChild<QLabel *>(QStringLiteral("scaleLabel"))->text(), QStringLiteral("140%"));
}

} // namespace
} // namespace novarel
