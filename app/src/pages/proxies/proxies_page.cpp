#include "pages/proxies/proxies_page.h"

#include "common/detach.h"
#include "common/formatting.h"
#include "l10n/app_localizations.h"
#include "providers/account.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "pages/proxies/proxies_sheets.h"
#include "widgets/empty/null_status.h"
#include "widgets/image/image_cache_widget.h"
#include "widgets/list/painted_items.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/popup/popup_menu.h"
#include "widgets/sheet/sheets.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/style/view_env.h"
#include "widgets/text/emoji_text.h"
#include "widgets/theme/theme.h"

#include <QAccessible>
#include <QCoroTask>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {

QColor alpha(QColor c, int a) {
    c.setAlpha(a);
    return c;
}

std::vector<Proxy> membersOf(const Group &group) { return group.all().toVector(); }

// The cards on the accessibility tree: each a button named after its proxy, checked while it
// is the group's shown selection, whose press selects it as a click does. A card is keyed by
// its place (group and member), which a new layout gives new meaning.
QString cardKey(std::size_t group, std::size_t member) { return QStringLiteral("%1/%2").arg(group).arg(member); }

std::optional<std::pair<std::size_t, std::size_t>> findCard(const ProxyCardsView &view, const QString &key) {
    const QStringList parts = key.split(QLatin1Char('/'));
    if (parts.size() != 2) return std::nullopt;
    const std::size_t group = parts[0].toULongLong();
    const std::size_t member = parts[1].toULongLong();
    if (group >= view.groups().size() || member >= view.groups()[group].all().size()) return std::nullopt;
    return std::pair{group, member};
}

PaintedItems proxyCards(ProxyCardsView *view) {
    PaintedItems items;
    items.keys = [view] {
        std::vector<QString> out;
        for (const auto &[group, member] : view->cardOrder()) out.push_back(cardKey(group, member));
        return out;
    };
    items.item = [view](const QString &key) -> std::optional<PaintedItem> {
        const auto card = findCard(*view, key);
        if (!card) return std::nullopt;
        const auto [group, member] = *card;
        PaintedItem item;
        item.name = view->cardName(group, member);
        item.description = view->cardDescription(group, member);
        item.role = QAccessible::Button;
        if (const auto rect = view->cardRect(group, member)) item.rect = rect->toRect();
        item.focusable = true;
        item.checked = view->cardSelected(group, member);
        item.actions = {QAccessibleActionInterface::pressAction()};
        return item;
    };
    items.act = [view](const QString &key, const QString &) {
        if (const auto card = findCard(*view, key)) view->pressCard(card->first, card->second);
    };
    return items;
}

} // namespace

// ---- layout plans ----

ProxiesLayoutPlan planProxiesList(const List<Group> &groups, const Set<std::string> &unfolded, std::int64_t columns,
                                  double itemHeight, double headerHeight) {
    ProxiesLayoutPlan plan;
    const std::size_t perRow = static_cast<std::size_t>(std::max<std::int64_t>(columns, 1));
    double y = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        plan.headerOffsets.push_back(y);
        plan.items.push_back({ProxiesViewItem::Kind::header, g, 0, y, headerHeight});
        y += headerHeight;
        plan.items.push_back({ProxiesViewItem::Kind::gap, g, 0, y, kProxiesGap});
        y += kProxiesGap;
        if (!unfolded.contains(groups[g].name())) continue;
        const std::size_t count = groups[g].all().size();
        for (std::size_t first = 0; first < count; first += perRow) {
            if (first > 0) {
                plan.items.push_back({ProxiesViewItem::Kind::gap, g, first, y, kProxiesGap});
                y += kProxiesGap;
            }
            plan.items.push_back({ProxiesViewItem::Kind::row, g, first, y, itemHeight});
            y += itemHeight;
        }
        if (count > 0) {
            plan.items.push_back({ProxiesViewItem::Kind::gap, g, count, y, kProxiesGap});
            y += kProxiesGap;
        }
    }
    plan.contentHeight = y;
    return plan;
}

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
    : QAbstractScrollArea(parent), env_(std::move(env)), listMode_(listMode) {
    setPaintedItems(this, proxyCards(this));
    setObjectName(listMode ? QStringLiteral("proxiesList") : QStringLiteral("proxiesGrid"));
    setAccessibleName(listMode ? QStringLiteral("proxiesList") : QStringLiteral("proxiesGrid"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The cards draw beside the app's thin bar, shown with its track at all times.
    applyHiddenBarScrollBehavior(this);
    verticalScrollBar()->setSingleStep(24);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
    spinner_.setInterval(60);
    connect(&spinner_, &QTimer::timeout, this, &ProxyCardsView::tickSpinner);
    state::Container &cells = *env_.cells;
    // Delays, choices and pins are read at paint time for the visible cards only.
    const auto repaint = [this](const auto &) { viewport()->update(); };
    // A storm of delay results repaints only the cards whose shown delay changed.
    watches_.push_back(cells.listen(delayDataSourceProvider, [this](const auto &) { repaintChangedDelays(); }));
    watches_.push_back(cells.listen(groupsProvider, repaint));
    watches_.push_back(cells.listen(selectedMapProvider, repaint));
    // The headers' icons follow the icon style; a finished download repaints the headers.
    watches_.push_back(cells.listen(
        state::select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.iconStyle(); }),
        [this](const ProxiesIconStyle &style) {
            iconStyle_ = style;
            viewport()->update();
        },
        state::fireImmediately));
    connect(&icons_, &GroupIconImages::changed, viewport(), [this] { viewport()->update(); });
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] { relayout(); });
}

ProxyCardsView::~ProxyCardsView() = default;

ProxiesLineHeights ProxyCardsView::lineHeights() const {
    const TextStyles &text = textTheme(this);
    const auto line = [](const QFont &f) { return static_cast<double>(QFontMetricsF(f).height()); };
    return {line(text.bodyMedium), line(text.bodySmall), line(text.labelSmall), line(text.titleMedium)};
}

