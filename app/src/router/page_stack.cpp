#include "router/page_stack.h"

#include "motion/animation.h"
#include "motion/curves.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPixmap>
#include <QStackedLayout>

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

QAccessibleInterface *routeScopeAccessible(const QString &, QObject *object) {
    return isRouteScope(object) ? new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Pane) : nullptr;
}

void markRouteScope(QWidget *page) {
    static const bool installed = [] {
        QAccessible::installFactory(routeScopeAccessible);
        return true;
    }();
    (void)installed;
    if (!page || page->property(routeScopeProperty).toBool()) return;
    page->setProperty(routeScopeProperty, true);
    // The page may have been asked about while it was built (setting its accessible name
    // does): that interface predates the mark and is made again.
    if (QAccessibleInterface *earlier = QAccessible::queryAccessibleInterface(page);
        earlier && earlier->role() != QAccessible::Pane && isRouteScope(page))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
}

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

} // namespace

PageStack::PageStack(QWidget *parent) : QWidget(parent), layout_(new QStackedLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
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
    entries_.push_back({page, std::move(location), result});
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
    std::vector<Entry> old = std::move(entries_);
    entries_.clear();
    entries_.push_back({page, std::move(location), std::make_shared<PageResult>()});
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
    const bool animate = previous && previous != next && transition.kind != PageTransition::Kind::none &&
                         transition.duration.count() > 0 && isVisible() && width() > 0 && height() > 0;
    QPixmap from;
    if (animate) from = previous->grab();
    layout_->setCurrentWidget(next);
    if (animate) {
        next->resize(size());
        new TransitionPainter(this, from, next->grab(), transition);
    }
}

void PageStack::discard(Entry &entry) {
    if (!entry.page) return;
    layout_->removeWidget(entry.page);
    entry.page->hide();
    // Later: the page may be the one whose handler asked for its own removal.
    entry.page->deleteLater();
}

} // namespace novarel
