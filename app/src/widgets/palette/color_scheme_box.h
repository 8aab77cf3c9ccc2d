#pragma once
// A square, selectable preview of the scheme a primary colour generates: primary in the left
// half, secondary and tertiary stacked in the right, in a disc; the system colour (no
// primary colour) carries an eyedropper mark.
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace novarel {

class CommonCard;
class PrimaryColorBox;

// What a reader says for a colour: the name of its family ("Blue", "Brown", "Grey") and its
// hex value, which tells two of one family apart.
QString spokenColorName(const QColor &color);

class ColorSchemeBox : public QWidget {
    Q_OBJECT
public:
    ColorSchemeBox(std::optional<QColor> primaryColor, bool isSelected, std::function<void()> onPressed,
                   QWidget *parent = nullptr);
    std::optional<QColor> primaryColor() const { return primaryColor_; }
    CommonCard *card() const { return card_; }
    // The eyedropper of the system colour's tile; none for a chosen colour.
    QWidget *pickerIcon() const { return picker_; }

    QSize sizeHint() const override { return {88, 88}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::optional<QColor> primaryColor_;
    PrimaryColorBox *box_ = nullptr;
    CommonCard *card_ = nullptr;
    QWidget *picker_ = nullptr;
};

} // namespace novarel
