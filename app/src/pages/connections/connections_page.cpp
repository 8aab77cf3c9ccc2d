/*
 * Builds the page that lists open connections, paints its rows and answers presses on them. The
 * poller holds the rows and their filter; its changed signal runs refresh(), which hands the
 * visible rows to the list and picks the empty or the list view. Painting, pointer hits and the
 * accessibility tree take their rectangles from connectionRowGeometry(), so a part is pressed
 * where it is drawn. Search text and keywords go down to the poller and come back as a new set of
 * rows. Closing calls a hook and then fetches at once instead of waiting for the next poll.
 */
#include "pages/connections/connections_page.h"

#include "widgets/text/line_text.h"
#include "widgets/text/window_retexting.h"
#include "common/detach.h"
#include "common/formatting.h"
#include "common/record_desc.h"
#include "common/worker.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/connections/connection_list.h"
#include "pages/connections/connections_poller.h"
#include "widgets/list/painted_items.h"
#include "widgets/style/paint_kit.h"
#include "widgets/button/buttons.h"
#include "widgets/card/tags.h"
#include "widgets/empty/null_status.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/sheet/sheets.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"
#include "widgets/card/wrap_layout.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace novarel {

namespace {

// Pixel measures shared by the rows and the details body. connectionRowHeight() and
// connectionRowGeometry() each add up the vertical ones, so a new line or gap in a row has to go
// into both.
struct ConnectionsPageStyle {
    int paddingX = tokens::space::lg;
    int paddingY = 10;
    int lineGap = tokens::space::xs;
    int chipPaddingX = tokens::space::sm;
    int chipSpacing = tokens::space::sm;
    int chipRadius = tokens::radius::small;
    int chipExtra = 20; // the chip line is small text plus this
    // The box that is drawn. The area that takes a press is larger: handleActivation() grows it by
    // 4 on each side, to 40 by 40.
    int closeSize = 32;
    int closeIconSize = 20;
    int detailRowGap = 10;
    int detailPaddingX = tokens::space::lg;
    int detailPaddingTop = tokens::space::sm;
    int detailPaddingBottom = tokens::space::lg;
};
const ConnectionsPageStyle kConnectionsPageStyle{};

QString processText(const TrackerInfo &info) {
    return QString::fromStdString(TrackerInfoExt::progressText(info));
}

// An empty port leaves the address alone, without a trailing colon.
QString withPort(const std::string &ip, const std::string &port) {
    return port.empty() ? QString::fromStdString(ip)
                        : QString::fromStdString(ip) + u':' + QString::fromStdString(port);
}

} // namespace

// The process brings its own separator, so a connection without one reads as age, dot, traffic,
// with no doubled dot. The text is built anew on each call because age and traffic move on while
// the connection stays the same.
QString connectionSubtitle(const TrackerInfo &info) {
    QString text = lastUpdateTimeDesc(info.start()) + QStringLiteral(" · ");
    const QString process = processText(info);
    if (!process.isEmpty()) text += process + QStringLiteral(" · ");
    text += QString::fromStdString(
        TrafficExt::desc(Traffic({.up = Number(info.upload()), .down = Number(info.download())})));
    return text;
}