double ProxyCardsView::itemHeight() const { return getItemHeight(cardType_, lineHeights()); }
double ProxyCardsView::headerHeight() const { return listHeaderHeight(lineHeights()); }

double ProxyCardsView::contentWidth() const { return viewport()->width() - 2.0 * kProxiesPageStyle.padding; }

double ProxyCardsView::cellWidth() const {
    const double columns = static_cast<double>(std::max<std::int64_t>(columns_, 1));
    return std::max(0.0, (contentWidth() - (columns - 1) * kProxiesGap) / columns);
}

void ProxyCardsView::setGroups(List<Group> groups, Set<std::string> unfolded, std::int64_t columns, ProxyCardType cardType) {
    groups_ = std::move(groups);
    unfolded_ = std::move(unfolded);
    columns_ = std::max<std::int64_t>(columns, 1);
    cardType_ = cardType;
    busyHeaders_.assign(groups_.size(), false);
    if (focus_ && (focus_->first >= groups_.size() || focus_->second >= groups_[focus_->first].all().size()))
        focus_.reset();
    relayout();
}

QString ProxyCardsView::cardName(std::size_t group, std::size_t member) const {
    return QString::fromStdString(groups_[group].all()[member].name());
}

QString ProxyCardsView::cardDescription(std::size_t group, std::size_t member) const {
    const Group &g = groups_[group];
    return delayText(env_.cells->read(getDelayProvider(DelayArg({.proxyName = g.all()[member].name(), .testUrl = g.testUrl()}))));
}

bool ProxyCardsView::cardSelected(std::size_t group, std::size_t member) const {
    const std::optional<std::string> shown = env_.cells->read(getSelectedProxyNameProvider(groups_[group].name()));
    return shown && *shown == groups_[group].all()[member].name();
}

void ProxyCardsView::relayout() {
    shownDelays_.clear();
    if (listMode_) plan_ = planProxiesList(groups_, unfolded_, columns_, itemHeight(), headerHeight());
    else plan_ = groups_.size() ? planProxiesGrid(groups_[0], columns_, itemHeight()) : ProxiesLayoutPlan{};
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (const auto &item : plan_.items) {
        if (item.kind != ProxiesViewItem::Kind::row) continue;
        const std::size_t end = std::min(groups_[item.group].all().size(), item.first + static_cast<std::size_t>(columns_));
        for (std::size_t m = item.first; m < end; ++m) order.emplace_back(item.group, m);
    }
    if (order != cardOrder_ || !QAccessible::isActive()) {
        cardOrder_ = std::move(order);
        resetPaintedItems(this);
    }
    const int total = static_cast<int>(std::ceil(plan_.contentHeight + 2.0 * kProxiesPageStyle.padding));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    viewport()->update();
}

void ProxyCardsView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

int ProxyCardsView::scrollOffset() const { return verticalScrollBar()->value(); }
void ProxyCardsView::setScrollOffset(int offset) { verticalScrollBar()->setValue(offset); }

std::optional<QRectF> ProxyCardsView::cardRect(std::size_t group, std::size_t member) const {
    const double pad = kProxiesPageStyle.padding;
    const double scroll = verticalScrollBar()->value();
    for (const auto &item : plan_.items) {
        if (item.kind != ProxiesViewItem::Kind::row || item.group != group) continue;
        if (member < item.first || member >= item.first + static_cast<std::size_t>(columns_)) continue;
        const double column = static_cast<double>(member - item.first);
        return QRectF(pad + column * (cellWidth() + kProxiesGap), pad + item.top - scroll, cellWidth(), item.height);
    }
    return std::nullopt;
}

std::optional<QRectF> ProxyCardsView::headerRect(std::size_t group) const {
    if (!listMode_ || group >= plan_.headerOffsets.size()) return std::nullopt;
    const double pad = kProxiesPageStyle.padding;
    return QRectF(pad, pad + plan_.headerOffsets[group] - verticalScrollBar()->value(), contentWidth(), headerHeight());
}

std::optional<QRectF> ProxyCardsView::headerIconRect(const QRectF &header) const {
    if (!listMode_) return std::nullopt;
    const QRectF inner = header.adjusted(kProxiesPageStyle.headerPaddingX, 12, -kProxiesPageStyle.headerPaddingX, -12);
    const GroupIconPlan icon = groupIconPlan(iconStyle_, inner.height(), ViewEnv::textScale());
    if (icon.kind == GroupIconKind::none) return std::nullopt;
    return QRectF(inner.left(), inner.center().y() - icon.box / 2, icon.box, icon.box);
}

StickyHeader ProxyCardsView::sticky() const {
    return stickyHeaderAt(plan_.headerOffsets, verticalScrollBar()->value(), headerHeight());
}

