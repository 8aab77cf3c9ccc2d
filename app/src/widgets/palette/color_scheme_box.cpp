/*
 * Builds a tile that offers one primary colour, or the system colour, as a choice. The constructor
 * nests a PrimaryColorBox, a CommonCard in that box's layout and, as the card's content, a disc
 * that asks for the colour scheme at each paint. The disc and both marks ignore the mouse, so they
 * don't take presses meant for the card, which holds the caller's callback. The box and the
 * eyedropper are in no layout, so resizeEvent places them by hand.
 */
#include "widgets/palette/color_scheme_box.h"

#include "l10n/app_localizations.h"
#include "widgets/card/card.h"
#include "widgets/palette/primary_color_box.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/view_context.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {

// The disc and its insets add up to 72 + 2 * 8 = 88, the side that sizeHint() gives, so these
// numbers change together.
constexpr int kPreviewSide = 72;
constexpr int kPreviewMin = 24;
constexpr int kPreviewInset = 8;
constexpr int kPickerSize = 20;
constexpr int kPickerInset = 4;

// The disc, 72 across where the box has room and smaller in a narrow grid: primary over the
// left column, secondary and tertiary one above the other in the right.
class SchemePreview : public QWidget {
public:
    SchemePreview() {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {kPreviewSide, kPreviewSide}; }
    QSize minimumSizeHint() const override { return {kPreviewMin, kPreviewMin}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto &scheme = colorScheme(this);
        // The shortest of the three wins: in a widget of 100 by 60 the side is 60 and the square
        // starts at (20, 0), which keeps the disc round and centred.
        const double side = std::min({width(), height(), kPreviewSide});
        const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        QPainterPath disc;
        disc.addEllipse(square);
        p.setClipPath(disc);
        const double half = side / 2.0;
        p.fillRect(QRectF(square.left(), square.top(), half, side), QColor::fromRgba(scheme.primary));
        p.fillRect(QRectF(square.left() + half, square.top(), half, half), QColor::fromRgba(scheme.secondary));
        p.fillRect(QRectF(square.left() + half, square.top() + half, half, half), QColor::fromRgba(scheme.tertiary));
    }
};

} // namespace

QString spokenColorName(const QColor &color) {
    const QString hex = color.name(QColor::HexRgb).toUpper();
    const AppLocalizations *texts = AppLocalizations::current();
    if (!texts) return hex; // before the catalogue is read (a test of the box alone)
    const AppLocalizations &l10n = *texts;
    const QColor hsv = color.toHsv();
    const int hue = hsv.hsvHue();
    const double s = hsv.hsvSaturationF();
    const double v = hsv.valueF();
    QString family;
    // The order of the tests matters, as each relies on the ones before it having failed. QColor
    // gives hue -1 to black, white and greys, and a pale tint such as #FFCCCC (saturation 0.2)
    // counts as grey too. Brown is a dark orange, so it is tested before orange: #8B4513 has hue
    // 25 and value 0.55 and is brown. Red wraps around 0, from 345 up to 15.
    if (hue < 0 || s < 0.25) family = l10n.colorGrey();
    else if (hue >= 15 && hue < 45 && v < 0.65) family = l10n.colorBrown();
    else if (hue < 15 || hue >= 345) family = l10n.colorRed();
    else if (hue < 45) family = l10n.colorOrange();
    else if (hue < 70) family = l10n.colorYellow();
    else if (hue < 165) family = l10n.colorGreen();
    else if (hue < 195) family = l10n.colorCyan();
    else if (hue < 255) family = l10n.colorBlue();
    else if (hue < 300) family = l10n.colorPurple();
    else family = l10n.colorPink();
    return family + QLatin1Char(' ') + hex;
}

ColorSchemeBox::ColorSchemeBox(std::optional<QColor> primaryColor, bool isSelected, std::function<void()> onPressed,
                               QWidget *parent)
    : QWidget(parent), primaryColor_(primaryColor) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *content = new QWidget();
    auto *inset = new QVBoxLayout(content);
    inset->setContentsMargins(kPreviewInset, kPreviewInset, kPreviewInset, kPreviewInset);
    inset->addWidget(new SchemePreview(), 1);
    auto *mark = new QWidget();
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *centred = new QVBoxLayout(mark);
    centred->addWidget(new SelectIcon(), 0, Qt::AlignCenter);

    CommonCardProps props;
    props.child = content;
    props.onPressed = std::move(onPressed);
    props.isSelected = isSelected;
    props.type = CommonCardType::plain;
    props.selectWidget = mark;
    box_ = new PrimaryColorBox(primaryColor, nullptr, this);
    card_ = new CommonCard(props, box_);
    // PrimaryColorBox must already have a layout of its own here, since the pointer is used
    // unchecked.
    box_->layout()->addWidget(card_);
    const auto *l10n = AppLocalizations::maybeOf(this);
    const QString system = l10n ? l10n->system() : QStringLiteral("System");
    card_->setAccessibleName(primaryColor ? spokenColorName(*primaryColor) : system);
    // One of the theme colours: a reader says which one is chosen.
    markChoice(card_, ChoiceKind::single);
    if (!primaryColor) {
        picker_ = new IconView("colorize", kPickerSize, std::nullopt, card_);
        picker_->setAttribute(Qt::WA_TransparentForMouseEvents);
        picker_->resize(kPickerSize, kPickerSize);
    }
}

void ColorSchemeBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    box_->setGeometry(rect());
    // The eyedropper is a child of the card but is placed from this widget's size, which relies on
    // the card filling the box. At 88 wide its x is 88 - 4 - 20 = 64.
    if (picker_) picker_->move(width() - kPickerInset - kPickerSize, height() - kPickerInset - kPickerSize);
}

} // namespace novarel
