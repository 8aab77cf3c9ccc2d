/*
 * Shows proxy groups as painted cards, either as one list of foldable groups or as a single
 * group's grid under tabs. Planning functions turn groups, unfolded names and heights into items
 * with vertical positions, and ProxyCardsView paints, hit-tests and moves the keyboard focus from
 * that plan. ProxiesPage builds the scaffold around the view, listens to the tab and list states
 * and hands them over through setGroups. User actions leave through the environment's callbacks,
 * and the view changes when the new state arrives. The plan, the focus order and the caches depend
 * on the groups, fonts and width, so a change of any of these has to go through relayout.
 */
#include "pages/proxies/proxies_page.h"

#include "common/detach.h"
#include "common/formatting.h"
#include "l10n/app_localizations.h"
#include "widgets/text/window_retexting.h"
#include "providers/account.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "widgets/animation/effects.h"
#include "widgets/button/busy_holder.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "pages/proxies/proxies_sheets.h"
#include "widgets/empty/null_status.h"
#include "widgets/image/image_payload.h"
#include "motion/curves.h"
#include "widgets/list/painted_items.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/popup/popup_menu.h"
#include "widgets/sheet/sheets.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/icons.h"
#include "widgets/style/paint_kit.h"
#include "widgets/style/view_context.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/style/view_env.h"
#include "widgets/text/emoji_text.h"
#include "widgets/theme/theme.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QCoreApplication>
#include <QCoroTask>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolTip>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {

// Names without emoji, nearly all of them, take the shaped-once path; the rest are drawn with
// their pictures.
bool containsEmoji(const QString &text) {
    for (const TextRun &run : splitEmoji(text))
        if (run.emoji) return true;
    return false;
}

QColor alpha(QColor c, int a) {
    c.setAlpha(a);
    return c;
}

// Returned by value: a delay test runs over many passes of the event loop and keeps its own
// members while the view's groups may be replaced.
std::vector<Proxy> membersOf(const Group &group) { return group.all().toVector(); }

// How many shaped lines of text a view keeps at most (a few screens of cards).
constexpr std::size_t kShapedLimit = 2048;
// How many card faces the views keep together (a few rows of every look).
constexpr std::size_t kFaceLimit = 96;
// Splits a text into variants of decreasing length; eliding shows only the first.
constexpr QChar kLengthVariants(0x9c);

// The header's buttons from its right end: fold, then (unfolded) delay test and locate.
struct HeaderButtons {
    QRectF fold, test, locate;
};
// Computed from right to left. With an inner right edge of 400 and buttons of 32, fold starts at
// 368, test at 330 and locate at 296. Painting, hit testing and the accessibility tree take their
// rectangles from here, so they stay in step.
HeaderButtons headerButtonsIn(const QRectF &header) {
    const QRectF inner = header.adjusted(kProxiesPageStyle.headerPaddingX, 12, -kProxiesPageStyle.headerPaddingX, -12);
    const double button = kProxiesPageStyle.headerButton;
    HeaderButtons out;
    out.fold = QRectF(inner.right() - button, inner.center().y() - button / 2, button, button);
    out.test = QRectF(out.fold.left() - 6 - button, out.fold.top(), button, button);
    out.locate = QRectF(out.test.left() - 2 - button, out.fold.top(), button, button);
    return out;
}

// The view's places on the accessibility tree, in reading order: each header of the list
// with its locate, delay-test and fold buttons, and the cards, each a button named after its
// proxy, checked while it is the group's shown selection. A place is keyed by its position
// (group and member), which a new layout gives new meaning.
struct ItemPlace {
    enum class Kind { card, header, locate, test, fold } kind = Kind::card;
    std::size_t group = 0;
    // Meaningful for cards; the header kinds leave it at 0.
    std::size_t member = 0;
};

// Card 3 of group 1 becomes "c/1/3" and the fold button of group 1 becomes "f/1". findPlace reads
// this form back, so both have to change together.
QString placeKey(const ItemPlace &place) {
    switch (place.kind) {
    case ItemPlace::Kind::card: return QStringLiteral("c/%1/%2").arg(place.group).arg(place.member);
    case ItemPlace::Kind::header: return QStringLiteral("h/%1").arg(place.group);
    case ItemPlace::Kind::locate: return QStringLiteral("l/%1").arg(place.group);
    case ItemPlace::Kind::test: return QStringLiteral("t/%1").arg(place.group);
    case ItemPlace::Kind::fold: return QStringLiteral("f/%1").arg(place.group);
    }
    return {};
}

// The position of a key in this list is the child index moveFocus reports to the screen reader, so
// the order here is part of the contract. Locate and test are listed for unfolded groups alone, as
// a folded header does not show them.
std::vector<QString> placeKeys(const ProxyCardsView &view) {
    std::vector<QString> out;
    for (const auto &[group, member] : view.focusOrder()) {
        if (member != ProxyCardsView::kHeader) {
            out.push_back(placeKey({ItemPlace::Kind::card, group, member}));
            continue;
        }
        out.push_back(placeKey({ItemPlace::Kind::header, group, 0}));
        if (view.unfolded(group)) {
            out.push_back(placeKey({ItemPlace::Kind::locate, group, 0}));
            out.push_back(placeKey({ItemPlace::Kind::test, group, 0}));
        }
        out.push_back(placeKey({ItemPlace::Kind::fold, group, 0}));
    }
    return out;
}

// Reverses placeKey and checks the result against the present layout. A key kept from before a
// fold or a change of groups may name a place that is gone; it then gives none instead of an index
// past the end.
std::optional<ItemPlace> findPlace(const ProxyCardsView &view, const QString &key) {
    const QStringList parts = key.split(QLatin1Char('/'));
    // Also makes the read of parts[0][0] below valid, since an empty first part is turned away
    // here.
    if (parts.size() < 2 || parts[0].size() != 1) return std::nullopt;
    ItemPlace place;
    place.group = parts[1].toULongLong();
    if (place.group >= view.groups().size()) return std::nullopt;
    switch (parts[0][0].toLatin1()) {
    case 'c':
        if (parts.size() != 3) return std::nullopt;
        place.member = parts[2].toULongLong();
        // The index check comes first, then cardRect refuses a member of a folded group, which has
        // no rows.
        if (place.member >= view.groups()[place.group].all().size() || !view.cardRect(place.group, place.member))
            return std::nullopt;
        return place;
    case 'h': place.kind = ItemPlace::Kind::header; break;
    case 'l': place.kind = ItemPlace::Kind::locate; break;
    case 't': place.kind = ItemPlace::Kind::test; break;
    case 'f': place.kind = ItemPlace::Kind::fold; break;
    default: return std::nullopt;
    }
    // Header keys have exactly two parts. In the tab layout there are no header rectangles, so
    // these keys are refused there.
    if (parts.size() != 2 || !view.shownHeaderRect(place.group)) return std::nullopt;
    const bool buttonOfUnfolded = place.kind == ItemPlace::Kind::locate || place.kind == ItemPlace::Kind::test;
    if (buttonOfUnfolded && !view.unfolded(place.group)) return std::nullopt;
    return place;
}

// Connects the painted view to the accessibility tree through callbacks for the list of keys, the
// details of one key and a press on it. They hold the plain view pointer, so they may run only
// while the view lives.
PaintedItems proxyItems(ProxyCardsView *view) {
    PaintedItems items;
    items.keys = [view] { return placeKeys(*view); };
    items.item = [view](const QString &key) -> std::optional<PaintedItem> {
        const auto place = findPlace(*view, key);
        if (!place) return std::nullopt;
        const std::size_t group = place->group;
        const std::size_t member = place->member;
        const auto focus = view->keyboardFocus();
        PaintedItem item;
        item.role = QAccessible::Button;
        item.actions = {QAccessibleActionInterface::pressAction()};
        const QString groupName = QString::fromStdString(view->groups()[group].name());
        // The three header buttons share a description, the group's name, which tells apart
        // equally named buttons of different groups.
        const auto button = [&](ProxyCardsView::HeaderButton which, QString name) {
            item.name = std::move(name);
            item.description = groupName;
            if (const auto rect = view->headerButtonRect(group, which)) item.rect = rect->toRect();
        };
        switch (place->kind) {
        case ItemPlace::Kind::card:
            item.name = view->cardName(group, member);
            item.description = view->cardDescription(group, member);
            if (const auto rect = view->cardRect(group, member)) item.rect = rect->toRect();
            item.focusable = true;
            // The stored position alone is not enough: it survives the loss of focus, so the view
            // must have the keyboard as well.
            item.focused = view->hasFocus() && focus == std::pair{group, member};
            item.checked = view->cardSelected(group, member);
            break;
        case ItemPlace::Kind::header:
            item.name = groupName;
            item.description = view->headerDescription(group);
            if (const auto rect = view->shownHeaderRect(group)) item.rect = rect->toRect();
            item.focusable = true;
            item.focused = view->hasFocus() && focus == std::pair{group, ProxyCardsView::kHeader};
            item.expanded = view->unfolded(group);
            break;
        case ItemPlace::Kind::locate: button(ProxyCardsView::HeaderButton::locate, appLocalizations().locate()); break;
        case ItemPlace::Kind::test: button(ProxyCardsView::HeaderButton::test, appLocalizations().delayTest()); break;
        case ItemPlace::Kind::fold:
            button(ProxyCardsView::HeaderButton::fold,
                   view->unfolded(group) ? appLocalizations().fold() : appLocalizations().unfold());
            item.expanded = view->unfolded(group);
            break;
        }
        return item;
    };
    // The key is resolved again at the moment of the press, because the layout may have changed
    // since the item was described.
    items.act = [view](const QString &key, const QString &) {
        const auto place = findPlace(*view, key);
        if (!place) return;
        const std::string name = view->groups()[place->group].name();
        switch (place->kind) {
        case ItemPlace::Kind::card: view->pressCard(place->group, place->member); return;
        case ItemPlace::Kind::header:
        case ItemPlace::Kind::fold: view->toggleFold(name); return;
        case ItemPlace::Kind::locate: view->locate(name); return;
        case ItemPlace::Kind::test: {
            const std::size_t group = place->group;
            // The test takes many passes of the loop, so it runs detached with the view as its
            // owner.
            detach(view, [view, group](OwnerGuard) { return view->delayTestGroup(group); }, "group delay test");
            return;
        }
        }
    };
    return items;
}

} // namespace

// ---- layout plans ----

ProxiesLayoutPlan planProxiesList(const List<Group> &groups, const Set<std::string> &unfolded, std::int64_t columns,
                                  double itemHeight, double headerHeight) {
    // One column, items of 100, headers of 60 and two groups, the first unfolded with two members:
    // header at 0, gap at 60, row at 68, gap at 168, row at 176, gap at 276, then the second
    // header at 284 and its gap at 344. The content height is 352.
    ProxiesLayoutPlan plan;
    // At least one card per row; with 0 the loop over the members would not advance.
    const std::size_t perRow = static_cast<std::size_t>(std::max<std::int64_t>(columns, 1));
    double y = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Pushed for folded groups too, so a position in headerOffsets is also the group's index.
        plan.headerOffsets.push_back(y);
        plan.items.push_back({ProxiesViewItem::Kind::header, g, 0, y, headerHeight});
        y += headerHeight;
        plan.items.push_back({ProxiesViewItem::Kind::gap, g, 0, y, kProxiesGap});
        y += kProxiesGap;
        // Folding is kept by name, so it survives a new order of the groups. A folded group takes
        // up its header and one gap.
        if (!unfolded.contains(groups[g].name())) continue;
        const std::size_t count = groups[g].all().size();
        for (std::size_t first = 0; first < count; first += perRow) {
            // The gap stands before each row except the first, whose distance from the header is
            // already there.
            if (first > 0) {
                plan.items.push_back({ProxiesViewItem::Kind::gap, g, first, y, kProxiesGap});
                y += kProxiesGap;
            }
            plan.items.push_back({ProxiesViewItem::Kind::row, g, first, y, itemHeight});
            y += itemHeight;
        }
        // The closing gap separates the last row from the next header. An unfolded group without
        // members skips it and is as tall as a folded one.
        if (count > 0) {
            plan.items.push_back({ProxiesViewItem::Kind::gap, g, count, y, kProxiesGap});
            y += kProxiesGap;
        }
    }
    plan.contentHeight = y;
    return plan;
}

// Plans rows without headers or gap items; the gaps exist just as distances between the tops.
// Seven members in three columns at a height of 100 give rows at 0, 108 and 216 and a content
// height of 316. An empty group gives no items and height 0.
ProxiesLayoutPlan planProxiesGrid(const Group &group, std::int64_t columns, double itemHeight) {
    ProxiesLayoutPlan plan;
    const std::size_t perRow = static_cast<std::size_t>(std::max<std::int64_t>(columns, 1));
    double y = 0;
    for (std::size_t first = 0; first < group.all().size(); first += perRow) {
        if (first > 0) y += kProxiesGap;
        plan.items.push_back({ProxiesViewItem::Kind::row, 0, first, y, itemHeight});
        y += itemHeight;
    }
    plan.contentHeight = y;
    return plan;
}

