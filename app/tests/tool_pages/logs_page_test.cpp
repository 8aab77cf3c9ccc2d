// The logs screen offscreen over the app's log cell: newest entry on top, one update per
// window, the level chip as a keyword, following and a hand scroll, and the export's answers.
#include "common/color/color_scheme.h"
#include "common/colors.h"
#include "core/action.h"
#include "core/incoming.h"
#include "l10n/app_localizations.h"
#include "models/log_payload.h"
#include "loop.h"
#include "pages/logs/logs_feed.h"
#include "pages/logs/logs_page.h"
#include "pages/logs/wrapped_text.h"
#include "pages/tool_list.h"
#include "providers/app.h"
#include "providers/container.h"
#include "motion/animation.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

Log entry(LogLevel level, std::string payload) {
    return Log({.logLevel = level, .payload = std::move(payload), .dateTime = "2026-01-01 10:00:00"});
}

class LogsPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
    void SetUp() override {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.hooks.showMessage = [this](QWidget *, LocalText title, LocalText message) -> QCoro::Task<std::optional<bool>> {
            messages.push_back(title.text() + "|" + message.text());
            co_return true;
        };
        env.hooks.showNotifier = [this](const QString &text) { notified.push_back(text); };
        env.hooks.logWarning = [this](const QString &text) { warnings.push_back(text); };
    }
    void add(const Log &log) { cells->notifier(logsProvider).addLog(log); }
    QString rowText(LogsPage &page, int row) {
        return page.list()->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
    }

    std::unique_ptr<state::Container> cells;
    ToolPageEnv env;
    std::vector<QString> messages, notified, warnings;
};

TEST_F(LogsPageTest, NewestOnTopOneUpdatePerBurstAndPlainPayloads) {
    add(entry(LogLevel::info, "first"));
    LogsPage page(env);
    page.resize(700, 500);
    page.show();
    EXPECT_EQ(page.list()->model()->rowCount(), 1);
    for (int i = 0; i < 50; ++i) add(entry(LogLevel::warning, QStringLiteral("<b>w%1</b>&lt;").arg(i).toStdString()));
    EXPECT_EQ(page.list()->model()->rowCount(), 1) << "nothing before the window ends";
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 51; }, 3s));
    EXPECT_EQ(page.feed()->updatesApplied(), 1);
    EXPECT_TRUE(rowText(page, 0).endsWith("<b>w49</b>&lt;")) << rowText(page, 0).toStdString();
    EXPECT_TRUE(rowText(page, 50).endsWith("first"));
}

TEST_F(LogsPageTest, TheLevelChipAddsAKeywordThatFilters) {
    add(entry(LogLevel::info, "i"));
    add(entry(LogLevel::error, "e"));
    LogsPage page(env);
    page.resize(700, 500);
    page.show();
    ASSERT_EQ(page.list()->model()->rowCount(), 2);
    const QRect row = page.list()->visualRect(page.list()->model()->index(0, 0));
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, row.topLeft() + page.levelChipRect(0).center());
    EXPECT_EQ(page.scaffold()->keywords(), QStringList{"error"});
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 1; }));
    page.scaffold()->addKeyword("info");
    ASSERT_TRUE(test::waitUntil([&] { return page.showsEmptyState(); })) << "an entry has one level";
}

TEST_F(LogsPageTest, AHandScrollStopsFollowingAndTheButtonResumesIt) {
    for (int i = 0; i < 200; ++i) add(entry(LogLevel::info, QStringLiteral("line %1").arg(i).toStdString()));
    LogsPage page(env);
    page.resize(700, 400);
    page.show();
    ASSERT_TRUE(page.feed()->state().autoScrollToEnd());
    QScrollBar *bar = page.list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QWheelEvent wheel(QPointF(50, 50), page.list()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(page.list()->viewport(), &wheel);
    EXPECT_FALSE(page.feed()->state().autoScrollToEnd());
    ASSERT_TRUE(test::waitUntil([&] { return page.followButton() && page.followButton()->accessibleName() == "Follow new entries"; }));
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);

    // New entries while not following keep the rows in view where they are.
    const QString topBefore = page.list()->indexAt(QPoint(1, 1)).data(Qt::AccessibleTextRole).toString();
    for (int i = 0; i < 3; ++i) add(entry(LogLevel::info, QStringLiteral("late %1").arg(i).toStdString()));
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 203; }, 3s));
    EXPECT_EQ(page.list()->indexAt(QPoint(1, 1)).data(Qt::AccessibleTextRole).toString(), topBefore);

    QTest::mouseClick(page.followButton(), Qt::LeftButton);
    EXPECT_TRUE(page.feed()->state().autoScrollToEnd());
    ASSERT_TRUE(test::waitUntil([&] { return bar->value() == 0; }, 2s)) << "back at the newest entry";
}