// Which rows appear depends on the connection's fields and not on the language, so two calls for
// the same connection give the same rows in the same order. TrackerInfoDetailView relies on this
// when it pairs rows by index after a language change.
std::vector<std::pair<QString, QString>> connectionDetailRows(const TrackerInfo &info) {
    const Metadata &m = info.metadata();
    std::vector<std::pair<QString, QString>> rows;
    auto add = [&rows](QString label, QString value) { rows.emplace_back(std::move(label), std::move(value)); };
    add(appLocalizations().creationTime(), QString::fromStdString(showFull(info.start())));
    if (const QString process = processText(info); !process.isEmpty())
        add(appLocalizations().process(), process);
    add(appLocalizations().networkType(), QString::fromStdString(m.network()));
    // The payload follows in brackets only when there is one: "GeoIP" with the payload "LAN" reads
    // "GeoIP(LAN)", and a rule without a payload stands bare.
    add(appLocalizations().rule(),
        info.rulePayload().empty()
            ? QString::fromStdString(info.rule())
            : QString::fromStdString(info.rule()) + u'(' + QString::fromStdString(info.rulePayload()) + u')');
    if (!m.host().empty()) add(appLocalizations().host(), QString::fromStdString(m.host()));
    if (!m.sourceIP().empty()) add(appLocalizations().source(), withPort(m.sourceIP(), m.sourcePort()));
    if (!m.destinationIP().empty())
        add(appLocalizations().destination(), withPort(m.destinationIP(), m.destinationPort()));
    // The two traffic rows are added without a test, so a connection that has moved nothing still
    // shows its zero totals.
    add(appLocalizations().upload(),
        QString::fromStdString(traffic(static_cast<double>(info.upload())).show()));
    add(appLocalizations().download(),
        QString::fromStdString(traffic(static_cast<double>(info.download())).show()));
    // Several entries share one row, parted by spaces; an empty list adds no row at all.
    if (!m.destinationGeoIP().empty()) {
        QStringList parts;
        for (const auto &part : m.destinationGeoIP())
            parts << QString::fromStdString(part);
        add(appLocalizations().destinationGeoIP(), parts.join(u' '));
    }
    if (!m.destinationIPASN().empty())
        add(appLocalizations().destinationIPASN(), QString::fromStdString(m.destinationIPASN()));
    // The mode is optional, so it is tested before it is dereferenced.
    if (m.dnsMode())
        add(appLocalizations().dnsMode(), QString::fromStdString(std::string(enumName(*m.dnsMode()))));
    if (!m.specialProxy().empty())
        add(appLocalizations().specialProxy(), QString::fromStdString(m.specialProxy()));
    if (!m.specialRules().empty())
        add(appLocalizations().specialRules(), QString::fromStdString(m.specialRules()));
    return rows;
}

// Adds up the same pieces as connectionRowGeometry() but needs no connection, and must come to
// that function's height. With font heights of 24, 20 and 16 and a line gap of 4, both give 10 +
// 24 + 4 + 20 + 4 + 16 + 20 + 10 = 108.
int connectionRowHeight(const QWidget *context) {
    const TextStyles &text = textTheme(context);
    return kConnectionsPageStyle.paddingY + QFontMetrics(text.bodyLarge).height() +
           kConnectionsPageStyle.lineGap + QFontMetrics(text.bodyMedium).height() +
           kConnectionsPageStyle.lineGap + QFontMetrics(text.labelSmall).height() +
           kConnectionsPageStyle.chipExtra + kConnectionsPageStyle.paddingY;
}

namespace {

// A row's title and subtitle lines, which stand where they do whatever the connection.
struct ConnectionTextLines {
    QRect title;
    QRect subtitle;
};

ConnectionTextLines connectionTextLines(int width, const TextStyles &text) {
    // A row narrower than its two side paddings gets lines of zero width, not negative ones.
    const int inner = std::max(0, width - 2 * kConnectionsPageStyle.paddingX);
    const QRect title(kConnectionsPageStyle.paddingX, kConnectionsPageStyle.paddingY, inner,
                      QFontMetrics(text.bodyLarge).height());
    // QRect::bottom() is the last pixel inside the rectangle, so 1 is added to reach the first one
    // below. A title from 10 with height 24 ends at 33, and with a gap of 4 the subtitle starts at
    // 38.
    const QRect subtitle(kConnectionsPageStyle.paddingX, title.bottom() + 1 + kConnectionsPageStyle.lineGap, inner,
                         QFontMetrics(text.bodyMedium).height());
    return {title, subtitle};
}

} // namespace

