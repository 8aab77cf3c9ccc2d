#include "pages/connections/connections_page.h"

#include "common/detach.h"
#include "common/formatting.h"
#include "common/record_desc.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/connections/connections_poller.h"
#include "pages/tool_list.h"
#include "widgets/style/paint_kit.h"
#include "widgets/button/buttons.h"
#include "widgets/card/tags.h"
#include "widgets/empty/null_status.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/sheet/sheets.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"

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

struct ConnectionsPageStyle {
    int paddingX = tokens::space::lg;
    int paddingY = 10;
    int lineGap = tokens::space::xs;
    int chipPaddingX = tokens::space::sm;
    int chipSpacing = tokens::space::sm;
    int chipRadius = tokens::radius::small;
    int chipExtra = 20; // the chip line is small text plus this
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

QString withPort(const std::string &ip, const std::string &port) {
    return port.empty() ? QString::fromStdString(ip)
                        : QString::fromStdString(ip) + u':' + QString::fromStdString(port);
}

} // namespace

QString connectionSubtitle(const TrackerInfo &info) {
    QString text = lastUpdateTimeDesc(info.start()) + QStringLiteral(" · ");
    const QString process = processText(info);
    if (!process.isEmpty()) text += process + QStringLiteral(" · ");
    text += QString::fromStdString(
        TrafficExt::desc(Traffic({.up = Number(info.upload()), .down = Number(info.download())})));
    return text;
}

std::vector<std::pair<QString, QString>> connectionDetailRows(const TrackerInfo &info) {
    const Metadata &m = info.metadata();
    std::vector<std::pair<QString, QString>> rows;
    auto add = [&rows](QString label, QString value) { rows.emplace_back(std::move(label), std::move(value)); };
    add(appLocalizations().creationTime(), QString::fromStdString(showFull(info.start())));
    if (const QString process = processText(info); !process.isEmpty())
        add(appLocalizations().process(), process);
    add(appLocalizations().networkType(), QString::fromStdString(m.network()));
    add(appLocalizations().rule(),
        info.rulePayload().empty()
            ? QString::fromStdString(info.rule())
            : QString::fromStdString(info.rule()) + u'(' + QString::fromStdString(info.rulePayload()) + u')');
    if (!m.host().empty()) add(appLocalizations().host(), QString::fromStdString(m.host()));
    if (!m.sourceIP().empty()) add(appLocalizations().source(), withPort(m.sourceIP(), m.sourcePort()));
    if (!m.destinationIP().empty())
        add(appLocalizations().destination(), withPort(m.destinationIP(), m.destinationPort()));
    add(appLocalizations().upload(),
        QString::fromStdString(traffic(static_cast<double>(info.upload())).show()));
    add(appLocalizations().download(),
        QString::fromStdString(traffic(static_cast<double>(info.download())).show()));
    if (!m.destinationGeoIP().empty()) {
        QStringList parts;
        for (const auto &part : m.destinationGeoIP())
            parts << QString::fromStdString(part);
        add(appLocalizations().destinationGeoIP(), parts.join(u' '));
    }
    if (!m.destinationIPASN().empty())
        add(appLocalizations().destinationIPASN(), QString::fromStdString(m.destinationIPASN()));
    if (m.dnsMode())
        add(appLocalizations().dnsMode(), QString::fromStdString(std::string(enumName(*m.dnsMode()))));
    if (!m.specialProxy().empty())
        add(appLocalizations().specialProxy(), QString::fromStdString(m.specialProxy()));
    if (!m.specialRules().empty())
        add(appLocalizations().specialRules(), QString::fromStdString(m.specialRules()));
    return rows;
}

int connectionRowHeight(const QWidget *context) {
    const TextStyles &text = textTheme(context);
    return kConnectionsPageStyle.paddingY + QFontMetrics(text.bodyLarge).height() +
           kConnectionsPageStyle.lineGap + QFontMetrics(text.bodyMedium).height() +
           kConnectionsPageStyle.lineGap + QFontMetrics(text.labelSmall).height() +
           kConnectionsPageStyle.chipExtra + kConnectionsPageStyle.paddingY;
}

