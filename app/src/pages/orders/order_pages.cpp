/*
 * Shows orders as painted cards in a list, and a single order as a page built from widgets.
 * orderActions() decides from the status which buttons a card has and orderCardGeometry() where
 * its parts lie; painting, mouse handling and the accessibility parts all use these two, so they
 * agree. An activated button goes from OrderList through its run_ callback to OrderListPage, which
 * pushes a route or sends a cancel request. The list page rebuilds its rows when the order
 * provider reports a change, while the detail page loads its own order and replaces its whole body
 * on each redraw.
 */
#include "pages/orders/order_pages.h"

#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "providers/account.h"
#include "providers/commerce.h"
#include "providers/invite.h"
#include "providers/request.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/empty/null_status.h"
#include "widgets/list/painted_items.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/text/line_text.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/window_retexting.h"

#include <QAccessible>
#include <QCoroTask>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace novarel {

namespace {

// Puts a scaffold on the page and hands back, through bodyHost, the empty layout that takes the
// page's content. The title is passed as a function, so it is read from the catalogue in use at
// each call.
QWidget *scaffold(QWidget *page, CatalogueText title, QVBoxLayout **bodyHost, QList<QWidget *> actions = {}) {
    auto *host = new QWidget;
    *bodyHost = new QVBoxLayout(host);
    (*bodyHost)->setContentsMargins(0, 0, 0, 0);
    CommonScaffoldProps props;
    props.titleText = [title] { return (appLocalizations().*title)(); };
    props.body = host;
    props.actions = std::move(actions);
    auto *root = new QVBoxLayout(page);
    root->setContentsMargins(0, 0, 0, 0);
    auto *frame = new CommonScaffold(props, page);
    root->addWidget(frame);
    return frame;
}

void replaceBody(QVBoxLayout *host, QWidget *&body, QWidget *next) {
    // Hidden at once because deleteLater() only deletes when control is back in the event loop. A
    // direct delete would be wrong here: the retry button in the old body may be the very one
    // whose click led to this call.
    if (body) body->hide(), body->deleteLater();
    body = next;
    host->addWidget(body);
}

} // namespace

// ---- The list ----

std::vector<OrderAction> orderActions(OrderStatus status) {
    // The order counts: it is the order from left to right on the card and the one the arrow keys
    // step through. Details comes first and is offered for every status, so it can serve as the
    // default focus.
    if (status == OrderStatus::pending) return {OrderAction::details, OrderAction::cancel, OrderAction::pay};
    return {OrderAction::details};
}

namespace {

struct OrderListStyle {
    int listPadding = tokens::space::lg; // left and right of the cards
    int cardGap = tokens::space::md;     // between two cards
    int cardPadding = tokens::space::lg;
    int cardSpacing = tokens::space::sm;
    int cardMaxWidth = 720;
    double cardRadius = tokens::radius::medium;
    int buttonHeight = 40;
    int divider = 1;
    int tagPaddingX = 10;
    int tagPaddingY = tokens::space::xs;
};
constexpr OrderListStyle kOrderListStyle{};

// The system's fixed-width face at the size of the body text. A QFont holds its size either in
// pixels or in points and returns -1 for the other, so the size is copied in the unit the body
// font uses.
QFont numberFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont &body = textTheme(nullptr).bodyMedium;
    if (body.pixelSize() > 0) f.setPixelSize(body.pixelSize());
    else if (body.pointSizeF() > 0) f.setPointSizeF(body.pointSizeF());
    return f;
}
QFont tagFont() {
    QFont f = textTheme(nullptr).labelMedium;
    f.setWeight(QFont::Medium);
    return f;
}
// The emphasised form is for the amount, the last of the four values. Both height calculations and
// the painter must ask for the same form, or the text no longer fits its line.
QFont valueFont(bool emphasised) {
    QFont f = emphasised ? textTheme(nullptr).titleMedium : textTheme(nullptr).bodyMedium;
    f.setWeight(emphasised ? QFont::Bold : QFont::Medium);
    return f;
}
// A text line of the card: as tall as the faces that draw it (drawText cuts what stands out of
// its rectangle).
double lineOf(const QFont &font) { return std::ceil(textLineHeight(font)); }

// The taller of the order number and the status tag with 4 above and below its text: lines of 17
// and 16 give max(17, 24) = 24.
double headerLine() { return std::max(lineOf(numberFont()), 4 + lineOf(tagFont()) + 4); }

