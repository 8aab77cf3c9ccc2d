/*
 * Draws the waiting screen, a progress ring over a loading text on a tinted background, and passes
 * a back request to the handler it was given. Text and colours are set in changeEvent, which the
 * constructor and theme changes also call directly with a null event.
 */
#include "pages/splash_page.h"

#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "widgets/animation/effects.h"
#include "widgets/style/paint_kit.h"
#include "widgets/style/view_context.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace novarel {

SplashPage::SplashPage(std::function<void()> handleBackOrExit, QWidget *parent)
    : QWidget(parent), handleBackOrExit_(std::move(handleBackOrExit)) {
    setObjectName(QStringLiteral("SplashPage"));
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    auto *spinner = new CommonProgressRing(&ColorScheme::primary, this);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(tokens::space::lg);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("splashText"));
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);
    column->addStretch();
    // A null event means "apply everything now"; it fills the label for the first time and is not
    // passed on to QWidget.
    changeEvent(nullptr);
    registerBackRequestTarget(this, this);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        changeEvent(nullptr);
        // The background is painted from the theme's colours, so it needs a repaint of its own
        // besides the label's new palette.
        update();
    });
}

void SplashPage::handleBackRequest() {
    if (handleBackOrExit_) handleBackOrExit_();
}

void SplashPage::changeEvent(QEvent *event) {
    if (!event || event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        // The texts may not be loaded this early, in which case the English fallback is shown.
        const AppLocalizations *texts = AppLocalizations::current();
        text_->setText(texts ? texts->loading() : QStringLiteral("Loading..."));
        setAccessibleName(text_->text());
        QPalette palette = text_->palette();
        palette.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::onSurfaceVariant));
        text_->setPalette(palette);
    }
    if (event) QWidget::changeEvent(event);
}

void SplashPage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), roleColor(this, &ColorScheme::surface));
    QColor tint = roleColor(this, &ColorScheme::primary);
    // An alpha of 28 out of 255 is about 11 percent, fading to nothing at the bottom right corner.
    tint.setAlpha(28);
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, tint);
    wash.setColorAt(1, Qt::transparent);
    // This page draws the first frame: the pool's threads can start after it.
    fillOnThisThread(p, rect(), wash);
}

} // namespace novarel