void ProxyCardsView::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const double pad = kProxiesPageStyle.padding;
    const double scroll = verticalScrollBar()->value();
    const double top = scroll - pad;
    const double bottom = scroll + viewport()->height();
    const QRectF dirty(event->rect());
    // Only the items that meet the viewport: a binary search to the first of them.
    auto first = std::lower_bound(plan_.items.begin(), plan_.items.end(), top,
                                  [](const ProxiesViewItem &item, double y) { return item.top + item.height < y; });
    for (auto it = first; it != plan_.items.end() && it->top <= bottom; ++it) {
        const double y = pad + it->top - scroll;
        if (it->kind == ProxiesViewItem::Kind::header) {
            paintHeader(p, QRectF(pad, y, contentWidth(), it->height), it->group, false);
        } else if (it->kind == ProxiesViewItem::Kind::row) {
            const Group &group = groups_[it->group];
            const std::size_t end = std::min(group.all().size(), it->first + static_cast<std::size_t>(columns_));
            for (std::size_t m = it->first; m < end; ++m) {
                const QRectF rect(pad + static_cast<double>(m - it->first) * (cellWidth() + kProxiesGap), y, cellWidth(), it->height);
                const bool hovered = hover_.what != Hit::What::none && hover_.what != Hit::What::header &&
                                     hover_.group == it->group && hover_.member == m;
                const bool focused = hasFocus() && focus_ && focus_->first == it->group && focus_->second == m;
                if (!dirty.intersects(rect)) continue;
                paintCard(p, rect, group, group.all()[m], hovered, focused);
                const auto delay = delayOf(it->group, m);
                shownDelays_[{it->group, m}] = delay;
            }
        }
    }
    if (listMode_) {
        const StickyHeader pin = sticky();
        if (pin.index >= 0 && static_cast<std::size_t>(pin.index) < groups_.size()) {
            // The pinned copy stands on a strip of the surface colour as wide as the view.
            const QRectF strip(0, -pin.push, viewport()->width(), pad + headerHeight() + kProxiesGap);
            p.fillRect(strip, roleColor(this, &ColorScheme::surface));
            paintHeader(p, QRectF(pad, pad - pin.push, contentWidth(), headerHeight()), static_cast<std::size_t>(pin.index), true);
        }
    }
    const bool running = std::any_of(shownDelays_.begin(), shownDelays_.end(),
                                     [](const auto &entry) { return entry.second && *entry.second == 0; });
    if (running && !spinner_.isActive()) spinner_.start();
    if (!running && spinner_.isActive()) spinner_.stop();
}

std::optional<std::int64_t> ProxyCardsView::delayOf(std::size_t group, std::size_t member) const {
    const Group &g = groups_[group];
    return env_.cells->read(getDelayProvider(DelayArg({.proxyName = g.all()[member].name(), .testUrl = g.testUrl()})));
}

void ProxyCardsView::repaintChangedDelays() {
    const QRectF visible(viewport()->rect());
    for (auto it = shownDelays_.begin(); it != shownDelays_.end();) {
        const auto [group, member] = it->first;
        const auto rect = group < groups_.size() && member < groups_[group].all().size() ? cardRect(group, member) : std::nullopt;
        if (!rect || !visible.intersects(*rect)) {
            it = shownDelays_.erase(it); // scrolled away: painted afresh when it comes back
            continue;
        }
        const auto now = delayOf(group, member);
        if (now != it->second) {
            it->second = now;
            viewport()->update(rect->toAlignedRect().adjusted(-1, -1, 1, 1));
        }
        ++it;
    }
}

void ProxyCardsView::tickSpinner() {
    spinAngle_ = (spinAngle_ + 30) % 360;
    // Only the cards whose test runs turn their spinner.
    for (const auto &[key, delay] : shownDelays_)
        if (delay && *delay == 0)
            if (const auto rect = cardRect(key.first, key.second)) viewport()->update(rect->toAlignedRect());
}