// ---- ProxyCardsView ----

ProxyCardsView::ProxyCardsView(ProxyScreensEnv env, bool listMode, QWidget *parent)
    : QAbstractScrollArea(parent), env_(std::move(env)), listMode_(listMode), locate_(kProxiesPageStyle.locateDuration),
      fadeClock_(FadeThroughBox::duration) {
    // Installed before the first layout, because relayout resets these items when the places
    // change.
    setPaintedItems(this, proxyItems(this));
    setObjectName(listMode ? QStringLiteral("proxiesList") : QStringLiteral("proxiesGrid"));
    setAccessibleName(appLocalizations().proxies());
    onLanguageChange(this, [this] { setAccessibleName(appLocalizations().proxies()); });
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events just while a button is held, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The cards draw beside the app's thin bar, shown with its track at all times.
    applyHiddenBarScrollBehavior(this);
    verticalScrollBar()->setSingleStep(24);
    // The view paints every pixel of its viewport itself, so a scroll moves what is painted
    // and paints only the uncovered strip.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // A tick turns the ring by 30 degrees, so a full turn takes 12 ticks, or 720 ms. The timer is
    // started and stopped by paintEvent.
    spinner_.setInterval(60);
    connect(&spinner_, &QTimer::timeout, this, &ProxyCardsView::tickSpinner);
    // The animation's value is eased first and then mapped between the two offsets, so the glide's
    // start and target can be set anew without touching this callback.
    locate_.onTick([this] {
        const double t = curves::easeIn.transform(locate_.value());
        setScrollOffset(static_cast<int>(std::lround(locateFrom_ + (locateTo_ - locateFrom_) * t)));
    });
    fadeClock_.onTick([this] { tickFades(); });
    measureLines();
    state::Container &cells = *env_.cells;
    // Delays, choices and pins are read at paint time for the visible cards only.
    const auto repaint = [this](const auto &) { viewport()->update(); };
    // A storm of delay results repaints only the cards whose shown delay changed.
    // A storm of results is looked at once per pass of the loop, not once per result.
    watches_.push_back(cells.listen(delayDataSourceProvider, [this](const auto &) {
        // A hundred results arriving in one pass of the loop set the flag once and queue one scan.
        if (delaysPending_) return;
        delaysPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the scan, so a result that arrives from here on queues a new one.
                delaysPending_ = false;
                repaintChangedDelays();
            },
            Qt::QueuedConnection);
    }));
    // A repaint is enough here: new groups reach the layout through setGroups, not through this
    // listener.
    watches_.push_back(cells.listen(groupsProvider, repaint));
    watches_.push_back(cells.listen(selectedMapProvider, repaint));
    // The headers' icons follow the icon style; a finished download repaints the headers.
    watches_.push_back(cells.listen(
        state::select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.iconStyle(); }),
        [this](const ProxiesIconStyle &style) {
            // The style moves things inside a header but does not enter its height, so no new
            // layout is needed. Firing immediately gives iconStyle_ its first value.
            iconStyle_ = style;
            viewport()->update();
        },
        state::fireImmediately));
    connect(&icons_, &GroupIconImages::changed, viewport(), [this] { viewport()->update(); });
    // A theme change can bring other fonts, and the line heights, the plan and the shaped texts
    // all rest on them.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] { relayout(); });
}

ProxyCardsView::~ProxyCardsView() = default;

// Caches the one-line heights that the item and header heights are made of. The values have to
// stand in the order of the struct's fields, since they are assigned by position.
void ProxyCardsView::measureLines() {
    const TextStyles &text = textTheme(this);
    const auto line = [](const QFont &f) { return static_cast<double>(QFontMetricsF(f).height()); };
    lines_ = {line(text.bodyMedium), line(text.bodySmall), line(text.labelSmall), line(text.titleMedium)};
}

ProxiesLineHeights ProxyCardsView::lineHeights() const { return lines_; }

double ProxyCardsView::itemHeight() const { return getItemHeight(cardType_, lineHeights()); }
double ProxyCardsView::headerHeight() const { return listHeaderHeight(lineHeights()); }
double ProxyCardsView::headerRadius() const { return ap(kProxiesPageStyle.headerRadius, ViewEnv::textScale()); }

double ProxyCardsView::contentWidth() const { return viewport()->width() - 2.0 * kProxiesPageStyle.padding; }

// A content width of 400 with three columns leaves (400 − 16) / 3 = 128 for each card. A view
// narrower than its gaps gives 0 instead of a negative width.
double ProxyCardsView::cellWidth() const {
    const double columns = static_cast<double>(std::max<std::int64_t>(columns_, 1));
    return std::max(0.0, (contentWidth() - (columns - 1) * kProxiesGap) / columns);
}

// The way in for new content. The groups, the folding and the columns are stored before the arrows
// and the layout, which read them.
void ProxyCardsView::setGroups(List<Group> groups, Set<std::string> unfolded, std::int64_t columns, ProxyCardType cardType) {
    groups_ = std::move(groups);
    unfolded_ = std::move(unfolded);
    columns_ = std::max<std::int64_t>(columns, 1);
    cardType_ = cardType;
    // The focus is a position, not a name: it stays when that position still exists and is dropped
    // when the group or the member is gone. Focus on a header needs just its group.
    if (focus_ && (focus_->first >= groups_.size() ||
                   (focus_->second != kHeader && focus_->second >= groups_[focus_->first].all().size())))
        focus_.reset();
    syncArrows();
    relayout();
}

// Rebuilds the arrow animations by group name. Running ones are moved over with their progress,
// and those of vanished groups go away with the old map.
void ProxyCardsView::syncArrows() {
    std::map<std::string, std::unique_ptr<Animation>> kept;
    for (const auto &group : groups_) {
        const bool expanded = unfolded_.contains(group.name());
        auto found = arrows_.find(group.name());
        std::unique_ptr<Animation> arrow;
        if (found == arrows_.end()) {
            arrow = std::make_unique<Animation>(std::chrono::milliseconds(200));
            // A group seen for the first time starts with its arrow in the final position and does
            // not animate.
            arrow->setValue(expanded ? 1 : 0);
            arrow->onTick([this] { viewport()->update(); });
        } else {
            arrow = std::move(found->second);
            const AnimationStatus status = arrow->status();
            // An arrow already turning the right way, or already there, is left alone; starting it
            // again on each refresh would disturb the movement.
            if (expanded && status != AnimationStatus::forward && status != AnimationStatus::completed) arrow->forward();
            if (!expanded && status != AnimationStatus::reverse && status != AnimationStatus::dismissed) arrow->reverse();
        }
        kept.emplace(group.name(), std::move(arrow));
    }
    arrows_ = std::move(kept);
}

// A half turn when fully unfolded, less while the animation runs, and 0 for an unknown name.
double ProxyCardsView::arrowTurns(const std::string &groupName) const {
    const auto found = arrows_.find(groupName);
    if (found == arrows_.end()) return 0;
    return 0.5 * curves::standard.transform(found->second->value());
}

bool ProxyCardsView::unfolded(std::size_t group) const {
    return group < groups_.size() && unfolded_.contains(groups_[group].name());
}

// The caller has to pass indices that exist, as findPlace makes sure of for the accessibility
// tree.
QString ProxyCardsView::cardName(std::size_t group, std::size_t member) const {
    return QString::fromStdString(groups_[group].all()[member].name());
}

// Empty while the proxy is untested or its test runs, because delayText has no words for those
// shapes.
QString ProxyCardsView::cardDescription(std::size_t group, std::size_t member) const {
    const Group &g = groups_[group];
    return delayText(env_.cells->read(getDelayProvider(DelayArg({.proxyName = g.all()[member].name(), .testUrl = g.testUrl()}))));
}

// The same wording the painted header shows on its second line.
QString ProxyCardsView::headerDescription(std::size_t group) const {
    const Group &g = groups_[group];
    return groupHeaderSubtitle(g.type(), env_.cells->read(getSelectedProxyNameProvider(g.name())));
}

bool ProxyCardsView::cardSelected(std::size_t group, std::size_t member) const {
    const std::optional<std::string> shown = env_.cells->read(getSelectedProxyNameProvider(groups_[group].name()));
    return shown && *shown == groups_[group].all()[member].name();
}

// Recomputes all that follows from the groups, fonts and size: line heights, plan, focus order and
// scroll range. It runs after new groups, a resize, a theme change and a request to restore an
// offset. The line heights come first because the plan is made of them.
void ProxyCardsView::relayout() {
    measureLines();
    // These caches have keys that do not tell a changed layout: shaped_ holds the address of a
    // font, not its look, and names_ holds no width. Kept over a resize or a theme change, they
    // would return lines cut for the old one.
    shaped_.clear();
    names_.clear();
    // Both are kept by position, which may now mean another card. The next paint records the shown
    // delays again.
    shownDelays_.clear();
    fades_.clear();
    if (listMode_) plan_ = planProxiesList(groups_, unfolded_, columns_, itemHeight(), headerHeight());
    else plan_ = groups_.size() ? planProxiesGrid(groups_[0], columns_, itemHeight()) : ProxiesLayoutPlan{};
    std::vector<std::pair<std::size_t, std::size_t>> order;
    std::vector<std::pair<std::size_t, std::size_t>> places;
    // −1 marks a group without rows, folded or empty, for which cardRect then has no answer.
    rowTops_.assign(groups_.size(), -1);
    rowHeight_ = itemHeight();
    for (const auto &item : plan_.items) {
        if (item.kind == ProxiesViewItem::Kind::header) places.emplace_back(item.group, kHeader);
        if (item.kind != ProxiesViewItem::Kind::row) continue;
        // The first row's top is enough, since cardRect computes the rest from a fixed pitch.
        if (rowTops_[item.group] < 0) rowTops_[item.group] = item.top;
        // The last row may be short: 7 members in 3 columns end at member 6, not 8.
        const std::size_t end = std::min(groups_[item.group].all().size(), item.first + static_cast<std::size_t>(columns_));
        for (std::size_t m = item.first; m < end; ++m) {
            order.emplace_back(item.group, m);
            places.emplace_back(item.group, m);
        }
    }
    // With a screen reader active, unchanged places leave its items standing, so a refresh does
    // not throw it off its position. Otherwise they are reset each time. Equal places also mean
    // equal cards, so cardOrder_ may stay.
    if (places != focusOrder_ || !QAccessible::isActive()) {
        cardOrder_ = std::move(order);
        focusOrder_ = std::move(places);
        resetPaintedItems(this);
    }
    // The plan knows nothing of the padding, so it is added here for the top and the bottom.
    // Content shorter than the view gives the range 0 to 0.
    const int total = static_cast<int>(std::ceil(plan_.contentHeight + 2.0 * kProxiesPageStyle.padding));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    // The range has to be set first, because the scroll bar clamps the value to it. While the view
    // is hidden its size may not be final, so the offset is kept and applied again once it shows.
    if (keptOffset_) {
        verticalScrollBar()->setValue(*keptOffset_);
        if (isVisible()) keptOffset_.reset();
    }
    viewport()->update();
}

// The cells' widths, the cut of the names and the scroll range all depend on the size.
void ProxyCardsView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ProxyCardsView::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    // Shown with its size at last: a kept offset is applied now, and only now.
    if (keptOffset_) relayout();
}

// Moves the painted pixels by dy instead of painting the viewport again, which leaves just the
// uncovered strip to draw.
void ProxyCardsView::scrollContentsBy(int, int dy) {
    viewport()->scroll(0, dy);
    // The pinned header stands still over the moving cards: its strip, and what the move
    // carried of it, is painted afresh.
    if (listMode_ && !plan_.headerOffsets.empty()) {
        // With a strip of 90 and a move of 40, the top 131 pixels are painted again: the strip,
        // the part of it that was carried along and one for rounding.
        const double strip = kProxiesPageStyle.padding + headerHeight() + kProxiesGap;
        viewport()->update(QRect(0, 0, viewport()->width(), static_cast<int>(std::ceil(strip)) + std::abs(dy) + 1));
    }
}

// A restored offset not yet applied counts as the current one. A page that saves the offset before
// the view was ever shown thus keeps the right value.
int ProxyCardsView::scrollOffset() const { return keptOffset_.value_or(verticalScrollBar()->value()); }
// The scroll bar clamps the offset to its range.
void ProxyCardsView::setScrollOffset(int offset) { verticalScrollBar()->setValue(offset); }

