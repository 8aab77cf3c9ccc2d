#include "router/page_stack.h"

#include "motion/animation.h"
#include "motion/curves.h"
#include "router/focus_rules.h"
#include "router/overlay.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStackedLayout>
#include <QTimer>

#include <algorithm>

#include <stdexcept>

namespace novarel {

namespace {

const char *const routeScopeProperty = "novarelRouteScope";

// A page of a page stack is a scope of its own for assistive technology: one pane that holds
// the page's content, apart from the frame and the pages around it. Pages that are already
// richer elements (scroll areas, buttons, labels) keep their own interface.
bool isRouteScope(QObject *object) {
    return object && object->isWidgetType() && object->property(routeScopeProperty).toBool() &&
           !object->inherits("QFrame") && !object->inherits("QAbstractButton");
}

const char *const pageTitleProperty = "novarelPageTitle";

// A page reads as its title: the name it was given, else the title its frame shows.
class RouteScopeAccessible : public QAccessibleWidget {
public:
    explicit RouteScopeAccessible(QWidget *page) : QAccessibleWidget(page, QAccessible::Pane) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return pageTitle(widget());
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *routeScopeAccessible(const QString &, QObject *object) {
    return isRouteScope(object) ? new RouteScopeAccessible(static_cast<QWidget *>(object)) : nullptr;
}

// A new language renames every page: a reader hears the new name once the page has rebuilt
// its frame for it.
class PageRenaming : public QObject {
public:
    static PageRenaming &instance() {
        static PageRenaming renaming;
        return renaming;
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::LanguageChange && QAccessible::isActive()) {
            QPointer<QObject> page(watched);
            QTimer::singleShot(0, watched, [page] {
                if (!page || !QAccessible::isActive()) return;
                QAccessibleEvent renamed(page.data(), QAccessible::NameChanged);
                QAccessible::updateAccessibility(&renamed);
            });
        }
        return false;
    }
};

} // namespace

void markRouteScope(QWidget *page) {
    static const bool installed = [] {
        QAccessible::installFactory(routeScopeAccessible);
        return true;
    }();
    (void)installed;
    if (!page || page->property(routeScopeProperty).toBool()) return;
    page->setProperty(routeScopeProperty, true);
    page->installEventFilter(&PageRenaming::instance());
    // The page may have been asked about while it was built (setting its accessible name
    // does): that interface predates the mark and is made again.
    if (QAccessibleInterface *earlier = QAccessible::queryAccessibleInterface(page);
        earlier && earlier->role() != QAccessible::Pane && isRouteScope(page))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
}

void setPageTitle(QWidget *frame, const QString &title) {
    if (!frame || frame->property(pageTitleProperty).toString() == title) return;
    frame->setProperty(pageTitleProperty, title);
    if (!QAccessible::isActive()) return;
    // The page that holds the frame is renamed with it; a reader hears the new name.
    for (QWidget *w = frame; w; w = w->parentWidget()) {
        if (!isRouteScope(w)) continue;
        QAccessibleEvent renamed(w, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
        break;
    }
}

QString pageTitle(const QWidget *page) {
    // Breadth first: the outermost frame's title is the page's, not a nested part's. Of frames
    // side by side the last made wins: a page rebuilt for a new language adds its new frame
    // while the old one waits for deletion. The pages of a stack inside the page (the shell's
    // branches) are pages of their own, whose titles are theirs.
    QList<const QWidget *> level{page};
    while (!level.isEmpty()) {
        QList<const QWidget *> next;
        QVariant found;
        for (const QWidget *w : level) {
            if (!w || (w != page && isRouteScope(const_cast<QWidget *>(w)))) continue;
            if (const QVariant title = w->property(pageTitleProperty); title.isValid()) found = title;
            for (QObject *child : w->children())
                if (child->isWidgetType()) next << static_cast<const QWidget *>(child);
        }
        if (found.isValid()) return found.toString();
        level = std::move(next);
    }
    return {};
}

namespace {

// Paints the two snapshots of a page change over the stack until the animation ends, then
// goes away; the real page is already in place underneath. The animation runs on the frame
// clock, so it stands still while rendering is paused and steps by hand in tests.
class TransitionPainter : public QWidget {
public:
    TransitionPainter(QWidget *stack, QPixmap from, QPixmap to, PageTransition transition)
        : QWidget(stack), from_(std::move(from)), to_(std::move(to)), transition_(std::move(transition)),
          animation_(transition_.duration) {
        setObjectName(QStringLiteral("pageTransition"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(stack->rect());
        animation_.onTick([this] {
            progress_ = curve_.transform(animation_.value());
            update();
        });
        animation_.onStatus([this](AnimationStatus status) {
            if (status == AnimationStatus::completed) deleteLater();
        });
        raise();
        show();
        animation_.forward();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const double t = progress_;
        if (transition_.kind == PageTransition::Kind::fade) {
            painter.drawPixmap(0, 0, from_);
            painter.setOpacity(t);
            painter.drawPixmap(0, 0, to_);
            return;
        }
        // Shared axis: the old page leaves to the left and fades out during the first
        // third; the new page comes in from the right and fades in after it.
        painter.fillRect(rect(), transition_.fill);
        const double shift = 30.0;
        painter.setOpacity(std::max(0.0, 1.0 - t * 3.0));
        painter.drawPixmap(QPointF(-shift * t, 0), from_);
        painter.setOpacity(std::clamp((t - 0.3) / 0.7, 0.0, 1.0));
        painter.drawPixmap(QPointF(shift * (1.0 - t), 0), to_);
    }

private:
    QPixmap from_;
    QPixmap to_;
    PageTransition transition_;
    Curve curve_{tokens::motion::page.curve};
    Animation animation_;
    double progress_ = 0.0;
};

// Shown and enabled, with every ancestor: a control the keyboard can stay on.
bool usable(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isHidden() || !w->isEnabled()) return false;
        if (w->isWindow()) break;
    }
    return widget != nullptr;
}

// A control that cannot take the keyboard for a while (a button disabled while it waits, one
// hidden while its work runs): the place holding the keyboard meanwhile gives it back to the
// control when it can take it again, unless the user has taken the keyboard elsewhere.
class FocusReturn : public QObject {
public:
    FocusReturn(QWidget *control, QWidget *holder) : QObject(holder), control_(control), holder_(holder) {
        for (QObject *earlier : holder->findChildren<QObject *>(name(), Qt::FindDirectChildrenOnly))
            if (earlier != this) earlier->deleteLater();
        setObjectName(name());
        control->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            // A dialog or message shown during the wait takes the keyboard and gives it back
            // to the holder when it closes; anything else is the user moving on.
            if (now && OverlayRoute::of(now)) return;
            if (now == holder_ && control_ && usable(control_)) {
                control_->setFocus(Qt::OtherFocusReason);
                return;
            }
            if (now != holder_) deleteLater();
        });
    }
    static QString name() { return QStringLiteral("focusReturn"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == control_ && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show)) {
            // Looked at once the change has settled: a wait's end may also open a message that
            // takes the keyboard itself.
            QTimer::singleShot(0, this, [this] {
                if (control_ && holder_ && usable(control_) && QApplication::focusWidget() == holder_)
                    control_->setFocus(Qt::OtherFocusReason);
                if (control_ && usable(control_)) deleteLater();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> control_;
    QPointer<QWidget> holder_;
};

// A control Tab stops at, shown on `page`.
bool tabStopOn(const QWidget *page, const QWidget *w) {
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled() &&
           w->isVisibleTo(page) && (w == page || page->isAncestorOf(w));
}

// The page's Tab stops in the order they stand on the screen: row by row from the top, and
// from the left within a row (stops whose middles lie within one band are one row). The
// order widgets were made in says nothing of where they stand once parts are rebuilt.
std::vector<QWidget *> screenOrderOf(QWidget *page) {
    struct Placed {
        QWidget *widget;
        QRect box;
    };
    std::vector<Placed> placed;
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (tabStopOn(page, w)) placed.push_back({w, QRect(w->mapTo(page, QPoint(0, 0)), w->size())});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.box.top() < b.box.top(); });
    std::vector<QWidget *> ordered;
    std::size_t rowStart = 0;
    int rowBottom = 0;
    const auto closeRow = [&](std::size_t end) {
        std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(rowStart), placed.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const Placed &a, const Placed &b) { return a.box.left() < b.box.left(); });
        for (std::size_t i = rowStart; i < end; ++i) ordered.push_back(placed[i].widget);
    };
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (i > rowStart && placed[i].box.center().y() > rowBottom) {
            closeRow(i);
            rowStart = i;
        }
        rowBottom = i == rowStart ? placed[i].box.bottom() : std::max(rowBottom, placed[i].box.bottom());
    }
    closeRow(placed.size());
    return ordered;
}

