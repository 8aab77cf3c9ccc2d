// A rebuilt part of a view replaces the old one at once and keeps the keyboard's place.
#include "widgets/style/rebuild.h"

#include "loop.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// A part with one checkable button per name; `checked` is the chosen one.
QWidget *part(const QStringList &names, const QString &checked) {
    auto *widget = new QWidget;
    auto *row = new QHBoxLayout(widget);
    for (const QString &name : names) {
        auto *button = new QPushButton(name);
        button->setAccessibleName(name);
        button->setCheckable(true);
        button->setChecked(name == checked);
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(button);
    }
    return widget;
}

QPushButton *named(QWidget *in, const QString &name) {
    for (auto *b : in->findChildren<QPushButton *>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

} // namespace

TEST(ReplaceRebuilt, TheNewPartIsShownAtOnceAndTheFocusStaysOnTheSameChoice) {
    struct Case {
        const char *what;
        QStringList before, after;
        QString focused;  // in the old part; empty: the focus is outside it
        QString expected; // in the new part; empty: where it was
    };
    const QStringList ab{"A", "B"};
    for (const Case &c : {Case{"same name", ab, ab, "B", "B"},
                          Case{"renamed, the checked one", ab, {"A", "B 2"}, "B", "B 2"},
                          Case{"focus elsewhere", ab, ab, "", ""}}) {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *outside = new QPushButton(QStringLiteral("outside"));
        column->addWidget(outside);
        QWidget *old = part(c.before, QString());
        column->addWidget(old);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));
        if (c.focused.isEmpty()) outside->setFocus();
        else named(old, c.focused)->setFocus();
        QPointer<QWidget> gone(old);

        QWidget *next = part(c.after, c.after.back());
        replaceRebuilt(column, old, next);
        EXPECT_TRUE(next->isVisible()) << c.what << ": shown now, not on the layout's later show";
        EXPECT_TRUE(old->isHidden()) << c.what;
        EXPECT_EQ(column->indexOf(old), -1) << c.what;
        QWidget *expected = c.expected.isEmpty() ? static_cast<QWidget *>(outside) : named(next, c.expected);
        EXPECT_EQ(QApplication::focusWidget(), expected) << c.what;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull()) << c.what << ": the old part is deleted";
    }
}
