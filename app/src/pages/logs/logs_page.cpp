#include "pages/logs/logs_page.h"

#include "widgets/text/line_text.h"
#include "widgets/text/window_retexting.h"
#include "common/colors.h"
#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "pages/logs/logs_feed.h"
#include "pages/logs/wrapped_text.h"
#include "pages/tool_list.h"
#include "widgets/style/paint_kit.h"
#include "providers/app.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/empty/null_status.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/sheet/sheets.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/style/view_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace novarel {

namespace {

struct LogsPageStyle {
    int paddingX = 16;
    int paddingY = 10;
    int gap = 6;
    int chipPaddingX = 8;
    int chipPaddingY = 4;
    int chipRadius = 8;
    int maxPayloadLines = 12;
};
const LogsPageStyle kLogsPageStyle{};

QString levelName(LogLevel level) {
    return QString::fromStdString(std::string(enumName(level)));
}

constexpr int payloadFlags = Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop;

QCoro::Task<void> runExport(QPointer<LogsPage> page, ToolPageHooks hooks) {
    std::optional<bool> saved;
    QString failure;
    try {
        if (!hooks.exportLogs) co_return;
        auto exporting = hooks.exportLogs();
        const bool result = co_await exporting;
        saved = result;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        if (hooks.logWarning)
            hooks.logWarning(appLocalizations().exportLogs() + QStringLiteral(" ===> ") + failure);
        if (hooks.showNotifier) hooks.showNotifier(failure);
        co_return;
    }
    if (saved != true || !page || !hooks.showMessage) co_return;
    auto telling = hooks.showMessage(page, &AppLocalizations::tip, &AppLocalizations::exportSuccess);
    co_await telling;
}

} // namespace

QColor logLevelColor(LogLevel level, const QWidget *context) {
    return LogLevelExt::color(level).value_or(roleColor(context, &ColorScheme::onSurface));
}

LogsPage::LogsPage(ToolPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("LogsPage"));
    List<Log> initial;
    if (env_.cells) initial = List<Log>(*env_.cells->read(logsProvider).list());
    feed_ = new LogsFeed(initial, {}, {}, this);

    // A log entry has no identity of its own: rows are keyed by where they are stored, so a new
    // list replaces the rows of the old one.
    list_ = new PointedList<Log, const Log *>(
        [](const Log &log) { return &log; },
        [](const Log &log) {
            return levelName(log.logLevel()) + QStringLiteral(" ") + QString::fromStdString(log.dateTime()) +
                   QStringLiteral(" ") + QString::fromStdString(log.payload());
        },
        RowPainter<Log>{.paint = [this](QPainter &p, const QRect &rect, const Log &log,
                                        const RowState &state) { paintRow(p, rect, log, state); },
                        .rowHeight = 0,
                        .heightOf = [this](const Log &log, int width) { return rowHeight(log, width); }});
    list_->onActivate([this](const Log &log, int row) {
        // The level chip adds the level as a keyword; the rest of the row opens the entry
        // whole, where its text can be selected.
        if (const std::optional<QPoint> at = list_->pointInRow(row); at && levelChipRect(row).contains(*at)) {
            scaffold_->addKeyword(levelName(log.logLevel()));
            return;
        }
        openEntry(log);
    });
    list_->installEventFilter(this);
    list_->setBackdrop([this] { return colorScheme(list_).surface; });
    nameFromCatalogue(list_, &AppLocalizations::logs);
    applyClampingScrollBehavior(list_);
    // The end that following keeps in view is the newest entry, on top; a scroll of the user's
    // stops following.
    toEnd_ = new ScrollToEndBox(list_, [this] { feed_->setFollow(false); }, this);
    toEnd_->setEndAtTop(true);

    stack_ = new QStackedWidget;
    stack_->addWidget(
        new NullStatus([] { return appLocalizations().nullTip(appLocalizations().logs()); }, EmptyIllustration::log));
    stack_->addWidget(list_);

    auto *exportButton = new IconButton("save_as", &AppLocalizations::exportLogs, nullptr);
    connect(exportButton, &QAbstractButton::clicked, this, &LogsPage::handleExport);

    follow_ = new FadeRotationScaleBox(nullptr, Qt::AlignCenter);
    rebuildFollowButton();
    // The follow button floats over the list's bottom right: the last entry can be scrolled
    // above it, so that its time is not hidden under the button.
    list_->setBottomInset(kFabStyle.height + 2 * kScaffoldStyle.fabMargin);
    onLanguageChange(this, [this] { rebuildFollowButton(); });

    QPointer<LogsPage> self(this);
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().logs(); };
    props.body = stack_;
    props.actions = {exportButton};
    props.floatingActionButton = follow_;
    props.searchState = AppBarSearchState({.onSearch = SearchCallback::bind(this, "logsSearch",
                                                                            [self](const std::string &text) {
                                                                                if (self) self->feed_->setQuery(text);
                                                                            }),
                                           .autoAddSearch = true});
    props.onKeywordsUpdate = [self](const QStringList &keywords) {
        if (!self) return;
        std::vector<std::string> list;
        for (const auto &k : keywords) list.push_back(k.toStdString());
        self->feed_->setKeywords(List<std::string>(std::move(list)));
    };
    scaffold_ = new CommonScaffold(std::move(props), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    bool wasFollowing = feed_->state().autoScrollToEnd();
    connect(feed_, &LogsFeed::changed, this, [this, wasFollowing]() mutable {
        const bool following = feed_->state().autoScrollToEnd();
        if (following != wasFollowing) {
            wasFollowing = following;
            rebuildFollowButton();
        }
        const bool rowsChanged = refresh();
        toEnd_->update(following, rowsChanged);
    });
    if (env_.cells) {
        state::Container *cells = env_.cells;
        watch_ = cells->listen(logsProvider, [self, cells](const FixedList<Log> &) {
            if (!self) return;
            self->feed_->receiveLater([cells] { return List<Log>(*cells->read(logsProvider).list()); });
        });
    }
    refresh();
}