// Works downwards in the row's own coordinates: the two text lines, then the chip line with the
// close button at its right end. The chips are set side by side by text width without regard to
// where the strip ends, so later ones may lie beyond it; whoever uses them has to apply the scroll
// offset.
ConnectionRowGeometry connectionRowGeometry(const TrackerInfo &info, int width, const QWidget *context) {
    const TextStyles &text = textTheme(context);
    const QFontMetrics small(text.labelSmall);
    ConnectionRowGeometry g;
    const int inner = std::max(0, width - 2 * kConnectionsPageStyle.paddingX);
    const ConnectionTextLines lines = connectionTextLines(width, text);
    g.title = lines.title;
    g.subtitle = lines.subtitle;
    int y = g.subtitle.bottom() + 1 + kConnectionsPageStyle.lineGap;
    const int chipLine = small.height() + kConnectionsPageStyle.chipExtra;
    // The button ends flush with the right padding and is centred in the chip line. With a width
    // of 400, a padding of 16 and a small font of height 16, it starts at 16 + 368 - 32 = 352 and
    // sits (36 - 32) / 2 = 2 below the line's top.
    g.close = QRect(kConnectionsPageStyle.paddingX + inner - kConnectionsPageStyle.closeSize,
                    y + (chipLine - kConnectionsPageStyle.closeSize) / 2, kConnectionsPageStyle.closeSize,
                    kConnectionsPageStyle.closeSize);
    const int chipLimit = g.close.left() - kConnectionsPageStyle.chipSpacing;
    // The strip stops one chip gap short of the button, and a row too narrow for both leaves it
    // with zero width.
    g.chipStrip = QRect(kConnectionsPageStyle.paddingX, y, std::max(0, chipLimit - kConnectionsPageStyle.paddingX), chipLine);
    int x = kConnectionsPageStyle.paddingX;
    // Eight less than the chip line, since that adds 20 and this adds 12: the centring below
    // leaves 4 above and 4 under each chip.
    const int chipHeight = small.height() + 12;
    for (const auto &chain : info.chains()) {
        const int w = textLineAdvance(text.labelSmall, QString::fromStdString(chain)) +
                      2 * kConnectionsPageStyle.chipPaddingX;
        g.chips.push_back(QRect(x, y + (chipLine - chipHeight) / 2, w, chipHeight));
        x += w + kConnectionsPageStyle.chipSpacing;
    }
    y += chipLine;
    g.height = y + kConnectionsPageStyle.paddingY;
    return g;
}

QRect connectionSubtitleBand(const QRect &row, const QWidget *context) {
    // The row's width, from the gap over the subtitle to the gap under it: a glyph reaching
    // past the line's height stays inside.
    const QRect subtitle = connectionTextLines(row.width(), textTheme(context)).subtitle;
    // With the subtitle at 38, a height of 20 and a gap of 4, the band runs from 34 for 28 pixels:
    // it starts right under the title and stops right above the chip line, so repainting it leaves
    // both alone.
    return QRect(row.left(), row.top() + subtitle.top() - kConnectionsPageStyle.lineGap, row.width(),
                 subtitle.height() + 2 * kConnectionsPageStyle.lineGap);
}