// Scrolled to its far end, the list shows the last entry whole above the follow button that
// floats over its bottom right: the entry's time, at the right of its last line, is not under it.
TEST_F(LogsPageTest, TheLastEntrysTimeScrollsClearOfTheFollowButton) {
    for (int i = 0; i < 60; ++i) add(entry(LogLevel::info, QStringLiteral("line %1").arg(i).toStdString()));
    LogsPage page(env);
    page.resize(480, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(test::waitUntil([&] { return page.list()->model()->rowCount() == 60 && page.followButton(); }, 3s));
    page.feed()->setFollow(false);
    QScrollBar *bar = page.list()->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0; }));
    // Rows are measured as they come into view: go to the end until it stays the end.
    for (int i = 0; i < 20; ++i) {
        bar->setValue(bar->maximum());
        QTest::qWait(30);
        if (bar->value() == bar->maximum()) break;
    }
    QListView *list = page.list();
    const QRect last = list->visualRect(list->model()->index(59, 0));
    ASSERT_FALSE(last.isEmpty());
    EXPECT_LE(last.bottom(), list->viewport()->height()) << "the last entry is shown whole";
    // The time line: the row's bottom band, right half.
    const QRect timeBand(last.center().x(), last.bottom() - 24, last.width() / 2, 24);
    const QRect onPage(list->viewport()->mapTo(&page, timeBand.topLeft()), timeBand.size());
    QWidget *follow = page.followButton();
    const QRect button(follow->mapTo(&page, QPoint()), follow->size());
    ASSERT_FALSE(follow->size().isEmpty());
    EXPECT_FALSE(onPage.intersects(button)) << "time at " << onPage.y() << "-" << onPage.bottom() << ", button at "
                                            << button.y() << "-" << button.bottom();
}

// The way back to the newest entry eases along the app's one frame clock, so it steps with
// the clock (and pauses with rendering); a hand scroll in the middle of it wins.
TEST_F(LogsPageTest, FollowingEasesBackOnTheFrameClock) {
    for (int i = 0; i < 200; ++i) add(entry(LogLevel::info, QStringLiteral("line %1").arg(i).toStdString()));
    LogsPage page(env);
    page.resize(700, 400);
    page.show();
    QScrollBar *bar = page.list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    Ticker::instance().useManualClock(true);
    struct Restore {
        ~Restore() { Ticker::instance().useManualClock(false); }
    } restore;
    const auto scrollAway = [&] {
        QWheelEvent wheel(QPointF(50, 50), page.list()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page.list()->viewport(), &wheel);
        bar->setValue(bar->maximum() / 2);
        ASSERT_FALSE(page.feed()->state().autoScrollToEnd());
        ASSERT_TRUE(test::waitUntil([&] { return page.followButton()->accessibleName() == "Follow new entries"; }));
    };
    scrollAway();
    const int start = bar->value();
    ASSERT_GT(start, 0);
    QTest::mouseClick(page.followButton(), Qt::LeftButton);
    ASSERT_TRUE(page.feed()->state().autoScrollToEnd());
    test::spin(50ms);
    EXPECT_EQ(bar->value(), start) << "nothing moves until the clock does";
    // One way to the end for every list: the page follows through the shared box.
    auto *toEnd = page.findChild<ScrollToEndBox *>();
    ASSERT_NE(toEnd, nullptr);
    EXPECT_TRUE(toEnd->running());
    Ticker::instance().advance(100ms);
    EXPECT_TRUE(toEnd->animation().isAnimating());
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), start);
    Ticker::instance().advance(150ms);
    EXPECT_EQ(bar->value(), 0);

    // Stopped half-way by a hand scroll: the rest of the way is not taken.
    scrollAway();
    QTest::mouseClick(page.followButton(), Qt::LeftButton);
    Ticker::instance().advance(50ms);
    scrollAway();
    const int held = bar->value();
    Ticker::instance().advance(300ms);
    EXPECT_EQ(bar->value(), held);
}

