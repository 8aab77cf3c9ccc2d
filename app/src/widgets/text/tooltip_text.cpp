#include "widgets/text/tooltip_text.h"
#include "models/design_tokens.h"
#include "widgets/text/outside_text.h"

#include <QFontMetricsF>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {
// A press held this long is a long press; moving farther than the slop cancels it.
constexpr int kTouchSlop = 18;
} // namespace

TooltipText::TooltipText(const QString &text, QFont font, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), text_(text), font_(std::move(font)), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(boundedText(text_));
    longPress_.setSingleShot(true);
    longPress_.setInterval(tokens::longPress);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        if (!isVisible()) return endPress();
        heldLong_ = true;
        showTip();
    });
}

void TooltipText::setText(const QString &text) {
    text_ = text;
    setAccessibleName(boundedText(text_));
    updateGeometry();
    update();
}

void TooltipText::setColor(std::optional<QColor> color) {
    color_ = std::move(color);
    update();
}

void TooltipText::setTextFont(const QFont &font) {
    font_ = font;
    updateGeometry();
    update();
}

bool TooltipText::isCut() const {
    return text_.size() > kShownTextLimit || QFontMetricsF(font_).horizontalAdvance(text_) > width() + 0.5;
}

QSize TooltipText::sizeHint() const {
    const QFontMetricsF m(font_);
    return {static_cast<int>(std::ceil(m.horizontalAdvance(boundedText(text_)))), static_cast<int>(std::ceil(m.height()))};
}

QSize TooltipText::minimumSizeHint() const {
    const QFontMetricsF m(font_);
    return {static_cast<int>(std::ceil(m.horizontalAdvance(QStringLiteral("…")))), static_cast<int>(std::ceil(m.height()))};
}

void TooltipText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    p.setPen(color_.value_or(palette().color(foregroundRole())));
    const QString shown = QFontMetricsF(font_).elidedText(boundedText(text_), Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, isolatedText(shown));
}

void TooltipText::showTip() {
    if (!isCut()) return QToolTip::hideText();
    // Above the text: the tip's own height over the widget's top edge, centred on it.
    const QFontMetrics metrics(QToolTip::font());
    const QRect tip = metrics.boundingRect(boundedText(text_));
    const QPoint above = mapToGlobal(QPoint(std::max(0, (width() - tip.width()) / 2), -tip.height() - 24));
    showPlainToolTip(above, text_, this);
}

bool TooltipText::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        showTip();
        return true;
    }
    return QWidget::event(event);
}

// The press stays unaccepted, so a card around the text still gets its click; the
// application-wide filter sees the release and moves wherever they go until the press ends.
void TooltipText::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        pressAt_ = event->globalPosition().toPoint();
        longPress_.start();
        qApp->installEventFilter(this);
    }
    QWidget::mousePressEvent(event);
}

bool TooltipText::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const bool held = heldLong_;
        endPress();
        // A tooltip hides on any release; after a long press it is shown again to stay.
        if (held) QTimer::singleShot(0, this, &TooltipText::showTip);
    } else if (event->type() == QEvent::MouseMove && !heldLong_) {
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        if ((at - pressAt_).manhattanLength() > kTouchSlop) endPress();
    }
    return QWidget::eventFilter(watched, event);
}

void TooltipText::endPress() {
    heldLong_ = false;
    longPress_.stop();
    qApp->removeEventFilter(this);
}

} // namespace novarel