namespace {

// The row's subtitle: its age and traffic, which change with every poll.
void paintConnectionSubtitle(QPainter &p, const QRect &rect, const ConnectionRowGeometry &g, const TrackerInfo &info,
                             const ConnectionList &list) {
    // Font and pen are set here because this runs both in the middle of paintConnectionRowParts()
    // and by itself over a copied picture. They stay changed afterwards, so a caller that goes on
    // painting sets its own.
    const TextStyles &text = textTheme(&list);
    p.setFont(text.bodyMedium);
    p.setPen(roleColor(&list, &ColorScheme::onSurfaceVariant));
    drawElidedTextLine(p, g.subtitle.translated(rect.topLeft()), Qt::AlignLeft | Qt::AlignVCenter,
                       connectionSubtitle(info));
}

// A row's parts; its subtitle in its place among them when `subtitle` is set.
void paintConnectionRowParts(QPainter &p, const QRect &rect, const ConnectionRowGeometry &g, const TrackerInfo &info,
                             const RowState &state, const ConnectionList &list, bool subtitle) {
    const ColorScheme &scheme = colorScheme(&list);
    const TextStyles &text = textTheme(&list);
    paintStateLayer(p, rect, 0, scheme.onSurface, state);
    p.setPen(QColor::fromRgba(scheme.onSurface));
    p.setFont(text.bodyLarge);
    drawTextLine(
        p, g.title.translated(rect.topLeft()), Qt::AlignLeft | Qt::AlignVCenter,
        elidedTextLine(text.bodyLarge, QString::fromStdString(TrackerInfoExt::desc(info)), g.title.width()));
    if (subtitle) paintConnectionSubtitle(p, rect, g, info, list);
    // From here the geometry's rectangles are used as they are, in the row's coordinates, until
    // the matching translate further down.
    p.translate(rect.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(text.labelSmall);
    // The chips scroll inside their strip; one cut by the strip's edge shows there is more.
    const int offset = list.chipOffset(info);
    const bool keyboardHere = state.focused && list.hasFocus();
    // The clip must end before the close button is painted, because the button lies outside the
    // strip.
    p.save();
    p.setClipRect(g.chipStrip);
    for (std::size_t i = 0; i < g.chips.size(); ++i) {
        const QRect chip = g.chips[i].translated(-offset, 0);
        // Chips run from left to right, so the first one past the strip's right edge ends the
        // loop, while one scrolled off to the left is merely skipped.
        if (chip.left() > g.chipStrip.right()) break;
        if (chip.right() < g.chipStrip.left()) continue;
        p.setPen(QPen(QColor::fromRgba(scheme.outlineVariant), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the middle of the one-pixel outline on pixel centres, so it
        // covers whole pixels and stays inside the chip.
        p.drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), kConnectionsPageStyle.chipRadius,
                          kConnectionsPageStyle.chipRadius);
        p.setPen(QColor::fromRgba(scheme.onSurfaceVariant));
        drawTextLine(p, chip.adjusted(kConnectionsPageStyle.chipPaddingX, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(info.chains()[i]));
        if (keyboardHere && list.focusedPart() == static_cast<int>(i))
            paintFocusRing(p, QRectF(chip).adjusted(1, 1, -1, -1), kConnectionsPageStyle.chipRadius, scheme);
    }
    p.restore();
    paintIcon(p, QRectF(g.close), "block", QColor::fromRgba(scheme.onSurfaceVariant),
              kConnectionsPageStyle.closeIconSize);
    // The close button is numbered after the last chip. With two chips, parts 0 and 1 are the
    // chips, part 2 is the button and a negative part is the row itself.
    const bool closeFocused = keyboardHere && list.focusedPart() == static_cast<int>(g.chips.size());
    if (closeFocused) paintFocusRing(p, QRectF(g.close), g.close.width() / 2.0, scheme);
    // Undone before the divider and the row's ring, which are placed by rect in the painter's
    // outer coordinates.
    p.translate(-rect.topLeft());
    paintRowDivider(p, rect, QColor::fromRgba(scheme.outlineVariant));
    // The row's own ring while the keyboard is on the row itself.
    if (state.focused && list.focusedPart() < 0) paintFocusRing(p, QRectF(rect).adjusted(1, 1, -1, -1), 0, scheme);
}

} // namespace

void paintConnectionRow(QPainter &p, const QRect &rect, const TrackerInfo &info, const RowState &state,
                        const ConnectionList &list) {
    const ConnectionRowGeometry g = connectionRowGeometry(info, rect.width(), &list);
    // The list is opaque (the page frame is not painted under it): a row paints the frame's
    // surface under itself.
    const QColor surface = QColor::fromRgba(colorScheme(&list).surface);
    // A row with some state on it is drawn whole and no picture of it is kept, since the state
    // layer and the focus rings depend on that state.
    if (!KeptRows::atRest(state)) {
        p.fillRect(rect, surface);
        paintConnectionRowParts(p, rect, g, info, state, list, true);
        return;
    }
    // A row at rest changes only its subtitle from one poll to the next: the rest is kept as
    // a picture and copied, and the subtitle, which shares no pixel with the other parts, is
    // drawn over the copy.
    const ColorScheme &scheme = colorScheme(&list);
    const TextStyles &text = textTheme(&list);
    // The look covers the colours and fonts of the kept parts, so a theme change does not bring
    // back an old picture. The subtitle's font is left out because the subtitle is not in the
    // picture.
    const std::size_t look = KeptRows::lookOf({scheme.onSurface, scheme.onSurfaceVariant, scheme.outlineVariant},
                                              {&text.bodyLarge, &text.labelSmall});
    // The key holds what the picture shows of this connection: title, chains and chip scroll
    // offset. The zero characters keep neighbours apart, so the chains "ab", "c" and "a", "bc"
    // give different keys. Anything newly drawn in the kept parts must enter the key or the look,
    // or a stale picture would be copied.
    std::string key = TrackerInfoExt::desc(info);
    for (const auto &chain : info.chains()) {
        key += '\0';
        key += chain;
    }
    key += '\0';
    key += std::to_string(list.chipOffset(info));
    // The callback draws with the painter and rectangle it is given, not with p and rect, because
    // the picture need not lie where the row does.
    list.keptRows().draw(p, rect, scheme.surface, key, look, [&](QPainter &painter, const QRect &at) {
        painter.fillRect(at, surface);
        paintConnectionRowParts(painter, at, g, info, state, list, false);
    });
    paintConnectionSubtitle(p, rect, g, info, list);
}

namespace {

// The shown rows on the accessibility tree: each row, its chips and its close button.
struct ConnectionPart {
    int row = -1;
    int part = -1; // -1 the row, a chip's index, or the chip count for the close button
};

// A key names the connection by its id and not by its row, so it still finds the connection after
// a poll has moved it. The control character U+001F parts the id from the number.
QString partKey(const TrackerInfo &info, int part) {
    return QString::fromStdString(info.id()) + QChar(0x1F) + QString::number(part);
}

// Undoes partKey(). It cuts at the last separator, so one inside the id would do no harm, and
// gives nothing when the connection is no longer in the list.
std::optional<ConnectionPart> findPart(const ConnectionList &list, const QString &key) {
    const qsizetype cut = key.lastIndexOf(QChar(0x1F));
    if (cut < 0) return std::nullopt;
    const std::string id = key.left(cut).toStdString();
    bool ok = false;
    const int part = key.mid(cut + 1).toInt(&ok);
    if (!ok) return std::nullopt;
    const auto &items = list.rows().rows().items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id() != id) continue;
        // A part equal to the chain count is the close button, so only larger ones are refused:
        // with two chains 2 passes and 3 does not. A key can go stale this way if its connection
        // comes back with fewer chains.
        if (part > static_cast<int>(items[i].chains().size())) return std::nullopt;
        return ConnectionPart{static_cast<int>(i), part};
    }
    return std::nullopt;
}

// Three callbacks share the keys: one lists those in view, one describes the item behind a key,
// one acts on it. They keep the bare list pointer, so they must not be called once the list is
// gone.
PaintedItems connectionParts(ConnectionList *list) {
    PaintedItems items;
    items.keys = [list] {
        // The rows from the viewport's top to its foot (to the list's end when it ends above).
        std::vector<QString> out;
        const QRect area = list->viewport()->rect();
        const QModelIndex top = list->indexAt(area.topLeft()), foot = list->indexAt(area.bottomLeft());
        const int count = list->rows().count();
        const int end = foot.isValid() ? foot.row() + 1 : count;
        // With rows 10 to 17 in view, end is 18 and the loop covers those eight. In an empty list
        // both indexes are invalid and count is 0, so the loop does not start.
        for (int r = top.isValid() ? top.row() : 0; r < std::min(end, count); ++r) {
            const TrackerInfo &info = list->rows().at(r);
            // Both ends are included: a connection with two chains yields four keys, for the row,
            // two chips and the close button.
            for (int part = -1; part <= static_cast<int>(info.chains().size()); ++part) out.push_back(partKey(info, part));
        }
        return out;
    };
    items.item = [list](const QString &key) -> std::optional<PaintedItem> {
        // The key is looked up afresh on each call, because rows may have moved or gone since the
        // keys were listed.
        const auto found = findPart(*list, key);
        if (!found) return std::nullopt;
        const TrackerInfo &info = list->rows().at(found->row);
        const QRect row = list->rowRect(found->row);
        const ConnectionRowGeometry g = connectionRowGeometry(info, list->viewport()->width(), list);
        const int chips = static_cast<int>(info.chains().size());
        const bool current = list->hasFocus() && list->currentIndex().row() == found->row;
        PaintedItem item;
        item.focusable = true;
        item.focused = current && list->focusedPart() == found->part;
        item.actions = {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()};
        if (found->part < 0) {
            item.name = list->rows().textAt(found->row);
            item.role = QAccessible::ListItem;
            item.rect = row;
        } else if (found->part < chips) {
            item.name = QString::fromStdString(info.chains()[static_cast<std::size_t>(found->part)]);
            item.role = QAccessible::Button;
            // The list is asked for the rectangle because it knows the scroll offset, while the
            // chips in g are unscrolled.
            item.rect = list->shownChipRect(g, info, static_cast<std::size_t>(found->part)).translated(row.topLeft());
        } else {
            item.name = appLocalizations().closeConnection();
            // The close buttons all carry the same name; the description tells which connection
            // each belongs to.
            item.description = QString::fromStdString(TrackerInfoExt::desc(info));
            item.role = QAccessible::Button;
            item.rect = g.close.translated(row.topLeft());
        }
        return item;
    };
    // Pressed and focused as the keyboard does.
    items.act = [list](const QString &key, const QString &name) {
        const auto found = findPart(*list, key);
        if (!found) return;
        // Focus has to move first, since pressFocused() takes no part and works on the focused
        // one. For the focus action this is the whole effect.
        list->focusPart(found->row, found->part);
        if (name == QAccessibleActionInterface::pressAction()) list->pressFocused();
    };
    return items;
}

} // namespace

