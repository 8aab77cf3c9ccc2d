#include "widgets/text/tooltip_text.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace novarel {

TooltipText::TooltipText(const QString &text, QFont font, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), text_(text), font_(std::move(font)), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

void TooltipText::setText(const QString &text) {
    text_ = text;
    setAccessibleName(text_);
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
    return QFontMetricsF(font_).horizontalAdvance(text_) > width() + 0.5;
}

QSize TooltipText::sizeHint() const {
    const QFontMetricsF m(font_);
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_))), static_cast<int>(std::ceil(m.height()))};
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
    const QString shown = QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

bool TooltipText::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (isCut())
            QToolTip::showText(help->globalPos(), text_, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace novarel