// The offset goes through relayout, which applies it now and again when the view becomes visible.
void ProxyCardsView::restoreScrollOffset(int offset) {
    keptOffset_ = offset;
    relayout();
}

// The answer is in viewport coordinates, so a card scrolled away lies partly or wholly outside the
// viewport but still has a rectangle. Cards of a folded group have none.
std::optional<QRectF> ProxyCardsView::cardRect(std::size_t group, std::size_t member) const {
    // Rows of a group follow one another at a fixed pitch from its first row.
    if (group >= rowTops_.size() || rowTops_[group] < 0 || member >= groups_[group].all().size()) return std::nullopt;
    const double pad = kProxiesPageStyle.padding;
    const double scroll = verticalScrollBar()->value();
    const std::size_t perRow = static_cast<std::size_t>(columns_);
    // In three columns member 7 is in row 2, column 1. At a height of 100 its top lies 216 below
    // the group's first row.
    const double top = rowTops_[group] + static_cast<double>(member / perRow) * (rowHeight_ + kProxiesGap);
    const double column = static_cast<double>(member % perRow);
    return QRectF(pad + column * (cellWidth() + kProxiesGap), pad + top - scroll, cellWidth(), rowHeight_);
}

// Where the header belongs in the scrolled content, without regard to pinning. ensureFocusVisible
// needs this place, shownHeaderRect the one on screen.
std::optional<QRectF> ProxyCardsView::headerRect(std::size_t group) const {
    if (!listMode_ || group >= plan_.headerOffsets.size()) return std::nullopt;
    const double pad = kProxiesPageStyle.padding;
    return QRectF(pad, pad + plan_.headerOffsets[group] - verticalScrollBar()->value(), contentWidth(), headerHeight());
}

std::optional<QRectF> ProxyCardsView::shownHeaderRect(std::size_t group) const {
    const StickyHeader pin = sticky();
    // The pinned header stands at the top padding, moved up by as much as the next header pushes
    // it. Other headers are where the scroll puts them.
    if (listMode_ && pin.index >= 0 && static_cast<std::size_t>(pin.index) == group && group < groups_.size()) {
        const double pad = kProxiesPageStyle.padding;
        return QRectF(pad, pad - pin.push, contentWidth(), headerHeight());
    }
    return headerRect(group);
}

// None for test and locate on a folded group, matching what paintHeader draws.
std::optional<QRectF> ProxyCardsView::headerButtonRect(std::size_t group, HeaderButton which) const {
    const auto header = shownHeaderRect(group);
    if (!header) return std::nullopt;
    const HeaderButtons buttons = headerButtonsIn(*header);
    if (which == HeaderButton::fold) return buttons.fold;
    if (!unfolded(group)) return std::nullopt;
    return which == HeaderButton::test ? buttons.test : buttons.locate;
}

// A square centred in the header's height. None in the tab layout or when the icon style asks for
// no icon; the texts then start at the inner left edge.
std::optional<QRectF> ProxyCardsView::headerIconRect(const QRectF &header) const {
    if (!listMode_) return std::nullopt;
    const QRectF inner = header.adjusted(kProxiesPageStyle.headerPaddingX, 12, -kProxiesPageStyle.headerPaddingX, -12);
    const GroupIconPlan icon = groupIconPlan(iconStyle_, inner.height(), ViewEnv::textScale());
    if (icon.kind == GroupIconKind::none) return std::nullopt;
    return QRectF(inner.left(), inner.center().y() - icon.box / 2, icon.box, icon.box);
}

// The scroll value is compared with the plan's offsets as it is. A header is drawn at padding +
// offset − scroll, so it reaches its pinned place exactly when the two are equal.
StickyHeader ProxyCardsView::sticky() const {
    return stickyHeaderAt(plan_.headerOffsets, verticalScrollBar()->value(), headerHeight());
}

// Paints back to front: surface, scrolled headers and cards, then the pinned header over them. It
// also records which delay each painted card shows and switches the spinner's timer, so other
// methods can repaint single cards later.
void ProxyCardsView::paintEvent(QPaintEvent *event) {
    // The count serves as a clock for the face cache: a face remembers the paint it was last used
    // in.
    ++faceCache().paints;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const double pad = kProxiesPageStyle.padding;
    const double scroll = verticalScrollBar()->value();
    // The viewport's top edge in the plan's offsets, which leave out the top padding.
    const double top = scroll - pad;
    const double bottom = scroll + viewport()->height();
    const QRectF dirty(event->rect());
    // The viewport is declared opaque, so Qt does not clear it; pixels left out here would keep
    // old contents.
    fillOnThisThread(p, event->rect(), roleColor(this, &ColorScheme::surface));
    // Only the items that meet the viewport: a binary search to the first of them.
    auto first = std::lower_bound(plan_.items.begin(), plan_.items.end(), top,
                                  [](const ProxiesViewItem &item, double y) { return item.top + item.height < y; });
    // The items are in order of their tops, which both the search and this early end rely on.
    for (auto it = first; it != plan_.items.end() && it->top <= bottom; ++it) {
        const double y = pad + it->top - scroll;
        if (it->kind == ProxiesViewItem::Kind::header) {
            // The header that is pinned is painted here as well, at its scrolled place; the pinned
            // copy later covers the top.
            paintHeader(p, QRectF(pad, y, contentWidth(), it->height), it->group, false);
        } else if (it->kind == ProxiesViewItem::Kind::row) {
            const Group &group = groups_[it->group];
            const std::size_t end = std::min(group.all().size(), it->first + static_cast<std::size_t>(columns_));
            for (std::size_t m = it->first; m < end; ++m) {
                const QRectF rect(pad + static_cast<double>(m - it->first) * (cellWidth() + kProxiesGap), y, cellWidth(), it->height);
                // Pointing at the delay label counts as pointing at its card.
                const bool hovered = hover_.what != Hit::What::none && hover_.what != Hit::What::header &&
                                     hover_.group == it->group && hover_.member == m;
                const bool focused = hasFocus() && focus_ && focus_->first == it->group && focus_->second == m;
                if (!dirty.intersects(rect)) continue;
                // paintCard returns the very value it drew, so the record cannot differ from the
                // screen even if the state changes later in this pass.
                shownDelays_[{it->group, m}] = paintCard(p, rect, it->group, m, hovered, focused);
            }
        }
    }
    if (listMode_) {
        const StickyHeader pin = sticky();
        if (pin.index >= 0 && static_cast<std::size_t>(pin.index) < groups_.size()) {
            // The pinned copy stands on a strip of the surface colour as wide as the view.
            const QRectF strip(0, -pin.push, viewport()->width(), pad + headerHeight() + kProxiesGap);
            // The strip covers the cards that scroll beneath the header, including the padding
            // above it and the gap below.
            p.fillRect(strip, roleColor(this, &ColorScheme::surface));
            paintHeader(p, QRectF(pad, pad - pin.push, contentWidth(), headerHeight()), static_cast<std::size_t>(pin.index), true);
        }
    }
    // A recorded 0 is a running test. The timer runs while there is one, so an idle view causes no
    // repaints.
    const bool running = std::any_of(shownDelays_.begin(), shownDelays_.end(),
                                     [](const auto &entry) { return entry.second && *entry.second == 0; });
    if (running && !spinner_.isActive()) spinner_.start();
    if (!running && spinner_.isActive()) spinner_.stop();
}

// Looked up by proxy name and the group's test URL, so one proxy can show different delays in
// groups that test with different URLs.
std::optional<std::int64_t> ProxyCardsView::delayOf(std::size_t group, std::size_t member) const {
    const Group &g = groups_[group];
    return env_.cells->read(getDelayProvider(DelayArg({.proxyName = g.all()[member].name(), .testUrl = g.testUrl()})));
}

// Compares what the painted cards show with what the state now holds and repaints just the
// differences. Cards that left the viewport are forgotten, which keeps the record about as small
// as the screen.
void ProxyCardsView::repaintChangedDelays() {
    const QRectF visible(viewport()->rect());
    const std::int64_t now = Ticker::instance().now();
    for (auto it = shownDelays_.begin(); it != shownDelays_.end();) {
        const auto [group, member] = it->first;
        const auto rect = group < groups_.size() && member < groups_[group].all().size() ? cardRect(group, member) : std::nullopt;
        if (!rect || !visible.intersects(*rect)) {
            fades_.erase(it->first);
            it = shownDelays_.erase(it); // scrolled away: painted afresh when it comes back
            continue;
        }
        const auto delay = delayOf(group, member);
        if (delay != it->second) {
            // The label switches through a fade from what it showed.
            fades_[it->first] = DelayFade{it->second, now};
            // The record moves on at once, so the next scan does not see the same change again and
            // restart the fade.
            it->second = delay;
            viewport()->update(rect->toAlignedRect().adjusted(-1, -1, 1, 1));
        }
        ++it;
    }
    // One clock drives all the fades, each with its own start time. It repeats until tickFades
    // finds none left.
    if (!fades_.empty() && !fadeClock_.isAnimating()) fadeClock_.repeat();
}

void ProxyCardsView::tickFades() {
    const std::int64_t now = Ticker::instance().now();
    const std::int64_t span = FadeThroughBox::duration.count();
    for (auto it = fades_.begin(); it != fades_.end();) {
        // The card is marked for repainting before its fade is dropped, so the last paint happens
        // without the fade and shows the label at rest.
        if (const auto rect = cardRect(it->first.first, it->first.second))
            viewport()->update(rect->toAlignedRect().adjusted(-1, -1, 1, 1));
        // Erasing returns the next entry, which keeps the loop valid while the map shrinks.
        it = now - it->second.since >= span ? fades_.erase(it) : std::next(it);
    }
    if (fades_.empty()) fadeClock_.stop();
}

void ProxyCardsView::tickSpinner() {
    // Stays within 0 to 330 degrees.
    spinAngle_ = (spinAngle_ + 30) % 360;
    // Only the cards whose test runs turn their spinner.
    for (const auto &[key, delay] : shownDelays_)
        if (delay && *delay == 0)
            if (const auto rect = cardRect(key.first, key.second)) viewport()->update(rect->toAlignedRect());
}

namespace {

// Where a card's delay area lies: the box the content is drawn in, and the label itself.
struct DelayArea {
    QRectF box;
    Qt::Alignment align;
    QRectF label;
};

// Painting, hit testing and the fade's centre take the delay label's place from here. The type and
// line heights have to be those the card was laid out with, because the steps repeat the spacing
// inside getItemHeight.
DelayArea delayAreaIn(const QRectF &card, ProxyCardType type, const ProxiesLineHeights &lines, const QFont &labelFont,
                      std::optional<std::int64_t> delay) {
    const double pad = kProxiesPageStyle.cardPadding;
    const QRectF inner = card.adjusted(pad, pad, -pad, -pad);
    const int nameLines = type == ProxyCardType::min_ ? 1 : 2;
    double y = inner.top() + nameLines * lines.bodyMedium + 8;
    DelayArea area;
    // The expanded card gives the delay a line of its own below the description. The other types
    // put it at the right end of the type's line.
    if (type == ProxyCardType::expand) {
        y += lines.bodySmall + 6;
        area.box = QRectF(inner.left(), y, inner.width(), lines.labelSmall);
        area.align = Qt::AlignLeft;
    } else {
        // Half the inner width, at most 72: 120 gives 60 and 200 gives 72. paintCard and
        // typeTextIn split the line the same way, and the two texts would overlap if one of them
        // differed.
        const double width = std::min(inner.width() * 0.5, 72.0);
        area.box = QRectF(inner.right() - width, y, width, lines.bodySmall);
        area.align = Qt::AlignRight;
    }
    const bool right = area.align & Qt::AlignRight;
    const DelayShape shape = delayShape(delay);
    // The bolt and the spinner are squares as high as a label line, not as wide as a text.
    if (shape == DelayShape::untested || shape == DelayShape::testing) {
        const double side = lines.labelSmall;
        area.label = QRectF(right ? area.box.right() - side : area.box.left(), area.box.top(), side, side);
    } else {
        // The label is as wide as its text, so a press beside a short "45 ms" reaches the card
        // instead.
        const double width = std::min(area.box.width(), QFontMetricsF(labelFont).horizontalAdvance(delayText(delay)));
        area.label = QRectF(right ? area.box.right() - width : area.box.left(), area.box.top(), width, area.box.height());
    }
    return area;
}

} // namespace

QRectF ProxyCardsView::delayLabelIn(const QRectF &card, std::optional<std::int64_t> delay) const {
    return delayAreaIn(card, cardType_, lineHeights(), textTheme(this).labelSmall, delay).label;
}