ConnectionsPage::ConnectionsPage(ToolPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("ConnectionsPage"));
    auto fetch = env_.hooks.getConnections;
    poller_ = new ConnectionsPoller(fetch, env_.hooks.oneShot, this);

    // scaffold_ is still null here. The chip callback reads it only when it runs, and it is set
    // further down in this constructor.
    list_ = new ConnectionList([this](const TrackerInfo &info) { closeOne(info.id()); },
                               [this](const QString &chain) { scaffold_->addKeyword(chain); }, this);
    list_->onActivate([this](const TrackerInfo &info, int row) { handleActivation(info, row); });
    list_->setBackdrop([this] { return colorScheme(list_).surface; });
    // A poll changes the traffic and age of the connections it finds again, which only their
    // subtitles show: only those bands are repainted.
    constexpr int subtitlePart = Qt::UserRole + 1;
    // Apart from the subtitle a row shows only its title and its chains, so equal ones mean that
    // nothing else has to be repainted. Otherwise the answer is 0, for which the area callback
    // below names no band.
    list_->rows().setChangedPart([](const TrackerInfo &was, const TrackerInfo &now) {
        return was.chains() == now.chains() && TrackerInfoExt::desc(was) == TrackerInfoExt::desc(now) ? subtitlePart
                                                                                                       : 0;
    });
    list_->setPartArea([this](int part, const QRect &row) {
        return part == subtitlePart ? connectionSubtitleBand(row, list_) : QRect();
    });
    setPaintedItems(list_, connectionParts(list_));
    nameFromCatalogue(list_, &AppLocalizations::connections);

    // The order matters: refresh() and showsEmptyState() take index 0 as the empty view and index
    // 1 as the list.
    stack_ = new QStackedWidget;
    stack_->addWidget(new NullStatus([] { return appLocalizations().nullTip(appLocalizations().connections()); },
                                     EmptyIllustration::connection));
    stack_->addWidget(list_);

    auto *sweep = new IconButton("cleaning_services", &AppLocalizations::closeAllConnections, nullptr);
    // The scaffold's callbacks hold the page weakly and do nothing once it is gone. The button's
    // connection has the page as its context, so Qt drops it along with the page.
    QPointer<ConnectionsPage> self(this);
    connect(sweep, &QAbstractButton::clicked, this, [this] { closeAll(); });

    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().connections(); };
    props.body = stack_;
    props.actions = {sweep};
    props.searchState = AppBarSearchState({.onSearch = SearchCallback::bind(this, "connectionsSearch",
                                                                            [self](const std::string &text) {
                                                                                if (self) self->poller_->setQuery(text);
                                                                            }),
                                           .autoAddSearch = true});
    props.onKeywordsUpdate = [self](const QStringList &keywords) {
        if (!self) return;
        std::vector<std::string> list;
        for (const auto &k : keywords) list.push_back(k.toStdString());
        self->poller_->setKeywords(List<std::string>(std::move(list)));
    };
    scaffold_ = new CommonScaffold(std::move(props), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    connect(poller_, &ConnectionsPoller::changed, this, &ConnectionsPage::refresh);
    // Run once by hand so that the page shows its empty view before the first fetch has answered.
    refresh();
    poller_->schedule();
}