LogsPage::~LogsPage() {
    watch_.close();
    feed_->dispose();
}

void LogsPage::hideEvent(QHideEvent *event) {
    // The rows' pictures are the memory of a page on screen.
    keptRows_.clear();
    QWidget::hideEvent(event);
}

QListView *LogsPage::list() const { return list_; }

void LogsPage::paintRow(QPainter &p, const QRect &rect, const Log &log, const RowState &state) const {
    // The list is opaque (the page frame is not painted under it): a row paints the frame's
    // surface under itself.
    const ColorScheme &scheme = colorScheme(list_);
    const auto paintOverSurface = [&](QPainter &painter, const QRect &at) {
        painter.fillRect(at, QColor::fromRgba(scheme.surface));
        paintRowAsIs(painter, at, log, state);
    };
    // A row looks the same in every frame until its entry, its state, the width or the look
    // changes: its picture is kept and copied (the rows under the newest are repainted while
    // entries flow, and every whole-window frame repaints them all, the row with the keyboard
    // focus among them).
    const TextStyles &text = textTheme(list_);
    const std::size_t look =
        KeptRows::lookOf({scheme.onSurface, scheme.primary, scheme.outlineVariant, scheme.onSurfaceVariant},
                         {&text.bodyLarge, &text.bodyMedium, &text.labelSmall, &text.bodySmall});
    std::string &key = rowKey_;
    key.clear();
    key += static_cast<char>((state.hovered ? 1 : 0) | (state.pressed ? 2 : 0) | (state.selected ? 4 : 0) |
                             (state.focused ? 8 : 0) | (state.enabled ? 16 : 0));
    key += static_cast<char>(log.logLevel());
    key += log.dateTime();
    key += '\0';
    key += log.payload();
    if (const int hidden = shownLayout(log, rect.width()).hidden; hidden > 0) {
        // The marker line is in the language shown.
        key += '\0';
        key += appLocalizations().logEntryMoreLines(hidden).toStdString();
    }
    keptRows_.draw(p, rect, scheme.surface, key, look, paintOverSurface);
}

