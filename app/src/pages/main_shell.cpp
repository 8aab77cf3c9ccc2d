/*
 * Arranges four destinations and a body widget, side by side when there is room and one above the
 * other when there is not, and turns clicks and back requests into calls on the navigation shell
 * and the page stacks. The navigation shell's current index is the single source of the selection:
 * a click goes to choose, which asks for the branch, and syncSelection then copies the index onto
 * the buttons. The constructor builds the widgets once, and layoutFor rearranges those same
 * widgets whenever the width crosses the breakpoint. Each destination paints itself from colours
 * looked up at that moment, so a theme change needs no more than a repaint.
 */
#include "pages/main_shell.h"

#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "router/page_stack.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/material_icons.h"
#include "widgets/theme/style_sheet.h"

#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>

namespace novarel {

namespace {

// The vertical sizes have to agree with one another: with a height of 64 the pill covers 6 to 36,
// and the label gets what lies between 38 and 62. Changing one of them means checking the others.
struct MainShellStyle {
    // A destination: the pill its icon stands on, the label below, the least width it takes.
    int railDestinationWidth = 80;
    int barDestinationWidth = 64;
    int destinationHeight = 64;
    int labelPaddingX = tokens::space::sm; // each side of the label
    double pillWidth = 56;
    double pillHeight = 30;
    double pillTop = 6;
    int iconSize = 22;
    int hoverAlpha = 20;
    // Measured in the outline's 24-unit grid, since the pen is scaled with the path: 1.8 * 22 / 24
    // draws about 1.65 px.
    double outlineStroke = 1.8;
    double labelTop = 38;
    double labelBottom = 2;
    // The rail at the side and the bar at the bottom that hold the destinations.
    int railWidth = 96;
    int railPaddingX = tokens::space::sm;
    int railPaddingY = tokens::space::md;
    // Must hold a destination and barPadding above and below it: 72 less 64 leaves 8, so at most 4
    // on each side.
    int barHeight = 72;
    int barPadding = tokens::space::xs;
    int destinationSpacing = tokens::space::xs;
};
const MainShellStyle kMainShellStyle{};

// The position is the branch index, shared with branchText and destinations_. A name that
// destinationOutline does not know still works, but then shows its font glyph in both states.
constexpr std::array<std::string_view, 4> branchIcons{"home", "shopping_bag", "card_giftcard", "person"};

// The index must be 0 to 3, as the English fallback reads its array without a check. That fallback
// serves when no localizations are current.
QString branchText(int index) {
    const AppLocalizations *texts = AppLocalizations::current();
    static const char *english[] = {"Home", "Shop", "Invite", "Settings"};
    if (!texts) return QString::fromLatin1(english[index]);
    switch (index) {
    case 0: return texts->homeTab();
    case 1: return texts->shopTab();
    case 2: return texts->inviteTab();
    default: return texts->settingsTab();
    }
}

} // namespace

namespace {

// A destination reads as a page tab, selected while its branch is shown, that can be pressed.
class ShellDestinationAccessible : public QAccessibleWidget {
public:
    // Declares clicked(bool) as the signal by which this tab controls others, so that assistive
    // tools can relate it to the objects connected to that signal.
    explicit ShellDestinationAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::PageTab) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    // Starts from the base state to keep focus and enabled flags, and reads the checked flag at
    // each query, so there is no copy to keep in step with syncSelection.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = destination()->isChecked();
        return state;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return destination()->accessibleName().isEmpty() ? destination()->text() : destination()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    // Pressing goes through click(), so an assistive tool takes the same path as the mouse:
    // clicked is emitted and MainShell::choose runs.
    void doAction(const QString &name) override {
        if (name == pressAction()) destination()->click();
        else QAccessibleWidget::doAction(name);
    }

private:
    // The cast relies on destinationAccessible, which makes this interface for that one class
    // name.
    ShellDestination *destination() const { return static_cast<ShellDestination *>(widget()); }
};

// The name is compared with what the meta-object reports, namespace included, so renaming the
// class or its namespace must be followed here. Returning null leaves other objects to the other
// factories; Qt owns the interface returned.
QAccessibleInterface *destinationAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("novarel::ShellDestination") && object && object->isWidgetType())
        return new ShellDestinationAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