QString actionText(OrderAction action) {
    switch (action) {
    case OrderAction::details:
        return appLocalizations().viewDetails();
    case OrderAction::cancel:
        return appLocalizations().cancelOrder();
    case OrderAction::pay:
        return appLocalizations().goPay();
    }
    return {};
}

// The text width is rounded up so that the label is not cut by a fraction of a pixel. A text of
// 52.3 gives 53 + 48 = 101 for pay and 53 + 24 = 77 for the other buttons.
double actionWidth(OrderAction action) {
    const double padding = action == OrderAction::pay ? 24 : 12;
    return std::ceil(QFontMetricsF(textTheme(nullptr).labelLarge).horizontalAdvance(actionText(action))) + 2 * padding;
}

// Index 0 to 3 runs from the plan to the amount. valueLabel(), the lines in orderCardGeometry()
// and the bold test for index 3 use the same numbering, so a new value has to be added in all of
// them. An order without a plan gives an empty text and keeps its line.
QString valueText(const Order &order, const QString &sign, int index) {
    switch (index) {
    case 0: return order.plan ? boundedText(QString::fromStdString(order.plan->name)) : QString();
    case 1: return periodLabel(order.period);
    case 2: return QString::fromStdString(order.createdAtFormatted());
    default: return money(amountDue(order), sign);
    }
}

QString valueLabel(int index) {
    switch (index) {
    case 0:
        return appLocalizations().plan();
    case 1:
        return appLocalizations().billingCycle();
    case 2:
        return appLocalizations().creationTime();
    default:
        return appLocalizations().amount();
    }
}

// What a screen reader reads for a card: every line of it, buttons aside.
QString orderSummary(const Order &order, const QString &sign) {
    QStringList parts{appLocalizations().orderNumberValue(QString::fromStdString(order.tradeNo)),
                      statusLabel(order.status)};
    for (int i = 0; i < 4; ++i) parts << valueLabel(i) + QStringLiteral(" ") + valueText(order, sign, i);
    return parts.join(QStringLiteral(", "));
}

// The order number is added because the buttons of different cards carry the same text and a
// listener could not tell them apart.
QString actionName(const Order &order, OrderAction action) {
    return actionText(action) + QStringLiteral(" ") + QString::fromStdString(order.tradeNo);
}

// Paints one row in the coordinates of rect. The state of the row covers the whole card, so which
// button is hovered, pressed or focused is worked out from the list itself.
void paintOrderRow(QPainter &p, const QRect &rect, const OrderRow &row, const RowState &state, const OrderList &list, int index) {
    const ColorScheme &scheme = colorScheme(&list);
    const auto color = [](std::uint32_t argb) { return QColor::fromRgba(argb); };
    p.setRenderHint(QPainter::Antialiasing);
    // The row without an order is the closing line under the last card.
    if (!row.order) {
        QColor dim = color(scheme.onSurfaceVariant);
        dim.setAlphaF(0.7);
        p.setPen(dim);
        p.setFont(textTheme(&list).bodyMedium);
        p.drawText(rect, Qt::AlignCenter, appLocalizations().noMoreData());
        return;
    }
    const Order &order = *row.order;
    const OrderCardGeometry g = orderCardGeometry(order, rect);
    // Moved in by half a pixel so that the 1 pixel outline, which is drawn centred on the path,
    // stays inside the card's rectangle.
    const QPainterPath shape = cardShape(g.card.adjusted(0.5, 0.5, -0.5, -0.5), kOrderListStyle.cardRadius);
    p.fillPath(shape, color(scheme.surface));
    p.setPen(QPen(color(scheme.outlineVariant), 1));
    p.drawPath(shape);

    p.setFont(numberFont());
    p.setPen(color(scheme.onSurface));
    const QString number = appLocalizations().orderNumberValue(QString::fromStdString(order.tradeNo));
    p.drawText(g.number, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(numberFont()).elidedText(number, Qt::ElideRight, g.number.width()));
    const StatusColors tag = statusColors(scheme, order.status);
    p.setPen(Qt::NoPen);
    p.setBrush(tag.background);
    // A radius of half the height rounds the ends fully.
    p.drawRoundedRect(g.tag, g.tag.height() / 2, g.tag.height() / 2);
    p.setPen(tag.text);
    p.setFont(tagFont());
    p.drawText(g.tag, Qt::AlignCenter, statusLabel(order.status));

    p.setPen(Qt::NoPen);
    p.setBrush(color(scheme.outlineVariant));
    for (double y : {g.firstDivider, g.secondDivider})
        p.drawRect(QRectF(g.card.left() + kOrderListStyle.cardPadding, y,
                          g.card.width() - 2 * kOrderListStyle.cardPadding, kOrderListStyle.divider));

    for (int i = 0; i < 4; ++i) {
        const QRectF line = g.values[static_cast<std::size_t>(i)];
        // The label takes two fifths of what is left after the gap and the value the rest: a line
        // of 408 with a gap of 8 gives 160 and 240.
        const double labelWidth = (line.width() - kOrderListStyle.cardSpacing) * 2 / 5;
        const QRectF label(line.left(), line.top(), labelWidth, line.height());
        const QRectF value(label.right() + kOrderListStyle.cardSpacing, line.top(),
                           line.width() - labelWidth - kOrderListStyle.cardSpacing, line.height());
        p.setFont(textTheme(&list).bodyMedium);
        p.setPen(color(scheme.onSurfaceVariant));
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(textTheme(&list).bodyMedium).elidedText(valueLabel(i), Qt::ElideRight, label.width()));
        const QFont font = valueFont(i == 3);
        p.setFont(font);
        p.setPen(color(scheme.onSurface));
        p.drawText(value, Qt::AlignRight | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(valueText(order, row.sign, i), Qt::ElideRight, value.width()));
    }

    const bool current = list.currentIndex().isValid() && list.currentIndex().row() == index;
    const auto hovered = list.hovered();
    for (const auto &[action, box] : g.actions) {
        RowState button;
        // The pair names both row and action, so the same button on another card does not light
        // up. A press shows only on the button under the pointer.
        button.hovered = hovered && hovered->first == index && hovered->second == action;
        button.pressed = button.hovered && state.pressed;
        const double radius = box.height() / 2;
        QColor content = color(action == OrderAction::cancel ? scheme.error : scheme.primary);
        if (action == OrderAction::pay) {
            p.setPen(Qt::NoPen);
            p.setBrush(color(scheme.primary));
            p.drawRoundedRect(box, radius, radius);
            content = color(scheme.onPrimary);
        }
        // The state layer goes over the filled background and under the text; any other order
        // would hide the layer or tint the label.
        paintStateLayer(p, box, radius, content, button);
        p.setPen(content);
        p.setFont(textTheme(&list).labelLarge);
        p.drawText(box, Qt::AlignCenter, actionText(action));
        // The ring needs all three: the current row, a list with keyboard focus, and the action
        // the arrow keys chose.
        if (current && list.hasFocus() && list.focusedAction() == action) paintFocusRing(p, box, radius, scheme);
    }
}