// The poller is a child and is deleted by the base class only after this body, so its armed timer
// is cancelled while the page is still whole.
ConnectionsPage::~ConnectionsPage() { poller_->stop(); }

bool ConnectionsPage::showsEmptyState() const { return stack_->currentIndex() == 0; }

QListView *ConnectionsPage::list() const { return list_; }

void ConnectionsPage::refresh() {
    const List<TrackerInfo> shown = poller_->visible();
    // Holds on to the old rows while the new ones are set, then hands them to releaseInWorker()
    // instead of dropping them here.
    List<TrackerInfo> previous = list_->rows().rows();
    list_->rows().setRows(shown);
    list_->forgetGone();
    stack_->setCurrentIndex(shown.empty() ? 0 : 1);
    releaseInWorker(std::move(previous));
}

// Sorts an activation by where it fell: the close button first, then the chips, and the details
// for the rest of the row. If the list has no point to give for this row, the details open too.
void ConnectionsPage::handleActivation(const TrackerInfo &info, int row) {
    const TrackerInfo connection = info; // the rows may change below
    if (const std::optional<QPoint> at = list_->pointInRow(row)) {
        const ConnectionRowGeometry g = connectionRowGeometry(connection, list_->viewport()->width(), list_);
        if (g.close.adjusted(-4, -4, 4, 4).contains(*at)) {
            closeOne(connection.id());
            return;
        }
        for (std::size_t i = 0; i < g.chips.size(); ++i) {
            if (list_->shownChipRect(g, connection, i).contains(*at)) {
                scaffold_->addKeyword(QString::fromStdString(connection.chains()[i]));
                return;
            }
        }
    }
    openDetails(connection);
}