std::optional<QRectF> ProxyCardsView::typeTextIn(const QRectF &card) const {
    // The expanded card shows a description over the full width in place of the type.
    if (cardType_ == ProxyCardType::expand) return std::nullopt;
    const ProxiesLineHeights lines = lineHeights();
    const double pad = kProxiesPageStyle.cardPadding;
    const QRectF inner = card.adjusted(pad, pad, -pad, -pad);
    const int nameLines = cardType_ == ProxyCardType::min_ ? 1 : 2;
    // What the delay area takes from the right; the type text gets the rest.
    const double width = std::min(inner.width() * 0.5, 72.0);
    return QRectF(inner.left(), inner.top() + nameLines * lines.bodyMedium + 8, inner.width() - width, lines.bodySmall);
}

std::optional<QRectF> ProxyCardsView::delayLabelRect(std::size_t group, std::size_t member) const {
    // Both indices are checked before cardRect, so a stale position gives none.
    const auto card = group < groups_.size() && member < groups_[group].all().size() ? cardRect(group, member) : std::nullopt;
    if (!card) return std::nullopt;
    return delayLabelIn(*card, delayOf(group, member));
}

std::optional<QRectF> ProxyCardsView::typeTextRect(std::size_t group, std::size_t member) const {
    const auto card = group < groups_.size() && member < groups_[group].all().size() ? cardRect(group, member) : std::nullopt;
    if (!card) return std::nullopt;
    return typeTextIn(*card);
}