// ---- The list on the accessibility tree ----

// Each shown card is its text and then its buttons; a part is keyed by the order's number and
// the button (none for the text), so it stays the same part while the rows move.
QString partKey(const std::string &tradeNo, std::optional<OrderAction> action) {
    // For an order A1 the text has the key "A1/", and a button has "A1/" followed by the number of
    // its action.
    return QString::fromStdString(tradeNo) + QLatin1Char('/') +
           (action ? QString::number(static_cast<int>(*action)) : QString());
}

// A part without an action stands for the card's text.
struct OrderPart {
    int row = -1;
    std::optional<OrderAction> action;
};

// The part a key names now: none once its order left the list or no longer offers the button.
std::optional<OrderPart> findPart(const OrderList &list, const QString &key) {
    // Split at the last slash, since the part after it is empty or a number. A slash inside the
    // order number does no harm: "A/1/" gives the order "A/1" and its text.
    const qsizetype cut = key.lastIndexOf(QLatin1Char('/'));
    if (cut < 0) return std::nullopt;
    const std::string tradeNo = key.left(cut).toStdString();
    const auto &rows = list.rows();
    OrderPart part;
    for (int i = 0; i < rows.count() && part.row < 0; ++i)
        if (rows.at(i).order && rows.at(i).order->tradeNo == tradeNo) part.row = i;
    if (part.row < 0) return std::nullopt;
    const QString button = key.mid(cut + 1);
    if (button.isEmpty()) return part;
    const auto offered = orderActions(rows.at(part.row).order->status);
    // The key's number is compared with the offered actions and never turned into an enum value,
    // so an unknown number finds nothing.
    const auto found = std::find_if(offered.begin(), offered.end(),
                                    [&](OrderAction a) { return QString::number(static_cast<int>(a)) == button; });
    if (found == offered.end()) return std::nullopt;
    part.action = *found;
    return part;
}

