#include "manager/theme_manager.h"

#include <QApplication>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {

void placeChild(QWidget *layer, QWidget *child) {
    auto *layout = new QVBoxLayout(layer);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

} // namespace

double clampedTextScale(const ThemeProps &theme, double platformFactor) {
    const double factor = theme.textScale().enable() ? theme.textScale().scale() : platformFactor;
    return std::clamp(factor, 0.8, 1.4);
}

ThemeManager::ThemeManager(QWidget *child, ThemeManagerHooks hooks, QWidget *parent)
    : QWidget(parent), hooks_(std::move(hooks)), child_(child), baseFont_(QApplication::font()) {
    setObjectName(QStringLiteral("ThemeManager"));
    placeChild(this, child);
    themeWatch_ = WatchHandle(hooks_.watchTheme, std::function<void(const ThemeProps &)>([this](const ThemeProps &theme) {
                                  apply(clampedTextScale(theme, hooks_.platformTextScale));
                              }));
    if (!hooks_.watchTheme) apply(clampedTextScale(ThemeProps(), hooks_.platformTextScale));
}

void ThemeManager::apply(double factor) {
    scale_ = factor;
    // Linear text scaling: every font below inherits the scaled size.
    QFont font = baseFont_;
    if (baseFont_.pointSizeF() > 0) font.setPointSizeF(baseFont_.pointSizeF() * factor);
    else if (baseFont_.pixelSize() > 0) font.setPixelSize(std::max(1, static_cast<int>(baseFont_.pixelSize() * factor)));
    setFont(font);
    if (hooks_.onTextScale) hooks_.onTextScale(factor);
}

void ThemeManager::resizeEvent(QResizeEvent *event) {
    if (hooks_.updateViewSize) hooks_.updateViewSize(event->size());
    QWidget::resizeEvent(event);
}

AppEnvManager::AppEnvManager(QWidget *child, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AppEnvManager"));
    placeChild(this, child);
}

} // namespace novarel
