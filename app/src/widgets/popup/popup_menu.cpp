/*
 * Shows a menu card anchored to a widget, from opening to dismissal. CommonPopupBox::open() takes
 * a menu from its factory, and CommonPopupRoute::open() pushes it on the overlay layer, whose
 * layout callback drives both placement and entrance. A click on an item goes to
 * PopupMenuLevel::press(), which either slides in a nested level or pops the route and runs the
 * action. Until the route's result arrives the box counts as open and watches itself and its
 * ancestors, so that the menu follows when the anchor moves.
 */
#include "widgets/popup/popup_menu.h"

#include "l10n/app_localizations.h"

#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "router/overlay.h"
#include "widgets/animation/effects.h"
#include "widgets/card/card.h"
#include "motion/curves.h"
#include "widgets/popup/popup_layout.h"
#include "widgets/style/icons.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/style/paint_kit.h"
#include "common/detach.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {

QColor surfaceOf(const QWidget *w) { return roleColor(w, &ColorScheme::surfaceContainer); }

QFont itemFont(const QWidget *w) {
    QFont f = textTheme(w).bodyMedium;
    f.setWeight(QFont::Medium);
    f.setPixelSize(kPopupMenuStyle.fontSize);
    return f;
}

QColor headerColor(const QWidget *w) {
    QColor c = roleColor(w, &ColorScheme::onSurfaceVariant);
    c.setAlpha(kPopupMenuStyle.headerAlpha);
    return c;
}

// The sub menu's back arrow: 18 with 8 around it, no larger tap target.
class PopupBackButton : public PaintedButton {
public:
    explicit PopupBackButton(QWidget *parent = nullptr) : PaintedButton(QString(), Qt::StrongFocus, parent) {
        nameFromCatalogue(this, &AppLocalizations::back);
    }
    QSize sizeHint() const override {
        // 18 + 2 * 8 makes a square of 34.
        const int side = kPopupMenuStyle.backIconSize + 2 * kPopupMenuStyle.backPadding;
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = headerColor(this);
        // Focus shares the hover look, whatever the focus reason. The menu items differ: they show
        // focus only after a move by Tab or arrow key.
        if (hovered() || isDown() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(stateLayer(c, RowState{.hovered = true, .pressed = isDown()}));
            p.drawEllipse(QRectF(rect()));
        }
        paintIcon(p, rect(), "arrow_back", c, kPopupMenuStyle.backIconSize);
    }
};