// The first control Tab reaches outside `page`, going forward or back along the window's
// chain from the page.
QWidget *stopOutside(QWidget *page, bool next) {
    for (QWidget *w = next ? page->nextInFocusChain() : page->previousInFocusChain(); w && w != page;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (page->isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && usable(w)) return w;
    }
    return nullptr;
}

} // namespace

PageStack::PageStack(QWidget *parent) : QWidget(parent), layout_(new QStackedLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    installFocusRules();
}

PageStack::~PageStack() {
    // Whoever awaits a page learns that it went away; the pages themselves are children.
    std::vector<Entry> entries = std::move(entries_);
    entries_.clear();
    for (Entry &entry : entries) entry.result->safeComplete();
}

QCoro::Task<std::optional<QVariant>> PageStack::push(QWidget *page, PageTransition transition, QString location) {
    auto result = pushPage(page, std::move(transition), std::move(location));
    auto wait = result->wait();
    auto value = co_await wait;
    co_return value;
}

std::shared_ptr<PageResult> PageStack::pushPage(QWidget *page, PageTransition transition, QString location,
                                                std::shared_ptr<PageResult> result) {
    if (!result) result = std::make_shared<PageResult>();
    markRouteScope(page);
    QWidget *previous = top();
    entries_.push_back({page, std::move(location), result, {}});
    layout_->addWidget(page);
    lastTransition_ = transition;
    showTop(previous, transition);
    emit changed();
    return result;
}

