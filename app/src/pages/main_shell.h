#pragma once
// The frame of the signed-in area: the four branches behind a side rail (width 600 and more)
// or a bottom bar (narrower), each branch with its own page stack.
#include "router/navigation_shell.h"
#include "router/overlay_navigation.h"

#include <QAbstractButton>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <string_view>

class QBoxLayout;
class QScrollArea;

namespace novarel {

class PageStack;

// One destination of the rail or the bar: icon over its text, always visible.
// The outline a destination shows while it is not selected (the icon font has no outlined
// forms of these), in a 24-unit square; empty for another icon name.
QPainterPath destinationOutline(std::string_view icon);

class ShellDestination : public QAbstractButton {
    Q_OBJECT
public:
    // `icon` names an icon of MaterialIcons.
    ShellDestination(std::string_view icon, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    void setRail(bool rail);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString glyph_;
    QPainterPath outline_;
    bool rail_ = true;
    bool keyboardFocus_ = false;
};

class MainShell : public QWidget, public BackRequestTarget {
    Q_OBJECT
public:
    static constexpr int railBreakpoint = 600;

    // `branchStack` answers the page stack of branch i (GlobalState::branchNavigatorKeys).
    MainShell(NavigationShell &shell, QWidget *body, std::function<PageStack *(int)> branchStack,
              std::function<void()> handleBackOrExit, QWidget *parent = nullptr);

    // Pops the current branch's page stack, or at its first page asks back-or-exit; the
    // shell itself is never removed by a back request.
    void handleBackRequest() override;

    bool showsRail() const { return rail_; }
    ShellDestination *destination(int index) const { return destinations_[static_cast<std::size_t>(index)]; }
    void choose(int index);
    // The rail or bar, scrolling when the window is too low for the rail.
    QScrollArea *navigation() const { return navScroll_; }
    // Follows the router's current branch (after a switch that the shell did not make).
    void syncSelection();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutFor(int width);
    void retranslate();

    NavigationShell &shell_;
    QPointer<QWidget> body_;
    std::function<PageStack *(int)> branchStack_;
    std::function<void()> handleBackOrExit_;
    QScrollArea *navScroll_;
    QWidget *nav_;
    QBoxLayout *navLayout_;
    QBoxLayout *outer_;
    std::array<ShellDestination *, 4> destinations_{};
    bool rail_ = true;
    bool laidOut_ = false;
};

} // namespace novarel
