/*
 * Builds a page frame by stacking a title bar, a wrapping row of keyword chips and the page's
 * body, then placing the busy strip and the floating button over them by hand. The bar has two
 * forms, title or search, chosen by whether the search state holds a query; a change of state goes
 * through setAppBarState, which rebuilds the bar's row and then signals a change of mode. Page
 * actions and the leading widget survive such a rebuild, while the other controls in the row are
 * made anew. Widgets that may be sending the current event are hidden at once and deleted later.
 * Back requests are answered by an asynchronous guard, which search mode uses to end the search.
 */
#include "widgets/scaffold/common_scaffold.h"

#include "widgets/card/card.h"

#include "l10n/app_localizations.h"
#include "widgets/text/line_text.h"
#include "widgets/text/window_retexting.h"
#include "widgets/button/buttons.h"
#include "motion/curves.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"
#include "widgets/style/paint_kit.h"
#include "widgets/theme/style_sheet.h"
#include "common/detach.h"
#include "router/page_stack.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace novarel {

namespace {

// A widget rather than a layout spacer, because genActions returns a list of widgets. It has no
// height and lets the mouse through, and it has no parent until a layout adopts it.
QWidget *spacer(int width) {
    auto *w = new QWidget();
    w->setFixedSize(width, 0);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

// Lays its items out left to right and wraps them onto new rows.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget *parent, int spacing, int runSpacing) : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing) {}
    // QLayout leaves its items to the subclass, so they are deleted here. This frees the layout
    // items, not the widgets they wrap, which belong to their parent widget.
    ~FlowLayout() override {
        while (auto *item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem *item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem *itemAt(int i) const override { return i >= 0 && i < count() ? items_[i] : nullptr; }
    // Ownership of the item passes to the caller. The null result past the end is what stops the
    // emptying loops in the destructor and in rebuildKeywords.
    QLayoutItem *takeAt(int i) override {
        if (i < 0 || i >= count()) return nullptr;
        auto *item = items_[i];
        items_.erase(items_.begin() + i);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return run(QRect(0, 0, width, 0), true); }
    QSize sizeHint() const override { return minimumSize(); }
    // The width need only fit the widest single item, since the rest can wrap; the true height for
    // a given width comes from heightForWidth.
    QSize minimumSize() const override {
        QSize s;
        for (auto *item : items_) s = s.expandedTo(item->minimumSize());
        const auto m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        run(rect, false);
    }

private:
    // Both measuring and placing walk the items here, so the height promised by heightForWidth
    // matches the rows setGeometry makes. With margins of 16, run spacing 8 and two rows 32 high,
    // the result is 16 + 32 + 8 + 32 + 16 = 104. Without items it is still the two margins.
    int run(const QRect &rect, bool measureOnly) const {
        const auto m = contentsMargins();
        const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        int x = area.x(), y = area.y(), rowHeight = 0;
        for (auto *item : items_) {
            const QSize s = item->sizeHint();
            // The first item of a row never wraps, however wide, or it would leave an empty row
            // above it. QRect::right() is one less than the true edge, hence the + 1. In a 200 px
            // row with margins of 16 the edge is 184: chips 80 wide with spacing 8 end at 96 and
            // 184, so two fit, and a third starting at 192 wraps.
            if (x > area.x() && x + s.width() > area.right() + 1) {
                x = area.x();
                y += rowHeight + runSpacing_;
                rowHeight = 0;
            }
            if (!measureOnly) item->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + spacing_;
            rowHeight = std::max(rowHeight, s.height());
        }
        return y + rowHeight - rect.y() + m.bottom();
    }
    std::vector<QLayoutItem *> items_;
    int spacing_;
    int runSpacing_;
};

// A deletable keyword chip: the label and a close mark.
class KeywordChip : public QWidget {
public:
    KeywordChip(const QString &label, std::function<void()> onDelete, QWidget *parent)
        : QWidget(parent), label_(label), onDelete_(std::move(onDelete)) {
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(textTheme(this).labelLarge);
        // Left padding 12, the label, a gap of 8, the 18 px mark and 8 on the right. The last
        // three make the 34 that painting and hit testing subtract, so a label 60 wide gives a
        // chip of 106 and gets exactly 60 back when drawn. Change these numbers together.
        return {fm.horizontalAdvance(label_) + 12 + 8 + 18 + 8, 32};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto &s = colorScheme(this);
        p.setPen(QPen(QColor::fromRgba(s.outlineVariant), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(QColor::fromRgba(s.onSurfaceVariant));
        p.setFont(textTheme(this).labelLarge);
        p.drawText(QRect(12, 0, width() - 12 - 34, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
        paintIcon(p, QRectF(width() - 8 - 18, (height() - 18) / 2.0, 18, 18), "close",
                  QColor::fromRgba(s.onSurfaceVariant), 18);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The close zone is the right-hand 34 px at full height, wider than the mark itself; a
        // release on the label does nothing.
        if (event->position().x() >= width() - 34 && onDelete_) {
            // The callback leads to removeKeyword, which disposes of this chip. Calling a copy
            // keeps the closure, and the keyword it passes by reference, independent of the chip's
            // own member.
            auto cb = onDelete_;
            cb();
        }
    }

private:
    QString label_;
    std::function<void()> onDelete_;
};

// The built title bar: its background and nothing else; its row holds the parts.
class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget *parent) : QWidget(parent) { setFixedHeight(kScaffoldStyle.barHeight); }
    // Empty outside search mode: painting then falls back to the surface colour, read from the
    // theme at each paint.
    std::optional<QColor> background;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), background.value_or(roleColor(this, &ColorScheme::surface)));
    }
};

// Shows the title in whatever width the other items of the bar leave. It paints its own text and
// reports no width for it, so a long title is cut with an ellipsis instead of pushing the actions
// out.
class TitleText : public QWidget {
public:
    TitleText(const QString &text, QWidget *parent) : QWidget(parent), text_(text) {
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    void setText(const QString &text) {
        text_ = text;
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setFont(textTheme(this).titleLarge);
        p.setPen(roleColor(this, &ColorScheme::onSurface));
        // Laid out once, not at every frame of a page's transition or repaint of its bar.
        drawElidedTextLine(p, rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
};

} // namespace

// ---- genActions ----

std::vector<int> genActionsWidths(int count, int space) {
    // Three components with a space of 4 give -1, 4, -1, 4, -1, 8. No components give just the
    // closing 8.
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out.push_back(space);
        out.push_back(-1);
    }
    out.push_back(8);
    return out;
}

// Walks the plan of widths, taking the next action for each negative entry and making a box for
// the others. The space must therefore not be negative, or it would be read as one more component
// and run past the list.
QList<QWidget *> genActions(const QList<QWidget *> &actions, int space) {
    QList<QWidget *> out;
    int next = 0;
    for (int width : genActionsWidths(static_cast<int>(actions.size()), space)) {
        out << (width < 0 ? actions[next++] : spacer(width));
    }
    return out;
}

// ---- CommonPopScope ----

CommonPopScope::CommonPopScope(QWidget *child, OnPop onPop, QWidget *parent) : QWidget(parent), onPop_(std::move(onPop)) {
    // The layout makes the child a child of this scope, so deleting the scope deletes it too; the
    // search field goes this way when the bar is rebuilt.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    registerBackRequestTarget(this, this);
}

void CommonPopScope::handleBackRequest() {
    // Without a callback the request ends here and the page stays.
    if (!onPop_) return;
    // The answer may come long after the request, when the scope has already been destroyed. The
    // callback is therefore copied into the task, and the scope is used after the wait only if the
    // guard says it is alive.
    detach(this, [scope = this, onPop = onPop_](OwnerGuard alive) -> QCoro::Task<void> {
        auto asked = onPop(scope);
        const bool pop = co_await asked;
        // The page may stand on an overlay route (the container transform): that route goes.
        if (pop && alive) popRoute(scope);
    });
}

// ---- LinearProgressBar ----

LinearProgressBar::LinearProgressBar(QWidget *parent) : QWidget(parent), animation_(std::chrono::milliseconds(1800)) {
    setFixedHeight(kScaffoldStyle.busyBarHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    nameFromCatalogue(this, &AppLocalizations::loading);
    animation_.onTick([this] { update(); });
    // Muted before it starts, so a bar that is built but not yet shown causes no repaints;
    // showEvent lifts the mute.
    animation_.setMuted(true);
    animation_.repeat();
}

void LinearProgressBar::showEvent(QShowEvent *) { animation_.setMuted(false); }
void LinearProgressBar::hideEvent(QHideEvent *) { animation_.setMuted(true); }

void LinearProgressBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const auto &s = colorScheme(this);
    p.fillRect(rect(), QColor::fromRgba(s.secondaryContainer));
    // Two bars chase each other across the track, as the Material indeterminate indicator.
    const double t = animation_.value();
    // Head and tail are fractions of the width and may lie outside 0 to 1, which lets a bar slide
    // in and out at the edges. Once both clamp to the same edge nothing is drawn.
    auto bar = [&](double head, double tail) {
        const double w = width();
        const double x1 = std::clamp(tail, 0.0, 1.0) * w, x2 = std::clamp(head, 0.0, 1.0) * w;
        if (x2 > x1) p.fillRect(QRectF(x1, 0, x2 - x1, height()), QColor::fromRgba(s.primary));
    };
    // Maps the part of the cycle between from and to onto 0 to 1 and holds the ends outside it:
    // ease(0.25, 0.8, 0.525) is 0.5.
    auto ease = [](double from, double to, double v) { return std::clamp((v - from) / (to - from), 0.0, 1.0); };
    // The first bar starts with head -0.1 and tail -0.45, both left of the track, and is gone by t
    // = 0.8, when the tail reaches 1. The second enters from t = 0.5 and has left at t = 1, so the
    // cycle restarts on an empty track without a jump.
    bar(curves::standard.transform(ease(0.0, 0.55, t)) * 1.45 - 0.1, curves::standard.transform(ease(0.25, 0.8, t)) * 1.45 - 0.45);
    bar(curves::standard.transform(ease(0.5, 1.0, t)) * 1.6 - 0.2, curves::standard.transform(ease(0.65, 1.0, t)) * 1.6 - 0.6);
}

// ---- CommonFloatingActionButton ----

CommonFloatingActionButton::CommonFloatingActionButton(std::string icon, const QString &label,
                                                       std::function<void()> onPressed, QWidget *parent)
    : PaintedControl(parent), icon_(std::move(icon)), animation_(kFabStyle.duration) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Matches the initial extended_ = true, and is set before the tick handler exists, so
    // construction starts no layout or repaint.
    animation_.setValue(1);
    animation_.onTick([this] {
        updateGeometry();
        if (parentWidget()) QApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [cb = std::move(onPressed)] {
        if (cb) cb();
    });
}

void CommonFloatingActionButton::setExtended(bool extended) {
    // A repeated request is dropped here, so a run of wheel events in one direction does not
    // restart the animation.
    if (extended_ == extended) return;
    extended_ = extended;
    if (extended) animation_.forward();
    else animation_.reverse();
}

QSize CommonFloatingActionButton::sizeHint() const {
    const auto &st = kFabStyle;
    const QFontMetrics fm(textTheme(this).labelLarge);
    // With a label 60 px wide the full width is 32 + 24 + 8 + 60 = 124 and the collapsed one 32 +
    // 24 = 56, a square at height 56. An eased value of 1.1 gives 56 + 68 * 1.1, rounded to 131,
    // which is the overshoot.
    const int full = st.padding * 2 + st.iconSize + st.labelGap + fm.horizontalAdvance(text());
    const int collapsed = st.padding * 2 + st.iconSize;
    // The size follows ease-out-back, so the button overshoots a little as it grows.
    const double e = curves::easeOutBack.transform(animation_.value());
    return {static_cast<int>(std::lround(collapsed + (full - collapsed) * e)), st.height};
}

void CommonFloatingActionButton::paintEvent(QPaintEvent *) {
    const auto &st = kFabStyle;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &s = colorScheme(this);
    QColor shadow = QColor::fromRgba(s.shadow);
    shadow.setAlphaF(0.18);
    p.setPen(Qt::NoPen);
    // The button floats over lists that redraw many times a second, and it is drawn again
    // with them: its shadow and face are drawn once and copied. Under a turn or a scale (a
    // transition's) it is drawn directly.
    const auto drawFace = [&](QPainter &painter, QPointF at) {
        const QRectF area(at, QSizeF(size()));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        // Rounded-superellipse corners, as the app's theme gives every floating button.
        painter.drawPath(cardShape(area.adjusted(1, 3, -1, 0), st.radius));
        // The face stops 3 px above the widget's bottom and the shadow fills that strip. The
        // pressed layer, the icon and the label all subtract the same 3, to stay centred on the
        // face and not on the widget.
        painter.setBrush(QColor::fromRgba(s.primaryContainer));
        painter.drawPath(cardShape(area.adjusted(0, 0, 0, -3), st.radius));
    };
    if (p.transform().type() > QTransform::TxTranslate) {
        drawFace(p, QPointF(0, 0));
    } else {
        const DevicePlace place = devicePlace(p, QPointF(0, 0));
        // The key holds what changes the kept pixels: size, both colours, the position within a
        // device pixel and the pixel ratio. Anything new drawn in drawFace must join it, or a
        // stale picture is copied. Hover, icon and label stay out because they are painted over
        // the copy.
        const FaceKey key{size(), shadow.rgba(), s.primaryContainer, place.fraction.x(), place.fraction.y(), place.ratio};
        if (face_.isNull() || !(key == faceKey_)) {
            face_ = keptPicture(QSizeF(size()), place, drawFace);
            faceKey_ = key;
        }
        drawKeptPicture(p, face_, place);
    }
    if (isDown() || underMouse()) {
        p.setBrush(stateLayer(s.onPrimaryContainer, RowState{.hovered = true, .pressed = isDown()}));
        p.drawPath(cardShape(QRectF(rect()).adjusted(0, 0, 0, -3), st.radius));
    }
    const QRectF icon(st.padding, (height() - 3 - st.iconSize) / 2.0, st.iconSize, st.iconSize);
    paintIcon(p, icon, icon_, QColor::fromRgba(s.onPrimaryContainer), st.iconSize);
    const double v = animation_.value();
    if (v > 0) {
        // The clip hides the label as the button narrows. At the collapsed width of 56 it ends at
        // 48, exactly where the label starts (16 + 24 + 8), so the label disappears by width
        // although its opacity never falls below 0.4. Halfway through the animation that opacity
        // is 0.4 + 0.6 * 0.5 = 0.7.
        p.setClipRect(QRectF(0, 0, width() - st.padding / 2.0, height()));
        p.setOpacity(st.collapsedLabelOpacity + (1 - st.collapsedLabelOpacity) * v);
        p.setPen(QColor::fromRgba(s.onPrimaryContainer));
        p.setFont(textTheme(this).labelLarge);
        p.drawText(QRectF(icon.right() + st.labelGap, 0, width(), height() - 3), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

// ---- CommonScaffold ----

CommonScaffold::CommonScaffold(CommonScaffoldProps props, QWidget *parent) : QWidget(parent), props_(std::move(props)) {
    appBarState_ = AppBarState().copyWith({.searchState = props_.searchState});
    // A title function wins over a plain title given beside it.
    if (props_.titleText) props_.title = props_.titleText();
    loading_ = props_.isLoading;
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    barArea_ = new QWidget(this);
    auto *barColumn = new QVBoxLayout(barArea_);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    // With a ready bar, builtBar_, barLayout_ and focusAnchor_ stay null and the actions and
    // leading widget are not used. This is why callers test builtBar_ before rebuildBar.
    if (props_.appBar) {
        bar_ = props_.appBar;
        barColumn->addWidget(bar_);
    } else {
        auto *built = new TitleBar(barArea_);
        builtBar_ = built;
        bar_ = built;
        barLayout_ = new QHBoxLayout(built);
        barLayout_->setContentsMargins(4, 0, 0, 0);
        barLayout_->setSpacing(0);
        barColumn->addWidget(built);
        // Made before the actions join the bar, so it stands ahead of them in the focus chain.
        focusAnchor_ = new QWidget(built);
        focusAnchor_->setFocusPolicy(Qt::ClickFocus);
        focusAnchor_->hide();
        // The bar becomes their parent and keeps them through rebuilds. setParent also hides them,
        // so rebuildBar must show them again when it puts them in the row.
        for (auto *a : props_.actions) a->setParent(built);
        if (props_.leading) props_.leading->setParent(built);
    }
    // Kept out of the column's layout, so showing it does not shift the body; placeOverlays gives
    // it its place.
    busy_ = new LinearProgressBar(barArea_);
    busy_->setVisible(loading_);
    layout_->addWidget(barArea_);

    keywordRow_ = new QWidget(this);
    new FlowLayout(keywordRow_, kScaffoldStyle.keywordSpacing, kScaffoldStyle.keywordSpacing);
    keywordRow_->layout()->setContentsMargins(kScaffoldStyle.keywordPadding, kScaffoldStyle.keywordPadding,
                                              kScaffoldStyle.keywordPadding, kScaffoldStyle.keywordPadding);
    keywordRow_->hide();
    layout_->addWidget(keywordRow_);

    // An empty widget stands in for a missing body, so body_ is never null. The wheel filter
    // relies on that, and is installed after this point.
    body_ = props_.body ? props_.body : new QWidget();
    body_->setParent(this);
    layout_->addWidget(body_, 1);

    if (props_.floatingActionButton) {
        fab_ = props_.floatingActionButton;
        fab_->setParent(this);
        fab_->show();
        fab_->raise();
        // Scrolls anywhere below collapse and extend the button.
        qApp->installEventFilter(this);
    }
    if (builtBar_) rebuildBar();
    rebuildKeywords();
    nameThePage();
    // The bar is rebuilt because the search colours and the field's palette are fixed when it is
    // built, not read at each paint.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        if (builtBar_) rebuildBar();
        update();
    });
    onLanguageChange(this, [this] {
        if (props_.titleText) props_.title = props_.titleText();
        nameThePage();
        if (!builtBar_) return;
        // The search field keeps what the user typed; its buttons re-read their names.
        if (!isSearching()) {
            rebuildBar();
        } else if (searchField_) {
            searchField_->setPlaceholderText(appLocalizations().search());
            searchField_->setAccessibleName(appLocalizations().search());
        }
    });
}

CommonScaffold::~CommonScaffold() {
    // The block is application-wide state in ViewEnv, so a frame destroyed while searching has to
    // lift it.
    if (backBlocked_) setBackBlock(false);
}

bool CommonScaffold::isSearching() const {
    const auto &search = appBarState_.searchState();
    // An empty query still counts as searching; only a missing one means the title form.
    // handleToSearch starts a search with just such an empty string.
    return search && search->query().has_value();
}

void CommonScaffold::setAppBarState(AppBarState state) {
    if (state == appBarState_) return;
    const bool wasSearching = isSearching();
    appBarState_ = std::move(state);
    // The bar is rebuilt before the signal goes out, so a listener that asks for searchField()
    // gets the new field, or null once the search has ended.
    if (builtBar_) rebuildBar();
    if (wasSearching != isSearching()) emit searchModeChanged(isSearching());
}

void CommonScaffold::addKeyword(const QString &keyword) {
    if (keywords_.contains(keyword)) return;
    keywords_ = QStringList(keywords_) << keyword;
    rebuildKeywords();
}

void CommonScaffold::removeKeyword(const QString &keyword) {
    if (!keywords_.contains(keyword)) return;
    QStringList next = keywords_;
    next.removeAll(keyword);
    keywords_ = next;
    rebuildKeywords();
}

void CommonScaffold::handleToSearch() {
    const auto &search = appBarState_.searchState();
    if (!search) return;
    setAppBarState(appBarState_.copyWith({.searchState = search->copyWith({.query = std::optional<std::string>(std::string())})}));
}

void CommonScaffold::handleExitSearching() {
    if (!isSearching()) return;
    // Comes before the query is dropped, while the field still exists, so the page is told to
    // search for nothing and can show its full content again.
    handleClearInput();
    const auto &search = appBarState_.searchState();
    setAppBarState(appBarState_.copyWith({.searchState = search->copyWith({.query = std::nullopt})}));
}

void CommonScaffold::handleClearInput() {
    if (searchField_) {
        // Clearing would fire textChanged and run onSearch from there. With the signal blocked,
        // the explicit call below runs it exactly once, even if the field was already empty.
        const QSignalBlocker block(searchField_);
        searchField_->clear();
    }
    const auto &search = appBarState_.searchState();
    if (search && search->onSearch()) search->onSearch()(std::string());
}

void CommonScaffold::handleClear() {
    // The first press on a filled field empties it and stays in search mode; the next one leaves.
    // Leaving from here does not call onSearch, unlike handleExitSearching.
    if (searchField_ && !searchField_->text().isEmpty()) {
        handleClearInput();
        return;
    }
    const auto &search = appBarState_.searchState();
    if (!search) return;
    setAppBarState(appBarState_.copyWith({.searchState = search->copyWith({.query = std::nullopt})}));
}

void CommonScaffold::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    busy_->setVisible(loading);
    placeOverlays();
}

void CommonScaffold::setSearchState(std::optional<AppBarSearchState> searchState) {
    // Compared with the last input, not with the live state, which also carries the running query.
    // A screen that passes the same input again thus does not end a search the user has started.
    if (searchState == props_.searchState) return;
    // Stored first, because rebuildBar, reached through setAppBarState, reads autoAddSearch from
    // the props. It is copied here and moved only in the next step.
    props_.searchState = searchState;
    setAppBarState(appBarState_.copyWith({.searchState = std::move(searchState)}));
}

void CommonScaffold::setTitle(const QString &title) {
    // Where titleText is set, this title lasts until the next change of language, which reads the
    // function again.
    props_.title = title;
    nameThePage();
    if (builtBar_) rebuildBar();
}

void CommonScaffold::nameThePage() {
    // A frame without a title (its page draws its own bar) leaves the naming to the page.
    if (!props_.title.isEmpty()) setPageTitle(this, props_.title);
}

void CommonScaffold::setBackBlock(bool on) {
    // The block follows search mode one frame late in both directions, as a screen element
    // that sets it after its first frame and clears it after the frame following its removal.
    QPointer<CommonScaffold> self(this);
    if (!on) {
        backBlocked_ = false;
        // Captures nothing of the frame, since the destructor also comes this way and the timer
        // fires after the frame is gone.
        QTimer::singleShot(0, [] { ViewEnv::setBackBlock(false); });
        return;
    }
    backBlocked_ = true;
    // Looks at backBlocked_ again when it fires: if search mode was entered and left before the
    // event loop ran, the block is never set.
    QTimer::singleShot(0, [self] {
        if (self && self->backBlocked_) ViewEnv::setBackBlock(true);
    });
}

void CommonScaffold::rebuildBar() {
    auto *bar = static_cast<TitleBar *>(builtBar_);
    // Take the page's actions out before the row is emptied: they live as long as the frame.
    for (auto *a : props_.actions) {
        barLayout_->removeWidget(a);
        a->hide();
    }
    if (props_.leading) {
        barLayout_->removeWidget(props_.leading);
        props_.leading->hide();
    }
    // Deletion is deferred because a rebuild can start inside the click of a button standing in
    // this row, such as the back arrow that ends the search. The widgets are hidden now so that
    // they don't show beside their successors. takeAt hands over the layout item, which is deleted
    // apart from its widget.
    while (auto *item = barLayout_->takeAt(0)) {
        if (auto *w = item->widget(); w && !props_.actions.contains(w) && w != props_.leading)
            w->hide(), w->deleteLater();
        delete item;
    }
    // The old field is only waiting for deletion, so the pointer is cleared before anything can
    // use it.
    searchField_ = nullptr;
    const auto &l10n = appLocalizations();
    const bool searching = isSearching();
    const auto &scheme = colorScheme(this);
    builtWithBack_ = false;
    bar->background = searching ? std::optional<QColor>(scheme.dark ? kScaffoldStyle.searchBarDark : kScaffoldStyle.searchBarLight)
                                : std::nullopt;
    if (searching) {
        auto *back = new IconButton("arrow_back", &AppLocalizations::back, bar);
        connect(back, &QAbstractButton::clicked, this, [this] { handleExitSearching(); });
        barLayout_->addWidget(back);
        barLayout_->addSpacing(kScaffoldStyle.titleSpacing - 4);
        searchField_ = new QLineEdit();
        searchField_->setFrame(false);
        searchField_->setPlaceholderText(l10n.search());
        searchField_->setAccessibleName(l10n.search());
        searchField_->setFont(textTheme(this).titleLarge);
        searchField_->setProperty(bareWidgetProperty, true);
        QPalette palette = searchField_->palette();
        palette.setColor(QPalette::Text, QColor::fromRgba(scheme.onSurface));
        palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(scheme.onSurfaceVariant));
        searchField_->setPalette(palette);
        connect(searchField_, &QLineEdit::textChanged, this, [this](const QString &text) {
            // The state is read on each keystroke, not captured, so a search callback replaced
            // later is the one that runs.
            const auto &search = appBarState_.searchState();
            if (search && search->onSearch()) search->onSearch()(text.toStdString());
        });
        // In search mode a back request ends the search instead of leaving the page.
        auto *scope = new CommonPopScope(searchField_, [](QWidget *context) -> QCoro::Task<bool> {
            if (auto *frame = commonScaffoldState(context)) frame->handleExitSearching();
            co_return false;
        });
        barLayout_->addWidget(scope, 1);
        auto *close = new IconButton("close", &AppLocalizations::close, bar);
        connect(close, &QAbstractButton::clicked, this, [this] { handleClear(); });
        for (auto *w : genActions({close})) barLayout_->addWidget(w);
        // Waits for the next turn of the event loop, when the field stands in its row; the request
        // is dropped if the field is gone by then.
        QTimer::singleShot(0, searchField_, [field = QPointer<QLineEdit>(searchField_)] {
            if (field) field->setFocus();
        });
        // Tested against backBlocked_, so rebuilding the bar during a search does not queue the
        // block again.
        if (!backBlocked_) setBackBlock(true);
    } else {
        // A leading widget takes the arrow's place even on a page that can be left. In that case
        // builtWithBack_ stays false, and showEvent leaves the bar alone.
        if (props_.leading) {
            props_.leading->show();
            barLayout_->addWidget(props_.leading);
            barLayout_->addSpacing(kScaffoldStyle.titleSpacing - 4);
        } else if (canPopNearestPage(this)) {
            auto *back = new IconButton("arrow_back", &AppLocalizations::back, bar);
            connect(back, &QAbstractButton::clicked, this, [this] { requestBack(this); });
            barLayout_->addWidget(back);
            barLayout_->addSpacing(kScaffoldStyle.titleSpacing - 4);
            builtWithBack_ = true;
        } else {
            barLayout_->addSpacing(kScaffoldStyle.titleSpacing - 4);
        }
        barLayout_->addWidget(new TitleText(props_.title, bar), 1);
        QList<QWidget *> actions;
        const auto &search = appBarState_.searchState();
        // The live state says that a search exists, the input props whether to offer a button for
        // it. That button stands before the page's own actions.
        if (search && props_.searchState && props_.searchState->autoAddSearch()) {
            auto *button = new IconButton("search", l10n.search(), bar);
            connect(button, &QAbstractButton::clicked, this, [this] { handleToSearch(); });
            actions << button;
        }
        for (auto *a : props_.actions) {
            a->show();
            actions << a;
        }
        for (auto *w : genActions(actions)) barLayout_->addWidget(w);
        if (backBlocked_) setBackBlock(false);
    }
    orderBarFocus();
    bar->update();
}

void CommonScaffold::orderBarFocus() {
    // A control made anew joins the end of the window's focus chain, behind the page's body and
    // its floating button. Qt only places a widget after another, so the bar's controls line up,
    // in the order they stand, after a hidden anchor made before the body: it takes no Tab stop
    // (click focus only, and never shown), yet Qt accepts it as the start of an order.
    QWidget *previous = focusAnchor_;
    const auto follow = [&previous](QWidget *w) {
        // Skips what Tab does not reach, such as the title and the spacers. The others are chained
        // one after another: with a back arrow and one action the order is anchor, arrow, action.
        if (!(w->focusPolicy() & Qt::TabFocus)) return;
        QWidget::setTabOrder(previous, w);
        previous = w;
    };
    for (int i = 0; i < barLayout_->count(); ++i) {
        QWidget *w = barLayout_->itemAt(i)->widget();
        if (!w) continue;
        follow(w);
        // A control inside a wrapper: the search field in its back-request scope, a popup's button.
        for (auto *inner : w->findChildren<QWidget *>()) follow(inner);
    }
}

void CommonScaffold::rebuildKeywords() {
    auto *flow = keywordRow_->layout();
    while (auto *item = flow->takeAt(0)) {
        // Deferred because the chip whose close mark was released is still handling that event
        // when it is replaced.
        if (auto *w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    for (const auto &keyword : keywords_) {
        QPointer<CommonScaffold> self(this);
        flow->addWidget(new KeywordChip(keyword, [self, keyword] {
            if (self) self->removeKeyword(keyword);
        }, keywordRow_));
    }
    // An empty row would still take 32 px for its top and bottom margins, so it is hidden.
    keywordRow_->setVisible(!keywords_.isEmpty());
    // The signal goes out at once, the callback below on the next turn of the event loop. The
    // callback gets the list as it is by then, so two quick changes bring two calls with the same
    // final list. Its first call follows construction, which passes through here as well.
    emit keywordsChanged(keywords_);
    if (props_.onKeywordsUpdate) {
        QPointer<CommonScaffold> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->props_.onKeywordsUpdate) self->props_.onKeywordsUpdate(self->keywords_);
        });
    }
}

void CommonScaffold::setFabExtended(bool extended) {
    if (fabExtended_ == extended) return;
    fabExtended_ = extended;
    // The floating widget may be of another type, or already deleted. The state and the signal
    // change even so; only the animation is left out.
    if (auto *fab = qobject_cast<CommonFloatingActionButton *>(fab_.data())) fab->setExtended(extended);
    emit fabExtendedChanged(extended);
}

void CommonScaffold::placeOverlays() {
    // The strip covers the lowest part of the bar: with a height of 56 it starts at 52. It is
    // raised because it overlaps the bar, its sibling.
    busy_->setGeometry(0, bar_->height() - kScaffoldStyle.busyBarHeight, barArea_->width(), kScaffoldStyle.busyBarHeight);
    busy_->raise();
    if (fab_) {
        const QSize s = fab_->sizeHint();
        // Anchored at the bottom right, so a change of width moves the left edge. In a frame of
        // 400 by 800, a button of 124 by 56 stands at 260, 728.
        fab_->setGeometry(width() - kScaffoldStyle.fabMargin - s.width(), height() - kScaffoldStyle.fabMargin - s.height(),
                          s.width(), s.height());
        fab_->raise();
    }
}

void CommonScaffold::resizeEvent(QResizeEvent *) { placeOverlays(); }

void CommonScaffold::showEvent(QShowEvent *) {
    // Pages are built before they are pushed, and a page under others comes back to the top
    // when they go: only on being shown does the frame know whether its page can be left.
    if (!builtBar_ || props_.leading || isSearching()) return;
    // Rebuilds only if the answer differs from the one the bar was built with. Search mode is
    // passed over above, since leaving it rebuilds the bar and decides on the arrow then.
    if (canPopNearestPage(this) != builtWithBack_) rebuildBar();
}

void CommonScaffold::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), props_.backgroundColor.value_or(roleColor(this, &ColorScheme::surface)));
}