void ProxyCardsView::paintCard(QPainter &p, const QRectF &rect, const Group &group, const Proxy &proxy, bool hovered,
                               bool focused) {
    state::Container &cells = *env_.cells;
    const ColorScheme &scheme = colorScheme(this);
    const std::optional<std::string> shown = cells.read(getSelectedProxyNameProvider(group.name()));
    const bool selected = shown && *shown == proxy.name();
    paintCommonCard(p, rect, scheme, CommonCardType::plain, selected, hovered || focused, kProxiesPageStyle.cardRadius);
    if (focused) {
        p.setPen(QPen(qcolor(scheme.primary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), kProxiesPageStyle.cardRadius, kProxiesPageStyle.cardRadius);
    }
    const ProxiesLineHeights lines = lineHeights();
    const TextStyles &text = textTheme(this);
    const QRectF inner = rect.adjusted(kProxiesPageStyle.cardPadding, kProxiesPageStyle.cardPadding, -kProxiesPageStyle.cardPadding,
                                       -kProxiesPageStyle.cardPadding);
    const QColor onCard = commonCardColors(scheme, CommonCardType::plain, selected, hovered || focused).foreground;
    // Name: two lines (one for min), cut with an ellipsis.
    const int nameLines = cardType_ == ProxyCardType::min_ ? 1 : 2;
    p.setFont(text.bodyMedium);
    p.setPen(onCard);
    // Flags and emoji in a name draw as pictures.
    paintEmojiText(p, QRectF(inner.left(), inner.top(), inner.width(), nameLines * lines.bodyMedium),
                   QString::fromStdString(proxy.name()), text.bodyMedium, nameLines, Qt::AlignLeft | Qt::AlignTop);
    double y = inner.top() + nameLines * lines.bodyMedium + 8;
    const QColor muted = alpha(onCard, 204);
    const QFontMetricsF small(text.bodySmall);
    const auto delay = cells.read(getDelayProvider(DelayArg({.proxyName = proxy.name(), .testUrl = group.testUrl()})));
    const auto paintDelay = [&](const QRectF &box, Qt::Alignment align) {
        const DelayShape shape = delayShape(delay);
        const double side = lines.labelSmall;
        const double x = align & Qt::AlignRight ? box.right() - side : box.left();
        if (shape == DelayShape::untested) {
            paintIcon(p, QRectF(x, box.top(), side, side), "bolt", muted, side);
        } else if (shape == DelayShape::testing) {
            p.setPen(QPen(qcolor(scheme.primary), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(x + 1, box.top() + 1, side - 2, side - 2), -spinAngle_ * 16, 270 * 16);
        } else {
            p.setFont(text.labelSmall);
            p.setPen(delayColor(delay));
            p.drawText(box, align | Qt::AlignVCenter, QFontMetricsF(text.labelSmall).elidedText(delayText(delay), Qt::ElideRight, box.width()));
        }
    };
    if (cardType_ == ProxyCardType::expand) {
        p.setFont(text.bodySmall);
        p.setPen(muted);
        const QString desc = QString::fromStdString(cells.read(getProxyDescProvider(proxy)));
        p.drawText(QRectF(inner.left(), y, inner.width(), lines.bodySmall), Qt::AlignLeft | Qt::AlignVCenter,
                   small.elidedText(desc, Qt::ElideRight, inner.width()));
        y += lines.bodySmall + 6;
        paintDelay(QRectF(inner.left(), y, inner.width(), lines.labelSmall), Qt::AlignLeft);
    } else {
        const double delayWidth = std::min(inner.width() * 0.5, 72.0);
        p.setFont(text.bodySmall);
        p.setPen(muted);
        p.drawText(QRectF(inner.left(), y, inner.width() - delayWidth, lines.bodySmall), Qt::AlignLeft | Qt::AlignVCenter,
                   small.elidedText(QString::fromStdString(proxy.type()), Qt::ElideRight, inner.width() - delayWidth));
        paintDelay(QRectF(inner.right() - delayWidth, y, delayWidth, lines.bodySmall), Qt::AlignRight);
    }
    // The pin of automatically choosing groups.
    if (GroupTypeExtension::isComputedSelected(group.type())) {
        const std::optional<std::string> pinned = cells.read(getProxyNameProvider(group.name()));
        if (pinned && *pinned == proxy.name()) {
            const QRectF mark(rect.right() - 22, rect.top() + 4, 18, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(qcolor(scheme.secondaryContainer));
            p.drawEllipse(mark);
            paintIcon(p, mark, "check", qcolor(scheme.onSecondaryContainer), 14);
        }
    }
}

void ProxyCardsView::paintHeader(QPainter &p, const QRectF &rect, std::size_t groupIndex, bool pinned) {
    const Group &group = groups_[groupIndex];
    const ColorScheme &scheme = colorScheme(this);
    const double radius = ap(kProxiesPageStyle.headerRadius, textTheme(this).bodyMedium.pointSizeF() > 0 ? 1.0 : 1.0);
    paintCommonCard(p, rect, scheme, CommonCardType::filled, false,
                    !pinned && hover_.what == Hit::What::header && hover_.group == groupIndex, radius);
    const TextStyles &text = textTheme(this);
    const QRectF inner = rect.adjusted(kProxiesPageStyle.headerPaddingX, 12, -kProxiesPageStyle.headerPaddingX, -12);
    const bool expanded = unfolded_.contains(group.name());
    const double button = kProxiesPageStyle.headerButton;
    double right = inner.right();
    // Fold button, then (unfolded) delay test and locate.
    const QRectF fold(right - button, inner.center().y() - button / 2, button, button);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(scheme.secondaryContainer));
    p.drawEllipse(fold);
    paintIcon(p, fold, expanded ? "expand_less" : "expand_more", qcolor(scheme.onSecondaryContainer), 22);
    right = fold.left() - 6;
    if (expanded) {
        const QRectF test(right - button, fold.top(), button, button);
        paintIcon(p, test, "network_ping", qcolor(scheme.onSurfaceVariant), 20);
        const QRectF locate(test.left() - 2 - button, fold.top(), button, button);
        paintIcon(p, locate, "adjust", qcolor(scheme.onSurfaceVariant), 19);
        right = locate.left();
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
            const double inset = (icon.box - icon.icon) / 2;
            glyph = iconBox->adjusted(inset, inset, -inset, -inset);
            glyphColor = qcolor(scheme.onSecondaryContainer);
        }
        const int pixels = static_cast<int>(std::ceil(glyph.width() * std::max(1.0, devicePixelRatioF())));
        if (const QImage *image = icons_.image(QString::fromStdString(group.icon()), pixels))
            paintImageFitted(p, glyph, *image);
        else
            paintIcon(p, glyph, "public", glyphColor, glyph.width());
        left = iconBox->right() + icon.gap;
    }
    const double textWidth = std::max(0.0, right - left - 8);
    p.setPen(qcolor(scheme.onSurface));
    p.setFont(text.titleMedium);
    const QFontMetricsF title(text.titleMedium);
    paintEmojiText(p, QRectF(left, inner.top(), textWidth, title.height()), QString::fromStdString(group.name()),
                   text.titleMedium);
    const std::optional<std::string> shown = env_.cells->read(getSelectedProxyNameProvider(group.name()));
    p.setFont(text.labelMedium);
    p.setPen(alpha(qcolor(scheme.onSurface), 204));
    const QFontMetricsF label(text.labelMedium);
    p.drawText(QRectF(left, inner.top() + title.height() + 4, textWidth, label.height()), Qt::AlignLeft | Qt::AlignVCenter,
               label.elidedText(groupHeaderSubtitle(group.type(), shown), Qt::ElideRight, textWidth));
}

ProxyCardsView::Hit ProxyCardsView::hitAt(QPointF pos) const {
    Hit hit;
    if (listMode_) {
        // The pinned header covers the top of the view.
        const StickyHeader pin = sticky();
        const double pad = kProxiesPageStyle.padding;
        if (pin.index >= 0 && pos.y() < pad + headerHeight() - pin.push && static_cast<std::size_t>(pin.index) < groups_.size()) {
            hit.group = static_cast<std::size_t>(pin.index);
            const QRectF rect(pad, pad - pin.push, contentWidth(), headerHeight());
            hit.what = Hit::What::header;
            const double button = kProxiesPageStyle.headerButton;
            const double foldLeft = rect.right() - kProxiesPageStyle.headerPaddingX - button;
            if (pos.x() >= foldLeft) hit.what = Hit::What::fold;
            else if (unfolded_.contains(groups_[hit.group].name()) && pos.x() >= foldLeft - 6 - button) hit.what = Hit::What::test;
            else if (unfolded_.contains(groups_[hit.group].name()) && pos.x() >= foldLeft - 8 - 2 * button) hit.what = Hit::What::locate;
            return hit;
        }
        for (std::size_t g = 0; g < plan_.headerOffsets.size(); ++g) {
            const auto rect = headerRect(g);
            if (!rect || !rect->contains(pos)) continue;
            hit.group = g;
            hit.what = Hit::What::header;
            const double button = kProxiesPageStyle.headerButton;
            const double foldLeft = rect->right() - kProxiesPageStyle.headerPaddingX - button;
            const bool expanded = unfolded_.contains(groups_[g].name());
            if (pos.x() >= foldLeft) hit.what = Hit::What::fold;
            else if (expanded && pos.x() >= foldLeft - 6 - button) hit.what = Hit::What::test;
            else if (expanded && pos.x() >= foldLeft - 8 - 2 * button) hit.what = Hit::What::locate;
            return hit;
        }
    }
    for (const auto &item : plan_.items) {
        if (item.kind != ProxiesViewItem::Kind::row) continue;
        const std::size_t end = std::min(groups_[item.group].all().size(), item.first + static_cast<std::size_t>(columns_));
        for (std::size_t m = item.first; m < end; ++m) {
            const auto rect = cardRect(item.group, m);
            if (!rect || !rect->contains(pos)) continue;
            hit.what = Hit::What::card;
            hit.group = item.group;
            hit.member = m;
            return hit;
        }
    }
    return hit;
}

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
    hover_ = {};
    viewport()->update();
}