namespace {

// The parameters are taken by value because a coroutine keeps them in its frame across the wait,
// where a reference could dangle. The page is tested after close(), which may run code that
// destroys it. An empty close is allowed and leaves just the fetch.
QCoro::Task<void> closeAndFetch(QPointer<ConnectionsPage> page, std::function<void()> close) {
    if (close) close();
    if (!page) co_return;
    auto fetching = page->poller()->updateConnections();
    co_await fetching;
}

} // namespace

void ConnectionsPage::closeOne(const std::string &id) {
    auto hook = env_.hooks.closeConnection;
    // The id is captured as a copy, since the caller's string may belong to a row that the fetch
    // replaces.
    detach(this, [page = QPointer<ConnectionsPage>(this), hook, id](OwnerGuard) {
        return closeAndFetch(page, [hook, id] {
            if (hook) hook(id);
        });
    }, "close connection");
}

// The hook takes no ids, so the search and keywords in force do not narrow what it is asked to
// close.
void ConnectionsPage::closeAll() {
    auto close = env_.hooks.closeConnections;
    detach(this, [page = QPointer<ConnectionsPage>(this), close](OwnerGuard) { return closeAndFetch(page, close); },
           "close connections");
}

void ConnectionsPage::openDetails(const TrackerInfo &info) {
    const LocalText title([] { return appLocalizations().details(appLocalizations().connection()); });
    // The connection is captured by value, so the sheet shows it as it was when opened: later
    // polls neither change it nor take it away.
    showExtend(this, [info, title](QWidget *, SheetType type) -> QWidget * {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus);
        // The scroll area takes ownership of the body, and being resizable it gives the body its
        // own width, to which the labels wrap.
        scroll->setWidget(new TrackerInfoDetailView(info));
        return new AdaptiveSheetScaffold(type, scroll, title);
    });
}