void LogsPage::paintRowAsIs(QPainter &p, const QRect &rect, const Log &log, const RowState &state) const {
    const ColorScheme &scheme = colorScheme(list_);
    const TextStyles &text = textTheme(list_);
    paintStateLayer(p, rect, 0, scheme.onSurface, state);
    const int inner = rect.width() - 2 * kLogsPageStyle.paddingX;
    const int payloadHeight = rowHeight(log, rect.width()) - QFontMetrics(text.labelSmall).height() -
                              2 * kLogsPageStyle.chipPaddingY - kLogsPageStyle.gap -
                              2 * kLogsPageStyle.paddingY;
    p.setFont(text.bodyLarge);
    p.setPen(logLevelColor(log.logLevel(), list_));
    const QRect payload(rect.left() + kLogsPageStyle.paddingX, rect.top() + kLogsPageStyle.paddingY, inner,
                        payloadHeight);
    const int hidden = payloadLayout(log, rect.width()).hidden;
    if (hidden == 0) {
        wrappedPayload(p, log, inner).paint(p, payload);
    } else {
        // The last shown line says how much more there is and how to read it.
        const int line = QFontMetrics(text.bodyLarge).lineSpacing();
        const QRect shown = payload.adjusted(0, 0, 0, -line);
        wrappedPayload(p, log, inner).paint(p, shown);
        const QRect marker(shown.left(), shown.bottom() + 1, inner, line);
        p.setFont(text.bodyMedium);
        p.setPen(QColor::fromRgba(scheme.primary));
        drawTextLine(p, marker, Qt::AlignLeft | Qt::AlignVCenter,
                     elidedTextLine(text.bodyMedium, appLocalizations().logEntryMoreLines(hidden), inner));
    }
    const QRect chip = levelChipRect(log, rect.width()).translated(rect.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(scheme.outlineVariant), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), kLogsPageStyle.chipRadius,
                      kLogsPageStyle.chipRadius);
    p.setFont(text.labelSmall);
    p.setPen(QColor::fromRgba(scheme.onSurfaceVariant));
    drawTextLine(p, chip, Qt::AlignCenter, levelName(log.logLevel()));
    p.setFont(text.bodySmall);
    drawTextLine(
        p,
        QRect(chip.right(), chip.top(), rect.right() - kLogsPageStyle.paddingX - chip.right(), chip.height()),
        Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(log.dateTime()));
    paintRowDivider(p, rect, QColor::fromRgba(scheme.outlineVariant));
    if (state.focused) paintFocusRing(p, QRectF(rect).adjusted(1, 1, -1, -1), 0, scheme);
}

QWidget *LogsPage::followButton() const { return follow_->child(); }

bool LogsPage::showsEmptyState() const { return stack_->currentIndex() == 0; }

void LogsPage::rebuildFollowButton() {
    const bool following = feed_->state().autoScrollToEnd();
    QPointer<LogsPage> self(this);
    auto *button = new CommonFloatingActionButton(
        following ? "block" : "vertical_align_top",
        following ? appLocalizations().stopFollowingLogs() : appLocalizations().followLogs(), [self] {
            if (self) self->feed_->toggleFollow();
        });
    button->setExtended(false);
    button->setFocusPolicy(Qt::StrongFocus);
    follow_->setChild(button);
    follow_->updateGeometry();
}

const WrappedText &LogsPage::wrappedPayload(const QPainter &p, const Log &log, int width) const {
    return shapedPayload(QString::fromStdString(log.payload()), width, p.device(), p.layoutDirection());
}