void ProxyCardsView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = hitAt(event->position());
}

void ProxyCardsView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    const Hit hit = hitAt(event->position());
    const Hit was = pressed_;
    pressed_ = {};
    if (hit.what != was.what || hit.group != was.group || hit.member != was.member) return;
    if (hit.group >= groups_.size()) return;
    const std::string groupName = groups_[hit.group].name();
    switch (hit.what) {
    case Hit::What::card:
    case Hit::What::delay: {
        focus_ = std::make_pair(hit.group, hit.member);
        // A press on the delay area of a tested or untested card tests it again.
        const auto rect = cardRect(hit.group, hit.member);
        const Proxy &proxy = groups_[hit.group].all()[hit.member];
        const auto delay = env_.cells->read(getDelayProvider(DelayArg({.proxyName = proxy.name(), .testUrl = groups_[hit.group].testUrl()})));
        const double delayTop = rect ? rect->bottom() - kProxiesPageStyle.cardPadding - lineHeights().labelSmall - 2 : 0;
        if (rect && event->position().y() >= delayTop && delayShape(delay) != DelayShape::testing) {
            proxyDelayTest(env_.delays, proxy, groups_[hit.group].testUrl());
            viewport()->update();
            return;
        }
        pressCard(hit.group, hit.member);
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

void ProxyCardsView::keyPressEvent(QKeyEvent *event) {
    if (groups_.size() == 0) return QAbstractScrollArea::keyPressEvent(event);
    // Arrow keys walk the cards of unfolded groups; Enter/Space select the focused one.
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (const auto &item : plan_.items) {
        if (item.kind != ProxiesViewItem::Kind::row) continue;
        const std::size_t end = std::min(groups_[item.group].all().size(), item.first + static_cast<std::size_t>(columns_));
        for (std::size_t m = item.first; m < end; ++m) order.emplace_back(item.group, m);
    }
    if (order.empty()) return QAbstractScrollArea::keyPressEvent(event);
    std::size_t at = 0;
    if (focus_) {
        auto found = std::find(order.begin(), order.end(), *focus_);
        at = found == order.end() ? 0 : static_cast<std::size_t>(found - order.begin());
    }
    const std::size_t step = static_cast<std::size_t>(columns_);
    switch (event->key()) {
    case Qt::Key_Right: at = std::min(at + 1, order.size() - 1); break;
    case Qt::Key_Left: at = at > 0 ? at - 1 : 0; break;
    case Qt::Key_Down: at = std::min(at + step, order.size() - 1); break;
    case Qt::Key_Up: at = at >= step ? at - step : 0; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (focus_) pressCard(focus_->first, focus_->second);
        return;
    default: return QAbstractScrollArea::keyPressEvent(event);
    }
    focus_ = order[at];
    ensureFocusVisible();
    viewport()->update();
}

void ProxyCardsView::ensureFocusVisible() {
    if (!focus_) return;
    const auto rect = cardRect(focus_->first, focus_->second);
    if (!rect) return;
    const double pinned = listMode_ ? headerHeight() + kProxiesGap + kProxiesPageStyle.padding : 0;
    const double h = viewport()->height();
    if (rect->top() < pinned) setScrollOffset(static_cast<int>(scrollOffset() + rect->top() - pinned));
    else if (rect->bottom() > h) setScrollOffset(static_cast<int>(scrollOffset() + rect->bottom() - h + 8));
}

void ProxyCardsView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    if (!focus_) {
        for (const auto &item : plan_.items)
            if (item.kind == ProxiesViewItem::Kind::row) {
                focus_ = std::make_pair(item.group, item.first);
                break;
            }
    }
    viewport()->update();
}

void ProxyCardsView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ProxyCardsView::pressCard(std::size_t groupIndex, std::size_t member) {
    if (groupIndex >= groups_.size() || member >= groups_[groupIndex].all().size()) return;
    const Group &group = groups_[groupIndex];
    const std::string proxyName = group.all()[member].name();
    const GroupType type = group.type();
    if (type != GroupType::Selector && type != GroupType::URLTest && type != GroupType::Fallback) {
        if (env_.notify) env_.notify(appLocalizations().notSelectedTip());
        return;
    }
    std::string name = proxyName;
    if (GroupTypeExtension::isComputedSelected(type)) {
        // Pressing the pinned card of an automatic group releases the pin.
        const std::optional<std::string> pinned = env_.cells->read(getProxyNameProvider(group.name()));
        if (pinned && *pinned == proxyName) name.clear();
    }
    if (env_.updateCurrentSelectedMap) env_.updateCurrentSelectedMap(group.name(), name);
    if (env_.changeProxyDebounce) env_.changeProxyDebounce(group.name(), name);
    viewport()->update();
}

void ProxyCardsView::toggleFold(const std::string &groupName) {
    if (!listMode_) return;
    // Bring the group's own header into view first (it may be the pinned copy).
    std::size_t index = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g)
        if (groups_[g].name() == groupName) index = g;
    if (index < plan_.headerOffsets.size() && verticalScrollBar()->maximum() > 0) {
        const double off = plan_.headerOffsets[index];
        const auto target = makeVisibleTarget(viewport()->height() - 2.0 * kProxiesPageStyle.padding, off + headerHeight(),
                                              scrollOffset(), off);
        if (target) setScrollOffset(static_cast<int>(std::clamp(*target, 0.0, double(verticalScrollBar()->maximum()))));
    }
    std::vector<std::string> names = unfolded_.toVector();
    auto found = std::find(names.begin(), names.end(), groupName);
    if (found != names.end()) names.erase(found);
    else names.push_back(groupName);
    Set<std::string> next(names);
    if (env_.updateCurrentUnfoldSet) env_.updateCurrentUnfoldSet(next);
}

