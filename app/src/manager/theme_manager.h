#pragma once
// The text scale of the app and the size of the view, for the layers and screens below.
#include "models/settings.h"
#include "manager/watch.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace novarel {

// The theme's own scale when enabled, else the platform's; limited to 0.8 … 1.4.
double clampedTextScale(const ThemeProps &theme, double platformFactor);

// The system's top inset as the views below see it: one taking more than 30 % of the view's
// height (a system bar that swallowed the window) counts as 20.
double effectiveTopPadding(double systemTopPadding, double viewHeight);

struct ThemeManagerHooks {
    Watch<ThemeProps> watchTheme; // at once, then on changes
    // The platform's text scale factor; none reads it from the system (once per process).
    std::optional<double> platformTextScale;
    // A new theme for the factor (GlobalState::theme).
    std::function<void(double)> onTextScale;
    // AppController::updateViewSize, on every layout.
    std::function<void(const QSize &)> updateViewSize;
};

class ThemeManager : public QWidget {
    Q_OBJECT
public:
    ThemeManager(QWidget *child, ThemeManagerHooks hooks, QWidget *parent = nullptr);
    double textScale() const { return scale_; }
    // The top inset for the views below (effectiveTopPadding of the system's, which a
    // desktop window does not have).
    double topPadding() const;
    // The nearest ThemeManager above the widget, or none.
    static ThemeManager *of(const QWidget *widget);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(double factor);

    ThemeManagerHooks hooks_;
    QWidget *child_;
    double scale_ = 1.0;
    WatchHandle themeWatch_;
};

// The outermost layer; passes its child through.
class AppEnvManager : public QWidget {
    Q_OBJECT
public:
    explicit AppEnvManager(QWidget *child, QWidget *parent = nullptr);
};

} // namespace novarel
