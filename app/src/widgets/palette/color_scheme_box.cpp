#include "widgets/palette/color_scheme_box.h"

#include "l10n/app_localizations.h"
#include "widgets/card/card.h"
#include "widgets/palette/primary_color_box.h"
#include "widgets/style/view_context.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace novarel {

namespace {

constexpr int kPreviewSide = 72;
constexpr int kPreviewInset = 8;
constexpr int kPickerSize = 20;
constexpr int kPickerInset = 4;

// The 72 square disc: primary over the left column, secondary and tertiary one above the
// other in the right.
class SchemePreview : public QWidget {
public:
    SchemePreview() {
        setFixedSize(kPreviewSide, kPreviewSide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto &scheme = colorScheme(this);
        QPainterPath disc;
        disc.addEllipse(QRectF(rect()));
        p.setClipPath(disc);
        const double half = kPreviewSide / 2.0;
        p.fillRect(QRectF(0, 0, half, kPreviewSide), QColor::fromRgba(scheme.primary));
        p.fillRect(QRectF(half, 0, half, half), QColor::fromRgba(scheme.secondary));
        p.fillRect(QRectF(half, half, half, half), QColor::fromRgba(scheme.tertiary));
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
    inset->addWidget(new SchemePreview(), 0, Qt::AlignCenter);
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
