#pragma once
// How scrolling feels and looks: drag-scrolling for every pointer, the thin scroll bar on
// Windows, the clamping physics of the logs list and the box that keeps a growing list at
// its end.
#include "motion/animation.h"

#include <QPointer>
#include <QScrollBar>

#include <functional>
#include <optional>
#include <vector>

class QAbstractScrollArea;

namespace novarel {

struct ScrollBarStyle {
    int thickness = 6;
    double radius = 6;
};
inline const ScrollBarStyle kScrollBarStyle{};

// The app's thin scroll bar: 6 thick, round thumb, draggable; track shown on hover or
// always with trackVisibility.
class CommonScrollBar : public QScrollBar {
public:
    CommonScrollBar(Qt::Orientation orientation, bool thumbVisibility = false, bool trackVisibility = false,
                    QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool thumbVisibility() const { return thumbVisibility_; }
    bool trackVisibility() const { return trackVisibility_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool thumbVisibility_;
    bool trackVisibility_;
    bool hovered_ = false;
};

enum class TargetPlatform { windows, macos, linux_, other };
TargetPlatform currentPlatform();

// The scroll bar a scroll view gets: the app's thin bar for vertical views on Windows and
// macOS, none otherwise.
enum class ScrollBarKind { none, common };
ScrollBarKind scrollBarFor(Qt::Orientation orientation, TargetPlatform platform);

struct ScrollBehaviorOptions {
    // Drag with the mouse to scroll; leave it off where the list selects text or reorders.
    bool dragScroll = true;
    // The list draws its own bar (HiddenBarScrollBehavior).
    bool hiddenBar = false;
    // No overscroll: the logs list's physics.
    bool clamping = false;
};

// Applies the app's scroll behaviour to a scroll view. A view that draws its own bar
// (hiddenBar) gets the thin bar with thumb and track always shown, on every system.
void applyBaseScrollBehavior(QAbstractScrollArea *area, ScrollBehaviorOptions options = {});
inline void applyHiddenBarScrollBehavior(QAbstractScrollArea *area) { applyBaseScrollBehavior(area, {.hiddenBar = true}); }
// The logs list: no overscroll, an overscrolled list is back at its edge at once.
inline void applyClampingScrollBehavior(QAbstractScrollArea *area) { applyBaseScrollBehavior(area, {.clamping = true}); }

// Puts the app's scroll behaviour on every scroll view when it is first polished, so that no
// view is left with the toolkit's own bar: text views and pop-up lists without the drag (it
// would take the press that selects text or an entry). A view given its behaviour before
// (applyBaseScrollBehavior and its variants) keeps it. Installed once the QApplication exists.
void installAppScrollBehavior();
// The options the app's behaviour was applied with to `area`; none while it has none.
std::optional<ScrollBehaviorOptions> appliedScrollBehavior(const QAbstractScrollArea *area);

// What ScrollToEndBox does when its inputs change.
enum class ScrollToEndAction { nothing, tryToEnd, fastToEnd };
ScrollToEndAction scrollToEndAction(bool oldEnable, bool newEnable, bool dataChanged);

// Keeps the vertical scroll position of a list at its end while enabled. A scroll the user
// starts (the wheel, the scroll bar, the list's navigation keys, a drag where the list is
// drag-scrolled) stops the way to the end and reports the cancel: this box's own motion never
// arrives as input, so no scroll of the user's is mistaken for it or swallowed.
class ScrollToEndBox : public QObject {
    Q_OBJECT
public:
    ScrollToEndBox(QAbstractScrollArea *area, std::function<void()> onCancelToEnd, QObject *parent = nullptr);
    // For a list laid out from the bottom up (the newest entry on top): its end is the top.
    void setEndAtTop(bool atTop) { endAtTop_ = atTop; }

    // New inputs: the switch and whether the data differs element by element from before.
    void update(bool enable, bool dataChanged);
    // Typed convenience: compares the list with the last one given.
    template <class T> void update(bool enable, const std::vector<T> &data) {
        auto *last = static_cast<std::vector<T> *>(lastData_.get());
        const bool changed = !last || *last != data;
        lastData_ = std::shared_ptr<void>(new std::vector<T>(data), [](void *p) { delete static_cast<std::vector<T> *>(p); });
        update(enable, changed);
    }
    bool running() const { return running_; }
    Animation &animation() { return animation_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tryToEnd();
    void fastToEnd();
    void animateToEnd();
    void userScrolled();
    int endValue() const;
    QPointer<QAbstractScrollArea> area_;
    std::function<void()> onCancelToEnd_;
    std::shared_ptr<void> lastData_;
    bool enable_ = false;
    bool running_ = false;
    bool pending_ = false;
    bool endAtTop_ = false;
    int from_ = 0;
    Animation animation_;
};

} // namespace novarel