// Describes the list's parts through three callbacks: which keys are on show, what a key looks
// like now, and how to act on it. Each key is looked up again at every call, as the rows may have
// changed since it was given out. The callbacks hold the bare list pointer, so they must not be
// called after the list is gone.
PaintedItems orderParts(OrderList *list) {
    PaintedItems items;
    items.keys = [list] {
        std::vector<QString> out;
        const auto &rows = list->rows();
        // rowAt() gives -1 where there is no row, which for an empty list would start the loop
        // below zero.
        const int first = std::max(0, list->rowAt(0));
        const int bottom = list->rowAt(list->viewport()->height() - 1);
        // A negative bottom means the rows end above the lower edge, so everything down to the
        // last row counts: three short rows in a tall viewport give last = 2.
        const int last = bottom < 0 ? rows.count() - 1 : bottom;
        for (int r = first; r <= last && r < rows.count(); ++r) {
            const OrderRow &row = rows.at(r);
            if (!row.order) continue;
            out.push_back(partKey(row.order->tradeNo, std::nullopt));
            for (OrderAction action : orderActions(row.order->status)) out.push_back(partKey(row.order->tradeNo, action));
        }
        return out;
    };
    items.item = [list](const QString &key) -> std::optional<PaintedItem> {
        const auto part = findPart(*list, key);
        if (!part) return std::nullopt;
        const OrderRow &row = list->rows().at(part->row);
        // The geometry is built from the row's present rectangle, so the reported box follows
        // scrolling.
        const OrderCardGeometry g = orderCardGeometry(*row.order, list->rowRect(part->row));
        PaintedItem item;
        QRectF box = g.card;
        if (part->action) {
            item.name = actionName(*row.order, *part->action);
            item.role = QAccessible::Button;
            item.focusable = true;
            item.focused = list->hasFocus() && list->currentIndex().row() == part->row && list->focusedAction() == *part->action;
            item.actions = {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()};
            for (const auto &[action, rect] : g.actions)
                if (action == *part->action) box = rect;
        } else {
            item.name = orderSummary(*row.order, row.sign);
        }
        // Rounded outwards to whole pixels, so that the reported box holds all of the painted one.
        item.rect = box.toAlignedRect();
        return item;
    };
    // The buttons are pressed and focused as the mouse and the keyboard do.
    items.act = [list](const QString &key, const QString &name) {
        const auto part = findPart(*list, key);
        if (!part || !part->action) return;
        // The focus has to move first: with no pointer position to go by, activate() runs whatever
        // focusedAction_ names.
        list->focusAction(part->row, *part->action);
        if (name == QAccessibleActionInterface::pressAction()) emit list->rowActivated(part->row);
    };
    return items;
}

} // namespace

int orderRowHeight() {
    // Measured once per set of fonts: every row asks while the list lays out.
    static QFont measuredFor;
    static int height = 0;
    const QFont &body = textTheme(nullptr).bodyMedium;
    if (height > 0 && body == measuredFor && body.pointSizeF() == measuredFor.pointSizeF() &&
        body.pixelSize() == measuredFor.pixelSize())
        return height;
    // Three body lines, each with a gap after it, then the bold amount without one: lines of 20
    // and 24 with a gap of 8 give 3 * 28 + 24 = 108.
    const double values = 3 * (lineOf(body) + kOrderListStyle.cardSpacing) + lineOf(valueFont(true));
    // These terms must match the steps of y in orderCardGeometry(); a part added in only one of
    // the two places pushes the buttons out of the card or leaves a hole. With a padding of 16, a
    // header of 24, gaps of 8 and values of 108, the sum is 16 + 24 + 34 + 108 + 40 + 16 = 238.
    const double card =
        kOrderListStyle.cardPadding + headerLine() +
        2 * (kOrderListStyle.cardSpacing + kOrderListStyle.divider + kOrderListStyle.cardSpacing) + values +
        kOrderListStyle.buttonHeight + kOrderListStyle.cardPadding;
    measuredFor = body;
    // The gap between cards is part of the row's height; orderCardGeometry() takes it off again,
    // half above the card and half below.
    height = static_cast<int>(std::ceil(card)) + kOrderListStyle.cardGap;
    return height;
}

// One line of text with a card gap above and below it.
int orderEndRowHeight() {
    return static_cast<int>(lineOf(textTheme(nullptr).bodyMedium)) + 2 * kOrderListStyle.cardGap;
}

