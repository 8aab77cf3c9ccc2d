#pragma once
// One overlay layer per window for dialogs, sheets and popups. A route of the layer covers
// the area of the page stack it was opened on (the nearest one to the opening widget, or the
// whole window), draws a barrier over a blurred snapshot of what lies behind, animates its
// content in and out, and resolves an awaitable result when it is popped: dismissal gives no
// value. Nothing here opens a nested event loop.
#include "common/colors.h"
#include "common/completer.h"
#include "l10n/local_text.h"
#include "models/design_tokens.h"
#include "motion/animation.h"
#include "motion/curves.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QCoroTask>

#include <QVariant>
#include <chrono>
#include <functional>
#include <optional>

namespace novarel {

class OverlayLayer;

enum class OverlayTransition {
    none,
    fadeScale,       // dialogs: opacity 0 → 1 and scale 0.8 → 1 (linear in, ease-out content)
    fade,            // the content fades in
    slideFromRight,  // side sheets: placed by the content layout at every tick
    slideFromBottom, // bottom sheets
};

struct OverlayOptions {
    QColor barrierColor = QColor::fromRgba(tokens::color::barrier);
    bool barrierDismissible = true;
    // Gaussian blur of what lies behind, sigma in logical pixels; 0 draws no snapshot.
    double blurSigma = 0;
    // What the barrier is read as: what a press on it does. Only a dismissible barrier is a
    // control at all.
    LocalText barrierLabel = LocalText::fixed(QStringLiteral("Dismiss"));
    std::chrono::milliseconds enterDuration = tokens::motion::dialogEnter.duration;
    std::chrono::milliseconds exitDuration = tokens::motion::dialogExit.duration;
    OverlayTransition transition = OverlayTransition::fadeScale;
    // Curve of the barrier's fade (the colour is animated from transparent to barrierColor).
    Curve barrierCurve = curves::ease;
};

// Gaussian blur (sigma in device pixels, edges clamped) of an image; used behind barriers.
QImage blurImage(const QImage &image, double sigma);

class OverlayRoute : public QWidget {
    Q_OBJECT
public:
    // Where the content goes in the route's area for the animation's value t (not curved).
    // The default centres the content at its size hint, bounded by the area.
    using ContentLayout = std::function<QRect(const QSize &area, QWidget *content, double t)>;

    OverlayRoute(QWidget *content, OverlayOptions options, QWidget *host, OverlayLayer *layer,
                 ContentLayout layout = {});
    ~OverlayRoute() override;

    // The nearest route that holds the widget, or none.
    static OverlayRoute *of(const QWidget *widget);

    QWidget *content() const { return content_; }
    QWidget *host() const { return host_; }
    // The barrier as a control (a press dismisses the route), or none when it does not.
    QWidget *barrier() const { return barrier_; }
    const OverlayOptions &options() const { return options_; }
    Animation &animation() { return animation_; }
    void setContentLayout(ContentLayout layout);

    // Closes the route with a value; no value is a dismissal. Only the first pop counts.
    void pop(std::optional<QVariant> result = std::nullopt);
    bool isPopped() const { return popped_; }
    // The value the route was closed with (none when dismissed); resolves at the pop.
    QCoro::Task<std::optional<QVariant>> result() const;

    // A back request: pops the route without a value.
    void handleBack() { pop(); }

    // Re-places the route over its host's area (the layer calls it on every resize).
    void syncGeometry();
    // Whether the keyboard is held in this route, as in a modal window: it is the topmost
    // open route and has a barrier.
    bool trapsFocus() const;
    // Whether the route stands over its page stack now: open, and its page stack shown. A
    // route belongs to the page stack it covers: it goes out of sight with it (another tab
    // chosen) and comes back with it.
    bool isShownOverHost() const { return !popped_ && !hostHidden_; }
    // Whether the route covers the widget: the widget lies in its page stack's area, or on a
    // route below it over that area.
    bool covers(const QWidget *widget) const;

signals:
    void popped();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void onTick();
    void onStatus(AnimationStatus status);
    void grabBehind();
    void placeContent();
    // Whether the keyboard is in this route, or nowhere in the application.
    bool holdsFocus() const;
    void restoreFocus();
    void followHost();

    QPointer<QWidget> content_;
    QPointer<QWidget> host_;
    QWidget *barrier_ = nullptr;
    QPointer<OverlayLayer> layer_;
    OverlayOptions options_;
    Animation animation_;
    ContentLayout layout_;
    Completer<QVariant> completer_;
    QImage behind_; // blurred snapshot of what lies behind, at the device pixel ratio
    QPixmap contentSnapshot_;
    QPointer<QWidget> previousFocus_;
    bool popped_ = false;
    bool grabbing_ = false;
    bool hostHidden_ = false;
};

class OverlayLayer : public QWidget {
    Q_OBJECT
public:
    // The layer of the context's window, created on first use.
    static OverlayLayer *of(QWidget *context);
    // Page stacks mark themselves, so routes opened from inside them cover only their area.
    static void markHost(QWidget *host);
    // The nearest page stack of the widget (itself included), or its window.
    static QWidget *hostOf(QWidget *context);

    // Shows the content on a new route over the nearest page stack of the context.
    OverlayRoute *push(QWidget *context, QWidget *content, OverlayOptions options,
                       OverlayRoute::ContentLayout layout = {});

    QList<OverlayRoute *> routes() const;
    // The topmost route that is not being popped and stands over a shown page stack, or none.
    OverlayRoute *top() const;
    // The topmost open route that covers the widget, or none.
    OverlayRoute *coveringRoute(const QWidget *widget) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OverlayLayer(QWidget *window);
    friend class OverlayRoute;
    void routeGone();
    // Input outside the open routes reaches the widgets below the layer.
    void updateMask();
    void keepFocusUncovered(QWidget *now);
    bool redirecting_ = false;
    // The last widget seen with the keyboard that no route covered.
    QPointer<QWidget> lastUncovered_;
};

// Opens the content on an overlay route and waits for its result.
QCoro::Task<std::optional<QVariant>> showOverlay(QWidget *context, QWidget *content, OverlayOptions options,
                                                 OverlayRoute::ContentLayout layout = {});

// A layout that gives the content the whole area of the route.
QRect fillLayout(const QSize &area, QWidget *content, double t);

// Pops the nearest route that holds the widget; false when the widget is on none.
bool popOverlay(const QWidget *inside, std::optional<QVariant> result = std::nullopt);

// Names the control that the dialog or sheet holding it starts on when it opens, in place of
// its first Tab stop: the first field of a form that opens with a choice before it, so that
// what the user types at once reaches the field.
void startFocusHere(QWidget *control);

} // namespace novarel