QPainterPath destinationOutline(std::string_view icon) {
    QPainterPath path;
    if (icon == "home") {
        path.moveTo(3, 11.5);
        path.lineTo(12, 3.5);
        path.lineTo(21, 11.5);
        // The walls are a subpath of their own, starting below the roof line and inset from its
        // ends, and they step up around the door between x 10 and 14.
        path.moveTo(5.5, 9.5);
        path.lineTo(5.5, 20);
        path.lineTo(10, 20);
        path.lineTo(10, 14.5);
        path.lineTo(14, 14.5);
        path.lineTo(14, 20);
        path.lineTo(18.5, 20);
        path.lineTo(18.5, 9.5);
    } else if (icon == "shopping_bag") {
        path.addRoundedRect(QRectF(4.5, 7.5, 15, 13.5), 1.5, 1.5);
        path.moveTo(9, 10.5);
        path.lineTo(9, 6.5);
        // Qt counts angles counter-clockwise from three o'clock, so 180 with a sweep of -180
        // starts at (9, 6.5), where the line ended, and goes over the top to (15, 6.5).
        path.arcTo(QRectF(9, 3.5, 6, 6), 180, -180);
        path.lineTo(15, 10.5);
    } else if (icon == "card_giftcard") {
        path.addRoundedRect(QRectF(3, 8, 18, 12.5), 1.5, 1.5);
        path.moveTo(3, 13);
        path.lineTo(21, 13);
        path.moveTo(12, 8);
        path.lineTo(12, 20.5);
        path.moveTo(12, 8);
        // The two loops of the bow mirror each other about x = 12: 9.5 and 14.5, 5.5 and 18.5, 8.5
        // and 15.5 each add up to 24.
        path.cubicTo(9.5, 3.5, 5.5, 5.5, 8.5, 8);
        path.moveTo(12, 8);
        path.cubicTo(14.5, 3.5, 18.5, 5.5, 15.5, 8);
    } else if (icon == "person") {
        path.addEllipse(QPointF(12, 8), 3.5, 3.5);
        path.moveTo(5, 20);
        path.lineTo(5, 18.5);
        path.cubicTo(5, 15.5, 9, 14, 12, 14);
        path.cubicTo(15, 14, 19, 15.5, 19, 18.5);
        path.lineTo(19, 20);
        path.closeSubpath();
    }
    return path;
}