// Lays the card out from top to bottom, with y as the running position, in the coordinates of the
// row passed in. A row in viewport coordinates gives boxes to paint and to test the mouse against;
// a row at the origin gives boxes relative to the row.
OrderCardGeometry orderCardGeometry(const Order &order, const QRect &row) {
    OrderCardGeometry g;
    // The row less its side padding, at most 720 and never negative, then centred. With a padding
    // of 16, a row of 1000 gives a card of 720 at 140, and a row of 400 gives 368 at 16.
    const double width = std::min<double>(kOrderListStyle.cardMaxWidth,
                                          std::max(0, row.width() - 2 * kOrderListStyle.listPadding));
    const double left = row.left() + (row.width() - width) / 2;
    g.card = QRectF(left, row.top() + kOrderListStyle.cardGap / 2.0, width,
                    orderRowHeight() - kOrderListStyle.cardGap);
    const double inner = width - 2 * kOrderListStyle.cardPadding;
    double x = left + kOrderListStyle.cardPadding;
    double y = g.card.top() + kOrderListStyle.cardPadding;
    const double header = headerLine();
    const QString status = statusLabel(order.status);
    // The tag is measured before the number because it keeps its full width and the number gets
    // the rest. On a very narrow card that rest is held at zero, not allowed to go negative.
    const double tagWidth =
        std::ceil(QFontMetricsF(tagFont()).horizontalAdvance(status)) + 2 * kOrderListStyle.tagPaddingX;
    const double tagHeight = kOrderListStyle.tagPaddingY + lineOf(tagFont()) + kOrderListStyle.tagPaddingY;
    g.tag = QRectF(x + inner - tagWidth, y + (header - tagHeight) / 2, tagWidth, tagHeight);
    g.number = QRectF(x, y, std::max(0.0, inner - tagWidth - kOrderListStyle.cardSpacing), header);
    y += header + kOrderListStyle.cardSpacing;
    g.firstDivider = y;
    y += kOrderListStyle.divider + kOrderListStyle.cardSpacing;
    for (int i = 0; i < 4; ++i) {
        const double line = i == 3 ? lineOf(valueFont(true)) : lineOf(textTheme(nullptr).bodyMedium);
        g.values.emplace_back(x, y, inner, line);
        // The amount adds no gap of its own; the one before the second divider is added after the
        // loop.
        y += line + (i == 3 ? 0 : kOrderListStyle.cardSpacing);
    }
    y += kOrderListStyle.cardSpacing;
    g.secondDivider = y;
    y += kOrderListStyle.divider + kOrderListStyle.cardSpacing;
    double right = x + inner;
    const auto actions = orderActions(order.status);
    // Buttons are placed from the right edge leftwards, last action first, and each is inserted at
    // the front, so g.actions keeps the order of orderActions(). With the edge at 700, a pay
    // button of 100 and a gap of 8, pay spans 600 to 700 and cancel ends at 592.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        const double w = actionWidth(*it);
        g.actions.insert(g.actions.begin(), {*it, QRectF(right - w, y, w, kOrderListStyle.buttonHeight)});
        right -= w + kOrderListStyle.cardSpacing;
    }
    return g;
}

// The row keys carry the prefix "order:" so that no order number can be equal to "end", the key of
// the closing row.
OrderList::OrderList(std::function<void(const Order &, OrderAction)> run, QWidget *parent)
    : PointedList<OrderRow, std::string>(
          [](const OrderRow &row) { return row.order ? "order:" + row.order->tradeNo : std::string("end"); },
          [](const OrderRow &row) {
              return row.order ? orderSummary(*row.order, row.sign) : appLocalizations().noMoreData();
          },
          RowPainter<OrderRow>{
              .paint =
                  [this](QPainter &p, const QRect &rect, const OrderRow &row, const RowState &state) {
                      // The painter is not told the row's index, so it is looked up from the
                      // middle of the rectangle, which lies inside the row whatever its height.
                      paintOrderRow(p, rect, row, state, *this, rowAt(rect.center().y()));
                  },
              .rowHeight = orderRowHeight(),
              .heightOf = [](const OrderRow &row,
                             int) { return row.order ? orderRowHeight() : orderEndRowHeight(); }},
          parent),
      run_(std::move(run)) {
    setPaintedItems(this, orderParts(this));
    setObjectName(QStringLiteral("orderList"));
    nameFromCatalogue(this, &AppLocalizations::myOrders);
    // The closing row has no order and nothing to run.
    setActivatable([](const OrderRow &row) { return row.order.has_value(); });
    onActivate([this](const OrderRow &row, int index) { activate(row, index); });
}