// Log lines take their colours from the one table of level colours; info lines the scheme's.
TEST_F(LogsPageTest, LevelColoursComeFromTheSharedTable) {
    LogsPage page(env);
    for (LogLevel level : {LogLevel::debug, LogLevel::warning, LogLevel::error, LogLevel::silent})
        EXPECT_EQ(logLevelColor(level, &page), *LogLevelExt::color(level)) << enumName(level);
    EXPECT_EQ(logLevelColor(LogLevel::warning, &page).rgba(), 0xFFFF950Du);
    EXPECT_EQ(logLevelColor(LogLevel::info, &page), roleColor(&page, &ColorScheme::onSurface));
}

// A long entry says it is cut and opens whole; the text of any entry reaches the clipboard,
// from the row (Ctrl+C) and from the opened entry (a selection, and its Copy button).
TEST_F(LogsPageTest, ALongEntryIsMarkedOpensWholeAndItsTextCopies) {
    QStringList lines;
    for (int i = 0; i < 30; ++i) lines << QStringLiteral("line %1 of a long entry").arg(i);
    const std::string longText = lines.join('\n').toStdString();
    add(entry(LogLevel::info, "short <b>one</b>"));
    add(entry(LogLevel::warning, longText));
    LogsPage page(env);
    page.resize(700, 600);
    page.show();
    ASSERT_EQ(page.list()->model()->rowCount(), 2);
    const int width = page.list()->viewport()->width();
    EXPECT_EQ(page.hiddenLines(entry(LogLevel::info, "short <b>one</b>"), width), 0);
    // Eleven lines are shown and the marker takes the twelfth.
    EXPECT_EQ(page.hiddenLines(entry(LogLevel::warning, longText), width), 19);
    EXPECT_EQ(appLocalizations().logEntryMoreLines(19), "19 more lines: open the entry to read it whole");

    QGuiApplication::clipboard()->clear();
    page.list()->setFocus();
    page.list()->setCurrentIndex(page.list()->model()->index(1, 0)); // the older, short entry
    QTest::keyClick(page.list(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "short <b>one</b>") << "the entry's text, not the row's spoken line";

    page.list()->setCurrentIndex(page.list()->model()->index(0, 0));
    QTest::keyClick(page.list(), Qt::Key_Return);
    LogEntryView *whole = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (whole = page.window()->findChild<LogEntryView *>()) != nullptr; }));
    EXPECT_EQ(whole->text()->toPlainText().toStdString(), longText) << "every line, none cut";
    EXPECT_TRUE(whole->text()->isReadOnly());
    EXPECT_TRUE(whole->text()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(whole->text()->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));

    // A selection of part of it, copied by keys.
    QGuiApplication::clipboard()->clear();
    QTextCursor cursor = whole->text()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    whole->text()->setTextCursor(cursor);
    whole->text()->setFocus();
    QTest::keyClick(whole->text(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "line 0 of a long entry");

    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(whole->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), longText);
}

