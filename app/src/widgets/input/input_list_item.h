#pragma once
// The rows of the list and map editors: rows of one list read as one rounded group (the first
// has round top corners, the last round bottom corners), each a filled card with a title, an
// optional subtitle and a round check box at its end.
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

namespace novarel {

class CommonCheckBox;
class ListItem;

struct InputListItemStyle {
    double groupRadius = 24;
    int paddingX = 16;
    int minVerticalPadding = 14;
    int dividerIndent = 14;
    int checkBox = 24;
};
inline const InputListItemStyle kInputListItemStyle{};

// The row's outline: round top corners for the first row, round bottom corners for the last,
// square corners for the dragged copy.
QPainterPath inputRowShape(const QRectF &rect, bool isFirst, bool isLast, bool isDecorator);

struct CommonInputListItemProps {
    bool isDecorator = false;
    bool isFirst = false;
    bool isLast = false;
    QString title;
    QString subtitle;
    QWidget *trailing = nullptr;
    bool isSelected = false;
    std::function<void()> onPressed; // none: the row does nothing when tapped
};

class CommonInputListItem : public QWidget {
    Q_OBJECT
public:
    explicit CommonInputListItem(CommonInputListItemProps props, QWidget *parent = nullptr);
    const CommonInputListItemProps &props() const { return props_; }
    ListItem *tile() const { return tile_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool hasDivider() const { return !props_.isLast && !props_.isDecorator; }
    CommonInputListItemProps props_;
    ListItem *tile_;
    bool hovered_ = false;
};

struct CommonSelectedInputListItemProps {
    bool isSelected = false;
    bool selecting = false; // something on the page is selected
    QString title;
    QString subtitle;
    std::function<void()> onSelected;
    std::function<void()> onPressed;
    bool isFirst = false;
    bool isLast = false;
    bool isDecorator = false;
};

// While the page is selecting, a tap toggles the row's selection; otherwise it edits.
class CommonSelectedInputListItem : public CommonInputListItem {
    Q_OBJECT
public:
    explicit CommonSelectedInputListItem(const CommonSelectedInputListItemProps &props, QWidget *parent = nullptr);
    CommonCheckBox *checkBox() const { return check_; }

private:
    CommonSelectedInputListItem(const CommonSelectedInputListItemProps &props, CommonCheckBox *check, QWidget *parent);
    CommonCheckBox *check_;
};

} // namespace novarel