ConnectionRowGeometry connectionRowGeometry(const TrackerInfo &info, int width, const QWidget *context) {
    const TextStyles &text = textTheme(context);
    const QFontMetrics title(text.bodyLarge), sub(text.bodyMedium), small(text.labelSmall);
    ConnectionRowGeometry g;
    const int inner = std::max(0, width - 2 * kConnectionsPageStyle.paddingX);
    int y = kConnectionsPageStyle.paddingY;
    g.title = QRect(kConnectionsPageStyle.paddingX, y, inner, title.height());
    y += title.height() + kConnectionsPageStyle.lineGap;
    g.subtitle = QRect(kConnectionsPageStyle.paddingX, y, inner, sub.height());
    y += sub.height() + kConnectionsPageStyle.lineGap;
    const int chipLine = small.height() + kConnectionsPageStyle.chipExtra;
    g.close = QRect(kConnectionsPageStyle.paddingX + inner - kConnectionsPageStyle.closeSize,
                    y + (chipLine - kConnectionsPageStyle.closeSize) / 2, kConnectionsPageStyle.closeSize,
                    kConnectionsPageStyle.closeSize);
    int x = kConnectionsPageStyle.paddingX;
    const int chipHeight = small.height() + 12;
    for (const auto &chain : info.chains()) {
        const int w =
            small.horizontalAdvance(QString::fromStdString(chain)) + 2 * kConnectionsPageStyle.chipPaddingX;
        g.chips.push_back(QRect(x, y + (chipLine - chipHeight) / 2, w, chipHeight));
        x += w + kConnectionsPageStyle.chipSpacing;
    }
    y += chipLine;
    g.height = y + kConnectionsPageStyle.paddingY;
    return g;
}

namespace {

void paintConnectionRow(QPainter &p, const QRect &rect, const TrackerInfo &info, const RowState &state, const QWidget *view) {
    const ColorScheme &scheme = colorScheme(view);
    const TextStyles &text = textTheme(view);
    paintStateLayer(p, rect, 0, scheme.onSurface, state);
    const ConnectionRowGeometry g = connectionRowGeometry(info, rect.width(), view);
    p.translate(rect.topLeft());
    p.setPen(QColor::fromRgba(scheme.onSurface));
    p.setFont(text.bodyLarge);
    p.drawText(
        g.title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(text.bodyLarge)
            .elidedText(QString::fromStdString(TrackerInfoExt::desc(info)), Qt::ElideRight, g.title.width()));
    p.setFont(text.bodyMedium);
    p.setPen(QColor::fromRgba(scheme.onSurfaceVariant));
    p.drawText(g.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(text.bodyMedium).elidedText(connectionSubtitle(info), Qt::ElideRight, g.subtitle.width()));
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(text.labelSmall);
    const int chipLimit = g.close.left() - kConnectionsPageStyle.chipSpacing;
    for (std::size_t i = 0; i < g.chips.size(); ++i) {
        const QRect chip = g.chips[i];
        if (chip.left() >= chipLimit) break;
        const QRect visible = chip.intersected(QRect(0, chip.top(), chipLimit, chip.height()));
        p.setPen(QPen(QColor::fromRgba(scheme.outlineVariant), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(visible).adjusted(0.5, 0.5, -0.5, -0.5), kConnectionsPageStyle.chipRadius,
                          kConnectionsPageStyle.chipRadius);
        p.setPen(QColor::fromRgba(scheme.onSurfaceVariant));
        p.drawText(visible.adjusted(kConnectionsPageStyle.chipPaddingX, 0, 0, 0),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(info.chains()[i]));
    }
    paintIcon(p, QRectF(g.close), "block", QColor::fromRgba(scheme.onSurfaceVariant),
              kConnectionsPageStyle.closeIconSize);
    p.translate(-rect.topLeft());
    p.setPen(QColor::fromRgba(scheme.outlineVariant));
    p.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (state.focused) paintFocusRing(p, QRectF(rect).adjusted(1, 1, -1, -1), 0, scheme);
}

} // namespace

ConnectionsPage::ConnectionsPage(ToolPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("ConnectionsPage"));
    setAccessibleName(objectName());
    auto fetch = env_.hooks.getConnections;
    poller_ = new ConnectionsPoller(fetch, env_.hooks.oneShot, this);