// An engine line far longer than any real one, read as the engine channel reads it, is shown
// cut: its start and its whole length in the row, in the opened entry and in what is copied.
TEST_F(LogsPageTest, AnOversizedEngineLineIsShownCutWithItsWholeLength) {
    const std::string payload = "dial tcp 127.0.0.1:7890: " + std::string(4 * 1024 * 1024, 'y');
    const Json line = {{"method", "message"},
                       {"data", {{"type", "log"}, {"data", {{"LogLevel", "error"}, {"Payload", payload}}}}},
                       {"id", ""}};
    ActionResult read = decodeLine(line.dump());
    ASSERT_TRUE(read.data.has_value());
    const CoreEvent event = CoreEvent::fromJson(std::move(*read.data));
    add(Log::fromJson(event.data));
    LogsPage page(env);
    page.resize(700, 600);
    page.show();
    ASSERT_EQ(page.list()->model()->rowCount(), 1);

    const QString said = QStringLiteral("… (4,194,329 bytes)");
    const QString row = rowText(page, 0);
    EXPECT_TRUE(row.endsWith(said)) << row.right(40).toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("dial tcp 127.0.0.1:7890: yyy")));
    EXPECT_LT(row.size(), static_cast<qsizetype>(kMaxLogPayloadBytes + 64)) << "the level and time, then the cut text";
    const int width = page.list()->viewport()->width();
    EXPECT_GT(page.hiddenLines(page.feed()->visible().at(0), width), 0) << "the row says there is more";

    page.list()->setFocus();
    page.list()->setCurrentIndex(page.list()->model()->index(0, 0));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(page.list(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("dial tcp 127.0.0.1:7890: yyy")));
    EXPECT_TRUE(copied.endsWith(said));
    EXPECT_LE(static_cast<std::size_t>(copied.toUtf8().size()), kMaxLogPayloadBytes);

    QTest::keyClick(page.list(), Qt::Key_Return);
    LogEntryView *whole = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (whole = page.window()->findChild<LogEntryView *>()) != nullptr; }));
    EXPECT_EQ(whole->text()->toPlainText(), copied) << "the entry opens with the same cut text";
}

// A payload laid out once paints what drawText paints each time: short and wrapped texts,
// line breaks, tabs, wide characters, a word longer than the row, empty text, in rows that
// hold it whole and rows that cut it.
TEST_F(LogsPageTest, AWrappedPayloadPaintsWhatDrawTextPaints) {
    const QString texts[] = {
        "[TCP] 127.0.0.1:40000 --> proxy-1.example.com:443 match DomainSuffix(example.com) using Proxy",
        "first line\nsecond\r\n\tthird after a tab",
        QString::fromUtf8("日志条目 مرحبا mixed 文本 with a very-long-unbroken-word-that-runs-past-the-row-width-for-sure"),
        QString(200, u'x'),
        "",
    };
    const QFont font = textTheme(nullptr).bodyLarge;
    const int line = QFontMetrics(font).lineSpacing();
    for (const QString &text : texts) {
        for (const int width : {120, 333, 900}) {
            for (const int lines : {1, 2, 12}) {
                const QRect rect(7, 5, width, line * lines);
                QImage drawn(940, line * 13, QImage::Format_ARGB32_Premultiplied);
                drawn.fill(0xFF1C1B1Fu);
                QImage cached = drawn;
                {
                    QPainter p(&drawn);
                    p.setFont(font);
                    p.setPen(QColor(0xFFE6E1E5u));
                    p.drawText(rect, Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text);
                }
                {
                    QPainter p(&cached);
                    p.setPen(QColor(0xFFE6E1E5u));
                    const WrappedText wrapped(text, font, width, line * 12, &cached, p.layoutDirection());
                    wrapped.paint(p, rect);
                    wrapped.paint(p, rect); // painted again, as every frame does: the same pixels over
                }
                QImage twice = drawn;
                {
                    QPainter p(&twice);
                    p.setFont(font);
                    p.setPen(QColor(0xFFE6E1E5u));
                    p.drawText(rect, Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text);
                }
                EXPECT_EQ(cached, twice) << text.left(20).toStdString() << " " << width << " " << lines;
            }
        }
    }
}