const WrappedText &LogsPage::shapedPayload(const QString &payload, int width, const QPaintDevice *device,
                                           Qt::LayoutDirection direction) const {
    // The rows on screen are painted every frame: their text is laid out and shaped once, and
    // a new row's height is read from the same layout its painting then uses. The texts are
    // kept in two generations: when the newer fills up it becomes the older and the older goes,
    // and a text used from the older is carried into the newer, so the rows painted frame
    // after frame stay while the entries flowing past are let go.
    if (width != textsWidth_) {
        texts_.clear();
        oldTexts_.clear();
        textsWidth_ = width;
    }
    const int dpi = device->logicalDpiY();
    auto found = texts_.constFind(payload);
    if (found != texts_.constEnd() && (*found)->logicalDpi() == dpi) return **found;
    if (found == texts_.constEnd()) {
        if (auto old = oldTexts_.find(payload); old != oldTexts_.end() && (*old)->logicalDpi() == dpi) {
            std::shared_ptr<const WrappedText> kept = std::move(*old);
            oldTexts_.erase(old);
            return **keepText(payload, std::move(kept));
        }
    }
    const QFont &font = textTheme(list_).bodyLarge;
    const int cap = QFontMetrics(font).lineSpacing() * kLogsPageStyle.maxPayloadLines;
    ++textsShaped_;
    return **keepText(payload, std::make_shared<const WrappedText>(payload, font, width, cap, device, direction));
}

QHash<QString, std::shared_ptr<const WrappedText>>::const_iterator
LogsPage::keepText(const QString &payload, std::shared_ptr<const WrappedText> text) const {
    constexpr qsizetype kTextsPerGeneration = 128;
    if (texts_.size() >= kTextsPerGeneration && !texts_.contains(payload)) {
        oldTexts_ = std::move(texts_);
        texts_.clear();
    }
    return texts_.insert(payload, std::move(text));
}

LogsPage::PayloadLayout &LogsPage::payloadLayout(const Log &log, int width) const {
    if (width != layoutsWidth_) {
        layouts_.clear();
        oldLayouts_.clear();
        layoutsWidth_ = width;
    }
    // The list asks every row's height on each of its layouts (a thousand rows, several times
    // a second while entries flow): a known entry is found by its stored text as it is,
    // without making a copy of it. Two generations, as the texts: the rows still listed are
    // asked on every layout and so carried into the newer, and only entries gone from the list
    // are let go; clearing all at once made every listed row be shaped again in one frame.
    const std::string_view text(log.payload());
    if (auto found = layouts_.find(text); found != layouts_.end()) return found->second;
    const auto makeRoom = [this] {
        const std::size_t generation = std::max<std::size_t>(2048, 2 * static_cast<std::size_t>(list_->rows().count()));
        if (layouts_.size() < generation) return;
        oldLayouts_ = std::move(layouts_);
        layouts_.clear();
    };
    if (auto old = oldLayouts_.find(text); old != oldLayouts_.end()) {
        auto node = oldLayouts_.extract(old);
        makeRoom();
        return layouts_.insert(std::move(node)).position->second;
    }
    // Most entries flow past unseen: one that surely fits on a line is not shaped until its
    // row is painted, which shaping a thousand entries a second for their heights would cost.
    PayloadLayout layout;
    if (const std::optional<int> line = oneLineHeight(text, width)) {
        layout.height = *line;
        layout.estimated = true;
    } else {
        layout = measurePayload(QString::fromStdString(log.payload()), width);
    }
    makeRoom();
    return layouts_.emplace(log.payload(), layout).first->second;
}

LogsPage::PayloadLayout LogsPage::measurePayload(const QString &payload, int width) const {
    const QFontMetrics metrics(textTheme(list_).bodyLarge);
    const int inner = std::max(1, width - 2 * kLogsPageStyle.paddingX);
    // Most entries fit in the lines a row shows: the layout their painting uses tells their
    // height. Only a longer one is measured whole.
    const std::optional<int> shaped =
        shapedPayload(payload, inner, list_->viewport(), list_->layoutDirection()).wholeHeight();
    const int measured =
        shaped ? *shaped : metrics.boundingRect(QRect(0, 0, inner, 1 << 20), payloadFlags, payload).height();
    const int whole = std::max(measured, metrics.height());
    const int cap = metrics.lineSpacing() * kLogsPageStyle.maxPayloadLines;
    PayloadLayout layout;
    layout.height = std::min(whole, cap);
    if (whole > cap) {
        // The marker takes the last line: the lines from there on are the ones left out.
        const int lines = (whole + metrics.leading()) / std::max(1, metrics.lineSpacing());
        layout.hidden = std::max(2, lines - kLogsPageStyle.maxPayloadLines + 1);
    }
    return layout;
}