TrackerInfoDetailView::TrackerInfoDetailView(const TrackerInfo &info, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrackerInfoDetailView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kConnectionsPageStyle.detailPaddingX, kConnectionsPageStyle.detailPaddingTop,
                               kConnectionsPageStyle.detailPaddingX,
                               kConnectionsPageStyle.detailPaddingBottom);
    layout->setSpacing(kConnectionsPageStyle.detailRowGap);
    auto plain = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        // The values come from the connection, and a label left to detect the format could take
        // one that looks like markup for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setWordWrap(true);
        return label;
    };
    struct DetailRow {
        QLabel *label;
        QLabel *shown;
    };
    std::vector<DetailRow> rows;
    for (const auto &[labelText, value] : connectionDetailRows(info)) {
        auto *row = new QHBoxLayout;
        QLabel *label = plain(labelText);
        QPalette muted = label->palette();
        muted.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::onSurfaceVariant));
        label->setPalette(muted);
        QLabel *shown = plain(value);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Read as what it shows, with the row's key beside it.
        shown->setAccessibleDescription(labelText);
        // Label and value share the width 2 to 3. The chain row below uses the same factors, so
        // its columns line up with these.
        row->addWidget(label, 2);
        row->addWidget(shown, 3);
        layout->addLayout(row);
        rows.push_back({label, shown});
    }
    auto *chainsRow = new QHBoxLayout;
    QLabel *chainsLabel = plain(appLocalizations().proxyChains());
    chainsRow->addWidget(chainsLabel, 2);
    // Open while the language changes, the sheet speaks the new one as the page behind it does.
    onLanguageChange(this, [rows, chainsLabel, info] {
        // Built again from the same connection, the texts match the labels by position; the loop
        // stops at the shorter of the two, so neither is read past its end.
        const auto texts = connectionDetailRows(info);
        for (std::size_t i = 0; i < rows.size() && i < texts.size(); ++i) {
            rows[i].label->setText(texts[i].first);
            rows[i].shown->setText(texts[i].second);
            rows[i].shown->setAccessibleDescription(texts[i].first);
        }
        chainsLabel->setText(appLocalizations().proxyChains());
    });
    // A long chain wraps onto further rows, each ending at the right edge as the values do.
    auto *chips = new QWidget(this);
    chips->setObjectName(QStringLiteral("proxyChainChips"));
    auto *wrap = new WrapLayout(chips, kConnectionsPageStyle.chipSpacing, kConnectionsPageStyle.chipSpacing, Qt::AlignRight);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (const auto &chain : info.chains()) {
        CommonChipProps chip;
        chip.label = QString::fromStdString(chain); // the chips in the details do nothing when pressed
        wrap->addWidget(new CommonChip(chip));
    }
    chainsRow->addWidget(chips, 3);
    layout->addLayout(chainsRow);
    // Takes up the spare height, which keeps the rows together at the top of a tall sheet.
    layout->addStretch(1);
}

} // namespace novarel
