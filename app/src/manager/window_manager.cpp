/*
 * Links the window to the rest of the app and draws the app's own title bar. WindowManager wraps
 * the root child, receives the signals of WindowControl and the termination request of the window
 * extension, and passes them on through hooks, which may be left empty. The title bar works the
 * other way round: its buttons and mouse events command WindowControl, then its state is read back
 * to choose glyphs and texts. The container stacks that title bar above a page. Both sides hold
 * the control weakly and accept a null one.
 */
#include "manager/window_manager.h"

#include "common/debouncer.h"
#include "common/layout_constants.h"
#include "l10n/app_localizations.h"
#include "manager/app_window.h"
#include "manager/render.h"
#include "widgets/style/view_context.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace novarel {

namespace {

// Adding the child to the layout makes the layer its parent, and so its owner. Zero margins let
// the child cover the whole layer; a null child leaves it empty.
void fillWith(QWidget *layer, QWidget *child) {
    auto *layout = new QVBoxLayout(layer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

// A title-bar text in the current language; English before a catalogue is loaded.
QString headerText(QString (AppLocalizations::*text)() const, const char *fallback) {
    // Looked up at each call and not stored, so a catalogue that is loaded or switched later takes
    // effect with the next retranslate().
    const AppLocalizations *texts = AppLocalizations::current();
    return texts ? (texts->*text)() : QString::fromLatin1(fallback);
}

} // namespace

WindowManager::WindowManager(QWidget *child, WindowControl *control, WindowManagerHooks hooks, QWidget *parent)
    : QWidget(parent), control_(control), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("WindowManager"));
    fillWith(this, child);
    // Without a control only the window signals are missing; the termination listener and the
    // start-at-login watch below are still set up.
    if (control_) {
        connect(control_, &WindowControl::closeRequested, this, &WindowManager::onClose);
        connect(control_, &WindowControl::focused, this, &WindowManager::onFocus);
        connect(control_, &WindowControl::minimized, this, &WindowManager::onMinimize);
        connect(control_, &WindowControl::restored, this, &WindowManager::onRestore);
        connect(control_, &WindowControl::resized, this, &WindowManager::onResized);
        connect(control_, &WindowControl::moved, this, &WindowManager::onMoved);
    }
    windowExtManager().addListener(this);
    if (hooks_.watchAutoLaunch) {
        unwatchAutoLaunch_ = hooks_.watchAutoLaunch([this](bool wanted) {
            // The inner function holds copies of the hook and the value and not this, so it does
            // not depend on the layer still existing when it runs. The single tag puts successive
            // changes of the setting under the same debounce entry.
            debouncer().call(FunctionTag::autoLaunch, [update = hooks_.updateAutoLaunch, wanted] {
                if (update) update(wanted);
            });
        });
    }
}

WindowManager::~WindowManager() {
    // The listener entry and the watch both refer to this object, so they end here, before the
    // hooks they use are destroyed.
    windowExtManager().removeListener(this);
    if (unwatchAutoLaunch_) unwatchAutoLaunch_();
}

void WindowManager::onShouldTerminate() {
    if (hooks_.handleExit) hooks_.handleExit();
}

void WindowManager::onClose() {
    // Reached only while the control holds back closing; otherwise it lets the close event through
    // and sends no signal.
    if (hooks_.handleBackOrExit) hooks_.handleBackOrExit();
}

void WindowManager::onFocus() {
    if (hooks_.log) hooks_.log(QStringLiteral("focus"));
    // Minimising pauses, while focus and restore both resume. One return to the window can
    // therefore call resume() twice, and focus calls it without any pause before it.
    Render::instance().resume();
}

void WindowManager::onMinimize() {
    if (hooks_.savePreferencesDebounce) hooks_.savePreferencesDebounce();
    if (hooks_.log) hooks_.log(QStringLiteral("minimize"));
    Render::instance().pause();
}

void WindowManager::onRestore() {
    if (hooks_.log) hooks_.log(QStringLiteral("restore"));
    Render::instance().resume();
}

void WindowManager::onResized() {
    if (!control_ || !hooks_.readWindowProps || !hooks_.writeWindowProps) return;
    // A maximised or minimised window keeps the size to return to.
    if (control_->isMaximized() || control_->isMinimized() || control_->isFullScreen()) return;
    // The signal comes after the settle time, so the state tested above and the size read here are
    // those of that later moment. The stored settings are also read afresh and only width and
    // height are named, which leaves the position as stored.
    const QSize size = control_->size();
    hooks_.writeWindowProps(hooks_.readWindowProps().copyWith(
        {.width = static_cast<double>(size.width()), .height = static_cast<double>(size.height())}));
}

