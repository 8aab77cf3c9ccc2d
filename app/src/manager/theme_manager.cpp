#include "manager/theme_manager.h"

#include "common/layout_constants.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"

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

double effectiveTopPadding(double systemTopPadding, double viewHeight) {
    return systemTopPadding > viewHeight * 0.3 ? 20.0 : systemTopPadding;
}

ThemeManager *ThemeManager::of(const QWidget *widget) {
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (auto *manager = qobject_cast<ThemeManager *>(w)) return manager;
    return nullptr;
}

double ThemeManager::topPadding() const { return effectiveTopPadding(0, height()); }

ThemeManager::ThemeManager(QWidget *child, ThemeManagerHooks hooks, QWidget *parent)
    : QWidget(parent), hooks_(std::move(hooks)), child_(child) {
    setObjectName(QStringLiteral("ThemeManager"));
    placeChild(this, child);
    const double platform = hooks_.platformTextScale.value_or(defaultTextScaleFactor());
    themeWatch_ = WatchHandle(hooks_.watchTheme, std::function<void(const ThemeProps &)>([this, platform](const ThemeProps &theme) {
                                  apply(clampedTextScale(theme, platform));
                              }));
    if (!hooks_.watchTheme) apply(clampedTextScale(ThemeProps(), platform));
}

void ThemeManager::apply(double factor) {
    scale_ = factor;
    // The shared components' text styles and gaps follow the factor.
    ThemeHost::setTextScale(factor);
    // Everything below inherits the body style of the same type scale, so stock labels and
    // fields share the face and size of the self-painted components (and their CJK fallback).
    setFont(textTheme(this).bodyMedium);
    if (hooks_.onTextScale) hooks_.onTextScale(factor);
}

void ThemeManager::resizeEvent(QResizeEvent *event) {
    // Kept by the components' environment until the view size cell holds the size.
    ViewEnv::setViewSize(event->size());
    if (hooks_.updateViewSize) hooks_.updateViewSize(event->size());
    QWidget::resizeEvent(event);
}

AppEnvManager::AppEnvManager(QWidget *child, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AppEnvManager"));
    placeChild(this, child);
}

} // namespace novarel