void ProxyCardsView::locate(const std::string &groupName) {
    std::size_t index = groups_.size();
    for (std::size_t g = 0; g < groups_.size(); ++g)
        if (groups_[g].name() == groupName) index = g;
    if (verticalScrollBar()->maximum() == 0) return;
    std::vector<std::string> members;
    if (index < groups_.size())
        for (const auto &proxy : groups_[index].all()) members.push_back(proxy.name());
    const std::optional<std::string> selected = env_.cells->read(getSelectedProxyNameProvider(groupName));
    const double row = scrollToSelectedOffset(selectedIndexOf(members, selected), columns_, itemHeight());
    double target = 0;
    if (listMode_) {
        const double groupOffset = index < plan_.headerOffsets.size() ? plan_.headerOffsets[index]
                                                                      : (plan_.headerOffsets.empty() ? 0 : plan_.headerOffsets[0]);
        target = groupOffset + 8 + row;
    } else {
        target = row + 16;
    }
    setScrollOffset(static_cast<int>(std::clamp(target, 0.0, double(verticalScrollBar()->maximum()))));
}

QCoro::Task<void> ProxyCardsView::delayTestGroup(std::size_t group) {
    if (group >= groups_.size()) co_return;
    if (group < busyHeaders_.size() && busyHeaders_[group]) co_return;
    if (group < busyHeaders_.size()) busyHeaders_[group] = true;
    QPointer<ProxyCardsView> self(this);
    const std::string name = groups_[group].name();
    auto testing = delayTest(env_.delays, membersOf(groups_[group]), groups_[group].testUrl());
    co_await testing;
    if (!self) co_return;
    for (std::size_t g = 0; g < groups_.size() && g < busyHeaders_.size(); ++g)
        if (groups_[g].name() == name) busyHeaders_[g] = false;
}

// ---- ProxiesPage ----

std::map<std::string, int> &ProxiesPage::pageListStore() {
    static std::map<std::string, int> store;
    return store;
}

ProxiesPage::ProxiesPage(ProxyScreensEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("ProxiesPage"));
    setAccessibleName(QStringLiteral("ProxiesPage"));
    refresh_ = new IconButton("refresh", QStringLiteral("Refresh"));
    refresh_->setObjectName(QStringLiteral("refreshProxies"));
    refresh_->setToolTip(refresh_->accessibleName());
    connect(refresh_, &QAbstractButton::clicked, this, &ProxiesPage::onRefresh);
    locate_ = new IconButton("adjust", QStringLiteral("Locate"));
    locate_->setObjectName(QStringLiteral("locateProxy"));
    locate_->setToolTip(locate_->accessibleName());
    connect(locate_, &QAbstractButton::clicked, this, &ProxiesPage::scrollToGroupSelected);
    fab_ = new CommonFloatingActionButton("network_ping", appLocalizations().delayTest(), [this] {
        if (!fab_ || !fab_->isVisible()) return;
        fab_->hide(); // hidden for the whole test, so it cannot start twice
        detach(this, [self = QPointer<ProxiesPage>(this)](OwnerGuard) -> QCoro::Task<void> {
            auto testing = self->delayTestCurrentGroup();
            co_await testing;
            // The results are stored all the same when the page closed meanwhile.
            if (self && self->fab_ && self->tabMode_) self->fab_->show();
        }, "delay test");
    });
    fab_->setObjectName(QStringLiteral("delayTestButton"));
    fab_->setAccessibleName(appLocalizations().delayTest());

    body_ = new QWidget;
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    CommonScaffoldProps props;
    props.title = appLocalizations().proxies();
    props.body = body_;
    auto *more = new CommonPopupBox(
        [](CommonPopupBox::OpenAction open) {
            auto *button = new IconButton("more_vert", QStringLiteral("More"));
            button->setObjectName(QStringLiteral("proxiesMore"));
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [open] { open(QPointF(0, ViewEnv::isMobile() ? 0 : 20)); });
            return button;
        },
        [this] {
            QList<PopupMenuItemData> items;
            items << PopupMenuItemData{appLocalizations().settings(), [this] { openSettings(); }, "tune", {}};
            if (hasProviders_)
                items << PopupMenuItemData{
                    appLocalizations().providers(), [this] { openProviders(); }, "poll", {}};
            return new CommonPopupMenu(items);
        });
    props.actions = {refresh_, locate_, more};
    props.floatingActionButton = fab_;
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
    tabMode_ = cells.read(proxiesStyleSettingProvider).type() == ProxiesType::tab;
    watches_.push_back(cells.listen(
        state::select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.type() == ProxiesType::tab; }),
        [this](const bool &tab) {
            tabMode_ = tab;
            rebuildBody();
        }));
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
    hasProviders_ = !cells.read(providersProvider).empty();
    rebuildBody();
}