class SubMenuTitle : public QWidget {
public:
    SubMenuTitle(const QString &text, QWidget *parent) : QWidget(parent), text_(text) {}
    QSize sizeHint() const override {
        const QFontMetrics fm(textTheme(this).bodySmall);
        return {fm.horizontalAdvance(text_), fm.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setFont(textTheme(this).bodySmall);
        p.setPen(headerColor(this));
        // The row can be narrower than the title's size hint, so the text is cut with an ellipsis
        // at the actual width.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

// The shadow of elevation 12 under a card: its shape, blurred, a little below it.
QPixmap cardShadow(QSize box, QRectF card, double dpr) {
    // The image is sized in device pixels but painted in logical ones: a 232 by 134 box at ratio 2
    // gives 464 by 268 pixels. The blur is multiplied by the ratio for the same reason.
    QImage image((QSizeF(box) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read for blurring.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawPath(cardShape(card.translated(0, 4), kPopupMenuStyle.radius));
    }
    return QPixmap::fromImage(blurImage(image, 6 * dpr));
}

} // namespace

// ---- PopupMenuItem ----

PopupMenuItem::PopupMenuItem(const PopupMenuItemData &data, QWidget *parent)
    : PaintedButton(data.label, Qt::StrongFocus, parent), data_(data) {
    setEnabled(data_.onPressed || !data_.subItems.isEmpty());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize PopupMenuItem::sizeHint() const {
    const auto &s = kPopupMenuStyle;
    const QFontMetricsF fm(itemFont(this));
    // 16 + 19 + 16 + 64 = 115, the part of the width that the label cannot use.
    const int fixed = s.itemPadding.left() + s.iconSize + s.iconLabelGap + s.itemPadding.right();
    // Rounding up and adding 1 keeps a label from wrapping over a fraction of a pixel. A label
    // 100.4 wide gives 115 + 101 + 1 = 217; one 60 wide gives 176, raised to 200.
    int width = std::max(s.minItemWidth, fixed + static_cast<int>(std::ceil(fm.horizontalAdvance(data_.label))) + 1);
    // In a window narrower than the menu the label wraps rather than leaving the window.
    for (auto *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *menu = qobject_cast<CommonPopupMenu *>(w); menu && menu->maxCardWidth() > 0) {
            // The minimum is applied last, so it wins over the menu's limit: with a limit of 180
            // the item still asks for 200.
            width = std::max(s.minItemWidth, std::min(width, menu->maxCardWidth()));
            break;
        }
    }
    // The height follows from the final width, so this must come after the limit. 100000 leaves
    // the wrapped text practically unbounded downwards. A label no taller than the icon gives a
    // row of 16 + 19 + 16 = 51.
    const QRectF text = fm.boundingRect(QRectF(0, 0, std::max(1, width - fixed), 100000), Qt::TextWordWrap, data_.label);
    return {width, s.itemPadding.top() + std::max(s.iconSize, static_cast<int>(std::ceil(text.height()))) +
                       s.itemPadding.bottom()};
}

// The width may shrink to the minimum, but the height stays the one computed for the preferred
// width.
QSize PopupMenuItem::minimumSizeHint() const { return {kPopupMenuStyle.minItemWidth, sizeHint().height()}; }

void PopupMenuItem::paintEvent(QPaintEvent *) {
    const auto &s = kPopupMenuStyle;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = roleColor(this, &ColorScheme::onSurface);
    if (!isEnabled()) c.setAlpha(s.disabledAlpha);
    if (isEnabled() && (hovered() || isDown() || (hasFocus() && keyboardFocus_))) {
        p.fillRect(rect(), stateLayer(c, RowState{.hovered = true, .pressed = isDown()}));
    }
    const QRect content = rect().marginsRemoved(s.itemPadding);
    paintIcon(p, QRectF(content.left(), content.top(), s.iconSize, content.height()), data_.iconData, c, s.iconSize);
    p.setFont(itemFont(this));
    p.setPen(c);
    // Mirrors the arithmetic of sizeHint(): in an item 200 wide the label starts at 51 and is 85
    // wide, which is 200 - 115. If the two drift apart, labels wrap differently from the height
    // reserved for them.
    const QRect label(content.left() + s.iconSize + s.iconLabelGap, content.top(),
                      std::max(0, content.width() - s.iconSize - s.iconLabelGap), content.height());
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, data_.label);
}

void PopupMenuItem::focusInEvent(QFocusEvent *event) {
    // The focus the menu gives its first item on opening is not shown; keyboard moves are.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    PaintedButton::focusInEvent(event);
}

void PopupMenuItem::keyPressEvent(QKeyEvent *event) {
    // Enter and the vertical arrows end here and do not reach the base class; other keys do.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isEnabled()) click();
        return;
    case Qt::Key_Down: stepFocus(1); return;
    case Qt::Key_Up: stepFocus(-1); return;
    default: PaintedButton::keyPressEvent(event);
    }
}

void PopupMenuItem::stepFocus(int step) {
    // The arrows go round the items of this level, as a desktop menu's do: past the last
    // item comes the first. The window's focus chain would carry the keyboard out of the
    // open menu, onto the page under it.
    QList<PopupMenuItem *> items;
    // This item is listed even when disabled or hidden, because its index is the starting point of
    // the step.
    if (QWidget *column = parentWidget())
        for (auto *item : column->findChildren<PopupMenuItem *>(Qt::FindDirectChildrenOnly))
            if (item == this || (item->isEnabled() && !item->isHidden())) items << item;
    const qsizetype at = items.indexOf(this);
    if (at < 0 || items.size() < 2) return;
    const qsizetype n = items.size();
    // Adding n keeps the index from going negative: with three items, Up from the first gives (0 -
    // 1 + 3) % 3 = 2, and Down from the last gives (2 + 1 + 3) % 3 = 0. The Tab reasons make
    // focusInEvent() show the highlight.
    items[(at + step + n) % n]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

// ---- PopupMenuLevel ----

PopupMenuLevel::PopupMenuLevel(QList<PopupMenuItemData> items, QWidget *parent) : QWidget(parent) {
    auto *column = new QWidget();
    auto *itemsLayout = new QVBoxLayout(column);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    itemsLayout->setSpacing(0); // the dividers between items have no height
    for (const auto &item : items) {
        auto *button = new PopupMenuItem(item, column);
        // The connection holds its own copy of the item data. The opener is noted here because
        // showSubMenu() receives the data and not the button, and hideSubMenu() needs the button
        // to give the focus back.
        connect(button, &QAbstractButton::clicked, this, [this, button, data = item] {
            if (!data.subItems.isEmpty()) opener_ = button;
            press(data);
        });
        buttons_ << button;
        itemsLayout->addWidget(button);
    }
    subHost_ = new QWidget();
    auto *subLayout = new QVBoxLayout(subHost_);
    subLayout->setContentsMargins(0, 0, 0, 0);
    subLayout->setSpacing(0);
    slide_ = new AnimatedCrossSlide(column, subHost_, CrossSlideState::showFirst, kPopupMenuStyle.duration, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slide_, 0, Qt::AlignTop | Qt::AlignHCenter);
}

void PopupMenuLevel::press(const PopupMenuItemData &item) {
    // Sub items take precedence: an item with both sub items and an action opens the sub menu, and
    // its action is not run.
    if (!item.subItems.isEmpty()) {
        showSubMenu(item);
        return;
    }
    if (!item.onPressed) return;
    // The menu goes first, so the action sees the page as it will be.
    popOverlay(this);
    item.onPressed();
}

void PopupMenuLevel::showSubMenu(const PopupMenuItemData &item) {
    const auto &s = kPopupMenuStyle;
    // A new sub menu replaces the content of the last one; going back leaves it as it was.
    auto *layout = static_cast<QVBoxLayout *>(subHost_->layout());
    // takeAt() hands over the layout item, which has to be deleted here. The widget does not
    // belong to that item, so it is deleted separately, once control is back in the event loop.
    while (auto *child = layout->takeAt(0)) {
        if (auto *w = child->widget()) w->deleteLater();
        delete child;
    }
    subTitle_ = item.label;
    auto *header = new QWidget();
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(s.subHeaderPadding);
    row->setSpacing(s.subTitleGap);
    auto *back = new PopupBackButton();
    connect(back, &QAbstractButton::clicked, this, [this] { hideSubMenu(); });
    row->addWidget(back);
    row->addWidget(new SubMenuTitle(item.label, header), 1);
    back_ = back;
    // Levels nest: this one can open sub menus of its own. Its items find the width limit by
    // walking up to the CommonPopupMenu, so it need not be passed on.
    subLevel_ = new PopupMenuLevel(item.subItems);
    layout->addWidget(header);
    layout->addWidget(subLevel_);
    subMenuShown_ = true;
    slide_->setState(CrossSlideState::showSecond);
    // The keyboard follows into the sub menu (its first pressable item, else the way back), so
    // an item opened with the keyboard does not leave the focus on a level that slid away.
    QWidget *first = back;
    for (auto *button : subLevel_->itemButtons())
        if (button->isEnabled()) {
            first = button;
            break;
        }
    // With the popup reason an item takes the focus without a highlight; the back button, if it is
    // the fallback, shows its focus all the same.
    first->setFocus(Qt::PopupFocusReason);
}

// The sub level is not deleted here, so there is still content to show while it slides away; the
// next showSubMenu() clears it.
void PopupMenuLevel::hideSubMenu() {
    subMenuShown_ = false;
    slide_->setState(CrossSlideState::showFirst);
    if (opener_) opener_->setFocus(Qt::PopupFocusReason);
}

// ---- CommonPopupMenu ----

CommonPopupMenu::CommonPopupMenu(QList<PopupMenuItemData> items, QWidget *parent)
    : QWidget(parent), level_(new PopupMenuLevel(std::move(items))) {
    auto *layout = new QVBoxLayout(this);
    const int m = kPopupMenuStyle.shadowMargin;
    layout->setContentsMargins(m, m, m, m);
    // The menu is held at its layout's size hint, so it changes size by itself when a level of
    // another size comes in.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(level_);
    // The items are clipped to the card's rounded outline.
    level_->setAttribute(Qt::WA_TranslucentBackground);
    level_->installEventFilter(this);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CommonPopupMenu::setMaxCardWidth(int width) {
    // The route calls this on every layout pass. Without the early return, each pass would
    // invalidate the items' geometry and could request yet another layout.
    if (width == maxCardWidth_) return;
    maxCardWidth_ = width;
    // The search covers all depths, so items of an open sub menu are measured again too.
    for (auto *item : findChildren<PopupMenuItem *>()) item->updateGeometry();
}

QSize CommonPopupMenu::cardSize() const {
    const int m = kPopupMenuStyle.shadowMargin;
    // Taken from the size hint and not the current size, so it can be used before the menu is
    // first resized. A hint of 232 by 134 gives a card of 200 by 102.
    return sizeHint().shrunkBy(QMargins(m, m, m, m));
}

void CommonPopupMenu::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int m = kPopupMenuStyle.shadowMargin;
    const QRectF card = QRectF(rect()).adjusted(m, m, -m, -m);
    // The blurred shadow is kept between paints and made again when the size or the pixel ratio
    // changes. The first paint builds it, as shadowFor_ starts as an invalid size.
    if (shadowFor_ != size() || shadow_.devicePixelRatio() != devicePixelRatioF()) {
        shadow_ = cardShadow(size(), card, devicePixelRatioF());
        shadowFor_ = size();
    }
    p.drawPixmap(0, 0, shadow_);
    p.setPen(Qt::NoPen);
    p.setBrush(surfaceOf(this));
    p.drawPath(cardShape(card, kPopupMenuStyle.radius));
}

bool CommonPopupMenu::eventFilter(QObject *watched, QEvent *event) {
    // The items paint their state layers; the mask keeps them inside the rounded corners.
    if (watched == level_ && event->type() == QEvent::Resize)
        level_->setMask(QRegion(cardShape(QRectF(level_->rect()), kPopupMenuStyle.radius).toFillPolygon().toPolygon()));
    return QWidget::eventFilter(watched, event);
}

// ---- CommonPopupRoute ----

SnapshotTransform popupEntranceTransform(double t, double cardHeight) {
    // This curve overshoots 1 before it settles, so opacity is clamped while scale and slide may
    // pass their end values. For a card 500 high, c = 0 starts 10 above its place at scale 0, and
    // c = 1.1 stands 1 below it at scale 1.1.
    const double c = curves::easeOutBack.transform(std::clamp(t, 0.0, 1.0));
    SnapshotTransform out;
    out.opacity = std::clamp(c, 0.0, 1.0);
    out.scale = std::max(0.0, c);
    out.translateY = -kPopupMenuStyle.slideFraction * cardHeight * (1 - c);
    return out;
}

CommonPopupRoute::CommonPopupRoute(CommonPopupMenu *menu, std::function<QPointF()> anchor, QWidget *parent)
    : QWidget(parent), menu_(menu), anchor_(std::move(anchor)) {
    // The route content becomes the menu's parent and deletes it along with itself.
    menu_->setParent(this);
    setAttribute(Qt::WA_TranslucentBackground);
}

OverlayRoute *CommonPopupRoute::open(QWidget *context, CommonPopupMenu *menu, std::function<QPointF()> anchor,
                                     LocalText barrierLabel) {
    auto *layer = OverlayLayer::of(context);
    if (!layer) {
        // open() takes over the menu in either case: without a layer it is deleted here, otherwise
        // the route content owns it.
        delete menu;
        return nullptr;
    }
    OverlayOptions options;
    options.barrierColor = Qt::transparent;
    options.barrierDismissible = true;
    options.barrierLabel = std::move(barrierLabel);
    options.enterDuration = kPopupMenuStyle.duration;
    options.exitDuration = kPopupMenuStyle.duration;
    // The layer adds no transition of its own, since applyProgress() draws the entrance from the
    // progress passed to the layout callback.
    options.transition = OverlayTransition::none;
    auto *content = new CommonPopupRoute(menu, std::move(anchor));
    // The callback is held by the route, so it checks that the content still exists and returns an
    // empty rectangle otherwise.
    QPointer<CommonPopupRoute> self(content);
    auto *route = layer->push(context, content, options, [self](const QSize &area, QWidget *, double t) {
        return self ? self->layout(area, t) : QRect();
    });
    // Set after push() returns, which is why cardPlacement() and applyProgress() allow for a null
    // route.
    content->route_ = route;
    return route;
}

QRect CommonPopupRoute::cardPlacement(QSize area) const {
    QPointF anchor = anchor_ ? anchor_() : QPointF();
    // The anchor arrives in global coordinates and the area is the route's own. An anchor at (500,
    // 100) in the route gives the target (548, 92), so a card 200 wide stands at x = 348. In an
    // area 800 wide, an anchor at x = 760 would give 608, which is held to 800 - 16 - 200 = 584.
    if (route_) anchor = route_->mapFromGlobal(anchor);
    const QRectF card = popupPlacement(QSizeF(area), QSizeF(menu_->cardSize()), popupTargetPoint(anchor));
    return {card.topLeft().toPoint(), menu_->cardSize()};
}

QRect CommonPopupRoute::layout(QSize area, double t) {
    // The width limit comes first, because both the snapshot and the placement below depend on the
    // card size that results from it.
    menu_->setMaxCardWidth(area.width() - 16);
    applyProgress(t);
    const int m = kPopupMenuStyle.shadowMargin;
    // The placement is that of the card alone; the shadow margin is added back, so a card at (348,
    // 92) gives content starting at (332, 76).
    return cardPlacement(area).marginsAdded(QMargins(m, m, m, m));
}

void CommonPopupRoute::replace() {
    // Gives the route the same layout function as open() did, so that the menu is placed with the
    // current anchor and size.
    if (route_) route_->setContentLayout([self = QPointer<CommonPopupRoute>(this)](const QSize &area, QWidget *, double t) {
        return self ? self->layout(area, t) : QRect();
    });
}

void CommonPopupRoute::applyProgress(double t) {
    if (t >= 1) {
        if (!snapshot_.isNull()) {
            snapshot_ = QPixmap();
            menu_->show();
            update();
        }
        // The focus waits for the end of the entrance because the menu is hidden until then. The
        // flag limits this to one time: later layout passes, such as those for a sub menu, must
        // not pull the focus back to the first item.
        if (!focused_ && route_ && !route_->isPopped()) {
            // Keyboard use starts on the first item that can be pressed.
            focused_ = true;
            for (auto *item : menu_->level()->itemButtons())
                if (item->isEnabled()) {
                    item->setFocus(Qt::PopupFocusReason);
                    break;
                }
        }
        return;
    }
    // One snapshot serves a whole run of the animation. The menu gets its size before it is
    // grabbed, and is hidden only afterwards, so that just the snapshot is seen. If the progress
    // drops below 1 again later, a new snapshot shows the menu as it is then.
    if (snapshot_.isNull()) {
        menu_->resize(menu_->sizeHint());
        snapshot_ = grabAtDevicePixelRatio(menu_, menu_->size());
        menu_->hide();
    }
    transform_ = popupEntranceTransform(t, menu_->cardSize().height());
    update();
}

bool CommonPopupRoute::event(QEvent *event) {
    // The menu changed size (a sub menu slides in): place it again at once.
    if (event->type() == QEvent::LayoutRequest) replace();
    return QWidget::event(event);
}

// The content rectangle already includes the shadow margin, so the menu fills it.
void CommonPopupRoute::resizeEvent(QResizeEvent *) { menu_->setGeometry(rect()); }

void CommonPopupRoute::paintEvent(QPaintEvent *) {
    // No snapshot means that the animation is over and the live menu paints itself.
    if (snapshot_.isNull()) return;
    QPainter p(this);
    const int m = kPopupMenuStyle.shadowMargin;
    // The card's top-right corner stays in place while the menu grows.
    paintSnapshot(p, snapshot_, QRectF(QPointF(), snapshot_.deviceIndependentSize()), transform_,
                  QPointF(snapshot_.deviceIndependentSize().width() - m, m));
}

// ---- CommonPopupBox ----

CommonPopupBox::CommonPopupBox(std::function<QWidget *(OpenAction open)> targetBuilder,
                               std::function<CommonPopupMenu *()> popup, QWidget *parent)
    : QWidget(parent), popup_(std::move(popup)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The target may keep the open action longer than the box lives; the call then does nothing.
    QPointer<CommonPopupBox> self(this);
    if (targetBuilder) {
        if (auto *target = targetBuilder([self](QPointF offset) {
                if (self) self->open(offset);
            }))
            layout->addWidget(target);
    }
}

void CommonPopupBox::open(QPointF offset) {
    // A second call while the menu is up is ignored. When the factory returns no menu, the box
    // stays closed and emits nothing.
    if (open_ || !popup_) return;
    auto *menu = popup_();
    if (!menu) return;
    // The offset must be stored before updateOffset(), which adds it to the box's position.
    offset_ = offset;
    updateOffset();
    open_ = true;
    emit openChanged(true);
    QPointer<CommonPopupBox> self(this);
    // The last known position is kept inside the function, so the menu stays where it was if the
    // box is destroyed while the menu is open.
    auto *route = CommonPopupRoute::open(this, menu, [self, last = anchorPosition_]() mutable {
        if (self) last = self->anchorPosition();
        return last;
    }, LocalText(&AppLocalizations::close)); // the barrier around the menu closes it: named for that
    // openChanged(true) has already gone out, so a failed opening is matched with
    // openChanged(false).
    if (!route) {
        open_ = false;
        emit openChanged(false);
        return;
    }
    route_ = route;
    watchAncestors(true);
    // With the route as context object, the connection ends when the route is destroyed.
    connect(this, &CommonPopupBox::anchorPositionChanged, route, [route] {
        if (auto *content = qobject_cast<CommonPopupRoute *>(route->content())) content->replace();
    });
    // Waits for the route's result, however the menu was dismissed, and then closes the box. The
    // guard is checked after the wait, before the box is touched. The state is reset before the
    // signal, so a slot may open the menu again at once.
    detach(this, [box = this, r = QPointer<OverlayRoute>(route)](OwnerGuard alive) -> QCoro::Task<void> {
        if (!r) co_return;
        auto done = r->result();
        auto result = co_await done;
        (void)result;
        if (!alive) co_return;
        box->watchAncestors(false);
        box->open_ = false;
        emit box->openChanged(false);
    });
}

void CommonPopupBox::updateOffset() {
    // Without a laid-out box the last position stays.
    if (!isVisible() || width() <= 0 || height() <= 0) return;
    const QPointF position = QPointF(mapToGlobal(QPoint(0, 0))) + offset_;
    // An unchanged position emits nothing, which spares the route a needless placement.
    if (position == anchorPosition_) return;
    anchorPosition_ = position;
    emit anchorPositionChanged(position);
}

void CommonPopupBox::watchAncestors(bool on) {
    // The old filters are removed first, so repeated calls do not add up. An ancestor may have
    // been destroyed meanwhile, hence the null check.
    for (const auto &w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.clear();
    if (!on) return;
    // The whole chain up to the window is watched, because a move of an ancestor shifts the anchor
    // on screen without a move event for the box itself.
    for (QWidget *w = this; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_ << w;
    }
}

bool CommonPopupBox::eventFilter(QObject *watched, QEvent *event) {
    // The flag folds a burst of moves and resizes into one measurement. The open state is checked
    // again in the timer, as the menu may have closed by then.
    if (open_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && !remeasureQueued_) {
        // Measured after the layout pass that moved the anchor has settled.
        remeasureQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            remeasureQueued_ = false;
            if (open_) updateOffset();
        });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace novarel
