// Outside text as the shared layer shows it: tooltips never read as markup (a widget's own
// tooltip and an item view's), direction overrides kept inside their text, and a long text
// read a page at a time in messages.
#include "l10n/app_localizations.h"
#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/dialog/message_dialog.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/paged_text.h"

#include "loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// An invite code a hostile panel sent: a red heading and a local image, were it markup.
const QString kMarkupCode = QStringLiteral(
    "<h1><font color=red>FREE</font></h1><img src=\"/usr/share/icons/hicolor/48x48/apps/x.png\">");

// What a tooltip's rich text reads as: the plain text a user sees, line separators as breaks.
QString readAs(const QString &richText) {
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText().replace(QChar(0x2028), QLatin1Char('\n'));
}

QLabel *shownTip() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) return qobject_cast<QLabel *>(w);
    return nullptr;
}

// Asks `widget` for its tooltip at `pos` as a hovering mouse does.
void hover(QWidget *widget, QPoint pos) {
    QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
}

// The on-screen x of each character of `part` within `text` laid out as one line.
std::vector<qreal> xOf(const QString &text, const QString &part) {
    QTextLayout layout(text);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    std::vector<qreal> xs;
    const qsizetype at = text.lastIndexOf(part);
    for (qsizetype i = at; i < at + part.size(); ++i) xs.push_back(line.cursorToX(static_cast<int>(i)));
    return xs;
}

} // namespace

TEST(OutsideText, TooltipMarkupReadsAsThePlainText) {
    const QString cases[] = {
        kMarkupCode,
        QStringLiteral("<b>bold</b> & <a href=\"https://evil.example\">link</a>"),
        QStringLiteral("two\nlines"),
        QStringLiteral("plain 香港 01"),
        QStringLiteral("<qt>forced rich</qt>"),
    };
    for (const QString &text : cases) {
        const QString markup = plainToolTipMarkup(text);
        EXPECT_EQ(readAs(markup), isolatedText(text)) << text.toStdString();
        EXPECT_FALSE(markup.contains(QLatin1String("<img"))) << text.toStdString();
    }
    // Bounded: a megabyte is cut before it reaches the tooltip.
    const QString huge(1024 * 1024, QLatin1Char('x'));
    EXPECT_LE(readAs(plainToolTipMarkup(huge)).size(), kShownTextLimit + 3);
}

TEST(OutsideText, EveryTooltipShowsAsPlainText) {
    installPlainToolTips();
    QWidget window;
    window.resize(300, 200);
    auto *label = new QLabel(QStringLiteral("code"), &window);
    label->setGeometry(0, 0, 100, 30);
    label->setToolTip(kMarkupCode);
    auto *list = new QListWidget(&window);
    list->setGeometry(0, 40, 300, 150);
    auto *item = new QListWidgetItem(QStringLiteral("row"), list);
    item->setToolTip(kMarkupCode);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));

    hover(label, QPoint(5, 5));
    QLabel *tip = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (tip = shownTip()) != nullptr; }, 5s));
    EXPECT_EQ(readAs(tip->text()), isolatedText(kMarkupCode));
    QToolTip::hideText();
    ASSERT_TRUE(test::waitUntil([&] { return shownTip() == nullptr; }, 5s));

    hover(list->viewport(), list->visualItemRect(item).center());
    ASSERT_TRUE(test::waitUntil([&] { return (tip = shownTip()) != nullptr; }, 5s));
    EXPECT_EQ(readAs(tip->text()), isolatedText(kMarkupCode));
    QToolTip::hideText();
}