void PageStack::pop(std::optional<QVariant> value) {
    if (!canPop()) throw std::logic_error("PageStack::pop: no page can be popped");
    Entry entry = std::move(entries_.back());
    entries_.pop_back();
    discard(entry);
    showTop(nullptr, {});
    emit changed();
    // Resolved last: the awaiting code may run at once and find the stack settled.
    if (value) entry.result->complete(*value);
    else entry.result->safeComplete();
}

bool PageStack::maybePop(std::optional<QVariant> value) {
    if (!canPop()) return false;
    pop(std::move(value));
    return true;
}

bool PageStack::popPage(QWidget *page, std::optional<QVariant> value) {
    for (std::size_t i = 1; i < entries_.size(); ++i) {
        if (entries_[i].page != page) continue;
        while (entries_.size() > i + 1) pop();
        pop(std::move(value));
        return true;
    }
    return false;
}

std::shared_ptr<PageResult> PageStack::detachTop() {
    if (entries_.empty()) throw std::logic_error("PageStack::detachTop: the stack is empty");
    Entry entry = std::move(entries_.back());
    entries_.pop_back();
    discard(entry);
    showTop(nullptr, {});
    emit changed();
    return entry.result;
}

void PageStack::resetTo(QWidget *page, QString location) {
    markRouteScope(page);
    // Pages shown on routes over this stack (opened with the container transform) are pages
    // of it too: they go with the others.
    if (QWidget *w = window()) {
        for (auto *route : w->findChildren<OverlayRoute *>())
            if (route->host() == this) route->pop();
    }
    std::vector<Entry> old = std::move(entries_);
    entries_.clear();
    entries_.push_back({page, std::move(location), std::make_shared<PageResult>(), {}});
    layout_->addWidget(page);
    for (Entry &entry : old) discard(entry);
    lastTransition_ = {};
    showTop(nullptr, {});
    emit changed();
    for (Entry &entry : old) entry.result->safeComplete();
}

void PageStack::clear() {
    std::vector<Entry> old = std::move(entries_);
    entries_.clear();
    for (Entry &entry : old) discard(entry);
    emit changed();
    for (Entry &entry : old) entry.result->safeComplete();
}

QWidget *PageStack::top() const { return entries_.empty() ? nullptr : entries_.back().page.data(); }

QString PageStack::topLocation() const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (!it->location.isEmpty()) return it->location;
    return {};
}

QStringList PageStack::locations() const {
    QStringList out;
    for (const Entry &entry : entries_) out.append(entry.location);
    return out;
}

QWidget *PageStack::pageAt(int index) const {
    if (index < 0 || index >= depth()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].page.data();
}

PageStack *PageStack::of(const QWidget *widget) {
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (auto *stack = qobject_cast<PageStack *>(w)) return stack;
    return nullptr;
}