// The rows are copied from pictures kept of them, the row with the keyboard focus among
// them: every frame must be the one drawn directly, in either scheme, in either language (the
// marker line of a long entry is words), into either image format a window paints into,
// whether the pictures were just drawn or kept from the frame before, and after a change of
// scheme or language made them stale. The list paints the page frame's surface itself (the
// frame is not painted under it): the frame must be the one the list gave painted over it.
TEST_F(LogsPageTest, AFrameFromKeptRowPicturesIsTheFrameDrawnDirectly) {
    QStringList lines;
    for (int i = 0; i < 30; ++i) lines << QStringLiteral("line %1 of a long entry").arg(i);
    add(entry(LogLevel::info, lines.join('\n').toStdString()));
    add(entry(LogLevel::error, "[TCP] 127.0.0.1:40000 --> proxy-1.example.com:443 match DomainSuffix(example.com)"));
    add(entry(LogLevel::warning, QString::fromUtf8("日志条目 mixed 文本 with a very-long-unbroken-word-that-runs-past-the-row")
                                     .toStdString()));
    add(entry(LogLevel::debug, "first line\nsecond\r\n\tthird after a tab"));
    add(entry(LogLevel::info, ""));
    const Theme saved = ThemeHost::current();
    const auto seed = static_cast<std::uint32_t>(0xFF6750A4u);
    LogsPage page(env);
    page.resize(700, 900);
    page.show();
    ASSERT_EQ(page.list()->model()->rowCount(), 5);
    page.activateWindow();
    page.list()->setFocus();
    page.list()->setCurrentIndex(page.list()->model()->index(1, 0));
    QApplication::processEvents();
    ASSERT_TRUE(page.list()->hasFocus());
    auto shownRows = [&] {
        std::size_t shown = 0;
        for (int row = 0; row < page.list()->model()->rowCount(); ++row)
            shown += page.list()->visualRect(page.list()->model()->index(row, 0)).intersects(page.list()->viewport()->rect()) ? 1 : 0;
        return shown;
    };
    auto *list = qobject_cast<LongListView *>(page.list());
    ASSERT_NE(list, nullptr);
    auto frame = [&](QImage::Format format, bool kept, bool backdrop = true) {
        page.keptRows().setEnabled(kept);
        if (!backdrop) list->setBackdrop({});
        QImage image(page.size(), format);
        image.fill(Qt::black);
        QPainter p(&image);
        page.render(&p);
        return image;
    };
    // Within one image format the pictures stay from one scheme and language to the next.
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const char *tag : {"en", "zh-CN"}) {
            AppLocalizations::load(Locale::fromTag(QString::fromLatin1(tag)));
            for (const bool dark : {false, true}) {
                ThemeHost::set(generateColorScheme(seed, dark, SchemeVariant::tonalSpot), saved.textScale);
                QApplication::processEvents();
                // The pictures of the frame before are still held when the first is drawn.
                const QImage first = frame(format, true);
                // (The window's own paints, in its own format, keep theirs beside these.)
                EXPECT_GE(page.keptRows().count(), shownRows()) << "every row on screen at rest has its picture";
                const QImage again = frame(format, true);
                const QImage direct = frame(format, false);
                EXPECT_EQ(first, direct) << tag << " dark " << dark << " format " << format;
                EXPECT_EQ(again, direct) << tag << " dark " << dark << " format " << format;
                const QImage overTheFrame = frame(format, false, false);
                list->setBackdrop([&] { return colorScheme(list).surface; });
                EXPECT_EQ(overTheFrame, direct) << tag << " dark " << dark << " format " << format;
                // The focus moves on: the row it left is at rest again, the row it reached wears
                // the ring, though each has a picture of its other state.
                page.list()->setCurrentIndex(page.list()->model()->index(dark ? 1 : 2, 0));
                EXPECT_EQ(frame(format, true), frame(format, false)) << tag << " dark " << dark;
            }
        }
    }
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
    ThemeHost::set(saved.scheme, saved.textScale);
    page.hide();
    EXPECT_EQ(page.keptRows().count(), 0u) << "a hidden page keeps no pictures";
}