// Draws one card from the state as it is now: face, focus ring, name, second line, delay and pin
// mark, later ones on top. The returned delay is what paintEvent keeps for later comparison.
std::optional<std::int64_t> ProxyCardsView::paintCard(QPainter &p, const QRectF &rect, std::size_t groupIndex,
                                                      std::size_t member, bool hovered, bool focused) {
    const Group &group = groups_[groupIndex];
    const Proxy &proxy = group.all()[member];
    state::Container &cells = *env_.cells;
    const ColorScheme &scheme = colorScheme(this);
    const std::optional<std::string> shown = cells.read(getSelectedProxyNameProvider(group.name()));
    const bool selected = shown && *shown == proxy.name();
    paintFace(p, rect, selected, hovered || focused);
    if (focused) {
        p.setPen(QPen(qcolor(scheme.primary), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and the outline is moved in by 1, so the ring stays inside the card
        // and within the area a card repaint covers.
        p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), kProxiesPageStyle.cardRadius, kProxiesPageStyle.cardRadius);
    }
    const ProxiesLineHeights lines = lineHeights();
    const TextStyles &text = textTheme(this);
    const QRectF inner = rect.adjusted(kProxiesPageStyle.cardPadding, kProxiesPageStyle.cardPadding, -kProxiesPageStyle.cardPadding,
                                       -kProxiesPageStyle.cardPadding);
    // The same selected and active flags as for the face, so the text's colour fits the background
    // under it.
    const QColor onCard = commonCardColors(scheme, CommonCardType::plain, selected, hovered || focused).foreground;
    // Name: two lines (one for min), cut with an ellipsis.
    const int nameLines = cardType_ == ProxyCardType::min_ ? 1 : 2;
    p.setPen(onCard);
    const QString name = QString::fromStdString(proxy.name());
    if (containsEmoji(name)) {
        // Flags and emoji in a name draw as pictures.
        paintEmojiText(p, QRectF(inner.left(), inner.top(), inner.width(), nameLines * lines.bodyMedium), name,
                       text.bodyMedium, nameLines, Qt::AlignLeft | Qt::AlignTop);
    } else if (nameLines == 2) {
        // The local count hides the method of the same name, hence this->. Both lines are cut to
        // the width already, and the −1 below tells drawLine not to elide again.
        const auto &[firstLine, secondLine] = this->nameLines(name, text.bodyMedium, inner.width());
        drawLine(p, QRectF(inner.left(), inner.top(), inner.width(), lines.bodyMedium), Qt::AlignLeft, text.bodyMedium,
                 firstLine, -1);
        drawLine(p, QRectF(inner.left(), inner.top() + lines.bodyMedium, inner.width(), lines.bodyMedium), Qt::AlignLeft,
                 text.bodyMedium, secondLine, -1);
    } else {
        drawLine(p, QRectF(inner.left(), inner.top(), inner.width(), lines.bodyMedium), Qt::AlignLeft, text.bodyMedium,
                 name, inner.width());
    }
    double y = inner.top() + nameLines * lines.bodyMedium + 8;
    // 204 of 255 is 80 percent opacity, which sets the second line off from the name.
    const QColor muted = alpha(onCard, 204);
    const auto delay = cells.read(getDelayProvider(DelayArg({.proxyName = proxy.name(), .testUrl = group.testUrl()})));
    p.setPen(muted);
    if (cardType_ == ProxyCardType::expand) {
        const QString desc = QString::fromStdString(cells.read(getProxyDescProvider(proxy)));
        drawLine(p, QRectF(inner.left(), y, inner.width(), lines.bodySmall), Qt::AlignLeft, text.bodySmall, desc,
                 inner.width());
    } else {
        const double delayWidth = std::min(inner.width() * 0.5, 72.0);
        // The type text is cut before the delay area begins, so a long type does not run under the
        // delay.
        drawLine(p, QRectF(inner.left(), y, inner.width() - delayWidth, lines.bodySmall), Qt::AlignLeft, text.bodySmall,
                 QString::fromStdString(proxy.type()), inner.width() - delayWidth);
    }
    // No entry means the label is at rest and is drawn directly.
    const auto fade = fades_.find({groupIndex, member});
    if (fade == fades_.end()) {
        paintDelay(p, rect, delay, muted);
    } else {
        // The old content fades out, then the new one fades in and grows into place.
        const double t = std::clamp(static_cast<double>(Ticker::instance().now() - fade->second.since) /
                                        static_cast<double>(FadeThroughBox::duration.count()),
                                    0.0, 1.0);
        // The outgoing content is handled first, then the incoming one; whichever is fully
        // transparent at this moment is skipped.
        for (const bool entering : {false, true}) {
            const std::optional<std::int64_t> content = entering ? delay : fade->second.from;
            const SnapshotTransform shape = FadeThroughBox::transformFor(t, entering);
            if (shape.opacity <= 0) continue;
            // Moving to the label's centre, scaling and moving back makes the label grow around
            // its own middle. The centre is computed per content, since "45 ms" and "Timeout" have
            // different widths.
            const QPointF origin = delayLabelIn(rect, content).center();
            p.save();
            p.setOpacity(p.opacity() * shape.opacity);
            p.translate(origin);
            p.scale(shape.scale, shape.scale);
            p.translate(-origin);
            paintDelay(p, rect, content, muted);
            p.restore();
        }
    }
    // The pin of automatically choosing groups.
    if (GroupTypeExtension::isComputedSelected(group.type())) {
        // This is the choice pinned by the user, while the selection read above is what the group
        // shows as chosen. In an automatic group the two can differ, so a card may be selected
        // without the mark.
        const std::optional<std::string> pinned = cells.read(getProxyNameProvider(group.name()));
        if (pinned && *pinned == proxy.name()) {
            // 18 wide and starting 22 from the right edge, which leaves 4 to the right, as above.
            const QRectF mark(rect.right() - 22, rect.top() + 4, 18, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(qcolor(scheme.secondaryContainer));
            p.drawEllipse(mark);
            paintIcon(p, mark, "check", qcolor(scheme.onSecondaryContainer), 14);
        }
    }
    return delay;
}

// One cache for all views, made on first use. The pointer is cleared along with the pictures, so
// nothing is left pointing at freed memory.
ProxyCardsView::FaceCache &ProxyCardsView::faceCache() {
    // A view made again (the page opened again, its style switched) finds its faces drawn. The
    // pictures are let go with the application.
    static FaceCache *cache = nullptr;
    if (!cache) {
        cache = new FaceCache;
        // Pixmaps need a living GUI application, so they are deleted in Qt's own shutdown rather
        // than by a static destructor, which would run too late.
        qAddPostRoutine([] {
            delete cache;
            cache = nullptr;
        });
    }
    return *cache;
}

// Draws the card's background from a kept picture, so cards of the same look and size are rendered
// once and copied afterwards.
void ProxyCardsView::paintFace(QPainter &p, const QRectF &rect, bool selected, bool active) {
    const CardColors colors = commonCardColors(colorScheme(this), CommonCardType::plain, selected, active);
    const DevicePlace place = devicePlace(p, rect.topLeft());
    // The key holds what changes the pixels: colours, size, the fraction of a device pixel the
    // card starts at and the pixel ratio. Whether there is a border is kept apart from its colour,
    // since a missing border and a fully transparent one both give 0. The corner radius is fixed
    // and left out.
    const FaceKey key{colors.background.rgba(), colors.border ? colors.border->rgba() : 0u, colors.border.has_value(),
                      rect.width(), rect.height(), place.fraction.x(), place.fraction.y(), place.ratio};
    FaceCache &cache = faceCache();
    auto &faces = cache.faces;
    auto found = faces.find(key);
    if (found == faces.end()) {
        // At the limit, faces used in neither this paint nor the previous one are dropped: in
        // paint 10, a face last used in paint 8 goes and one from paint 9 stays. The cache may
        // grow past the limit while its faces are all in recent use.
        if (faces.size() >= kFaceLimit)
            for (auto it = faces.begin(); it != faces.end();) it = it->second.used + 1 < cache.paints ? faces.erase(it) : std::next(it);
        Face face;
        face.pixmap = keptPicture(rect.size(), place, [&](QPainter &painter, QPointF at) {
            paintCommonCard(painter, QRectF(at, rect.size()), colorScheme(this), CommonCardType::plain, selected, active,
                            kProxiesPageStyle.cardRadius);
        });
        found = faces.emplace(key, std::move(face)).first;
    }
    // Marked after the lookup, so both found and newly made faces survive the next clearing.
    found->second.used = cache.paints;
    drawKeptPicture(p, found->second.pixmap, place);
}

// Splits a name over two lines and remembers the result by name alone, which works because the
// cards of one layout share font and width. The reference points into the cache, so it has to be
// used before the next call.
const std::pair<QString, QString> &ProxyCardsView::nameLines(const QString &name, const QFont &font, double width) {
    if (static_cast<std::size_t>(names_.size()) > kShapedLimit) names_.clear();
    auto found = names_.find(name);
    if (found != names_.end()) return *found;
    // As many characters as fit on the first line; the rest on the second, cut with an ellipsis.
    const QFontMetricsF fm(font);
    QString first = name;
    QString second;
    if (fm.horizontalAdvance(name) > width) {
        // Drops one character at a time until the rest fits. At least one stays, so the loop ends
        // even at a width of 0.
        int cut = static_cast<int>(name.size());
        while (cut > 1 && fm.horizontalAdvance(name.left(cut)) > width) --cut;
        first = name.left(cut);
        // The second line takes what the first left over; when the whole name fits, it stays empty
        // and drawLine skips it.
        second = fm.elidedText(name.mid(cut), Qt::ElideRight, width);
    } else if (name.contains(kLengthVariants)) {
        // A name no wider than the line is what eliding it gives, unless it holds the mark
        // that splits a text into variants: then only the first one is shown.
        first = fm.elidedText(name, Qt::ElideRight, width);
    }
    return *names_.insert(name, {first, second});
}

// Draws one line from a cache of shaped texts, so scrolling does not shape the same words again. A
// negative width means the text is not to be cut.
void ProxyCardsView::drawLine(QPainter &p, const QRectF &box, Qt::Alignment align, const QFont &font, const QString &text,
                              double width) {
    if (text.isEmpty()) return;
    // The whole cache goes at once when it is too large; the next paint fills it with what is on
    // screen.
    if (shaped_.size() > kShapedLimit) shaped_.clear();
    // The font enters by address, so callers have to pass the theme's own fonts, not a temporary
    // copy. relayout clears the cache when what lies behind those addresses may have changed.
    ShapedKey key{&font, width, text};
    auto found = shaped_.find(key);
    if (found == shaped_.end()) {
        const QFontMetricsF fm(font);
        ShapedLine line;
        // A text no wider than its box is what eliding it would give (see nameLines): it is
        // not shaped again.
        const double whole = fm.horizontalAdvance(text);
        const bool fits = width < 0 || (whole <= width && !text.contains(kLengthVariants));
        const QString shown = fits ? text : fm.elidedText(text, Qt::ElideRight, width);
        line.text.setText(shown);
        // Names come from outside; as plain text their angle brackets are shown and not read as
        // markup.
        line.text.setTextFormat(Qt::PlainText);
        // Shapes the text now, with the font it will be drawn in, so that drawing it later can
        // reuse the result.
        line.text.prepare(QTransform(), font);
        // Kept because right alignment needs the width of what is shown, which after a cut is less
        // than that of the full text.
        line.width = fits ? whole : fm.horizontalAdvance(shown);
        found = shaped_.emplace(std::move(key), std::move(line)).first;
    }
    const ShapedLine &line = found->second;
    // Eliding can leave nothing when the width is too small for even the ellipsis.
    if (line.text.text().isEmpty()) return;
    // Where drawText puts one line: at the box's left or right, centred in its height, the
    // static text's own leading taken off.
    const QFontMetricsF fm(font);
    const double x = align & Qt::AlignRight ? box.right() - line.width : box.left();
    // With a box of 20, a font height of 16 and no leading, the text starts 2 below the box's top.
    const double y = box.top() + (box.height() - fm.height()) / 2 - fm.leading();
    p.setFont(font);
    p.drawStaticText(QPointF(x, y), line.text);
}

// Draws one of three contents: the bolt for an untested proxy, the ring for a running test, or the
// coloured text. During a fade paintCard calls it twice, for the old value and the new one.
void ProxyCardsView::paintDelay(QPainter &p, const QRectF &card, std::optional<std::int64_t> delay, const QColor &muted) {
    const TextStyles &text = textTheme(this);
    const ProxiesLineHeights lines = lineHeights();
    const DelayArea area = delayAreaIn(card, cardType_, lines, text.labelSmall, delay);
    const DelayShape shape = delayShape(delay);
    const double side = lines.labelSmall;
    if (shape == DelayShape::untested) {
        paintIcon(p, area.label, "bolt", muted, side);
    } else if (shape == DelayShape::testing) {
        const ColorScheme &scheme = colorScheme(this);
        p.setPen(QPen(qcolor(scheme.primary), 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree and counter-clockwise, so the factor of 16
        // converts and the minus turns the ring clockwise. The arc spans three quarters of the
        // circle.
        p.drawArc(area.label.adjusted(1, 1, -1, -1), -spinAngle_ * 16, 270 * 16);
    } else {
        // In this branch the value is fast, slow or failed, for which delayColor gives a valid
        // colour.
        p.setPen(delayColor(delay));
        drawLine(p, area.box, area.align, text.labelSmall, delayText(delay), area.box.width());
    }
}

// Serves both the header in the content and its pinned copy, which differ in that the copy shows
// no hover.
void ProxyCardsView::paintHeader(QPainter &p, const QRectF &rect, std::size_t groupIndex, bool pinned) {
    const Group &group = groups_[groupIndex];
    const ColorScheme &scheme = colorScheme(this);
    const double radius = headerRadius();
    paintCommonCard(p, rect, scheme, CommonCardType::filled, false,
                    !pinned && hover_.what == Hit::What::header && hover_.group == groupIndex, radius);
    // Shown on the pinned copy as well, so the keyboard's place stays visible when the header
    // itself has scrolled away.
    const bool focused = hasFocus() && focus_ && focus_->first == groupIndex && focus_->second == kHeader;
    if (focused) {
        p.setPen(QPen(qcolor(scheme.primary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    }
    const TextStyles &text = textTheme(this);
    const QRectF inner = rect.adjusted(kProxiesPageStyle.headerPaddingX, 12, -kProxiesPageStyle.headerPaddingX, -12);
    const bool expanded = unfolded_.contains(group.name());
    const HeaderButtons buttons = headerButtonsIn(rect);
    // Fold button, then (unfolded) delay test and locate.
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(scheme.secondaryContainer));
    p.drawEllipse(buttons.fold);
    // The arrow is centred in the fold button and turned by the group's animation, up to half a
    // turn.
    const double arrow = kProxiesPageStyle.headerArrow;
    paintExpandIcon(p, QRectF(buttons.fold.center() - QPointF(arrow / 2, arrow / 2), QSizeF(arrow, arrow)),
                    arrowTurns(group.name()), qcolor(scheme.onSecondaryContainer));
    // Where the texts have to end. It moves further left when the unfolded group's buttons are
    // drawn.
    double right = buttons.fold.left() - 6;
    if (expanded) {
        paintIcon(p, buttons.test, "network_ping", qcolor(scheme.onSurfaceVariant), 20);
        paintIcon(p, buttons.locate, "adjust", qcolor(scheme.onSurfaceVariant), 19);
        right = buttons.locate.left();
    }
    double left = inner.left();
    if (const auto iconBox = headerIconRect(rect)) {
        const GroupIconPlan icon = groupIconPlan(iconStyle_, inner.height(), ViewEnv::textScale());
        QRectF glyph = *iconBox;
        QColor glyphColor = qcolor(scheme.onSurfaceVariant);
        if (icon.kind == GroupIconKind::tile) {
            p.setPen(Qt::NoPen);
            p.setBrush(qcolor(scheme.secondaryContainer));
            p.drawRoundedRect(*iconBox, icon.radius, icon.radius);
            // A tile of 40 with an icon of 28 leaves 6 on each side.
            const double inset = (icon.box - icon.icon) / 2;
            glyph = iconBox->adjusted(inset, inset, -inset, -inset);
            glyphColor = qcolor(scheme.onSecondaryContainer);
        }
        // The picture is asked for in device pixels, so an icon of 28 at a ratio of 2 is decoded
        // to fit 56 and stays sharp. A ratio below 1 is treated as 1.
        const int pixels = static_cast<int>(std::ceil(glyph.width() * std::max(1.0, devicePixelRatioF())));
        // Null while an address loads or after it failed; the globe-like default stands in until
        // the changed signal brings a repaint.
        if (const QImage *image = icons_.image(QString::fromStdString(group.icon()), pixels))
            paintImageFitted(p, glyph, *image);
        else
            paintIcon(p, glyph, "public", glyphColor, glyph.width());
        left = iconBox->right() + icon.gap;
    }
    // Not below 0 when the buttons and the icon leave no room.
    const double textWidth = std::max(0.0, right - left - 8);
    p.setPen(qcolor(scheme.onSurface));
    const QFontMetricsF title(text.titleMedium);
    const QString groupName = QString::fromStdString(group.name());
    if (containsEmoji(groupName))
        paintEmojiText(p, QRectF(left, inner.top(), textWidth, title.height()), groupName, text.titleMedium);
    else
        drawLine(p, QRectF(left, inner.top(), textWidth, title.height()), Qt::AlignLeft, text.titleMedium, groupName,
                 textWidth);
    const std::optional<std::string> shown = env_.cells->read(getSelectedProxyNameProvider(group.name()));
    p.setPen(alpha(qcolor(scheme.onSurface), 204));
    const QFontMetricsF label(text.labelMedium);
    // The second line starts 4 below the title and is cut to the same width.
    drawLine(p, QRectF(left, inner.top() + title.height() + 4, textWidth, label.height()), Qt::AlignLeft, text.labelMedium,
             groupHeaderSubtitle(group.type(), shown), textWidth);
}

// Tells what lies under a point of the viewport. Headers are tested before cards, because the
// pinned one covers the cards scrolled beneath it.
ProxyCardsView::Hit ProxyCardsView::hitAt(QPointF pos) const {
    Hit hit;
    if (listMode_) {
        // The pinned header covers the top of the view.
        const StickyHeader pin = sticky();
        const double pad = kProxiesPageStyle.padding;
        // Everything above the pinned header's lower edge belongs to it, including the padding
        // above and beside it. The lower edge moves up with the push.
        const bool underPin = pin.index >= 0 && pos.y() < pad + headerHeight() - pin.push &&
                              static_cast<std::size_t>(pin.index) < groups_.size();
        for (std::size_t g = 0; g < plan_.headerOffsets.size(); ++g) {
            if (underPin && g != static_cast<std::size_t>(pin.index)) continue;
            const auto rect = shownHeaderRect(g);
            // Under the pin the group is settled already, so the point need not be inside the
            // rectangle itself.
            if (!rect || (!underPin && !rect->contains(pos))) continue;
            hit.group = g;
            hit.what = Hit::What::header;
            const HeaderButtons buttons = headerButtonsIn(*rect);
            const bool expanded = unfolded_.contains(groups_[g].name());
            // Compared by x from right to left, so a button reaches over the header's full height
            // and up to its neighbour. With left edges at 368, 330 and 296, x = 350 is the test
            // button and x = 300 locate. On a folded header that space still folds.
            if (pos.x() >= buttons.fold.left()) hit.what = Hit::What::fold;
            else if (expanded && pos.x() >= buttons.test.left()) hit.what = Hit::What::test;
            else if (expanded && pos.x() >= buttons.locate.left()) hit.what = Hit::What::locate;
            return hit;
        }
    }
    for (const auto &item : plan_.items) {
        if (item.kind != ProxiesViewItem::Kind::row) continue;
        const std::size_t end = std::min(groups_[item.group].all().size(), item.first + static_cast<std::size_t>(columns_));
        for (std::size_t m = item.first; m < end; ++m) {
            const auto rect = cardRect(item.group, m);
            if (!rect || !rect->contains(pos)) continue;
            // The label lies on the card, so it is asked first; a press there tests the proxy
            // instead of choosing it.
            hit.what = delayLabelIn(*rect, delayOf(item.group, m)).contains(pos) ? Hit::What::delay : Hit::What::card;
            hit.group = item.group;
            hit.member = m;
            return hit;
        }
    }
    // Gaps and padding give the default hit, which means nothing.
    return hit;
}

bool ProxyCardsView::viewportEvent(QEvent *event) {
    // Tooltips are handled here, since the cards are no widgets with tooltips of their own. Other
    // events go on unchanged.
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    // A type text cut short shows its whole wording, as plain text.
    const auto *help = static_cast<QHelpEvent *>(event);
    const Hit hit = hitAt(help->pos());
    if (hit.what == Hit::What::card) {
        const auto rect = typeTextRect(hit.group, hit.member);
        const QString type = QString::fromStdString(groups_[hit.group].all()[hit.member].type());
        // A type that fits is already readable, so it gets no tooltip.
        if (rect && rect->contains(help->pos()) &&
            QFontMetricsF(textTheme(this).bodySmall).horizontalAdvance(type) > rect->width()) {
            // The rectangle makes Qt close the tooltip when the pointer leaves the type text.
            QToolTip::showText(help->globalPos(), plainToolTip(type), viewport(), rect->toAlignedRect());
            return true;
        }
    }
    // Reached when nothing under the pointer was cut short; a tooltip still open from another card
    // is closed.
    QToolTip::hideText();
    event->ignore();
    return true;
}

// Repaints when the pointer enters something else and not on each movement, because hovering does
// not change within one hit.
void ProxyCardsView::mouseMoveEvent(QMouseEvent *event) {
    const Hit hit = hitAt(event->position());
    if (hit.what != hover_.what || hit.group != hover_.group || hit.member != hover_.member) {
        hover_ = hit;
        viewport()->setCursor(hit.what == Hit::What::none ? Qt::ArrowCursor : Qt::PointingHandCursor);
        viewport()->update();
    }
}

void ProxyCardsView::leaveEvent(QEvent *event) {
    QAbstractScrollArea::leaveEvent(event);
    // Without this the last card would stay highlighted after the pointer has left.
    hover_ = {};
    viewport()->update();
}

// Just remembers the place. The action waits for the release, so a press can be called off by
// moving away.
void ProxyCardsView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = hitAt(event->position());
}

// Acts if the button is released on the same thing it was pressed on: pressing a card and letting
// go on its delay label does nothing.
void ProxyCardsView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    const Hit hit = hitAt(event->position());
    const Hit was = pressed_;
    // Cleared before anything is done, so no later release can match an old press.
    pressed_ = {};
    if (hit.what != was.what || hit.group != was.group || hit.member != was.member) return;
    if (hit.group >= groups_.size()) return;
    // Copied, because the actions below can lead to a new list of groups while the name is still
    // needed.
    const std::string groupName = groups_[hit.group].name();
    switch (hit.what) {
    case Hit::What::card:
        // The keyboard continues from the card the mouse chose.
        focus_ = std::make_pair(hit.group, hit.member);
        pressCard(hit.group, hit.member);
        return;
    case Hit::What::delay: {
        focus_ = std::make_pair(hit.group, hit.member);
        // The delay label tests its proxy again; a running test's spinner does nothing.
        if (delayShape(delayOf(hit.group, hit.member)) == DelayShape::testing) return;
        // Nobody waits for this test. It stores 0 first, so the repaint below can show the
        // spinner.
        proxyDelayTest(env_.delays, groups_[hit.group].all()[hit.member], groups_[hit.group].testUrl());
        viewport()->update();
        return;
    }
    case Hit::What::header:
    case Hit::What::fold: toggleFold(groupName); return;
    case Hit::What::locate: locate(groupName); return;
    case Hit::What::test: {
        const std::size_t group = hit.group;
        detach(this, [this, group](OwnerGuard) { return delayTestGroup(group); }, "group delay test");
        return;
    }
    case Hit::What::none: return;
    }
}

// Moves through focusOrder_, which lists headers and visible cards as they read. Left and right go
// by one place or fold a header, up and down go by rows.
void ProxyCardsView::keyPressEvent(QKeyEvent *event) {
    if (focusOrder_.empty()) return QAbstractScrollArea::keyPressEvent(event);
    std::size_t at = 0;
    if (focus_) {
        auto found = std::find(focusOrder_.begin(), focusOrder_.end(), *focus_);
        // A focus that no longer stands in the order, such as a card of a group folded since,
        // starts again at the first place.
        at = found == focusOrder_.end() ? 0 : static_cast<std::size_t>(found - focusOrder_.begin());
    }
    const auto [group, member] = focusOrder_[at];
    const bool onHeader = member == kHeader;
    const std::size_t step = static_cast<std::size_t>(columns_);
    const auto next = [&] {
        if (at + 1 < focusOrder_.size()) moveFocus(focusOrder_[at + 1]);
    };
    const auto previous = [&] {
        if (at > 0) moveFocus(focusOrder_[at - 1]);
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without a focus the key first makes one visible, so nothing is triggered that the user
        // could not see.
        if (!focus_) return moveFocus(focusOrder_[at]);
        if (onHeader) toggleFold(groups_[group].name());
        else pressCard(group, member);
        return;
    case Qt::Key_Right:
        // A folded header opens; anywhere else the keyboard moves on.
        if (onHeader && !unfolded(group)) return setFolded(group, true);
        return next();
    case Qt::Key_Left:
        // On an unfolded header this folds it; a second press then moves to the previous place.
        if (onHeader && unfolded(group)) return setFolded(group, false);
        return previous();
    case Qt::Key_Down: {
        if (onHeader) return next();
        const std::size_t count = groups_[group].all().size();
        // Seven members in three columns: 6 / 3 * 3 = 6, so member 6 is alone in the last row.
        // count is at least 1, because the focus is on a member.
        const std::size_t lastRow = (count - 1) / step * step;
        // The row below may be shorter: from member 5 the step would reach 8, which is limited to
        // 6.
        if (member < lastRow) return moveFocus({group, std::min(member + step, count - 1)});
        // From the last row on to what follows the group.
        const auto last = std::find(focusOrder_.begin(), focusOrder_.end(), std::pair{group, count - 1});
        // In the list this is usually the next group's header. After the very last card the focus
        // stays.
        if (last != focusOrder_.end() && last + 1 != focusOrder_.end()) moveFocus(*(last + 1));
        return;
    }
    case Qt::Key_Up:
        if (onHeader) return previous();
        if (member >= step) return moveFocus({group, member - step});
        // From the first row the list goes up to the group's header; the grid has none, so the
        // focus stays.
        if (listMode_) moveFocus({group, kHeader});
        return;
    default: return QAbstractScrollArea::keyPressEvent(event);
    }
}

// Despite its name the flag is true to unfold. Nothing happens when the group is in that state
// already, so a repeated key does not undo itself.
void ProxyCardsView::setFolded(std::size_t group, bool unfold) {
    if (group < groups_.size() && unfolded(group) != unfold) toggleFold(groups_[group].name());
}

// Expects a place of focusOrder_. It scrolls first and repaints after, then tells the screen
// reader, whose view of the places has to match what is on screen.
void ProxyCardsView::moveFocus(std::pair<std::size_t, std::size_t> to) {
    focus_ = to;
    ensureFocusVisible();
    viewport()->update();
    // Announced just while the view has the keyboard; otherwise the reader would be drawn away
    // from the widget in use.
    if (!QAccessible::isActive() || !hasFocus()) return;
    // The screen reader follows the keyboard to the card or header it is on.
    const auto keys = placeKeys(*this);
    const QString key = placeKey({to.second == kHeader ? ItemPlace::Kind::header : ItemPlace::Kind::card, to.first,
                                  to.second == kHeader ? 0 : to.second});
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) return;
    QAccessibleEvent event(this, QAccessible::Focus);
    // The child number is the position in placeKeys, where header buttons count too, so the index
    // from focusOrder_ would be wrong.
    event.setChild(static_cast<int>(found - keys.begin()));
    QAccessible::updateAccessibility(&event);
}

void ProxyCardsView::ensureFocusVisible() {
    if (!focus_) return;
    const double h = viewport()->height();
    if (focus_->second == kHeader) {
        // The header's own place is used on purpose: the pinned copy would look visible although
        // the header has scrolled away.
        const auto rect = headerRect(focus_->first);
        if (!rect) return;
        const double pad = kProxiesPageStyle.padding;
        // Scrolling to the offset itself puts the header right at the top padding, which is its
        // pinned place.
        if (rect->top() < pad) setScrollOffset(static_cast<int>(plan_.headerOffsets[focus_->first]));
        else if (rect->bottom() > h) setScrollOffset(static_cast<int>(scrollOffset() + rect->bottom() - h + 8));
        return;
    }
    const auto rect = cardRect(focus_->first, focus_->second);
    if (!rect) return;
    // In the list the top of the view is covered by the pinned strip, so a card counts as hidden
    // until it clears it.
    const double pinned = listMode_ ? headerHeight() + kProxiesGap + kProxiesPageStyle.padding : 0;
    // With the scroll at 300, a card top at 50 and a strip of 90, the new offset is 260 and the
    // card starts right below the strip.
    if (rect->top() < pinned) setScrollOffset(static_cast<int>(scrollOffset() + rect->top() - pinned));
    else if (rect->bottom() > h) setScrollOffset(static_cast<int>(scrollOffset() + rect->bottom() - h + 8));
}

void ProxyCardsView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    // The focus returns to where it was, or starts at the first place, so entering with the
    // keyboard always marks something.
    if (!focusOrder_.empty()) moveFocus(focus_ ? *focus_ : focusOrder_.front());
    viewport()->update();
}

void ProxyCardsView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Chooses a proxy for its group, or releases it when it is the pinned one of an automatic group.
// The view keeps no selection of its own; the cards show what the state says after the callbacks.
void ProxyCardsView::pressCard(std::size_t groupIndex, std::size_t member) {
    if (groupIndex >= groups_.size() || member >= groups_[groupIndex].all().size()) return;
    const Group &group = groups_[groupIndex];
    const std::string proxyName = group.all()[member].name();
    const GroupType type = group.type();
    // Groups of other types do not let a member be chosen, so the press is answered with a notice.
    if (type != GroupType::Selector && type != GroupType::URLTest && type != GroupType::Fallback) {
        if (env_.notify) env_.notify(appLocalizations().notSelectedTip());
        return;
    }
    std::string name = proxyName;
    if (GroupTypeExtension::isComputedSelected(type)) {
        // Pressing the pinned card of an automatic group releases the pin.
        const std::optional<std::string> pinned = env_.cells->read(getProxyNameProvider(group.name()));
        // The empty name stands for no pin. Pressing pinned "A" sends an empty name, pressing "B"
        // sends "B".
        if (pinned && *pinned == proxyName) name.clear();
    }
    // Both callbacks are optional and get the same name, including the empty one.
    if (env_.updateCurrentSelectedMap) env_.updateCurrentSelectedMap(group.name(), name);
    if (env_.changeProxyDebounce) env_.changeProxyDebounce(group.name(), name);
    viewport()->update();
}

// Scrolls the header into view and then sends out the changed set of unfolded names. It does
// nothing in the tab layout, which has no headers.
void ProxyCardsView::toggleFold(const std::string &groupName) {
    if (!listMode_) return;
    // Bring the group's own header into view first (it may be the pinned copy).
    std::size_t index = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g)
        if (groups_[g].name() == groupName) index = g;
    // Without a scroll range the whole content is visible and there is nothing to bring into view.
    if (index < plan_.headerOffsets.size() && verticalScrollBar()->maximum() > 0) {
        const double off = plan_.headerOffsets[index];
        // Offsets count from below the top padding, so the view shows them from the top
        // padding down to its own bottom edge: a jump down leaves the header's lower edge 24
        // above that edge.
        const auto target = makeVisibleTarget(viewport()->height() - kProxiesPageStyle.padding, off + headerHeight(),
                                              scrollOffset(), off);
        // View 600, padding 16, so h is 584. A header at 700 to 760 with the scroll at 100 gives
        // 760 − 584 + 24 = 200 and is drawn at 516 to 576, which is 24 above the edge. The clamp
        // is needed because the target may lie outside the scroll range.
        if (target) setScrollOffset(static_cast<int>(std::clamp(*target, 0.0, double(verticalScrollBar()->maximum()))));
    }
    std::vector<std::string> names = unfolded_.toVector();
    auto found = std::find(names.begin(), names.end(), groupName);
    if (found != names.end()) names.erase(found);
    else names.push_back(groupName);
    Set<std::string> next(names);
    // unfolded_ is left as it is: the view folds when the stored set comes back through setGroups,
    // so it does not run ahead of the state.
    if (env_.updateCurrentUnfoldSet) env_.updateCurrentUnfoldSet(next);
}