ShellDestination::ShellDestination(std::string_view icon, QWidget *parent)
    : QAbstractButton(parent), glyph_(MaterialIcons::glyph(icon)), outline_(destinationOutline(icon)) {
    // A static local, so the factory is installed once for the process, by the first destination
    // made.
    static const bool installed = [] {
        QAccessible::installFactory(destinationAccessible);
        return true;
    }();
    (void)installed;
    setCheckable(true);
    // Siblings must not uncheck one another: an exclusive group refuses to uncheck its checked
    // button, while syncSelection sets each button on its own.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// The label can widen a destination but not narrow it below the least width of its mode: a 90 px
// text exceeds the rail's 80 even before its padding.
QSize ShellDestination::sizeHint() const {
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int width = textWidth + 2 * kMainShellStyle.labelPaddingX;
    return {
        std::max(rail_ ? kMainShellStyle.railDestinationWidth : kMainShellStyle.barDestinationWidth, width),
        kMainShellStyle.destinationHeight};
}

// Remembers how focus came, so that paintEvent highlights a destination reached by Tab or
// Shift+Tab but not one focused by other means.
void ShellDestination::focusInEvent(QFocusEvent *event) {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

// A destination is a tab: Enter (either key) opens it as Space does.
void ShellDestination::keyPressEvent(QKeyEvent *event) {
    // The keypad's Enter carries KeypadModifier, which is masked out; with another modifier, such
    // as Ctrl, the key goes to the base class.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Repeats from a held key are swallowed without a click. Otherwise the second one would
        // choose the branch that is already current and send it back to its first page.
        if (!event->isAutoRepeat()) click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The least width in sizeHint depends on the mode, so the layout has to be told to ask again.
void ShellDestination::setRail(bool rail) {
    rail_ = rail;
    updateGeometry();
    update();
}

void ShellDestination::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = roleColor(this, &ColorScheme::onSurfaceVariant);
    // Centred across the widget: at a width of 80 the pill runs from 12 to 68.
    const QRectF pill(width() / 2.0 - kMainShellStyle.pillWidth / 2, kMainShellStyle.pillTop,
                      kMainShellStyle.pillWidth, kMainShellStyle.pillHeight);
    const double pillRadius = kMainShellStyle.pillHeight / 2;
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(roleColor(this, &ColorScheme::secondaryContainer));
        p.drawRoundedRect(pill, pillRadius, pillRadius);
    } else if (underMouse() || (hasFocus() && keyboardFocus_)) {
        QColor hover = roleColor(this, &ColorScheme::onSurface);
        hover.setAlpha(kMainShellStyle.hoverAlpha);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(pill, pillRadius, pillRadius);
    }
    if (!isChecked() && !outline_.isEmpty()) {
        // Unselected: the outline, drawn at the glyph's size; its path is on a 24 px grid.
        const double scale = kMainShellStyle.iconSize / 24.0;
        p.save();
        // Moves the grid's origin so that the icon's middle meets the pill's: the pill centre is
        // at y 21, so a 22 px icon covers 10 to 32. The move has to precede the scaling, as it is
        // in widget pixels.
        p.translate(pill.center() - QPointF(kMainShellStyle.iconSize / 2.0, kMainShellStyle.iconSize / 2.0));
        p.scale(scale, scale);
        p.setPen(QPen(ink, kMainShellStyle.outlineStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline_);
        p.restore();
    } else if (!glyph_.isEmpty() && !MaterialIcons::family().isEmpty()) {
        p.setFont(MaterialIcons::font(kMainShellStyle.iconSize));
        p.setPen(isChecked() ? roleColor(this, &ColorScheme::onSecondaryContainer) : ink);
        p.drawText(pill, Qt::AlignCenter, glyph_);
    }
    QFont label = textTheme(this).labelMedium;
    label.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
    p.setFont(label);
    p.setPen(isChecked() ? roleColor(this, &ColorScheme::onSurface) : ink);
    p.drawText(QRectF(0, kMainShellStyle.labelTop, width(),
                      height() - kMainShellStyle.labelTop - kMainShellStyle.labelBottom),
               Qt::AlignHCenter | Qt::AlignTop, text());
}

// The shell must outlive this widget, which keeps a reference to it. The body may be null;
// otherwise adding it to the layout makes it a child, and the QPointer clears itself if the body
// is deleted elsewhere.
MainShell::MainShell(NavigationShell &shell, QWidget *body, std::function<PageStack *(int)> branchStack,
                     std::function<void()> handleBackOrExit, QWidget *parent)
    : QWidget(parent), shell_(shell), body_(body), branchStack_(std::move(branchStack)),
      handleBackOrExit_(std::move(handleBackOrExit)) {
    setObjectName(QStringLiteral("MainShell"));
    // The rail scrolls when the window is too low for its destinations.
    navScroll_ = new QScrollArea(this);
    navScroll_->setObjectName(QStringLiteral("shellNavigationScroll"));
    navScroll_->setFrameShape(QFrame::NoFrame);
    navScroll_->setWidgetResizable(true);
    navScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    navScroll_->viewport()->setAutoFillBackground(false);
    navScroll_->setProperty(bareWidgetProperty, true);
    nav_ = new QWidget;
    nav_->setObjectName(QStringLiteral("shellNavigation"));
    navLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, nav_);
    navLayout_->setContentsMargins(kMainShellStyle.railPaddingX, kMainShellStyle.railPaddingY,
                                   kMainShellStyle.railPaddingX, kMainShellStyle.railPaddingY);
    navLayout_->setSpacing(kMainShellStyle.destinationSpacing);
    for (int i = 0; i < 4; ++i) {
        auto *destination = new ShellDestination(branchIcons[static_cast<std::size_t>(i)], nav_);
        destination->setObjectName(QStringLiteral("shellDestination%1").arg(i));
        connect(destination, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        destinations_[static_cast<std::size_t>(i)] = destination;
        navLayout_->addWidget(destination);
    }
    // Takes ownership of nav_, which was made without a parent, and turns its background filling
    // on, so the filling can be turned off only after this call.
    navScroll_->setWidget(nav_);
    // The scroll area fills its widget by default; the panel colour is painted below it.
    nav_->setAutoFillBackground(false);
    outer_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    outer_->addWidget(navScroll_);
    if (body_) outer_->addWidget(body_, 1);
    retranslate();
    // laidOut_ is still false, so this first call arranges the widgets whatever the width. It
    // needs outer_ and the destinations to exist.
    layoutFor(width());
    syncSelection();
    registerBackRequestTarget(this, this);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        update();
        for (ShellDestination *destination : destinations_) destination->update();
    });
}

