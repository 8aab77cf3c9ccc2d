// The account screens' one-line label with panel text in it: never markup in its tooltip,
// isolated against direction overrides, and a megabyte laid out no further than a line.
#include "pages/me/account_parts.h"
#include "widgets/text/outside_text.h"

#include "loop.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Gives an ElidedLabel markup, a direction override and a megabyte of one letter, and checks what
// it draws, keeps, announces and shows as a tip. The tip is read from Qt's own tip window, found
// by object name among the top-level widgets, or null while none is visible. Each round hides the
// tip and waits for that null, so the next text is not checked against the old one.
QLabel *shownTip() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) return qobject_cast<QLabel *>(w);
    return nullptr;
}

TEST(ElidedLabelTest, PanelTextShowsPlainIsolatedAndBounded) {
    installPlainToolTips();
    const QString invite = QStringLiteral("<h1><font color=red>CODE</font></h1><img src=\"/usr/share/pixmaps/debian-logo.png\">");
    const QString override = QStringLiteral("plan\u202Egnp.exe");
    const QString huge = QString(1024 * 1024, QLatin1Char('p'));
    for (const QString &text : {invite, override, huge}) {
        ElidedLabel label(text, QFont());
        label.resize(160, 30);
        label.show();
        ASSERT_TRUE(test::waitUntil([&] { return label.isVisible(); }));
        const QString shown = label.text();
        EXPECT_TRUE(shown.startsWith(QChar(0x2068)) && shown.endsWith(QChar(0x2069))) << shown.left(40).toStdString();
        EXPECT_LE(shown.size(), kShownTextLimit + 3);
        EXPECT_EQ(label.fullText(), text);
        EXPECT_LE(label.accessibleName().size(), kShownTextLimit + 1);

        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&label, &hover);
        QLabel *tip = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (tip = shownTip()) != nullptr; }, 5s));
        QTextDocument read;
        read.setHtml(tip->text());
        // Reading the tip as HTML undoes its escaping: escaped markup comes back letter for
        // letter, while a live h1 or img would vanish from the plain text.
        EXPECT_EQ(read.toPlainText(), isolatedText(boundedText(text))) << text.left(40).toStdString();
        QToolTip::hideText();
        ASSERT_TRUE(test::waitUntil([&] { return shownTip() == nullptr; }, 5s));
    }
}

} // namespace
} // namespace novarel