void ProxiesPage::openSettings() {
    state::Container *cells = env_.cells;
    detach(this, [self = QPointer<ProxiesPage>(this), cells](OwnerGuard) -> QCoro::Task<void> {
        auto showing = showSheet(
            self,
            [cells](QWidget *, SheetType type) -> QWidget * {
                auto *body = new QScrollArea;
                body->setWidgetResizable(true);
                body->setFrameShape(QFrame::NoFrame);
                body->setWidget(new ProxiesSetting(*cells));
                return new AdaptiveSheetScaffold(type, body, appLocalizations().settings());
            },
            SheetProps{.isScrollControlled = true});
        co_await showing;
    }, "proxies settings");
}

void ProxiesPage::openProviders() {
    ProxyScreensEnv env = env_;
    const auto build = [env](QWidget *, SheetType type) -> QWidget * {
        auto *view = new ProvidersView(env);
        auto *all = new IconButton("sync", appLocalizations().sync());
        all->setObjectName(QStringLiteral("updateAllProviders"));
        QObject::connect(all, &QAbstractButton::clicked, view, [view] {
            detach(view, [view](OwnerGuard) { return view->updateProviders(); }, "update all providers");
        });
        auto *body = new QScrollArea;
        body->setWidgetResizable(true);
        body->setFrameShape(QFrame::NoFrame);
        body->setWidget(view);
        return new AdaptiveSheetScaffold(type, body, appLocalizations().providers(), {all});
    };
    detach(this, [self = QPointer<ProxiesPage>(this), build](OwnerGuard) -> QCoro::Task<void> {
        auto showing = showExtend(self, build);
        co_await showing;
    }, "providers");
}

ProxiesPage::~ProxiesPage() {
    if (view_ && tabMode_ && shownGroup_) pageListStore()[storageKey(*shownGroup_)] = view_->scrollOffset();
}

std::string ProxiesPage::storageKey(const std::string &groupName) const {
    const auto id = env_.cells->read(currentProfileIdProvider);
    return (id ? std::to_string(*id) : std::string("null")) + "_proxiesTabList_" + groupName;
}

void ProxiesPage::rebuildBody() {
    auto *column = static_cast<QVBoxLayout *>(body_->layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    tabs_ = nullptr;
    moreGroups_ = nullptr;
    view_ = nullptr;
    empty_ = nullptr;
    shownGroup_.reset();
    if (tabMode_) {
        tabs_ = new EmojiTabBar;
        tabs_->setObjectName(QStringLiteral("proxyGroupTabs"));
        tabs_->setExpanding(false);
        tabs_->setUsesScrollButtons(true);
        tabs_->setDrawBase(false);
        tabs_->setElideMode(Qt::ElideNone);
        connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
            if (syncingTabs_ || index < 0) return;
            const QString name = tabs_->tabData(index).toString();
            tabChoice_ = name.toStdString();
            if (env_.updateCurrentGroupName) env_.updateCurrentGroupName(name.toStdString());
            refreshContent();
        });
        auto *tabRow = new QWidget;
        auto *row = new QHBoxLayout(tabRow);
        row->setContentsMargins(kProxiesPageStyle.padding, 0, kProxiesPageStyle.padding, 0);
        row->setSpacing(kProxiesPageStyle.tabRowSpacing);
        row->addWidget(tabs_, 1);
        moreGroups_ = new IconButton(ViewEnv::isMobile() ? "expand_more" : "chevron_right",
                                     appLocalizations().proxyGroup());
        moreGroups_->setObjectName(QStringLiteral("moreGroups"));
        moreGroups_->setToolTip(appLocalizations().proxyGroup());
        connect(moreGroups_, &QAbstractButton::clicked, this, &ProxiesPage::showMoreMenu);
        row->addWidget(moreGroups_, 0);
        column->addWidget(tabRow);
    }
    view_ = new ProxyCardsView(env_, !tabMode_);
    column->addWidget(view_, 1);
    empty_ =
        new NullStatus(appLocalizations().nullTip(appLocalizations().proxies()), EmptyIllustration::proxy);
    empty_->setObjectName(QStringLiteral("proxiesEmpty"));
    column->addWidget(empty_, 1);
    locate_->setVisible(tabMode_);
    fab_->setVisible(tabMode_);
    // The keyboard goes through the page as it reads: the app bar's actions, the tabs, the
    // cards, then the floating delay test.
    QWidget *previous = nullptr;
    for (QWidget *next : {static_cast<QWidget *>(refresh_), static_cast<QWidget *>(locate_),
                          findChild<QWidget *>(QStringLiteral("proxiesMore")), static_cast<QWidget *>(tabs_),
                          static_cast<QWidget *>(moreGroups_), static_cast<QWidget *>(view_), fab_}) {
        if (!next) continue;
        if (previous) setTabOrder(previous, next);
        previous = next;
    }
    refreshContent();
}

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