void WindowManager::onMoved() {
    if (!control_ || !hooks_.readWindowProps || !hooks_.writeWindowProps) return;
    // A minimised window can be reported far off the screen and a maximised one at the display's
    // corner; neither may replace the position to return to.
    if (control_->isMaximized() || control_->isMinimized() || control_->isFullScreen()) return;
    const QPoint position = control_->position();
    hooks_.writeWindowProps(hooks_.readWindowProps().copyWith(
        {.top = static_cast<double>(position.y()), .left = static_cast<double>(position.x())}));
}

WindowHeaderButton::WindowHeaderButton(Glyph glyph, const QString &tip, QWidget *parent)
    : PaintedControl(parent), glyph_(glyph) {
    // The Tab key reaches the button, but a click does not take the focus away from the page.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(40, 40);
    setGlyph(glyph, tip);
}

void WindowHeaderButton::setGlyph(Glyph glyph, const QString &tip) {
    glyph_ = glyph;
    setToolTip(tip);
    // The button shows no text, so the tip is also the name a screen reader speaks.
    setAccessibleName(tip);
    update();
}

void WindowHeaderButton::focusInEvent(QFocusEvent *event) {
    // Only focus that came from the keyboard is shown; a window's first focus is not.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void WindowHeaderButton::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WindowHeaderButton::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WindowHeaderButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    // keyboardFocus_ is not cleared when the focus leaves, so it counts only together with
    // hasFocus().
    if (hovered_ || isDown() || (hasFocus() && keyboardFocus_)) {
        QColor wash = ink;
        // Alpha runs to 255: about 18 percent of the ink while pressed, about 10 percent for hover
        // or keyboard focus.
        wash.setAlpha(isDown() ? 46 : 26);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        // Four pixels off each side of the 40 x 40 button leave a circle 32 wide.
        p.drawEllipse(rect().adjusted(4, 4, -4, -4));
    }
    QPen pen(ink, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The floating-point rectangle gives the true middle, (20, 20) for this size; the integer one
    // would give (19, 19) and shift each glyph. All offsets below start from this point.
    const QPointF c = QRectF(rect()).center();
    switch (glyph_) {
    case Glyph::minimize:
        p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y()));
        break;
    case Glyph::maximize:
        p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 6, 12, 12), 1.5, 1.5);
        break;
    case Glyph::restore: // two overlapping squares, a little larger
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 4, 11, 11), 1.5, 1.5);
        // Only the top and right sides of the rear square are drawn, since its other two would run
        // through the front one.
        p.drawPolyline(QPolygonF{QPointF(c.x() - 4, c.y() - 7), QPointF(c.x() + 7, c.y() - 7), QPointF(c.x() + 7, c.y() + 4)});
        break;
    case Glyph::close:
        p.drawLine(QPointF(c.x() - 5.5, c.y() - 5.5), QPointF(c.x() + 5.5, c.y() + 5.5));
        p.drawLine(QPointF(c.x() + 5.5, c.y() - 5.5), QPointF(c.x() - 5.5, c.y() + 5.5));
        break;
    case Glyph::pin:
    case Glyph::pinFilled: {
        QPainterPath head;
        head.moveTo(c.x() - 4, c.y() - 7);
        head.lineTo(c.x() + 4, c.y() - 7);
        head.lineTo(c.x() + 3, c.y() - 1);
        head.lineTo(c.x() + 6, c.y() + 2);
        head.lineTo(c.x() - 6, c.y() + 2);
        head.lineTo(c.x() - 3, c.y() - 1);
        head.closeSubpath();
        // Both pins share one outline and differ only in the brush, which fills the head; the
        // needle is a plain line and does not depend on it.
        if (glyph_ == Glyph::pinFilled) p.setBrush(ink);
        p.drawPath(head);
        p.drawLine(QPointF(c.x(), c.y() + 2), QPointF(c.x(), c.y() + 8));
        break;
    }
    }
}

