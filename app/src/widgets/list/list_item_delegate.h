#pragma once
// Long lists (logs, connections, proxies) are model/delegate views: this delegate paints each
// row with the same layout and paint functions as the ListItem widget, no widget per row.
#include "widgets/list/list_item.h"

#include <QStyledItemDelegate>

#include <functional>

namespace novarel {

class ListItemDelegate : public QStyledItemDelegate {
public:
    // What the row of an index shows.
    using RowOf = std::function<ListItemPaint(const QModelIndex &)>;
    explicit ListItemDelegate(RowOf rowOf, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Rows given by the model's display text (title) and tool-tip text (subtitle).
    static ListItemPaint fromModel(const QModelIndex &index);

private:
    RowOf rowOf_;
};

} // namespace novarel
