#pragma once
// The anchored popup menu of the action bars: the anchor that opens it (`CommonPopupBox`), the
// overlay route that shows it with its entrance and keeps it inside the window
// (`CommonPopupRoute`), and the menu card whose items may open one sub menu each, sliding in
// from the right (`CommonPopupMenu`). The route is a plain overlay route: no event loop of its
// own, dismissed with no value by a click outside, Esc or any other back request.
#include "l10n/local_text.h"
#include "widgets/button/buttons.h"
#include "motion/snapshot.h"

#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

namespace novarel {

class AnimatedCrossSlide;
class OverlayRoute;

struct PopupMenuItemData {
    QString label;
    std::function<void()> onPressed; // none (and no sub items): the item is disabled
    std::string iconData;
    QList<PopupMenuItemData> subItems; // when not empty the item opens them instead
};

struct PopupMenuStyle {
    int minItemWidth = 200;
    int iconLabelGap = 16;
    int fontSize = 15;
    int iconSize = 19;
    QMargins itemPadding{16, 16, 64, 16};
    int disabledAlpha = 77;
    double radius = 14;
    // Room around the card for its elevation-12 shadow.
    int shadowMargin = 16;
    QMargins subHeaderPadding{8, 6, 0, 2};
    int backIconSize = 18;
    int backPadding = 8;
    int subTitleGap = 4;
    int headerAlpha = 204;
    std::chrono::milliseconds duration{250};
    double slideFraction = 0.02; // of the menu's height, the entrance's vertical travel
};
inline const PopupMenuStyle kPopupMenuStyle{};

// One item: icon and label on the menu's surface; disabled without an action.
class PopupMenuItem : public PaintedButton {
    Q_OBJECT
public:
    explicit PopupMenuItem(const PopupMenuItemData &data, QWidget *parent = nullptr);
    const PopupMenuItemData &data() const { return data_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void stepFocus(int step);
    PopupMenuItemData data_;
    bool keyboardFocus_ = false;
};

// One level of the menu: its items, or the sub menu of one of them (a header with a back
// button and the item's label over another level).
class PopupMenuLevel : public QWidget {
    Q_OBJECT
public:
    explicit PopupMenuLevel(QList<PopupMenuItemData> items, QWidget *parent = nullptr);
    QList<PopupMenuItem *> itemButtons() const { return buttons_; }
    bool subMenuShown() const { return subMenuShown_; }
    QString subMenuTitle() const { return subTitle_; }
    // The level of the sub menu last opened; none before the first.
    PopupMenuLevel *subLevel() const { return subLevel_; }
    QAbstractButton *backButton() const { return back_; }
    AnimatedCrossSlide *slide() const { return slide_; }

    void showSubMenu(const PopupMenuItemData &item);
    void hideSubMenu();

private:
    void press(const PopupMenuItemData &item);
    QList<PopupMenuItem *> buttons_;
    AnimatedCrossSlide *slide_ = nullptr;
    QWidget *subHost_ = nullptr;
    QPointer<PopupMenuLevel> subLevel_;
    QPointer<QAbstractButton> back_;
    QPointer<QWidget> opener_; // the item whose sub menu is shown; it takes the focus back
    QString subTitle_;
    bool subMenuShown_ = false;
};

// The menu card: surface-container colour, corner radius 14, a shadow of elevation 12 in a
// margin around it, as wide as its widest item (at least 200).
class CommonPopupMenu : public QWidget {
    Q_OBJECT
public:
    explicit CommonPopupMenu(QList<PopupMenuItemData> items, QWidget *parent = nullptr);
    PopupMenuLevel *level() const { return level_; }
    // The card's size, without the shadow margin.
    QSize cardSize() const;
    // The widest the card may be (0: no limit); longer labels wrap.
    void setMaxCardWidth(int width);
    int maxCardWidth() const { return maxCardWidth_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PopupMenuLevel *level_;
    QPixmap shadow_;
    QSize shadowFor_;
    int maxCardWidth_ = 0;
};

// The entrance at the route's progress t (0..1): opacity, scale about the card's top-right
// corner and a slide from 2 % of the card's height above its place, all along ease-out-back.
SnapshotTransform popupEntranceTransform(double t, double cardHeight);

// The route's content: the menu placed at the anchor, drawn from a snapshot while it
// animates.
class CommonPopupRoute : public QWidget {
    Q_OBJECT
public:
    // `anchor` gives the anchor position in global coordinates.
    CommonPopupRoute(CommonPopupMenu *menu, std::function<QPointF()> anchor, QWidget *parent = nullptr);
    CommonPopupMenu *menu() const { return menu_; }

    // Shows the menu on a new overlay route over the page stack nearest the context.
    static OverlayRoute *open(QWidget *context, CommonPopupMenu *menu, std::function<QPointF()> anchor,
                              LocalText barrierLabel);
    // Places the menu again (the anchor moved or the menu changed size).
    void replace();
    // Where the card of the given size stands in an area for the current anchor.
    QRect cardPlacement(QSize area) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect layout(QSize area, double t);
    void applyProgress(double t);
    CommonPopupMenu *menu_;
    std::function<QPointF()> anchor_;
    QPointer<OverlayRoute> route_;
    QPixmap snapshot_;
    SnapshotTransform transform_;
    bool focused_ = false;
};

// The anchor of a popup menu. `targetBuilder` makes the anchor from the open action (as a
// rule an icon button that calls it); `popup` makes the menu for each opening, so every
// opening starts on the main items.
class CommonPopupBox : public QWidget {
    Q_OBJECT
public:
    using OpenAction = std::function<void(QPointF offset)>;
    CommonPopupBox(std::function<QWidget *(OpenAction open)> targetBuilder, std::function<CommonPopupMenu *()> popup,
                   QWidget *parent = nullptr);

    void open(QPointF offset = {});
    bool isOpen() const { return open_; }
    // The anchor's top-left corner in global coordinates moved by the opening's offset.
    QPointF anchorPosition() const { return anchorPosition_; }
    OverlayRoute *route() const { return route_; }

signals:
    void anchorPositionChanged(QPointF position);
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateOffset();
    void watchAncestors(bool on);
    std::function<CommonPopupMenu *()> popup_;
    QPointF offset_;
    QPointF anchorPosition_;
    bool open_ = false;
    bool remeasureQueued_ = false;
    QPointer<OverlayRoute> route_;
    QList<QPointer<QWidget>> watched_;
};

} // namespace novarel