// Turns an activated row into one button's action, chosen by the pointer for a click and by
// focusedAction_ otherwise.
void OrderList::activate(const OrderRow &row, int index) {
    if (!row.order) return;
    const Order order = *row.order; // the rows may change under the action
    std::optional<OrderAction> chosen;
    if (const std::optional<QPoint> at = pointInRow(index)) {
        // A click runs the button under it; elsewhere on the card it does nothing.
        const OrderCardGeometry g = orderCardGeometry(order, QRect(QPoint(0, 0), rowRect(index).size()));
        for (const auto &[action, box] : g.actions)
            if (box.contains(*at)) chosen = action;
    } else {
        const auto offered = orderActions(order.status);
        // The focused action may have gone if the status changed while the card was current. With
        // pay focused on an order that is no longer pending, nothing is run.
        if (std::find(offered.begin(), offered.end(), focusedAction_) != offered.end()) chosen = focusedAction_;
    }
    if (chosen && run_) run_(order, *chosen);
}

// Makes one button of a row the focused one and brings the row into view; a row out of range is
// ignored.
void OrderList::focusAction(int row, OrderAction action) {
    if (row < 0 || row >= rows().count()) return;
    setCurrentIndex(model()->index(row, 0));
    // Must come after setCurrentIndex(), because currentChanged() sets the focus back to details
    // and would overwrite it.
    focusedAction_ = action;
    setFocus(Qt::OtherFocusReason);
    scrollTo(model()->index(row, 0));
    // If the row was already current, currentChanged() does not run, so the moved ring needs its
    // own repaint.
    viewport()->update(rowRect(row));
}

void OrderList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    PointedList<OrderRow, std::string>::currentChanged(current, previous);
    // Each card starts at details. An action carried over from the previous card might not be
    // offered on this one.
    focusedAction_ = OrderAction::details;
    // Both rows are repainted: the old one loses the focus ring and the new one gains it.
    if (previous.isValid()) viewport()->update(rowRect(previous.row()));
    if (current.isValid()) viewport()->update(rowRect(current.row()));
}

void OrderList::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    // Left and right move between the buttons of the current card; other keys, and the closing
    // row, go on to the base class.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && current.isValid() &&
        current.row() < rows().count() && rows().at(current.row()).order) {
        const auto offered = orderActions(rows().at(current.row()).order->status);
        auto at = std::find(offered.begin(), offered.end(), focusedAction_);
        // An action that is no longer offered counts as the first one, and the step is taken from
        // there.
        std::ptrdiff_t i = at == offered.end() ? 0 : at - offered.begin();
        i += event->key() == Qt::Key_Right ? 1 : -1;
        // The ends hold and do not wrap: on a pending order, right goes from details to cancel to
        // pay and then stays at pay.
        i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(offered.size()) - 1);
        focusedAction_ = offered[static_cast<std::size_t>(i)];
        viewport()->update(rowRect(current.row()));
        event->accept();
        return;
    }
    // The keyboard lands on the first card when it arrives with no card chosen.
    if (!current.isValid() && rows().count() > 0 &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // The same key press then goes to the base class with the first card current and, through
        // currentChanged(), details focused.
        setCurrentIndex(model()->index(0, 0));
    }
    PointedList<OrderRow, std::string>::keyPressEvent(event);
}

void OrderList::mouseMoveEvent(QMouseEvent *event) {
    PointedList<OrderRow, std::string>::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at.y());
    std::optional<std::pair<int, OrderAction>> over;
    // Below the last row rowAt() is negative, and the closing row has no order; in both cases over
    // stays empty and any hover is cleared.
    if (row >= 0 && rows().at(row).order) {
        const QRect rect = rowRect(row);
        for (const auto &[action, box] : orderCardGeometry(*rows().at(row).order, rect).actions)
            if (box.contains(at)) over = std::pair{row, action};
    }
    setHovered(over);
}

void OrderList::leaveEvent(QEvent *event) {
    PointedList<OrderRow, std::string>::leaveEvent(event);
    // No move event follows once the pointer is outside, so the last button would otherwise stay
    // highlighted.
    setHovered(std::nullopt);
}

