#include "widgets/palette/color_scheme_box.h"

#include "l10n/app_localizations.h"
#include "widgets/card/card.h"
#include "widgets/palette/primary_color_box.h"
#include "widgets/style/view_context.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {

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
    box_->layout()->addWidget(card_);
    const auto *l10n = AppLocalizations::maybeOf(this);
    const QString system = l10n ? l10n->system() : QStringLiteral("System");
    card_->setAccessibleName(primaryColor ? primaryColor->name(QColor::HexRgb).toUpper() : system);
    if (!primaryColor) {
        picker_ = new IconView("colorize", kPickerSize, std::nullopt, card_);
        picker_->setAttribute(Qt::WA_TransparentForMouseEvents);
        picker_->resize(kPickerSize, kPickerSize);
    }
}

void ColorSchemeBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    box_->setGeometry(rect());
    if (picker_) picker_->move(width() - kPickerInset - kPickerSize, height() - kPickerInset - kPickerSize);
}

} // namespace novarel