    const int rowHeight = connectionRowHeight(this);
    list_ = new PointedList<TrackerInfo, std::string_view>(
        [](const TrackerInfo &info) { return std::string_view(info.id()); },
        [](const TrackerInfo &info) {
            return QString::fromStdString(TrackerInfoExt::desc(info)) + QStringLiteral(" · ") +
                   connectionSubtitle(info);
        },
        RowPainter<TrackerInfo>{
            .paint = [this](QPainter &p, const QRect &rect, const TrackerInfo &info,
                            const RowState &state) { paintConnectionRow(p, rect, info, state, list_); },
            .rowHeight = rowHeight,
            .heightOf = {}});
    list_->onActivate([this](const TrackerInfo &info, int row) { handleActivation(info, row); });
    list_->setAccessibleName(appLocalizations().connections());

    stack_ = new QStackedWidget;
    stack_->addWidget(new NullStatus(appLocalizations().nullTip(appLocalizations().connections()),
                                     EmptyIllustration::connection));
    stack_->addWidget(list_);

    auto *sweep = new IconButton("cleaning_services", appLocalizations().closeAllConnections(), nullptr);
    QPointer<ConnectionsPage> self(this);
    connect(sweep, &QAbstractButton::clicked, this, [this] { closeAll(); });

    CommonScaffoldProps props;
    props.title = appLocalizations().connections();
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
    refresh();
    poller_->schedule();
}

ConnectionsPage::~ConnectionsPage() { poller_->stop(); }

bool ConnectionsPage::showsEmptyState() const { return stack_->currentIndex() == 0; }

QListView *ConnectionsPage::list() const { return list_; }

void ConnectionsPage::refresh() {
    const List<TrackerInfo> shown = poller_->visible();
    list_->rows().setRows(shown);
    stack_->setCurrentIndex(shown.empty() ? 0 : 1);
}

void ConnectionsPage::handleActivation(const TrackerInfo &info, int row) {
    const TrackerInfo connection = info; // the rows may change below
    if (const std::optional<QPoint> at = list_->pointInRow(row)) {
        const ConnectionRowGeometry g = connectionRowGeometry(connection, list_->viewport()->width(), list_);
        if (g.close.adjusted(-4, -4, 4, 4).contains(*at)) {
            closeOne(connection.id());
            return;
        }
        for (std::size_t i = 0; i < g.chips.size(); ++i) {
            if (g.chips[i].contains(*at) && g.chips[i].left() < g.close.left()) {
                scaffold_->addKeyword(QString::fromStdString(connection.chains()[i]));
                return;
            }
        }
    }
    openDetails(connection);
}

namespace {

QCoro::Task<void> closeAndFetch(QPointer<ConnectionsPage> page, std::function<void()> close) {
    if (close) close();
    if (!page) co_return;
    auto fetching = page->poller()->updateConnections();
    co_await fetching;
}

} // namespace

void ConnectionsPage::closeOne(const std::string &id) {
    auto hook = env_.hooks.closeConnection;
    detach(this, [page = QPointer<ConnectionsPage>(this), hook, id](OwnerGuard) {
        return closeAndFetch(page, [hook, id] {
            if (hook) hook(id);
        });
    }, "close connection");
}

void ConnectionsPage::closeAll() {
    auto close = env_.hooks.closeConnections;
    detach(this, [page = QPointer<ConnectionsPage>(this), close](OwnerGuard) { return closeAndFetch(page, close); },
           "close connections");
}

void ConnectionsPage::openDetails(const TrackerInfo &info) {
    const QString title = appLocalizations().details(appLocalizations().connection());
    showExtend(this, [info, title](QWidget *, SheetType type) -> QWidget * {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus);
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
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setWordWrap(true);
        return label;
    };
    for (const auto &[labelText, value] : connectionDetailRows(info)) {
        auto *row = new QHBoxLayout;
        QLabel *label = plain(labelText);
        QPalette muted = label->palette();
        muted.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::onSurfaceVariant));
        label->setPalette(muted);
        QLabel *shown = plain(value);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        shown->setAccessibleName(labelText);
        row->addWidget(label, 2);
        row->addWidget(shown, 3);
        layout->addLayout(row);
    }
    auto *chainsRow = new QHBoxLayout;
    chainsRow->addWidget(plain(appLocalizations().proxyChains()), 2);
    auto *chips = new QHBoxLayout;
    chips->addStretch(1);
    for (const auto &chain : info.chains()) {
        CommonChipProps chip;
        chip.label = QString::fromStdString(chain); // the chips in the details do nothing when pressed
        chips->addWidget(new CommonChip(chip));
    }
    chainsRow->addLayout(chips, 3);
    layout->addLayout(chainsRow);
    layout->addStretch(1);
}

} // namespace novarel