std::optional<int> LogsPage::oneLineHeight(std::string_view payload, int width) const {
    if (payload.empty()) return std::nullopt;
    const QFont &font = textTheme(list_).bodyLarge;
    const QWidget *device = list_->viewport();
    const int dpi = device->logicalDpiY();
    if (advances_.dpi != dpi || advances_.font != font) {
        advances_.font = font;
        advances_.dpi = dpi;
        const QFontMetricsF metrics(font, device);
        for (char32_t c = 0x20; c <= 0x7e; ++c) {
            if (!metrics.inFontUcs4(c)) {
                advances_.of[c - 0x20] = -1;
                continue;
            }
            // Laid out alone, as a line lays each character out: letter spacing included.
            QTextLayout alone(QString(QChar(c)), font, const_cast<QWidget *>(device));
            alone.beginLayout();
            QTextLine line = alone.createLine();
            line.setLineWidth(1 << 20);
            alone.endLayout();
            advances_.of[c - 0x20] = line.naturalTextWidth();
        }
        advances_.em = metrics.height();
        // Every line of the font's own characters is as tall as any other.
        advances_.line = measurePayload(QStringLiteral("x"), width).height;
    }
    // Kerning pulls most pairs of characters together and pushes a few apart, by a fraction
    // of a pixel each: a text this far inside the line stays on it.
    const int inner = width - 2 * kLogsPageStyle.paddingX;
    const qreal limit = (inner - advances_.em) / 1.03;
    qreal sum = 0;
    for (const char c : payload) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code > 0x7e) return std::nullopt;
        const qreal advance = advances_.of[code - 0x20];
        if (advance < 0) return std::nullopt;
        sum += advance;
        if (sum > limit) return std::nullopt;
    }
    return advances_.line;
}

const LogsPage::PayloadLayout &LogsPage::shownLayout(const Log &log, int width) const {
    PayloadLayout &kept = payloadLayout(log, width);
    if (!kept.estimated) return kept;
    // The row is painted from its shaped layout, which then tells its height; the rare entry
    // kerned past the line it was told to fit moves the rows under it once.
    const PayloadLayout shaped = measurePayload(QString::fromStdString(log.payload()), width);
    const bool moved = shaped.height != kept.height || shaped.hidden != kept.hidden;
    kept = shaped;
    if (moved && !relayoutQueued_) {
        relayoutQueued_ = true;
        QTimer::singleShot(0, list_, [this] {
            relayoutQueued_ = false;
            list_->doItemsLayout();
        });
    }
    return kept;
}

int LogsPage::hiddenLines(const Log &log, int width) const { return payloadLayout(log, width).hidden; }

int LogsPage::rowHeight(const Log &log, int width) const {
    const TextStyles &text = textTheme(list_);
    return kLogsPageStyle.paddingY + payloadLayout(log, width).height + kLogsPageStyle.gap +
           QFontMetrics(text.labelSmall).height() + 2 * kLogsPageStyle.chipPaddingY + kLogsPageStyle.paddingY;
}

QRect LogsPage::levelChipRect(int row) const {
    if (row < 0 || row >= list_->rows().count()) return {};
    return levelChipRect(list_->rows().at(row), list_->viewport()->width());
}

QRect LogsPage::levelChipRect(const Log &log, int width) const {
    const QFontMetrics small(textTheme(list_).labelSmall);
    const int height = rowHeight(log, width);
    const int chipHeight = small.height() + 2 * kLogsPageStyle.chipPaddingY;
    const int chipWidth = textLineAdvance(textTheme(list_).labelSmall, levelName(log.logLevel())) +
                          2 * kLogsPageStyle.chipPaddingX;
    return QRect(kLogsPageStyle.paddingX, height - kLogsPageStyle.paddingY - chipHeight, chipWidth,
                 chipHeight);
}