void PageStack::showTop(QWidget *previous, const PageTransition &transition) {
    QWidget *next = top();
    if (!next) return;
    QWidget *focus = QApplication::focusWidget();
    const bool takeFocus = arrivalTakesFocus();
    if (previous && focus && (focus == previous || previous->isAncestorOf(focus))) {
        if (Entry *covered = entryOf(previous)) covered->lastFocus = focus;
    }
    // Let go before the switch: the stacked layout would otherwise hand the keyboard to the
    // new page's first control, which may be one that deletes or resets.
    if (takeFocus && focus && isAncestorOf(focus)) focus->clearFocus();
    const bool animate = previous && previous != next && transition.kind != PageTransition::Kind::none &&
                         transition.duration.count() > 0 && isVisible() && width() > 0 && height() > 0;
    QPixmap from;
    if (animate) from = previous->grab();
    layout_->setCurrentWidget(next);
    if (animate) {
        next->resize(size());
        new TransitionPainter(this, from, next->grab(), transition);
    }
    if (!takeFocus) return;
    // Back on a page: the control that opened the page above it. A new page: the page
    // itself, which is no Tab stop, so Tab goes on to its first control; a page with a
    // first field hands the focus to it (its focus proxy).
    Entry *arrived = entryOf(next);
    QWidget *back = arrived ? arrived->lastFocus.data() : nullptr;
    if (back && next->isAncestorOf(back) && usable(back)) back->setFocus(Qt::OtherFocusReason);
    else next->setFocus(Qt::OtherFocusReason);
}

std::vector<QWidget *> PageStack::screenOrder(QWidget *page) {
    // A page that holds page stacks of its own (the shell with its branches) is a frame: its
    // parts keep the window's order, and each branch orders its own page.
    if (!page || page->findChild<PageStack *>()) return {};
    return screenOrderOf(page);
}

PageStack::Entry *PageStack::entryOf(const QWidget *page) {
    for (Entry &entry : entries_)
        if (entry.page == page) return &entry;
    return nullptr;
}

bool PageStack::arrivalTakesFocus() const {
    if (!isVisible()) return false;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != window()) return !window()->isActiveWindow() || !focus;
    if (focus == this || isAncestorOf(focus) || focus->isAncestorOf(this)) return true;
    // Outside every page and dialog: the window's own frame (its title bar buttons).
    return !PageStack::of(focus) && !OverlayRoute::of(focus);
}

bool PageStack::restOnPage(QWidget *control) {
    PageStack *stack = control ? of(control) : nullptr;
    if (!stack) return false;
    // The page the control is on, which reads as its title; a bare part of the page between
    // them would read as nothing.
    QWidget *page = nullptr;
    for (QWidget *w = control->parentWidget(); w && w != stack; w = w->parentWidget())
        if (stack->entryOf(w)) page = w;
    if (!page || page != stack->top() || !usable(page)) return false;
    page->setFocus(Qt::OtherFocusReason);
    QWidget *now = QApplication::focusWidget();
    // A page that hands its focus to its first field keeps it there.
    if (now != page) return now && page->isAncestorOf(now) && now != control;
    new FocusReturn(control, page);
    return true;
}

bool PageStack::focusNextPrevChild(bool next) {
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == this || isAncestorOf(focus)) && !usable(focus)) {
        if (restOnPage(focus)) return true;
        QWidget *rest = focus->parentWidget();
        while (rest && rest != this && !usable(rest)) rest = rest->parentWidget();
        // The whole stack went away with it (another branch is shown): its nearest shown
        // ancestor holds the keyboard until a page takes it.
        while (rest && !rest->isWindow() && !usable(rest)) rest = rest->parentWidget();
        if (rest && !rest->isWindow()) {
            rest->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    // Tab within the page shown goes by where the controls stand; past its last one it
    // leaves the page as the window's order says.
    QWidget *page = top();
    if (focus && page && (focus == page || page->isAncestorOf(focus)) && usable(focus)) {
        const std::vector<QWidget *> stops = screenOrder(page);
        const auto at = std::find(stops.begin(), stops.end(), focus);
        QWidget *target = nullptr;
        if (at != stops.end()) {
            if (next && at + 1 != stops.end()) target = *(at + 1);
            else if (!next && at != stops.begin()) target = *(at - 1);
            else target = stopOutside(page, next);
        } else if (focus == page && !stops.empty()) {
            target = next ? stops.front() : stopOutside(page, false);
        }
        if (target) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void PageStack::discard(Entry &entry) {
    if (!entry.page) return;
    layout_->removeWidget(entry.page);
    entry.page->hide();
    // Later: the page may be the one whose handler asked for its own removal.
    entry.page->deleteLater();
}

} // namespace novarel