bool CommonScaffold::eventFilter(QObject *watched, QEvent *event) {
    // The filter hears the events of the whole application, so wheels outside this frame's body
    // are ignored. The event itself is passed on, and the list still scrolls.
    if (event->type() == QEvent::Wheel && watched->isWidgetType() && body_->isAncestorOf(static_cast<QWidget *>(watched))) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Negative means scrolling down, which collapses the button; a purely horizontal turn
        // gives 0 and changes nothing.
        const int dy = wheel->angleDelta().y();
        if (dy < 0) setFabExtended(false);
        else if (dy > 0) setFabExtended(true);
    } else if (event->type() == QEvent::LayoutRequest && watched == fab_) {
        placeOverlays();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- BaseScaffold ----

BaseScaffold::BaseScaffold(const QString &title, QList<QWidget *> actions, QWidget *body, QWidget *parent)
    : CommonScaffold(
          [&] {
              // The function runs at once, before the base is constructed, so it may use the
              // constructor's parameters but no member of this object.
              CommonScaffoldProps props;
              props.body = body;
              props.title = title;
              props.actions = std::move(actions);
              return props;
          }(),
          parent) {}

BaseScaffold::BaseScaffold(CatalogueText title, QList<QWidget *> actions, QWidget *body, QWidget *parent)
    : CommonScaffold(
          [&] {
              CommonScaffoldProps props;
              props.body = body;
              // The member pointer is captured by value, because the frame keeps this function and
              // calls it again long after the constructor's parameters are gone.
              props.titleText = [title] { return (AppLocalizations().*title)(); };
              props.actions = std::move(actions);
              return props;
          }(),
          parent) {}

} // namespace novarel