// Entries flowing past by the thousand: each is laid out and shaped once for its height, and
// the rows still listed are not shaped again when the entries that went before them are let
// go (letting every kept layout go at once made the whole list be shaped again in one frame).
TEST_F(LogsPageTest, RowsStillListedAreNotShapedAgainAsEntriesFlowPast) {
    int next = 0;
    const auto payload = [](int i) {
        return QStringLiteral("[TCP] 127.0.0.1:%1 --> proxy-%2.example.com:443 match DomainSuffix(example.com)")
            .arg(40000 + i)
            .arg(i)
            .toStdString();
    };
    for (; next < 1000; ++next) add(entry(LogLevel::info, payload(next)));
    LogsPage page(env);
    page.resize(700, 500);
    page.show();
    const int listed = page.list()->model()->rowCount();
    ASSERT_GT(listed, 100);
    const std::size_t before = page.textsShaped();
    constexpr int kRounds = 9, kPerRound = 500;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i, ++next) add(entry(LogLevel::info, payload(next)));
        const QString newest = QString::fromStdString(payload(next - 1));
        ASSERT_TRUE(test::waitUntil([&] { return rowText(page, 0).endsWith(newest); }, 3s)) << round;
        page.list()->viewport()->repaint();
    }
    const std::size_t added = static_cast<std::size_t>(kRounds * kPerRound);
    // Each new entry once, and the rows on screen of each round at most once more: a round's
    // burst is more than the texts kept for painting.
    const std::size_t onScreen = 500 / 40 + 2;
    EXPECT_GE(page.textsShaped() - before, added);
    EXPECT_LE(page.textsShaped() - before, added + kRounds * onScreen);
}

// An entry that surely fits on one line is not shaped for its height, only when its row is
// painted: every row on screen must have the height its shaped text gives (a text kerned wider
// than its characters' advances add up to among them, at widths either side of its fit), and
// entries flowing past unseen must not be shaped.
TEST_F(LogsPageTest, RowsOnScreenHaveTheirShapedHeightsAndUnseenEntriesAreNotShaped) {
    const QFont font = textTheme(nullptr).bodyLarge;
    const QFontMetrics metrics(font);
    const QString kernedApart = QString("(j ").repeated(40);
    const QString texts[] = {
        "", // first, so that the row's other parts can be told from its height
        "[TCP] 127.0.0.1:40000 --> proxy-1.example.com:443 match DomainSuffix(example.com) using Proxy",
        kernedApart,
        QString("AV").repeated(30),
        "a tab\tand a return\r in it",
        "first\nsecond",
        QString::fromUtf8("日志 mixed 文本"),
        QString(120, u'x'),
    };
    for (auto it = std::rbegin(texts); it != std::rend(texts); ++it) add(entry(LogLevel::info, it->toStdString()));
    LogsPage page(env);
    page.resize(700, 1400);
    page.show();
    ASSERT_EQ(page.list()->model()->rowCount(), static_cast<int>(std::size(texts)));
    const int around = page.width() - page.list()->viewport()->width() + 32; // the scroll bar and the padding
    const int apart = QFontMetrics(font).horizontalAdvance(kernedApart);
    std::vector<int> widths = {260, 480, 700, 1000};
    for (int inner = apart - 40; inner <= apart + 4; inner += 2) widths.push_back(inner + around);
    for (const int width : widths) {
        page.resize(width, 1400);
        page.list()->viewport()->repaint();
        QApplication::processEvents();
        page.list()->viewport()->repaint();
        const int inner = page.list()->viewport()->width() - 32;
        const int others = page.list()->visualRect(page.list()->model()->index(0, 0)).height() - metrics.height();
        for (int row = 0; row < static_cast<int>(std::size(texts)); ++row) {
            const QString &text = texts[row];
            const int whole =
                text.isEmpty() ? 0
                               : metrics
                                     .boundingRect(QRect(0, 0, inner, 1 << 20),
                                                   Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text)
                                     .height();
            EXPECT_EQ(page.list()->visualRect(page.list()->model()->index(row, 0)).height(),
                      others + std::max(whole, metrics.height()))
                << text.left(12).toStdString() << " at " << inner;
        }
    }

    // Two thousand one-line entries (the log keeps the newest thousand): only the rows on
    // screen are shaped, then the rows at the foot once scrolled to.
    page.resize(700, 500);
    QApplication::processEvents();
    const auto flowing = [](int i) { return "[TCP] 127.0.0.1:" + std::to_string(40000 + i) + " --> a.example.com:443"; };
    for (int i = 0; i < 2000; ++i) add(entry(LogLevel::info, flowing(i)));
    const std::size_t before = page.textsShaped();
    ASSERT_TRUE(test::waitUntil([&] { return rowText(page, 0).endsWith(QString::fromStdString(flowing(1999))); }));
    ASSERT_GE(page.list()->model()->rowCount(), 1000);
    page.list()->viewport()->repaint();
    const std::size_t onScreen = 500 / metrics.height() + 2;
    EXPECT_LE(page.textsShaped() - before, onScreen);
    page.list()->verticalScrollBar()->setValue(page.list()->verticalScrollBar()->maximum());
    page.list()->viewport()->repaint();
    QApplication::processEvents();
    EXPECT_LE(page.textsShaped() - before, 2 * onScreen);
    EXPECT_EQ(page.list()->verticalScrollBar()->value(), page.list()->verticalScrollBar()->maximum());
}

