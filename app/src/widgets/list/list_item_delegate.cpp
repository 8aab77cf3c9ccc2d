/*
 * Asks the stored callback for a row's content on every paint and size query, keeping no copy
 * between them, so the callback must answer both alike or the measured height won't fit the
 * painted row.
 */
#include "widgets/list/list_item_delegate.h"

#include "widgets/style/view_context.h"

#include <QAbstractItemView>
#include <QPainter>

namespace novarel {

ListItemDelegate::ListItemDelegate(RowOf rowOf, QObject *parent) : QStyledItemDelegate(parent), rowOf_(std::move(rowOf)) {
    // Calling an empty std::function throws, so an empty callback is replaced before any row is
    // asked for.
    if (!rowOf_) rowOf_ = fromModel;
}

ListItemPaint ListItemDelegate::fromModel(const QModelIndex &index) {
    ListItemPaint row;
    row.title = index.data(Qt::DisplayRole).toString();
    row.subtitle = index.data(Qt::ToolTipRole).toString();
    return row;
}

void ListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    ListItemPaint row = rowOf_(index);
    // The view's state overwrites the callback's hovered and pressed; focused stays as the
    // callback set it.
    row.hovered = option.state & QStyle::State_MouseOver;
    row.pressed = option.state & QStyle::State_Sunken;
    const QWidget *view = option.widget;
    painter->setRenderHint(QPainter::Antialiasing);
    paintListItem(*painter, option.rect, row, colorScheme(view), textTheme(view));
}

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const ListItemPaint row = rowOf_(index);
    // Title and subtitle need a positive width to be laid out in: 0 becomes 360, 500 stays 500.
    const int width = option.rect.width() > 0 ? option.rect.width() : 360;
    const auto layout = layoutListItem(width, decorationSize(row.leading), decorationSize(row.trailing), row.title,
                                       row.subtitle, textTheme(option.widget), row.contentPadding, row.horizontalTitleGap);
    return {width, layout.height};
}

} // namespace novarel