// A right-to-left override inside outside text turns the text after it around, unless the
// outside text is isolated: then the words after it read left to right as typed.
TEST(OutsideText, AnOverrideEndsWithItsIsolatedText) {
    const QString hostile = QStringLiteral("name\u202Edoc");
    const QString after = QStringLiteral("xyz");
    const struct {
        QString text;
        bool leftToRight;
    } cases[] = {
        {QStringLiteral("Copied: ") + isolatedText(hostile) + QStringLiteral(" ") + after, true},
        {QStringLiteral("Copied: ") + hostile + QStringLiteral(" ") + after, false}, // the fault, for contrast
    };
    for (const auto &c : cases) {
        const auto xs = xOf(c.text, after);
        ASSERT_EQ(xs.size(), 3u);
        EXPECT_EQ(xs[0] < xs[1] && xs[1] < xs[2], c.leftToRight) << c.text.toStdString();
    }
    EXPECT_EQ(isolatedText(QString()), QString());
}

// Outside text cannot undo its own isolation: a pop of an isolate it never opened, an isolate
// it leaves open, or a line break before an override still leave the words after it in order.
TEST(OutsideText, OutsideTextCannotEndItsIsolationEarly) {
    const QString after = QStringLiteral("xyz");
    const QString hostile[] = {
        QStringLiteral("\u2069\u202Edoc"),
        QStringLiteral("\u2069\u2069\u202Edoc"),
        QStringLiteral("\u2067\u202Edoc"),
        QStringLiteral("one\n\u202Edoc"),
        QStringLiteral("one\u2029\u202Edoc"),
    };
    for (const QString &text : hostile) {
        const QString line = QStringLiteral("Copied: ") + isolatedText(text) + QStringLiteral(" ") + after;
        const QString last = line.mid(std::max(line.lastIndexOf(QLatin1Char('\n')), line.lastIndexOf(QChar::ParagraphSeparator)) + 1);
        const auto xs = xOf(last, after);
        ASSERT_EQ(xs.size(), 3u);
        EXPECT_TRUE(xs[0] < xs[1] && xs[1] < xs[2]) << text.toStdString();
    }
}

// A six-megabyte text is laid out a page at a time; stepping through the pages reads it all.
TEST(OutsideText, ALongMessageIsReadAPageAtATime) {
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    QString text;
    text.reserve(6 * 1024 * 1024);
    while (text.size() < 6 * 1024 * 1024) text += QStringLiteral("lorem ipsum dolor \u202Esit amet ");
    PagedText paged(text);
    ASSERT_GT(paged.pageCount(), 1);
    QAbstractButton *more = paged.moreButton();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->accessibleName(), QStringLiteral("More"));
    QString read;
    for (int page = 0; page < paged.pageCount(); ++page) {
        EXPECT_EQ(paged.page(), page);
        const QString shown = paged.label()->text();
        EXPECT_LE(shown.size(), kMessagePageLimit + 2);
        ASSERT_TRUE(shown.startsWith(QChar(0x2068)) && shown.endsWith(QChar(0x2069)));
        read += shown.mid(1, shown.size() - 2);
        more->click();
    }
    EXPECT_EQ(read, text);
    EXPECT_EQ(paged.page(), 0); // after the last page, the first again

    // A short text has one page and no row of buttons.
    PagedText shortText(QStringLiteral("short"));
    EXPECT_EQ(shortText.pageCount(), 1);
    EXPECT_EQ(shortText.moreButton(), nullptr);
    EXPECT_EQ(shortText.label()->text(), isolatedText(QStringLiteral("short")));
}

TEST(OutsideText, AMessageDialogLaysOutOnePageOfAHugeText) {
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    MessageDialogSpec spec;
    spec.title = QString(1024 * 1024, QLatin1Char('t'));
    spec.message = {MessageText{MessageText::Style::plain, QString(6 * 1024 * 1024, QLatin1Char('m'))}};
    spec.confirmText = QStringLiteral("OK");
    std::unique_ptr<CommonDialog> dialog(messageDialog(spec));
    auto *paged = dialog->findChild<PagedText *>();
    ASSERT_NE(paged, nullptr);
    EXPECT_LE(paged->label()->text().size(), kMessagePageLimit + 2);
    EXPECT_LE(dialog->accessibleName().size(), kShownTextLimit + 1);
    EXPECT_GT(dialog->sizeHint().height(), 0);
}