// Glides to the row that holds the group's selected proxy. A missing selection counts as the first
// member, so the view then goes to the group's start.
void ProxyCardsView::locate(const std::string &groupName) {
    std::size_t index = groups_.size();
    for (std::size_t g = 0; g < groups_.size(); ++g)
        if (groups_[g].name() == groupName) index = g;
    if (verticalScrollBar()->maximum() == 0) return;
    std::vector<std::string> members;
    if (index < groups_.size())
        for (const auto &proxy : groups_[index].all()) members.push_back(proxy.name());
    const std::optional<std::string> selected = env_.cells->read(getSelectedProxyNameProvider(groupName));
    // For the first row this is −8, one gap above it.
    const double row = scrollToSelectedOffset(selectedIndexOf(members, selected), columns_, itemHeight());
    double target = 0;
    if (listMode_) {
        const double groupOffset = index < plan_.headerOffsets.size() ? plan_.headerOffsets[index]
                                                                      : (plan_.headerOffsets.empty() ? 0 : plan_.headerOffsets[0]);
        // The first row gives the header's own offset. For row 2 at a height of 100 it is the
        // header's offset plus 216, which places the card right below the pinned header and its
        // gap.
        target = groupOffset + 8 + row;
    } else {
        // The first row gives 8, and row 2 at a height of 100 gives 224.
        target = row + 16;
    }
    // The view glides there with the ease-in curve.
    locateFrom_ = scrollOffset();
    // Limited to what the scroll bar allows, so the glide does not spend its time on a distance
    // that cannot be scrolled.
    locateTo_ = std::clamp(target, 0.0, double(verticalScrollBar()->maximum()));
    // Starting again from 0 lets a second locate take over a running glide from the present
    // offset.
    locate_.setValue(0);
    locate_.forward();
}

// Tests the members of one group and keeps a second test of the same group from starting
// meanwhile. It waits for the end, so its caller can tell when the results are in.
QCoro::Task<void> ProxyCardsView::delayTestGroup(std::size_t group) {
    if (group >= groups_.size()) co_return;
    // The header's own flag, by name: a list built anew meanwhile keeps it.
    const std::string name = groups_[group].name();
    if (busyGroups_.contains(name)) co_return;
    busyGroups_.insert(name);
    // The view may be deleted during the wait, so it is reached through a guarded pointer
    // afterwards. The test itself works on copies and goes on regardless.
    QPointer<ProxyCardsView> self(this);
    auto testing = delayTest(env_.delays, membersOf(groups_[group]), groups_[group].testUrl());
    co_await testing;
    // The flag went away with the view, so there is nothing left to clear.
    if (!self) co_return;
    busyGroups_.erase(name);
}

// ---- ProxiesPage ----

