/*
 * Lays out and paints the rows of an editor list, whose outlines join into one rounded group. The
 * base row is a card painted behind a tile that holds the texts and the trailing widget; the tile
 * decides the height, the row paints background, border and divider. The paint and the tile's mask
 * take their outline from the same shape function, so they agree on the corners. The selectable
 * row adds a check box and chooses what a tap does.
 */
#include "widgets/input/input_list_item.h"

#include "widgets/card/card.h"
#include "widgets/list/controls.h"
#include "widgets/list/list_item.h"
#include "widgets/style/view_context.h"

#include <QPainter>

namespace novarel {

QPainterPath inputRowShape(const QRectF &rect, bool isFirst, bool isLast, bool isDecorator) {
    const double r = kInputListItemStyle.groupRadius;
    // The radius is capped at half the height: a row 40 high gets 20, one 56 high the full 24. A
    // dragged copy gets 0 even when it is first or last.
    const double top = isFirst && !isDecorator ? std::min(r, rect.height() / 2) : 0;
    const double bottom = isLast && !isDecorator ? std::min(r, rect.height() / 2) : 0;
    if (top == 0 && bottom == 0) {
        QPainterPath square;
        square.addRect(rect);
        return square;
    }
    // The single row of a list is first and last at once, so all four corners are round.
    if (top > 0 && bottom > 0) return cardShape(rect, std::min(top, bottom));
    // One pair of corners round: the card's outline of the doubled rect, cut in half, keeps
    // the same corner curve as the cards elsewhere.
    QRectF doubled = rect;
    // For a first row from 0 to 56 the outline runs from 0 to 112, so its round bottom corners
    // fall outside the cut at 56.
    if (top > 0) doubled.setBottom(rect.bottom() + rect.height());
    else doubled.setTop(rect.top() - rect.height());
    QPainterPath clip;
    clip.addRect(rect);
    return cardShape(doubled, top > 0 ? top : bottom).intersected(clip);
}

CommonInputListItem::CommonInputListItem(CommonInputListItemProps props, QWidget *parent)
    : QWidget(parent), props_(std::move(props)) {
    const auto &s = kInputListItemStyle;
    ListItemProps tile;
    // Read from `props_`, since `props` has already been moved from.
    tile.title = props_.title;
    tile.subtitle = props_.subtitle;
    tile.trailing = props_.trailing;
    // The tile's own minimum vertical padding is 12; 2 more make the row's 14.
    tile.contentPadding = QMargins(s.paddingX, 2, s.paddingX, 2);
    tile.onTap = props_.onPressed;
    tile_ = new ListItem(tile, this);
    if (!props_.onPressed) tile_->setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int CommonInputListItem::heightForWidth(int width) const { return tile_->heightForWidth(width); }

QSize CommonInputListItem::sizeHint() const {
    const int w = std::max(width(), 320);
    return {w, heightForWidth(w)};
}

void CommonInputListItem::resizeEvent(QResizeEvent *) {
    tile_->setGeometry(rect());
    clearMask();
    // The tile's hover layer stays inside the rounded corners.
    if (props_.isFirst || props_.isLast)
        tile_->setMask(QRegion(inputRowShape(QRectF(rect()), props_.isFirst, props_.isLast, props_.isDecorator)
                                   .toFillPolygon()
                                   .toPolygon()));
    else
        tile_->clearMask();
}

void CommonInputListItem::enterEvent(QEnterEvent *) {
    hovered_ = true;
    update();
}

void CommonInputListItem::leaveEvent(QEvent *) {
    hovered_ = false;
    update();
}

void CommonInputListItem::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &scheme = colorScheme(this);
    const bool active = hovered_ || tile_->hasFocus();
    const CardColors colors = commonCardColors(scheme, CommonCardType::filled, props_.isSelected, active);
    const QPainterPath shape = inputRowShape(QRectF(rect()), props_.isFirst, props_.isLast, props_.isDecorator);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.background);
    p.drawPath(shape);
    if (colors.border) {
        // The 2 pixel pen straddles the outline; the clip hides its outer half and leaves 1 pixel
        // inside the card.
        p.setClipPath(shape);
        p.setPen(QPen(*colors.border, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        p.setClipping(false);
    }
    if (hasDivider()) {
        const int indent = kInputListItemStyle.dividerIndent;
        p.setPen(QPen(QColor::fromRgba(scheme.outlineVariant), 1));
        // Half a pixel up puts the line on the last pixel row: at height 56 it covers 55 to 56.
        p.drawLine(QPointF(indent, height() - 0.5), QPointF(width() - indent, height() - 0.5));
    }
}

// The check box has to exist before the base row is built, which takes it as its trailing widget.
CommonSelectedInputListItem::CommonSelectedInputListItem(const CommonSelectedInputListItemProps &props, QWidget *parent)
    : CommonSelectedInputListItem(props, new CommonCheckBox(props.isSelected), parent) {}

namespace {
// The dragged copy gets an empty action, so its tile has nothing to run on a tap.
std::function<void()> rowAction(const CommonSelectedInputListItemProps &props) {
    if (props.isDecorator) return {};
    return props.selecting ? props.onSelected : props.onPressed;
}
} // namespace

// The base props are filled by position, so this order must follow the fields of
// `CommonInputListItemProps`; two swapped flags would still compile.
CommonSelectedInputListItem::CommonSelectedInputListItem(const CommonSelectedInputListItemProps &props,
                                                         CommonCheckBox *check, QWidget *parent)
    : CommonInputListItem({props.isDecorator, props.isFirst, props.isLast, props.title, props.subtitle, check,
                           props.isSelected, rowAction(props)},
                          parent),
      check_(check) {
    check_->setFixedSize(kInputListItemStyle.checkBox, kInputListItemStyle.checkBox);
    check_->setAccessibleName(props.title);
    // The box toggles the selection whether or not the page is selecting. The callback is copied
    // because `props` is only a reference.
    connect(check_, &CommonCheckBox::changedByUser, this, [onSelected = props.onSelected](bool) {
        if (onSelected) onSelected();
    });
}

} // namespace novarel
