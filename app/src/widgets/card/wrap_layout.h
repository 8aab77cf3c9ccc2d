#pragma once
// A layout that sets its items side by side at their preferred sizes and starts a new row
// when the next one does not fit, as chips wrap; each row stands at the start or, with
// Qt::AlignRight, at the end of the width. Its height follows its width.
#include <QLayout>

#include <vector>

namespace novarel {

class WrapLayout : public QLayout {
public:
    WrapLayout(QWidget *parent, int spacing, int runSpacing, Qt::Alignment rows = Qt::AlignLeft);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (only measures when `place` is false); the height used.
    int arrange(const QRect &rect, bool place) const;
    std::vector<QLayoutItem *> items_;
    int spacing_;
    int runSpacing_;
    bool toEnd_;
};

} // namespace novarel