void MainShell::choose(int index) {
    // Choosing the current branch again returns it to its first page.
    shell_.goBranch(index, index == shell_.currentIndex());
    // Needed even when the branch stays the same: clicking a checkable button toggles it, so a
    // click on the current destination has just unchecked it, and this checks it again.
    syncSelection();
}

// setChecked emits toggled but not clicked, so this does not lead back into choose.
void MainShell::syncSelection() {
    for (int i = 0; i < 4; ++i) destinations_[static_cast<std::size_t>(i)]->setChecked(i == shell_.currentIndex());
}

void MainShell::handleBackRequest() {
    PageStack *stack = branchStack_ ? branchStack_(shell_.currentIndex()) : nullptr;
    // The enclosing stack stands in only when the branch has none. A branch stack that cannot pop
    // goes on to handleBackOrExit_ instead.
    if (!stack) stack = PageStack::of(this);
    if (stack && stack->canPop()) {
        stack->pop();
        return;
    }
    if (handleBackOrExit_) handleBackOrExit_();
}

// A width of 600 gives the rail and 599 the bar. Resizes that stay on one side of the breakpoint
// return early.
void MainShell::layoutFor(int width) {
    const bool rail = width >= railBreakpoint;
    if (laidOut_ && rail == rail_) return;
    laidOut_ = true;
    rail_ = rail;
    // The navigation comes first in a row but last in a column, so it is taken out and inserted
    // anew. This removes the layout item, not the widget.
    outer_->removeWidget(navScroll_);
    if (rail) {
        outer_->setDirection(QBoxLayout::LeftToRight);
        outer_->insertWidget(0, navScroll_);
        navLayout_->setDirection(QBoxLayout::TopToBottom);
        navLayout_->setContentsMargins(kMainShellStyle.railPaddingX, kMainShellStyle.railPaddingY,
                                       kMainShellStyle.railPaddingX, kMainShellStyle.railPaddingY);
        navScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The bar fixed the height, which set both its minimum and maximum; both must be released
        // before the rail can fill the window's height. The bar branch releases the width
        // likewise.
        navScroll_->setMinimumHeight(0);
        navScroll_->setMaximumHeight(QWIDGETSIZE_MAX);
        navScroll_->setFixedWidth(kMainShellStyle.railWidth);
        // Pushes the destinations to the top. Since this runs on a change of mode and the bar
        // branch removes the stretch, there is one at most.
        navLayout_->addStretch();
    } else {
        outer_->setDirection(QBoxLayout::TopToBottom);
        outer_->addWidget(navScroll_);
        // The stretch that kept the rail's destinations at the top goes.
        for (int i = navLayout_->count() - 1; i >= 0; --i)
            if (navLayout_->itemAt(i)->spacerItem()) delete navLayout_->takeAt(i);
        navLayout_->setDirection(QBoxLayout::LeftToRight);
        const int pad = kMainShellStyle.barPadding;
        navLayout_->setContentsMargins(pad, pad, pad, pad);
        navScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        navScroll_->setMinimumWidth(0);
        navScroll_->setMaximumWidth(QWIDGETSIZE_MAX);
        navScroll_->setFixedHeight(kMainShellStyle.barHeight);
    }
    for (ShellDestination *destination : destinations_) destination->setRail(rail);
    update();
}

// Reads the current localizations, so these must already be switched when LanguageChange arrives.
// Setting the text also makes the layout ask for the new width.
void MainShell::retranslate() {
    for (int i = 0; i < 4; ++i) {
        ShellDestination *destination = destinations_[static_cast<std::size_t>(i)];
        destination->setText(branchText(i));
        destination->setAccessibleName(destination->text());
    }
}

void MainShell::resizeEvent(QResizeEvent *event) {
    // Uses the width the event brings, so the mode is settled before the base handler runs.
    layoutFor(event->size().width());
    QWidget::resizeEvent(event);
}

void MainShell::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void MainShell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The navigation sits on the scheme's container colour.
    p.fillRect(navScroll_->geometry(), roleColor(this, &ColorScheme::surfaceContainer));
}

} // namespace novarel