bool LogsPage::refresh() {
    // The view shows the newest entry first; the filter keeps the stored order.
    const List<Log> filtered = feed_->visible();
    std::vector<Log> newestFirst(filtered.items().rbegin(), filtered.items().rend());
    if (newestFirst == list_->rows().rows().items()) {
        stack_->setCurrentIndex(newestFirst.empty() ? 0 : 1);
        return false;
    }

    // While not following, the entry at the top of the view stays where it is.
    std::optional<Log> anchor;
    int anchorTop = 0;
    if (!feed_->state().autoScrollToEnd() && list_->rows().count() > 0) {
        const int top = list_->rowAt(1);
        if (top >= 0) {
            anchor = list_->rows().at(top);
            anchorTop = list_->rowRect(top).top();
        }
    }
    const int oldValue = list_->verticalScrollBar()->value();
    list_->rows().setRows(List<Log>(std::move(newestFirst)));
    const List<Log> &shown = list_->rows().rows();
    stack_->setCurrentIndex(shown.empty() ? 0 : 1);
    if (anchor) {
        list_->doItemsLayout();
        const auto &items = shown.items();
        auto found = std::find(items.begin(), items.end(), *anchor);
        if (found != items.end()) {
            const QRect now = list_->rowRect(static_cast<int>(found - items.begin()));
            list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->value() + now.top() - anchorTop);
        } else {
            list_->verticalScrollBar()->setValue(oldValue);
        }
    }
    return true;
}

bool LogsPage::eventFilter(QObject *watched, QEvent *event) {
    // The view's own copy would take the row's spoken text; the entry's text is what is wanted.
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        copyCurrent();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LogsPage::copyCurrent() const {
    const QModelIndex current = list_->currentIndex();
    if (!current.isValid() || current.row() >= list_->rows().count()) return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(list_->rows().at(current.row()).payload()));
}

void LogsPage::openEntry(const Log &log) {
    showExtend(this, [log](QWidget *, SheetType type) -> QWidget * {
        return new AdaptiveSheetScaffold(type, new LogEntryView(log), &AppLocalizations::logEntry);
    });
}

LogEntryView::LogEntryView(const Log &log, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LogEntryView"));
    const TextStyles &theme = textTheme(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kLogsPageStyle.paddingX, kLogsPageStyle.paddingY, kLogsPageStyle.paddingX,
                               kLogsPageStyle.paddingY);
    layout->setSpacing(kLogsPageStyle.gap);
    auto *heading = new QLabel(levelName(log.logLevel()) + QStringLiteral(" · ") + QString::fromStdString(log.dateTime()));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme.bodySmall);
    QPalette muted = heading->palette();
    muted.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::onSurfaceVariant));
    heading->setPalette(muted);
    layout->addWidget(heading);

    // Plain text, read only, selectable by mouse and keyboard, to its last line.
    text_ = new QPlainTextEdit;
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(theme.bodyLarge);
    text_->setPlainText(QString::fromStdString(log.payload()));
    nameFromCatalogue(text_, &AppLocalizations::logEntry);
    QPalette colours = text_->palette();
    colours.setColor(QPalette::Text, logLevelColor(log.logLevel(), this));
    colours.setColor(QPalette::Base, Qt::transparent);
    text_->setPalette(colours);
    applyBaseScrollBehavior(text_);
    layout->addWidget(text_, 1);

    auto *copy = new TextButton(appLocalizations().copy());
    textFromCatalogue(copy, &AppLocalizations::copy);
    copy_ = copy;
    const std::string payload = log.payload();
    connect(copy, &QAbstractButton::clicked, this,
            [payload] { QGuiApplication::clipboard()->setText(QString::fromStdString(payload)); });
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(copy);
    layout->addLayout(actions);
}

void LogsPage::handleExport() {
    ToolPageHooks hooks = env_.hooks;
    detach(this, [page = QPointer<LogsPage>(this), hooks](OwnerGuard) { return runExport(page, hooks); }, "export logs");
}

} // namespace novarel