void OrderList::setHovered(std::optional<std::pair<int, OrderAction>> hovered) {
    // Runs on every mouse move, so an unchanged button returns before any repaint.
    if (hovered == hovered_) return;
    // The old row is marked for repainting before hovered_ changes and the new one after it; when
    // the pointer moves between cards both need it.
    if (hovered_) viewport()->update(rowRect(hovered_->first));
    hovered_ = hovered;
    if (hovered_) viewport()->update(rowRect(hovered_->first));
    viewport()->setCursor(hovered_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

OrderListPage::OrderListPage(CommerceEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("OrderListPage"));
    auto *refresh = new IconButton("refresh", &AppLocalizations::refresh);
    connect(refresh, &QAbstractButton::clicked, this, &OrderListPage::fetchOrders);
    refresh_ = refresh;
    QVBoxLayout *bodyHost = nullptr;
    scaffold(this, &AppLocalizations::myOrders, &bodyHost, {refresh});
    body_ = new QStackedWidget;
    bodyHost->addWidget(body_);
    spinner_ = centredLoading();
    empty_ = new NullStatus([] { return appLocalizations().noOrders(); }, EmptyIllustration::data);
    list_ = new OrderList([self = QPointer<OrderListPage>(this)](const Order &order, OrderAction action) {
        if (self) self->runAction(order, action);
    });
    body_->addWidget(spinner_);
    body_->addWidget(empty_);
    body_->addWidget(list_);
    // The spinner is for a page with nothing to show. When orders are already held, loading_ stays
    // false and the first reload runs behind the visible list.
    loading_ = !env_.cells || env_.cells->read(orderProvider).empty();
    // Without cells there is nothing to listen to or load. The spinner stays in view, being the
    // first widget added to the stack.
    if (!env_.cells) return;
    ordersWatch_ = env_.cells->listen(orderProvider, [this](const List<Order> &) { redraw(); });
    // The currency sign is stored in each row, so a new sign means new rows even when the orders
    // are the same.
    guestWatch_ = env_.cells->listen(currencySymbolProvider, [this](const std::string &) { redraw(); });
    redrawOnViewChange(this, [this] {
        // Fonts, colours or texts changed: heights and pixels are measured again.
        list_->doItemsLayout();
        list_->viewport()->update();
    });
    redraw();
    // Orders already held show at once; the reload starts once this pass of the loop ends.
    QTimer::singleShot(0, this, [this] {
        detach(this, [self = QPointer<OrderListPage>(this), orders = &env_.cells->notifier(orderProvider)](OwnerGuard) -> QCoro::Task<void> {
            auto fetching = orders->fetchOrders();
            co_await std::move(fetching);
            if (!self) co_return;
            self->loading_ = false;
            self->redraw();
        });
    });
}

// Reloads on request and does nothing while loading_ is set. The flag is raised before the redraw,
// which then disables the button and shows the spinner.
void OrderListPage::fetchOrders() {
    if (!env_.cells || loading_) return;
    loading_ = true;
    redraw();
    detach(this, [self = QPointer<OrderListPage>(this), orders = &env_.cells->notifier(orderProvider)](OwnerGuard) -> QCoro::Task<void> {
        auto fetching = orders->fetchOrders();
        co_await std::move(fetching);
        if (!self) co_return;
        self->loading_ = false;
        self->redraw();
    });
}

void OrderListPage::cancelOrder(const std::string &tradeNo) {
    if (!env_.cells) return;
    // The number is copied into the coroutine: it arrives as a reference into the order that
    // activate() holds on its stack, which can be gone before the reply.
    detach(this, [self = QPointer<OrderListPage>(this), orders = &env_.cells->notifier(orderProvider), tradeNo = tradeNo](OwnerGuard) -> QCoro::Task<void> {
        try {
            auto cancelling = orders->cancelOrder(tradeNo);
            co_await std::move(cancelling);
        } catch (...) {
            // Only a failure is reported here. After a success the page waits for ordersWatch_ to
            // announce the changed orders.
            if (self) showSnackBar(self, Request::userVisibleError(std::current_exception()));
        }
    });
}

// Cancel and pay test for a pending order themselves, although orderActions() offers them only
// then, so the rule does not rest on the caller.
void OrderListPage::runAction(const Order &order, OrderAction action) {
    switch (action) {
    case OrderAction::details:
        if (env_.push) env_.push(orderDetailRoute(order.tradeNo));
        return;
    case OrderAction::cancel:
        if (order.status == OrderStatus::pending) cancelOrder(order.tradeNo);
        return;
    case OrderAction::pay:
        if (order.status == OrderStatus::pending && env_.push) env_.push(paymentRoute(order.tradeNo));
        return;
    }
}

void OrderListPage::redraw() {
    if (!env_.cells) return;
    refresh_->setEnabled(!loading_);
    const auto &orders = env_.cells->read(orderProvider);
    // Loading comes before the orders, so a manual refresh covers the list with the spinner; the
    // rows are kept underneath.
    if (loading_) {
        body_->setCurrentWidget(spinner_);
        return;
    }
    if (orders.empty()) {
        // Cleared as well as hidden, so that the list keeps no rows of orders that are gone.
        list_->rows().setRows(List<OrderRow>());
        body_->setCurrentWidget(empty_);
        return;
    }
    // The keyed diff repaints only the cards whose order (or the currency sign) changed.
    const QString sign = currencySign(*env_.cells);
    std::vector<OrderRow> rows;
    rows.reserve(orders.size() + 1);
    for (const auto &order : orders) rows.push_back({order, sign});
    // The closing row has no order and therefore gets the fixed key "end", which stays the same
    // from one update to the next.
    rows.push_back({std::nullopt, QString()});
    list_->rows().setRows(List<OrderRow>(std::move(rows)));
    body_->setCurrentWidget(list_);
}

// ---- The detail ----

OrderDetailPage::OrderDetailPage(CommerceEnv env, QString tradeNo, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), tradeNo_(std::move(tradeNo)) {
    setObjectName(QStringLiteral("OrderDetailPage"));
    scaffold(this, &AppLocalizations::orderDetails, &bodyHost_);
    if (!env_.cells) return;
    guestWatch_ = env_.cells->listen(currencySymbolProvider, [this](const std::string &) { redraw(); });
    redrawOnViewChange(this, [this] { redraw(); });
    loadOrder();
}

void OrderDetailPage::loadOrder() {
    if (!env_.cells) return;
    // The state is reset and drawn before the request starts, so a retry replaces the error with
    // the spinner at once.
    loading_ = true;
    errorText_.reset();
    redraw();
    detach(this, [self = QPointer<OrderDetailPage>(this), orders = &env_.cells->notifier(orderProvider), tradeNo = tradeNo_.toStdString()](OwnerGuard) -> QCoro::Task<void> {
        std::optional<Order> order;
        QString failure;
        try {
            auto fetching = orders->fetchOrderDetail(tradeNo);
            order = co_await std::move(fetching);
        } catch (...) {
            failure = Request::userVisibleError(std::current_exception());
        }
        if (!self) co_return;
        // A failure leaves an earlier order_ in place, but redraw() looks at errorText_ first, so
        // the error is what shows.
        if (order) self->order_ = order;
        else self->errorText_ = failure;
        self->loading_ = false;
        self->redraw();
    });
}

// Builds a new body for the present state, tested in the order loading, error, no order, order.
// The labels get their texts, fonts and currency sign when they are built, which is why a change
// of language, theme or currency also comes through here.
void OrderDetailPage::redraw() {
    if (!env_.cells) return;
    QWidget *next = nullptr;
    if (loading_) {
        next = centredLoading();
    } else if (errorText_) {
        next = errorWithRetry(*errorText_, [self = QPointer<OrderDetailPage>(this)] {
            if (self) self->loadOrder();
        });
    } else if (!order_) {
        next = centredText(appLocalizations().orderNotFound());
    } else {
        const auto &order = *order_;
        const auto sign = currencySign(*env_.cells);
        QVBoxLayout *column = nullptr;
        // The column is as wide as the widest card in the list.
        next = scrollingColumn(720, &column);

        QVBoxLayout *rows = nullptr;
        auto *statusCard = outlinedCard(&rows);
        auto *statusRow = new QHBoxLayout;
        auto *statusTitle = new QLabel(appLocalizations().orderStatus());
        statusTitle->setFont(textTheme(statusCard).titleMedium);
        statusRow->addWidget(statusTitle, 1);
        statusRow->addWidget(orderStatusTag(order.status, statusCard));
        rows->addLayout(statusRow);
        column->addWidget(statusCard);

        column->addWidget(orderPlanCard(order));

        // sectionCard() points rows at the new card's layout. It has to run before the lines
        // below, or they would land in the status card.
        column->addWidget(sectionCard(appLocalizations().orderInfo(), &rows));
        rows->addWidget(valueRow(appLocalizations().orderNumber(), QString::fromStdString(order.tradeNo),
                                 false, false, tradeNoCopyButton(this, order.tradeNo)));
        rows->addWidget(
            valueRow(appLocalizations().creationTime(), QString::fromStdString(order.createdAtFormatted())));
        // No paid time means no line at all, not one with an empty value.
        if (auto paid = order.paidAtFormatted())
            rows->addWidget(valueRow(appLocalizations().paymentTime(), QString::fromStdString(*paid)));

        // The same figures as the payment screen showed, with the fee the panel recorded.
        const auto figures = paymentFigures(order, nullptr);
        // The last argument is true only for a fee above zero; with a fee of 0 it is false.
        column->addWidget(priceDetailsCard(figures, sign, figures.handling > 0));
        column->addStretch(1);
    }
    // The new body is complete before the old one is taken away, and only from here on does it
    // belong to the page's layout.
    replaceBody(bodyHost_, body_, next);
}

} // namespace novarel