// The floating delay test of the tab layout: it shrinks and fades away while its test runs,
// so a test cannot start twice from it, and comes back when the test ends.
class DelayTestButton : public CommonFloatingActionButton {
public:
    // The action is the test to wait for, and mayReturn is asked at its end whether the button
    // still has a place to come back to.
    DelayTestButton(std::function<QCoro::Task<void>()> action, std::function<bool()> mayReturn)
        : CommonFloatingActionButton("network_ping", appLocalizations().delayTest(), [this] { run(); }),
          action_(std::move(action)), mayReturn_(std::move(mayReturn)), hiding_(kProxiesPageStyle.fabDuration) {
        hiding_.onTick([this] { update(); });
        // Fully gone, the widget is hidden so it takes no clicks or focus while the test goes on.
        // Fully back, the snapshot is dropped and the live button is painted again.
        hiding_.onStatus([this](AnimationStatus status) {
            if (status == AnimationStatus::completed) hide();
            if (status == AnimationStatus::dismissed) {
                shot_ = QPixmap();
                update();
            }
        });
    }
    // Gone or on its way: a press does nothing.
    bool away() const { return hiding_.status() != AnimationStatus::dismissed; }
    const Animation &hiding() const { return hiding_; }

protected:
    void paintEvent(QPaintEvent *event) override {
        // During the animation a picture of the button is drawn in place of the button, so its
        // icon and background scale as one.
        if (!away() || shot_.isNull()) return CommonFloatingActionButton::paintEvent(event);
        // Runs from 1 when shown to 0 when gone. This curve swings beyond both ends, so the scale
        // is kept from going negative and the opacity within 0 and 1.
        const double shown = curves::easeInOutBack.transform(1 - hiding_.value());
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintSnapshot(p, shot_, rect(), {.scale = std::max(0.0, shown), .opacity = std::clamp(shown, 0.0, 1.0)},
                      QPointF(width() / 2.0, height() / 2.0));
    }

private:
    void run() {
        if (away() || !isVisible()) return;
        // Taken before the animation starts: once the button is away and a snapshot exists,
        // painting would show that snapshot instead of the live button.
        shot_ = grabAtDevicePixelRatio(this);
        hiding_.forward();
        // The task holds a guarded pointer, because the page may close long before the test is
        // over.
        detach(this, [self = QPointer<DelayTestButton>(this)](OwnerGuard) -> QCoro::Task<void> {
            auto testing = self->action_();
            co_await testing;
            // The results are stored all the same when the page closed meanwhile.
            if (!self) co_return;
            if (self->mayReturn_ && !self->mayReturn_()) {
                // The tabs are gone, so the animation goes back to its start without showing the
                // button. rebuildBody decides about its visibility when the tabs return.
                self->hiding_.setValue(0);
                co_return;
            }
            if (self->shot_.isNull()) self->shot_ = grabAtDevicePixelRatio(self);
            // Shown before the animation runs back, because a hidden widget does not paint its
            // ticks.
            self->show();
            self->hiding_.reverse();
        }, "delay test");
    }

    std::function<QCoro::Task<void>()> action_;
    // Empty means the button may always come back.
    std::function<bool()> mayReturn_;
    Animation hiding_; // 0 shown, 1 gone
    // Set while the button is away, null while it is shown.
    QPixmap shot_;
};

QWidget *ProxiesPage::delayTestButton() const { return fab_; }
QWidget *ProxiesPage::refreshButton() const { return refresh_; }

namespace {
// The list view's one offset, the same for every profile.
const std::string kListStorageKey = "proxies_list";
} // namespace

// Builds the parts that outlast a change of layout, meaning the buttons, the body and the
// scaffold, then subscribes to the state and fills the body. rebuildBody comes last, because it
// reads tabMode_ and places the finished buttons in the tab order.
ProxiesPage::ProxiesPage(ProxyScreensEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("ProxiesPage"));
    // Named from the catalogue, so a page open when the language changes reads in the new one.
    refresh_ = new IconButton("refresh", &AppLocalizations::refresh);
    refresh_->setObjectName(QStringLiteral("refreshProxies"));
    connect(refresh_, &QAbstractButton::clicked, this, &ProxiesPage::onRefresh);
    // While a refresh runs the button shows a progress ring in place of its icon.
    auto *ring = new CommonProgressRing(&ColorScheme::primary, refresh_);
    ring->setObjectName(QStringLiteral("refreshProgress"));
    // Hidden until setRefreshing centres it on the button and shows it.
    ring->hide();
    refreshRing_ = ring;
    locate_ = new IconButton("adjust", &AppLocalizations::locate);
    locate_->setObjectName(QStringLiteral("locateProxy"));
    connect(locate_, &QAbstractButton::clicked, this, &ProxiesPage::scrollToGroupSelected);
    // The floating button's test can outlast the page, so its callbacks reach the page through a
    // guarded pointer.
    QPointer<ProxiesPage> page(this);
    fab_ = new DelayTestButton(
        [page]() -> QCoro::Task<void> {
            if (!page) co_return;
            auto testing = page->delayTestCurrentGroup();
            co_await testing;
        },
        [page] { return page && page->tabMode_; });
    fab_->setObjectName(QStringLiteral("delayTestButton"));
    textFromCatalogue(fab_, &AppLocalizations::delayTest);

    // An empty container whose contents rebuildBody swaps, so the scaffold itself stays when the
    // layout changes.
    body_ = new QWidget;
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().proxies(); };
    props.body = body_;
    auto *more = new CommonPopupBox(
        [](CommonPopupBox::OpenAction open) {
            auto *button = new IconButton("more_vert", &AppLocalizations::more);
            button->setObjectName(QStringLiteral("proxiesMore"));
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [open] { open(QPointF(0, ViewEnv::isMobile() ? 0 : 20)); });
            return button;
        },
        [this] {
            QList<PopupMenuItemData> items;
            items << PopupMenuItemData{appLocalizations().settings(), [this] { openSettings(); }, "tune", {}};
            // Read when the menu is built, so the entry follows the providers present at that
            // moment.
            if (hasProviders_)
                items << PopupMenuItemData{
                    appLocalizations().providers(), [this] { openProviders(); }, "poll", {}};
            return new CommonPopupMenu(items);
        });
    refreshHolder_ = BusyHolder::around(refresh_);
    props.actions = {refreshHolder_, locate_, more};
    props.floatingActionButton = fab_;
    // The search callback takes the container and not the page, which it has no need of.
    state::Container *queryCells = env_.cells;
    props.searchState = AppBarSearchState({.onSearch = SearchCallback([queryCells](const std::string &text) {
                                                queryCells->notifier(queryProvider(QueryTag::proxies)).setValue(text);
                                            }),
                                            .autoAddSearch = true});
    props.resizeToAvoidBottomInset = false;
    scaffold_ = new CommonScaffold(props, this);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scaffold_);

    state::Container &cells = *env_.cells;
    // The listener below reports changes, so the first value has to be read here.
    tabMode_ = cells.read(proxiesStyleSettingProvider).type() == ProxiesType::tab;
    watches_.push_back(cells.listen(
        state::select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.type() == ProxiesType::tab; }),
        [this](const bool &tab) {
            tabMode_ = tab;
            rebuildBody();
        }));
    // Queued, so the content is refreshed on a later pass of the loop, after the change that
    // triggered it has run through. Both listeners may queue a refresh in either layout;
    // refreshContent reads the current state, so an extra one does no harm.
    watches_.push_back(cells.listen(proxiesTabStateProvider, [this](const ProxiesTabState &) {
        QMetaObject::invokeMethod(this, [this] { refreshContent(); }, Qt::QueuedConnection);
    }));
    watches_.push_back(cells.listen(proxiesListStateProvider, [this](const ProxiesListState &) {
        QMetaObject::invokeMethod(this, [this] { refreshContent(); }, Qt::QueuedConnection);
    }));
    watches_.push_back(cells.listen(loadingProvider(LoadingTag::proxies), [this](const bool &on) { scaffold_->setLoading(on); }));
    scaffold_->setLoading(cells.read(loadingProvider(LoadingTag::proxies)));
    watches_.push_back(cells.listen(
        state::select(providersProvider, [](const auto &list) { return !list.empty(); }),
        [this](const bool &has) { hasProviders_ = has; }));
    // As with the layout, the first value is read directly and later ones come from the listener.
    hasProviders_ = !cells.read(providersProvider).empty();
    rebuildBody();
}

// The sheet's builder takes the container pointer instead of the page, so building the settings
// needs nothing from the page itself.
void ProxiesPage::openSettings() {
    state::Container *cells = env_.cells;
    detach(this, [self = QPointer<ProxiesPage>(this), cells](OwnerGuard) -> QCoro::Task<void> {
        auto showing = showSheet(
            self,
            [cells](QWidget *, SheetType type) -> QWidget * {
                // The settings can be taller than the sheet, so they stand in a scroll area that
                // follows its width.
                auto *body = new QScrollArea;
                body->setWidgetResizable(true);
                body->setFrameShape(QFrame::NoFrame);
                body->setWidget(new ProxiesSetting(*cells));
                return new AdaptiveSheetScaffold(type, body, &AppLocalizations::settings);
            },
            SheetProps{.isScrollControlled = true});
        co_await showing;
    }, "proxies settings");
}

void ProxiesPage::openProviders() {
    // A copy for the builder, which therefore does not depend on the page's own member.
    ProxyScreensEnv env = env_;
    const auto build = [env](QWidget *, SheetType type) -> QWidget * {
        auto *view = new ProvidersView(env);
        auto *all = new IconButton("sync", appLocalizations().sync());
        all->setObjectName(QStringLiteral("updateAllProviders"));
        // The view is the connection's context and the task's owner, so the button's action is
        // tied to the providers view it updates.
        QObject::connect(all, &QAbstractButton::clicked, view, [view] {
            detach(view, [view](OwnerGuard) { return view->updateProviders(); }, "update all providers");
        });
        auto *body = new QScrollArea;
        body->setWidgetResizable(true);
        body->setFrameShape(QFrame::NoFrame);
        body->setWidget(view);
        return new AdaptiveSheetScaffold(type, body, &AppLocalizations::providers, {all});
    };
    detach(this, [self = QPointer<ProxiesPage>(this), build](OwnerGuard) -> QCoro::Task<void> {
        auto showing = showExtend(self, build);
        co_await showing;
    }, "providers");
}

ProxiesPage::~ProxiesPage() = default;

// Stores where the shown content is scrolled to, under one key for the list and one per group for
// the tabs. It must run while view_ and shownGroup_ still describe the old content.
void ProxiesPage::keepScrollOffset() {
    if (!view_) return;
    if (view_->listMode()) offsets_[kListStorageKey] = view_->scrollOffset();
    else if (shownGroup_) offsets_[storageKey(*shownGroup_)] = view_->scrollOffset();
}

// Profile 7 and group "Auto" give "7_proxiesTabList_Auto"; without a profile it starts with
// "null". Groups of the same name in different profiles thus keep separate offsets.
std::string ProxiesPage::storageKey(const std::string &groupName) const {
    const auto id = env_.cells->read(currentProfileIdProvider);
    return (id ? std::to_string(*id) : std::string("null")) + "_proxiesTabList_" + groupName;
}

// Replaces the body's contents by those of the current layout, once at the start and again when
// the layout setting changes. The buttons in the scaffold stay and are just shown, hidden and put
// into the new tab order.
void ProxiesPage::rebuildBody() {
    // A switch of style rebuilds the body: the view going away keeps where it was.
    keepScrollOffset();
    auto *column = static_cast<QVBoxLayout *>(body_->layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        // Deleted later and not at once, so a widget still handling an event finishes it first.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // Cleared before anything new is built, so nothing reaches the widgets about to be deleted. In
    // the list layout tabs_ and moreGroups_ stay null, which other methods test for.
    tabs_ = nullptr;
    moreGroups_ = nullptr;
    view_ = nullptr;
    empty_ = nullptr;
    // With no group on record, refreshContent takes the next one as newly shown and restores its
    // offset.
    shownGroup_.reset();
    if (tabMode_) {
        tabs_ = new EmojiTabBar;
        tabs_->setObjectName(QStringLiteral("proxyGroupTabs"));
        tabs_->setExpanding(false);
        tabs_->setUsesScrollButtons(true);
        tabs_->setDrawBase(false);
        tabs_->setElideMode(Qt::ElideNone);
        connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
            // Changes made by syncTabs itself are ignored; otherwise filling the bar would store a
            // tab the user did not choose.
            if (syncingTabs_ || index < 0) return;
            const QString name = tabs_->tabData(index).toString();
            // The user's choice is noted here too, for when there is no profile that could store
            // it.
            tabChoice_ = name.toStdString();
            if (env_.updateCurrentGroupName) env_.updateCurrentGroupName(name.toStdString());
            // Refreshed directly, because without a stored change no listener would do it.
            refreshContent();
        });
        auto *tabRow = new QWidget;
        auto *row = new QHBoxLayout(tabRow);
        row->setContentsMargins(kProxiesPageStyle.padding, 0, kProxiesPageStyle.padding, 0);
        row->setSpacing(kProxiesPageStyle.tabRowSpacing);
        // The bar takes the spare width, and the button beside it keeps its own.
        row->addWidget(tabs_, 1);
        moreGroups_ = new IconButton(ViewEnv::isMobile() ? "expand_more" : "chevron_right",
                                     &AppLocalizations::proxyGroup);
        moreGroups_->setObjectName(QStringLiteral("moreGroups"));
        connect(moreGroups_, &QAbstractButton::clicked, this, &ProxiesPage::showMoreMenu);
        row->addWidget(moreGroups_, 0);
        column->addWidget(tabRow);
    }
    view_ = new ProxyCardsView(env_, !tabMode_);
    // The stored list offset is to be applied once, after the first groups have arrived.
    listOffsetPending_ = !tabMode_;
    column->addWidget(view_, 1);
    empty_ = new NullStatus([] { return appLocalizations().nullTip(appLocalizations().proxies()); },
                            EmptyIllustration::proxy);
    empty_->setObjectName(QStringLiteral("proxiesEmpty"));
    // The view and the empty notice share the place, and refreshContent shows one of them.
    column->addWidget(empty_, 1);
    locate_->setVisible(tabMode_);
    // A button away for a running test stays hidden and comes back by itself.
    fab_->setVisible(tabMode_ && !fab_->away());
    // The keyboard goes through the page as it reads: the app bar's actions, the tabs, the
    // cards, then the floating delay test.
    QWidget *previous = nullptr;
    for (QWidget *next : {static_cast<QWidget *>(refresh_), static_cast<QWidget *>(locate_),
                          findChild<QWidget *>(QStringLiteral("proxiesMore")), static_cast<QWidget *>(tabs_),
                          static_cast<QWidget *>(moreGroups_), static_cast<QWidget *>(view_), static_cast<QWidget *>(fab_)}) {
        // In the list layout the tabs and their menu button do not exist, so the chain closes over
        // them.
        if (!next) continue;
        if (previous) setTabOrder(previous, next);
        previous = next;
    }
    refreshContent();
}