WindowHeader::WindowHeader(WindowControl *control, std::function<void()> handleBackOrExit, QWidget *parent)
    : QWidget(parent), control_(control), handleBackOrExit_(std::move(handleBackOrExit)) {
    setObjectName(QStringLiteral("WindowHeader"));
    setFixedHeight(static_cast<int>(kHeaderHeight));
    // The buttons start without tips; readState() at the end of the constructor supplies them, and
    // it needs all four pointers set.
    pin_ = new WindowHeaderButton(WindowHeaderButton::Glyph::pin, {}, this);
    minimize_ = new WindowHeaderButton(WindowHeaderButton::Glyph::minimize, {}, this);
    maximize_ = new WindowHeaderButton(WindowHeaderButton::Glyph::maximize, {}, this);
    close_ = new WindowHeaderButton(WindowHeaderButton::Glyph::close, {}, this);
    // Pinned or not is a state the button holds: a screen reader says "pressed".
    pin_->setCheckable(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    for (auto *button : {pin_, minimize_, maximize_, close_}) row->addWidget(button);
    connect(pin_, &QAbstractButton::clicked, this, &WindowHeader::togglePin);
    connect(minimize_, &QAbstractButton::clicked, this, [this] {
        if (control_) control_->minimize();
    });
    connect(maximize_, &QAbstractButton::clicked, this, &WindowHeader::toggleMaximize);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        // Closing goes through the hook and not through the control, whose close() would pass the
        // prevent-close flag.
        if (handleBackOrExit_) handleBackOrExit_();
    });
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
    readState();
}

void WindowHeader::readState() {
    maximized_ = control_ && control_->isMaximized();
    alwaysOnTop_ = control_ && control_->isAlwaysOnTop();
    // A click has already flipped the checkable button by itself. Setting it from the control's
    // answer brings it back in line if the window did not follow, and setChecked() emits no
    // clicked(), so togglePin() is not entered again.
    pin_->setChecked(alwaysOnTop_);
    retranslate();
}

void WindowHeader::retranslate() {
    // Glyph and text are set together from the stored flags, which makes this method serve a state
    // change as well as a language change.
    pin_->setGlyph(alwaysOnTop_ ? WindowHeaderButton::Glyph::pinFilled : WindowHeaderButton::Glyph::pin,
                   alwaysOnTop_ ? headerText(&AppLocalizations::windowUnpin, "Unpin")
                                : headerText(&AppLocalizations::windowPin, "Pin"));
    minimize_->setGlyph(WindowHeaderButton::Glyph::minimize, headerText(&AppLocalizations::windowMinimize, "Minimize"));
    maximize_->setGlyph(maximized_ ? WindowHeaderButton::Glyph::restore : WindowHeaderButton::Glyph::maximize,
                        maximized_ ? headerText(&AppLocalizations::windowRestore, "Restore")
                                   : headerText(&AppLocalizations::windowMaximize, "Maximize"));
    close_->setGlyph(WindowHeaderButton::Glyph::close, headerText(&AppLocalizations::close, "Close"));
}

void WindowHeader::togglePin() {
    if (!control_) return;
    // The present state is asked of the control and not taken from alwaysOnTop_, so the toggle is
    // right even if the flag was changed elsewhere.
    control_->setAlwaysOnTop(!control_->isAlwaysOnTop());
    readState();
}

void WindowHeader::toggleMaximize() {
    if (!control_) return;
    if (control_->isMaximized()) control_->unmaximize();
    else control_->maximize();
    // Read back at once so that glyph and tip switch between maximise and restore.
    readState();
}

void WindowHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The secondary colour at alpha 38 over the page background.
    QColor wash = roleColor(this, &ColorScheme::secondary);
    // About 15 percent opacity, so what lies behind the bar shows through.
    wash.setAlpha(38);
    p.fillRect(rect(), wash);
}

void WindowHeader::mousePressEvent(QMouseEvent *event) {
    // Presses on the four buttons are handled by the buttons themselves, so a drag starts only
    // from the free part of the bar. At the window's border the control's filter may already have
    // taken the press for a resize.
    if (event->button() == Qt::LeftButton && control_) control_->startDragging();
    QWidget::mousePressEvent(event);
}

void WindowHeader::mouseDoubleClickEvent(QMouseEvent *event) {
    // Uses the same switch as the maximise button, which keeps the button's glyph in step.
    if (event->button() == Qt::LeftButton) toggleMaximize();
    QWidget::mouseDoubleClickEvent(event);
}

void WindowHeader::changeEvent(QEvent *event) {
    // The texts are set by hand, so Qt does not renew them; the stored flags are used as they are.
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

WindowHeaderContainer::WindowHeaderContainer(QWidget *page, WindowControl *control,
                                             std::function<void()> handleBackOrExit, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("WindowHeaderContainer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new WindowHeader(control, std::move(handleBackOrExit), this);
    column->addWidget(header_);
    // The header has a fixed height, so the page with its stretch of 1 receives all the rest. A
    // null page leaves the header alone in the column.
    if (page) column->addWidget(page, 1);
}

} // namespace novarel