void ProxiesPage::syncTabs() {
    const ProxiesTabState state = env_.cells->read(proxiesTabStateProvider);
    QStringList names;
    for (const auto &g : state.groups()) names << QString::fromStdString(g.name());
    QStringList current;
    for (int i = 0; i < tabs_->count(); ++i) current << tabs_->tabData(i).toString();
    syncingTabs_ = true;
    if (names != current) {
        // Rebuilt only when the group names change.
        while (tabs_->count()) tabs_->removeTab(0);
        for (const auto &name : names) {
            const int i = tabs_->addTab(name);
            tabs_->setTabData(i, name);
        }
    }
    const std::optional<std::string> shown = shownGroupName();
    const int index = shown ? static_cast<int>(names.indexOf(QString::fromStdString(*shown))) : -1;
    if (index >= 0 && tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
    syncingTabs_ = false;
    // A stored group that is no longer shown: the first tab's group becomes current.
    if (shown && state.currentGroupName() != shown && env_.updateCurrentGroupName) env_.updateCurrentGroupName(*shown);
}

void ProxiesPage::refreshContent() {
    if (!view_) return;
    state::Container &cells = *env_.cells;
    bool empty = false;
    if (tabMode_) {
        syncTabs();
        const ProxiesTabState state = cells.read(proxiesTabStateProvider);
        const std::optional<std::string> shown = shownGroupName();
        std::vector<Group> one;
        for (const auto &g : state.groups())
            if (shown && g.name() == *shown) one.push_back(g);
        if (shownGroup_ != shown) {
            if (shownGroup_) pageListStore()[storageKey(*shownGroup_)] = view_->scrollOffset();
        }
        view_->setGroups(List<Group>(one), Set<std::string>(), state.columns(), state.proxyCardType());
        if (shownGroup_ != shown && shown) {
            auto found = pageListStore().find(storageKey(*shown));
            view_->setScrollOffset(found == pageListStore().end() ? 0 : found->second);
        }
        shownGroup_ = shown;
        empty = one.empty();
        tabs_->setVisible(!empty);
    } else {
        const ProxiesListState state = cells.read(proxiesListStateProvider);
        view_->setGroups(state.groups(), state.currentUnfoldSet(), state.columns(), state.proxyCardType());
        empty = state.groups().size() == 0;
    }
    view_->setVisible(!empty);
    empty_->setVisible(empty);
    updateOverflow();
}

void ProxiesPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateOverflow();
}

bool ProxiesPage::tabsOverflow() const {
    if (!tabs_) return false;
    int needed = 0;
    for (int i = 0; i < tabs_->count(); ++i) needed += tabs_->tabRect(i).width();
    return needed > width() - 2 * kProxiesPageStyle.padding;
}

void ProxiesPage::updateOverflow() {
    if (moreGroups_) moreGroups_->setVisible(tabs_ && !tabs_->isHidden() && tabsOverflow());
}

void ProxiesPage::showMoreMenu() {
    if (!tabs_) return;
    QStringList names;
    for (int i = 0; i < tabs_->count(); ++i) names << tabs_->tabData(i).toString();
    const QString current = tabs_->currentIndex() >= 0 ? tabs_->tabData(tabs_->currentIndex()).toString() : QString();
    detach(this, [self = QPointer<ProxiesPage>(this), names, current](OwnerGuard) -> QCoro::Task<void> {
        auto showing = showSheet(self, [self, names, current](QWidget *, SheetType type) -> QWidget * {
            auto *wrap = new QWidget;
            auto *flow = new QGridLayout(wrap);
            const int pad = kProxiesPageStyle.groupPickerPadding;
            flow->setContentsMargins(pad, pad, pad, pad);
            flow->setSpacing(kProxiesPageStyle.groupPickerSpacing);
            int column = 0, row = 0;
            for (const QString &name : names) {
                QPointer<QWidget> inside(wrap);
                auto *card = new SettingTextCard(name, name == current, [self, name, inside] {
                    if (!self || !self->tabs_) return;
                    // The tab moves, which stores the group as the current one.
                    for (int i = 0; i < self->tabs_->count(); ++i)
                        if (self->tabs_->tabData(i).toString() == name) self->tabs_->setCurrentIndex(i);
                    if (inside) closeDialog(inside, std::nullopt);
                });
                card->setAccessibleName(name);
                flow->addWidget(card, row, column);
                if (++column == 3) {
                    column = 0;
                    ++row;
                }
            }
            auto *scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(wrap);
            return new AdaptiveSheetScaffold(type, scroll, appLocalizations().proxyGroup());
        });
        co_await showing;
    }, "group picker");
}

void ProxiesPage::scrollToGroupSelected() {
    if (!view_ || !tabMode_) return;
    if (const auto shown = shownGroupName()) view_->locate(*shown);
}

QCoro::Task<void> ProxiesPage::delayTestCurrentGroup() {
    QPointer<ProxiesPage> self(this);
    if (!view_ || view_->groups().size() == 0) {
        auto nothing = delayTest(env_.delays, {}, std::nullopt);
        co_await nothing;
        co_return;
    }
    auto testing = view_->delayTestGroup(0);
    co_await testing;
}

void ProxiesPage::onRefresh() {
    if (refreshing_) return;
    refreshing_ = true;
    refresh_->setEnabled(false);
    detach(this, [self = QPointer<ProxiesPage>(this), env = env_](OwnerGuard) -> QCoro::Task<void> {
        QString message;
        try {
            const SubscribeState state = env.cells->read(subscribeProvider);
            const std::string url = state.data ? state.data->subscribeUrl : std::string();
            if (url.empty()) {
                message = appLocalizations().noNodeInfo();
            } else if (env.downloadRunning && env.downloadRunning()) {
                // A download already runs: it is not this refresh's failure; the running one
                // reports through the profile it stores.
                message.clear();
            } else if (env.downloadSubscribe) {
                auto downloading = env.downloadSubscribe(url);
                const bool ok = co_await downloading;
                message = ok ? appLocalizations().refreshSuccess() : appLocalizations().refreshFailed();
            }
        } catch (const std::exception &error) {
            message = appLocalizations().refreshException(QString::fromUtf8(error.what()));
        } catch (...) {
            message = appLocalizations().refreshException(QStringLiteral("unknown error"));
        }
        if (!self) co_return;
        if (!message.isEmpty()) showSnackBar(self, message);
        self->refreshing_ = false;
        self->refresh_->setEnabled(true);
    }, "proxies refresh");
}

} // namespace novarel