// Chooses the group to show: the stored one if it is still there, then the user's own choice when
// there is no profile, then the first. None when there are no groups.
std::optional<std::string> ProxiesPage::shownGroupName() const {
    const ProxiesTabState state = env_.cells->read(proxiesTabStateProvider);
    if (state.groups().size() == 0) return std::nullopt;
    const auto among = [&](const std::optional<std::string> &name) {
        if (name)
            for (const auto &g : state.groups())
                if (g.name() == *name) return true;
        return false;
    };
    if (among(state.currentGroupName())) return state.currentGroupName();
    // Without a profile to store it in, the tab the user chose stays shown.
    if (!env_.cells->read(currentProfileProvider) && among(tabChoice_)) return tabChoice_;
    return state.groups()[0].name();
}

QTabBar *ProxiesPage::tabBar() const { return tabs_; }

// Brings the tab bar in line with the state without triggering its own change handler, then
// reports a correction if the stored group had to be replaced.
void ProxiesPage::syncTabs() {
    const ProxiesTabState state = env_.cells->read(proxiesTabStateProvider);
    QStringList names;
    for (const auto &g : state.groups()) names << QString::fromStdString(g.name());
    QStringList current;
    for (int i = 0; i < tabs_->count(); ++i) current << tabs_->tabData(i).toString();
    // Held up while both the texts and the current index change, since either can emit
    // currentChanged.
    syncingTabs_ = true;
    if (names != current) {
        // Rebuilt only when the group names change.
        tabs_->setTexts(names);
    }
    const std::optional<std::string> shown = shownGroupName();
    const int index = shown ? static_cast<int>(names.indexOf(QString::fromStdString(*shown))) : -1;
    if (index >= 0 && tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
    // Lowered before the callback below, so what follows from it is handled as usual.
    syncingTabs_ = false;
    // A stored group that is no longer shown: the first tab's group becomes current.
    if (shown && state.currentGroupName() != shown && env_.updateCurrentGroupName) env_.updateCurrentGroupName(*shown);
}

// Hands the current state to the view, saves and restores scroll offsets when the shown group
// changes, and switches between the cards and the empty notice. It may be called at any time and
// any number of times; unchanged groups keep their scroll position.
void ProxiesPage::refreshContent() {
    if (!view_) return;
    state::Container &cells = *env_.cells;
    bool empty = false;
    if (tabMode_) {
        syncTabs();
        // Read after syncTabs, which may have changed the current group.
        const ProxiesTabState state = cells.read(proxiesTabStateProvider);
        const std::optional<std::string> shown = shownGroupName();
        std::vector<Group> one;
        for (const auto &g : state.groups())
            if (shown && g.name() == *shown) one.push_back(g);
        if (shownGroup_ != shown) {
            // Saved before setGroups, because the new group's range could already clamp the old
            // offset.
            if (shownGroup_) offsets_[storageKey(*shownGroup_)] = view_->scrollOffset();
        }
        // The grid shows the first group of its list, so it gets a list of one. It has no headers,
        // hence no unfolded names.
        view_->setGroups(List<Group>(one), Set<std::string>(), state.columns(), state.proxyCardType());
        if (shownGroup_ != shown && shown) {
            auto found = offsets_.find(storageKey(*shown));
            // Restored after setGroups, when the range fits the new group. A group not seen before
            // starts at the top instead of at its predecessor's offset.
            view_->restoreScrollOffset(found == offsets_.end() ? 0 : found->second);
        }
        shownGroup_ = shown;
        empty = one.empty();
        tabs_->setVisible(!empty);
    } else {
        const ProxiesListState state = cells.read(proxiesListStateProvider);
        view_->setGroups(state.groups(), state.currentUnfoldSet(), state.columns(), state.proxyCardType());
        if (listOffsetPending_) {
            // Lowered at once, so later refreshes leave the user's scroll position alone.
            listOffsetPending_ = false;
            auto found = offsets_.find(kListStorageKey);
            if (found != offsets_.end()) view_->restoreScrollOffset(found->second);
        }
        empty = state.groups().size() == 0;
    }
    // Becoming visible also makes the view apply an offset it has kept for that moment.
    view_->setVisible(!empty);
    empty_->setVisible(empty);
    updateOverflow();
}

void ProxiesPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateOverflow();
}

// Adds up the widths of the tabs and compares them with the page's width less the padding. The
// bar's own width is not used, because it shrinks when the extra button appears and the answer
// would then depend on itself.
bool ProxiesPage::tabsOverflow() const {
    if (!tabs_) return false;
    int needed = 0;
    for (int i = 0; i < tabs_->count(); ++i) needed += tabs_->tabRect(i).width();
    return needed > width() - 2 * kProxiesPageStyle.padding;
}

void ProxiesPage::updateOverflow() {
    // isHidden asks whether the bar was hidden on purpose, so the answer is right even before the
    // page itself is shown.
    if (moreGroups_) moreGroups_->setVisible(tabs_ && !tabs_->isHidden() && tabsOverflow());
}

namespace {

// The group picker's cards, one per group of the tabs in their order, the shown group's card
// selected; they follow the groups while the sheet is open.
class GroupPicker : public QWidget {
public:
    // The shown group is asked for through a callback and a press is reported through the other
    // one, so the picker knows nothing of the page.
    GroupPicker(state::Container &cells, std::function<std::optional<std::string>()> shown,
                std::function<void(const QString &)> pick)
        : shown_(std::move(shown)), pick_(std::move(pick)) {
        grid_ = new QGridLayout(this);
        const int pad = kProxiesPageStyle.groupPickerPadding;
        grid_->setContentsMargins(pad, pad, pad, pad);
        grid_->setSpacing(kProxiesPageStyle.groupPickerSpacing);
        // The names and the current group only: a delay or a selection inside a group
        // leaves the cards alone.
        watch_ = cells.listen(
            proxiesTabControllerStateProvider,
            [this](const VM2<List<std::string>, std::optional<std::string>> &tabs) {
                QStringList names;
                for (const auto &name : tabs.a()) names << QString::fromStdString(name);
                rebuild(names);
            },
            state::fireImmediately);
    }

private:
    void rebuild(const QStringList &names) {
        const auto current = shown_ ? shown_() : std::nullopt;
        const QString selected = current ? QString::fromStdString(*current) : QString();
        // Nothing visible would change, so the cards and the keyboard focus on them stay.
        if (names == names_ && selected == selected_) return;
        names_ = names;
        selected_ = selected;
        while (QLayoutItem *item = grid_->takeAt(0)) {
            // A card may be the one whose press rebuilt the picker: it goes once that ends.
            if (QWidget *old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        int column = 0, row = 0;
        for (const QString &name : names) {
            auto *card = new SettingTextCard(name, name == selected, [this, name] { pick_(name); });
            card->setAccessibleName(name);
            grid_->addWidget(card, row, column);
            // Three cards to a row: the fifth lands in row 1, column 1.
            if (++column == 3) {
                column = 0;
                ++row;
            }
        }
    }

    std::function<std::optional<std::string>()> shown_;
    std::function<void(const QString &)> pick_;
    QGridLayout *grid_;
    QStringList names_;
    QString selected_;
    // Kept as a member, so the picker listens as long as it exists.
    state::Subscription watch_;
};

} // namespace

// Opens the group picker in a sheet. A choice is made by moving the tab, so it takes the same path
// as a press on the tab itself.
void ProxiesPage::showMoreMenu() {
    if (!tabs_) return;
    state::Container *cells = env_.cells;
    detach(this, [self = QPointer<ProxiesPage>(this), cells](OwnerGuard) -> QCoro::Task<void> {
        auto showing = showSheet(self, [self, cells](QWidget *, SheetType type) -> QWidget * {
            auto *scroll = new QScrollArea;
            // Guarded, because the sheet may already be gone when it is to be closed.
            QPointer<QWidget> inside(scroll);
            auto *picker = new GroupPicker(
                *cells, [self] { return self ? self->shownGroupName() : std::nullopt; },
                [self, inside](const QString &name) {
                    // While the sheet is open the page may close or switch to the list, which has
                    // no tabs.
                    if (!self || !self->tabs_) return;
                    // The tab moves, which stores the group as the current one.
                    for (int i = 0; i < self->tabs_->count(); ++i)
                        if (self->tabs_->tabData(i).toString() == name) self->tabs_->setCurrentIndex(i);
                    if (inside) closeDialog(inside, std::nullopt);
                });
            picker->setObjectName(QStringLiteral("groupPicker"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(picker);
            return new AdaptiveSheetScaffold(type, scroll, &AppLocalizations::proxyGroup);
        });
        co_await showing;
    }, "group picker");
}

void ProxiesPage::scrollToGroupSelected() {
    // In the list each header has a locate button of its own, so this one serves the tabs.
    if (!view_ || !tabMode_) return;
    if (const auto shown = shownGroupName()) view_->locate(*shown);
}

QCoro::Task<void> ProxiesPage::delayTestCurrentGroup() {
    QPointer<ProxiesPage> self(this);
    if (!view_ || view_->groups().size() == 0) {
        // With no proxies to measure, delayTest still raises the sort counter, so the button's
        // press behaves the same for an empty group.
        auto nothing = delayTest(env_.delays, {}, std::nullopt);
        co_await nothing;
        co_return;
    }
    // The tab layout's view holds a single group, at index 0.
    auto testing = view_->delayTestGroup(0);
    co_await testing;
}

// Switches the button between its icon and the ring, and sets the flag that blocks a second
// refresh.
void ProxiesPage::setRefreshing(bool on) {
    refreshing_ = on;
    // The keyboard stays on the button's place while it turns, and comes back to it after.
    refreshHolder_->setWaiting(on);
    refresh_->setIconName(on ? std::string() : std::string("refresh"));
    const int side = kProxiesPageStyle.refreshRing;
    // Computed each time, because the button may have a new size. A ring of 20 in a button of 40
    // starts at 10.
    refreshRing_->setGeometry((refresh_->width() - side) / 2, (refresh_->height() - side) / 2, side, side);
    refreshRing_->setVisible(on);
}

// Downloads the subscription again and reports the outcome. Each way through ends in a message or
// none, and the button is set free at the end as long as the page exists.
void ProxiesPage::onRefresh() {
    if (refreshing_) return;
    setRefreshing(true);
    // The environment is copied into the task, because the page can be closed during the download.
    detach(this, [self = QPointer<ProxiesPage>(this), env = env_](OwnerGuard) -> QCoro::Task<void> {
        QString message;
        try {
            const SubscribeState state = env.cells->read(subscribeProvider);
            // Missing subscription data is treated like an empty address and ends in the message
            // that there is no node information.
            const std::string url = state.data ? state.data->subscribeUrl : std::string();
            if (url.empty()) {
                message = appLocalizations().noNodeInfo();
            } else if (env.downloadRunning && env.downloadRunning()) {
                // A download already runs: not this refresh's failure, and the running one
                // reports through the profile it stores; the press still gets its answer.
                message = appLocalizations().processing();
            } else if (env.downloadSubscribe) {
                auto downloading = env.downloadSubscribe(url);
                const bool ok = co_await downloading;
                message = ok ? appLocalizations().refreshSuccess() : appLocalizations().refreshFailed();
            }
        } catch (const std::exception &error) {
            // Errors become messages here, so the code below still runs and the button does not
            // keep turning.
            message = appLocalizations().refreshException(QString::fromUtf8(error.what()));
        } catch (...) {
            message = appLocalizations().refreshException(QStringLiteral("unknown error"));
        }
        // Past this point the page is used, so it has to be still there; a finished download is
        // not affected.
        if (!self) co_return;
        // The message is empty when no download callback is set, and then nothing is shown.
        if (!message.isEmpty()) showSnackBar(self, message);
        self->setRefreshing(false);
    }, "proxies refresh");
}

} // namespace novarel
