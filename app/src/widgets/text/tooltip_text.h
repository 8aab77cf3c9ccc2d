#pragma once
// One line of text cut with an ellipsis when it does not fit; a cut text shows its full
// wording in a tooltip above it, on hover and on a long press.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace novarel {

class TooltipText : public QWidget {
    Q_OBJECT
public:
    explicit TooltipText(const QString &text, QFont font = QFont(), std::optional<QColor> color = std::nullopt,
                         QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return text_; }
    void setColor(std::optional<QColor> color);
    void setTextFont(const QFont &font);
    // True when the text does not fit the current width and is shown cut.
    bool isCut() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A press is held and has not yet become a long press.
    bool longPressPending() const { return longPress_.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the whole text above the widget when it is cut; hides any tooltip otherwise.
    void showTip();
    void endPress();
    QTimer longPress_;
    bool heldLong_ = false;
    QPoint pressAt_;
    QString text_;
    QFont font_;
    std::optional<QColor> color_;
};

} // namespace novarel