// A row's height comes from the layout its painting uses: the whole height must be the one
// QFontMetrics::boundingRect gives over the text in the same flags, and a text that goes on
// past the lines laid out must say it has no whole height.
TEST_F(LogsPageTest, AWrappedPayloadsWholeHeightIsTheBoundingRectsOne) {
    const QFont font = textTheme(nullptr).bodyLarge;
    const QFontMetrics metrics(font);
    const int line = metrics.lineSpacing();
    QImage device(8, 8, QImage::Format_ARGB32_Premultiplied);
    struct Case {
        QString text;
        int width;
        int capLines;
        bool whole; // every line fits before the cap
    };
    const Case cases[] = {
        {"[TCP] 127.0.0.1:40000 --> proxy-1.example.com:443 match DomainSuffix(example.com) using Proxy", 900, 12, true},
        {"[TCP] 127.0.0.1:40000 --> proxy-1.example.com:443 match DomainSuffix(example.com) using Proxy", 120, 12, true},
        {"first line\nsecond\r\n\tthird after a tab", 333, 12, true},
        {"ends with a line break\n", 333, 12, true},
        {QString::fromUtf8("日志条目 مرحبا mixed 文本 with a very-long-unbroken-word-that-runs-past-the-row-width"), 120, 12, true},
        {"", 333, 12, true},
        {QString(200, u'x'), 333, 12, true},
        {QString(200, u'x'), 120, 2, false},
        {QStringLiteral("one\ntwo"), 333, 2, true}, // as many lines as the cap holds
        {QStringLiteral("one\ntwo\nthree\nfour\nfive"), 333, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(24).toStdString() + " / " + std::to_string(c.width));
        const WrappedText wrapped(c.text, font, c.width, line * c.capLines, &device, Qt::LeftToRight);
        if (!c.whole) {
            EXPECT_FALSE(wrapped.wholeHeight().has_value());
            continue;
        }
        ASSERT_TRUE(wrapped.wholeHeight().has_value());
        if (c.text.isEmpty()) {
            EXPECT_EQ(*wrapped.wholeHeight(), 0);
            continue;
        }
        EXPECT_EQ(*wrapped.wholeHeight(),
                  metrics.boundingRect(QRect(0, 0, c.width, 1 << 20),
                                       Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, c.text)
                      .height());
    }
}

TEST_F(LogsPageTest, ExportAnswersSavedCancelledAndFailed) {
    LogsPage page(env);
    page.show();
    struct Case {
        std::function<QCoro::Task<bool>()> exportLogs;
        std::vector<QString> messages;
        std::vector<QString> notified;
    };
    const Case cases[] = {
        {[]() -> QCoro::Task<bool> { co_return true; }, {"tip|Export Success"}, {}},
        {[]() -> QCoro::Task<bool> { co_return false; }, {}, {}},
        {[]() -> QCoro::Task<bool> {
             throw std::runtime_error("cannot write /x");
             co_return true;
         },
         {},
         {"cannot write /x"}},
    };
    for (const auto &c : cases) {
        messages.clear();
        notified.clear();
        env.hooks.exportLogs = c.exportLogs;
        LogsPage each(env);
        each.handleExport();
        test::spin(50ms);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(notified, c.notified);
    }
    EXPECT_EQ(warnings, std::vector<QString>{"Export logs ===> cannot write /x"});
}

} // namespace
} // namespace novarel
