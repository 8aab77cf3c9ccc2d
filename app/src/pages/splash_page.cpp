#include "pages/splash_page.h"

#include "l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace novarel {

SplashPage::SplashPage(std::function<void()> handleBackOrExit, QWidget *parent)
    : QWidget(parent), handleBackOrExit_(std::move(handleBackOrExit)) {
    setObjectName(QStringLiteral("SplashPage"));
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    auto *spinner = new CircleLoading(28, this);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("splashText"));
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);
    column->addStretch();
    changeEvent(nullptr);
    registerBackRequestTarget(this, this);
}

void SplashPage::handleBackRequest() {
    if (handleBackOrExit_) handleBackOrExit_();
}

void SplashPage::changeEvent(QEvent *event) {
    if (!event || event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        const AppLocalizations *texts = AppLocalizations::current();
        text_->setText(texts ? texts->loading() : QStringLiteral("Loading..."));
        setAccessibleName(text_->text());
        QPalette palette = text_->palette();
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::PlaceholderText));
        text_->setPalette(palette);
    }
    if (event) QWidget::changeEvent(event);
}

void SplashPage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    const QColor base = palette().color(QPalette::Window);
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlpha(28);
    gradient.setColorAt(0, base);
    gradient.setColorAt(1, base);
    p.fillRect(rect(), gradient);
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, tint);
    wash.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), wash);
}

CircleLoading::CircleLoading(int diameter, QWidget *parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("progress"));
    auto *spin = new QVariantAnimation(this);
    spin->setStartValue(0.0);
    spin->setEndValue(1.0);
    spin->setDuration(1100);
    spin->setLoopCount(-1);
    connect(spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        turn_ = value.toDouble();
        update();
    });
    spin->start();
}

void CircleLoading::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 3.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    const int start = static_cast<int>(-turn_ * 360.0 * 16.0);
    p.drawArc(box, start, 270 * 16);
}

} // namespace novarel
