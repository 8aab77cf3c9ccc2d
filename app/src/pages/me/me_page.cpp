/*
 * Builds the scrolling user-centre page and keeps it in step with the user, currency and
 * app-settings cells. The rows are laid out once in build(); later changes in the cells replace
 * the whole header or toggle the logs and connections rows. Taps on the about row pass through
 * AboutTapSeries, whose count decides between silence, a countdown in the FeedbackPill and copying
 * the log. The update check and sign-out share one pattern: a flag turns back a second start, the
 * row goes busy, a coroutine does the work, and a destructor in its frame clears the flag.
 */
#include "pages/me/me_page.h"

#include "widgets/text/window_retexting.h"

#include "common/app_path.h"
#include "common/detach.h"
#include "common/text_styles.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "models/panel_invite.h"
#include "pages/me/account_parts.h"
#include "providers/account.h"
#include "providers/invite.h"
#include "providers/config.h"
#include "providers/request.h"
#include "router/app_routes.h"
#include "widgets/animation/effects.h"
#include "widgets/button/busy_holder.h"
#include "widgets/card/card.h"
#include "widgets/list/list_item.h"
#include "motion/curves.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/icons.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace novarel {

namespace {

// Sizes, gaps and timings for the whole page. Where two places have to agree they read the same
// field: the pill's padding serves both its measuring and its painted shape.
struct MePageStyle {
    int avatarSize = 56;
    int avatarIconSize = 32;
    int chipSpacing = tokens::space::sm;
    int chipPaddingX = tokens::space::sm;
    int chipPaddingY = 10;
    int chipLineGap = 2;
    int chipIconSize = 20;
    int rowIconSize = 24;
    // Passed to accountColumn() in place of its default of 720, so this page's column may grow a
    // little wider.
    int maxColumn = 760;
    int headerBottom = tokens::space::sm;
    int headerPaddingX = tokens::space::lg;
    int headerPaddingY = tokens::space::sm;
    int headerSpacing = tokens::space::md;
    int headerTopSpacing = tokens::space::lg; // between the avatar and the names
    int namesGap = 2;
    // The note under the sign-out row, lined up with the row's text.
    int clearingPaddingLeft = 56;
    int clearingPaddingRight = tokens::space::xxl;
    int clearingPaddingY = tokens::space::sm;
    int focusInset = 2;
    int focusRadius = tokens::radius::small;
    int pillTop = tokens::space::md;
    int pillPaddingX = tokens::space::lg;
    int pillPaddingY = tokens::space::sm;
    double pillSlide = 0.08; // of its height
    std::chrono::milliseconds pillTransition{160};
    Cubic pillEasing{0.215, 0.61, 0.355, 1.0}; // a cubic ease-out
    // Shared by the sign-out row and the update row, so both rings look alike.
    int ringSize = 18;
};
const MePageStyle kMeStyle{};

// The steady clock is used because only the gap between two taps matters: a change of the wall
// clock must neither join two series nor split one. The value has no meaning as a time of day.
std::int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The round avatar with a person icon.
class Avatar : public QWidget {
public:
    // The icon is a child widget, so it is painted after, and therefore on top of, the circle from
    // paintEvent.
    explicit Avatar(QWidget *parent = nullptr) : QWidget(parent) {
        setFixedSize(kMeStyle.avatarSize, kMeStyle.avatarSize);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new IconView("person", kMeStyle.avatarIconSize, std::nullopt, this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is looked up at each paint and not stored, so a repaint after a theme change
        // picks up the new scheme.
        p.setBrush(roleColor(this, &ColorScheme::primaryContainer));
        p.drawEllipse(QRectF(rect()));
    }
};

// The card is made without a parent; the layout it is added to gives it one. Label and value are
// plain text fixed at creation, which is why a change of language or currency rebuilds the header
// instead of updating a chip.
QWidget *infoChip(const std::string &icon, const QString &value, const QString &label) {
    auto *card = new AccountCard(&ColorScheme::surfaceContainerHigh);
    const auto &st = kMeStyle;
    card->body()->setContentsMargins(st.chipPaddingX, st.chipPaddingY, st.chipPaddingX, st.chipPaddingY);
    card->body()->setSpacing(st.chipLineGap);
    card->body()->addWidget(new IconView(icon, st.chipIconSize, std::nullopt), 0, Qt::AlignHCenter);
    auto bold = toBold(ThemeHost::current().text.titleSmall);
    auto *v = new RoleLabel(value, bold);
    v->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(v);
    auto *l = new RoleLabel(label, ThemeHost::current().text.labelSmall, &ColorScheme::onSurfaceVariant);
    l->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(l);
    // One name for the whole card, label first, so a screen reader has the figure together with
    // its meaning, as in "Balance: 12.00".
    card->setAccessibleName(label + QStringLiteral(": ") + value);
    return card;
}

// A row that opens a page; its texts follow the language. A subtitle of none keeps `fixedSubtitle`.
ListItem *routeRow(const std::string &icon, CatalogueText title, CatalogueText subtitle, std::function<void()> onTap,
                   const QString &fixedSubtitle = {}) {
    ListItemProps props;
    props.leading = new IconView(icon, kMeStyle.rowIconSize, std::nullopt);
    props.subtitle = fixedSubtitle;
    props.trailing = new IconView("chevron_right", kMeStyle.rowIconSize, std::nullopt);
    props.onTap = std::move(onTap);
    auto *row = new ListItem(std::move(props));
    // The title is left out of the props above because it comes from the catalogue here. A null
    // subtitle leaves the fixed one standing, as the about row needs for its product name.
    retextFromCatalogue(row, title, subtitle);
    return row;
}

QWidget *sectionHeader(CatalogueText title, bool first) { return new ListHeader(title, {}, sectionHeaderPadding(first)); }

} // namespace

// ---- the sign-out row ----

SignOutRow::SignOutRow(QWidget *parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The ring has to exist before setBusy(false) below, which shows or hides it and also gives
    // the row its first text.
    ring_ = new CommonCircleLoading(this);
    ring_->setFixedSize(kMeStyle.ringSize, kMeStyle.ringSize);
    ring_->hide();
    setBusy(false);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
    // Passing the current state again changes nothing but the wording: setBusy() picks the text
    // afresh, so a switch of language during sign-out still shows the busy text.
    onLanguageChange(this, [this] { setBusy(busy_); });
}

// Text, accessible name, enabled state and ring are set together here, so they cannot disagree.
// While busy the row is disabled, and neither a mouse click nor click() emits clicked.
void SignOutRow::setBusy(bool busy) {
    busy_ = busy;
    setText(busy ? appLocalizations().loggingOut() : appLocalizations().logout());
    setAccessibleName(text());
    setEnabled(!busy);
    ring_->setVisible(busy);
    update();
}

// With the Fixed vertical policy the height here is binding, while the width is only a preference
// that the column may stretch.
QSize SignOutRow::sizeHint() const { return {240, kListItemStyle.oneLineHeight}; }

void SignOutRow::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // The ring is outside any layout, so it is placed by hand at each resize: 24 from the right
    // edge and centred in height. In a row 400 wide its left edge is at 400 - 24 - 18 = 358.
    ring_->move(width() - 24 - ring_->width(), (height() - ring_->height()) / 2);
}

void SignOutRow::keyPressEvent(QKeyEvent *event) {
    // Return and Enter click at once and go no further; other keys, Space among them, keep the
    // base class's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SignOutRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor error = roleColor(this, &ColorScheme::error);
    // The state layer is drawn first so that the focus ring, icon and text stay on top of it.
    // Pressed wins over hover when both hold.
    if (underMouse() || isDown()) {
        QColor layer = roleColor(this, &ColorScheme::onSurface);
        layer.setAlphaF(isDown() ? tokens::opacity::pressed : tokens::opacity::hover);
        p.fillRect(rect(), layer);
    }
    if (hasFocus()) {
        p.setPen(QPen(roleColor(this, &ColorScheme::primary), 2));
        p.setBrush(Qt::NoBrush);
        const double inset = kMeStyle.focusInset;
        // The outline is drawn inside the row, because a widget's painting is clipped to its own
        // rectangle and a 2-wide stroke on the edge would lose its outer half.
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kMeStyle.focusRadius, kMeStyle.focusRadius);
    }
    const int left = kListItemStyle.contentPadding.left();
    QColor iconColor = error;
    // The faded colour also becomes the text's pen below, so icon and title dim together while the
    // row is disabled.
    if (!isEnabled()) iconColor.setAlphaF(0.6);
    paintIcon(p, QRectF(left, (height() - 24) / 2.0, 24, 24), "logout", iconColor);
    p.setPen(iconColor);
    p.setFont(ThemeHost::current().text.bodyLarge);
    p.drawText(QRect(left + 24 + kListItemStyle.horizontalTitleGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

// ---- the about-tap series ----

int AboutTapSeries::tap(std::int64_t now) {
    // The gap is measured from the previous tap, not from the first of the series. Taps at 0, 1.5
    // and 3.5 s count 1, 2, 3, since the last gap is exactly 2 s; a next tap at 5.6 s is 2.1 s
    // later and counts 1 again.
    if (!last_ || now - *last_ > maxGapMicroseconds) count_ = 0;
    last_ = now;
    ++count_;
    if (count_ < tapsToCopy) return count_;
    // The count is cleared but the time of the tap is kept, so a quick sixth tap returns 1. The
    // constant is returned because the counter already reads 0, which is also what count() reports
    // after a full series.
    count_ = 0;
    return tapsToCopy;
}

// ---- the feedback pill ----

FeedbackPill::FeedbackPill(QWidget *parent) : QWidget(parent), animation_(kMeStyle.pillTransition) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    animation_.onTick([this] {
        // The animation's own value runs from 0 to 1 in both directions; this line maps it to the
        // pill's progress. Fading out from 0.5 with the eased value at 0.6 gives 0.5 - 0.5 * 0.6 =
        // 0.2.
        progress_ = from_ + (to_ - from_) * kMeStyle.pillEasing.transform(animation_.value());
        place();
        update();
    });
    animation_.onStatus([this](AnimationStatus status) {
        // A fade-in completes as well, so the progress has to be checked: only a run that ended at
        // 0 may hide the pill.
        if (status == AnimationStatus::completed && progress_ <= 0) hide();
    });
    // An explicit hide keeps Qt from showing the pill along with its parent when the page first
    // appears.
    hide();
}

void FeedbackPill::animateTo(double target) {
    // The start is taken from the present progress, so a run that interrupts another goes on from
    // where that one stood without a jump.
    from_ = progress_;
    to_ = target;
    animation_.setValue(0.0);
    animation_.forward();
}

// Measures with the same bold font that paintEvent draws with; changing one alone would clip the
// text or leave it loose. The text is measured as a single line.
QSize FeedbackPill::sizeHint() const {
    QFontMetrics fm(toBold(ThemeHost::current().text.labelLarge));
    return {fm.horizontalAdvance(text_) + 2 * kMeStyle.pillPaddingX, fm.height() + 2 * kMeStyle.pillPaddingY};
}

void FeedbackPill::place() {
    if (!parentWidget()) return;
    const auto size = sizeHint();
    // The offset shrinks as the pill comes in and is cut to whole pixels: for a pill 40 high it
    // starts at 0.08 * 40 = 3.2, so 3 pixels above the resting place, and ends at 0.
    const int slide = static_cast<int>((1.0 - progress_) * kMeStyle.pillSlide * size.height());
    setGeometry((parentWidget()->width() - size.width()) / 2, kMeStyle.pillTop - slide, size.width(), size.height());
}

void FeedbackPill::showText(const QString &text) {
    // The text goes in first because place() sizes the pill from it. The progress is reset before
    // animateTo(), which copies it as the start, so each new message plays the whole entrance even
    // when another is still up.
    text_ = text;
    setAccessibleName(text);
    show();
    raise();
    progress_ = 0;
    animateTo(1.0);
    place();
    update();
}

void FeedbackPill::dismiss() {
    // Clearing the text makes shown() false at once, before the animation ends, so a resize during
    // the fade does not bring the message back.
    text_.clear();
    setAccessibleName(QString());
    animateTo(0.0);
}

void FeedbackPill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn below, so shadow, pill and text fade as one.
    p.setOpacity(progress_);
    // The larger margin at the bottom leaves room for the shadow. At a height of 40 the pill spans
    // 1 to 38 and the shadow, 1.5 lower, 2.5 to 39.5, which still fits in the widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
    const double radius = r.height() / 2;
    // A soft shadow: the pill once more, a little lower, in the shadow role.
    QColor shadow = roleColor(this, &ColorScheme::shadow);
    shadow.setAlphaF(0.18);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawRoundedRect(r.translated(0, 1.5), radius, radius);
    p.setBrush(roleColor(this, &ColorScheme::inverseSurface));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(roleColor(this, &ColorScheme::onInverseSurface));
    p.setFont(toBold(ThemeHost::current().text.labelLarge));
    p.drawText(r, Qt::AlignCenter, text_);
}

// ---- the page ----

MePage::MePage(AccountPageEnv env, MePageHooks hooks, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("MePage"));
    build();
}

// Members, the subscriptions among them, are destroyed before the QWidget base deletes the child
// widgets.
MePage::~MePage() = default;

QString MePage::currencySymbol() const { return QString::fromStdString(currencySymbolOf(*env_.cells)); }

void MePage::build() {
    QVBoxLayout *list = nullptr;
    auto *scroll = accountColumn(&list, kMeStyle.maxColumn);
    list->setSpacing(0);

    // A slot that stays in the column for good, so rebuildHeader() can swap its content without
    // disturbing the position of the rows below.
    headerSlot_ = new QWidget;
    headerLayout_ = new QVBoxLayout(headerSlot_);
    headerLayout_->setContentsMargins(0, 0, 0, kMeStyle.headerBottom);
    list->addWidget(headerSlot_);

    auto push = [this](const char *path) {
        QString location = QString::fromLatin1(path);
        // The path is captured by value, while env_.push is looked up at the tap; when it is empty
        // the tap does nothing.
        return [this, location] {
            if (env_.push) env_.push(location);
        };
    };
    auto addSection = [&](CatalogueText title, bool first, const QList<QWidget *> &rows) {
        if (!first) list->addWidget(new Divider);
        list->addWidget(sectionHeader(title, first));
        for (auto *row : rows) list->addWidget(row);
    };

    addSection(&AppLocalizations::sectionAccount, true,
               {routeRow("lock", &AppLocalizations::changePasswordTitle, &AppLocalizations::changePasswordSubtitle, push(AppRoutes::changePassword)),
                routeRow("receipt", &AppLocalizations::myOrders, &AppLocalizations::viewAllOrders,
                         push(AppRoutes::orders)),
                routeRow("support_agent", &AppLocalizations::tickets, &AppLocalizations::ticketsSubtitle,
                         push(AppRoutes::tickets))});
    addSection(&AppLocalizations::sectionBasicConfig, false,
               {routeRow("tune", &AppLocalizations::basicConfigEntryTitle, &AppLocalizations::basicConfigEntrySubtitle, push(AppRoutes::config))});
    addSection(&AppLocalizations::sectionAdvancedConfig, false,
               {routeRow("rocket_launch", &AppLocalizations::advancedConfigEntryTitle, &AppLocalizations::advancedConfigEntrySubtitle, push(AppRoutes::advanced))});
    addSection(&AppLocalizations::sectionApplication, false,
        {routeRow("settings", &AppLocalizations::applicationSettingsTitle, &AppLocalizations::applicationSettingsSubtitle, push(AppRoutes::applicationSettings))});

    logsRow_ = routeRow("article", &AppLocalizations::logs, &AppLocalizations::logsSubtitle,
                        push(AppRoutes::logs));
    connectionsRow_ = routeRow("link", &AppLocalizations::connections, &AppLocalizations::connectionsSubtitle, push(AppRoutes::connections));
    auto *aboutRow =
        routeRow("info", &AppLocalizations::about, nullptr, [this] { handleAboutTap(); }, QStringLiteral("Novarel"));

    // The update row: a chevron, or a small ring while the check runs.
    auto *updateTrailing = new QWidget;
    auto *ut = new QHBoxLayout(updateTrailing);
    ut->setContentsMargins(0, 0, 0, 0);
    updateChevron_ = new IconView("chevron_right", kMeStyle.rowIconSize, std::nullopt);
    ut->addWidget(updateChevron_);
    auto *ring = new CommonCircleLoading;
    ring->setFixedSize(kMeStyle.ringSize, kMeStyle.ringSize);
    ring->hide();
    updateRing_ = ring;
    ut->addWidget(ring);
    ListItemProps updateProps;
    updateProps.leading = new IconView("system_update", kMeStyle.rowIconSize, std::nullopt);
    updateProps.title = appLocalizations().checkUpdate();
    updateProps.subtitle = hooks_.version;
    updateProps.trailing = updateTrailing;
    updateProps.onTap = [this] { handleCheckUpdate(); };
    updateRow_ = new ListItem(std::move(updateProps));
    retextFromCatalogue(updateRow_, &AppLocalizations::checkUpdate);
    addSection(&AppLocalizations::sectionTools, false,
               {routeRow("public", &AppLocalizations::externalResources, &AppLocalizations::externalResourcesSubtitle, push(AppRoutes::resources)),
                logsRow_, connectionsRow_, aboutRow, updateRow_});

    // Sign-out, in the error colour.
    list->addWidget(new Divider);
    logoutRow_ = new SignOutRow;
    connect(logoutRow_, &QAbstractButton::clicked, this, [this] { handleLogout(); });
    logoutHolder_ = BusyHolder::around(logoutRow_);
    logoutHolder_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    list->addWidget(logoutHolder_);
    auto *clearing = new QWidget;
    auto *cl = new QHBoxLayout(clearing);
    cl->setContentsMargins(kMeStyle.clearingPaddingLeft, kMeStyle.clearingPaddingY, kMeStyle.clearingPaddingRight,
                           kMeStyle.clearingPaddingY);
    auto *clearingText = new RoleLabel(QString(), ThemeHost::current().text.bodyMedium, &ColorScheme::onSurfaceVariant);
    textFromCatalogue(clearingText, &AppLocalizations::clearingLoginState);
    cl->addWidget(clearingText);
    nameFromCatalogue(clearing, &AppLocalizations::clearingLoginState);
    clearing->hide();
    clearingRow_ = clearing;
    list->addWidget(clearing);
    // Takes up spare height, so on a tall window the rows stay together at the top.
    list->addStretch(1);

    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().settingsTab(); };
    props.body = scroll;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));

    // The parent is the scroll area itself and not the column inside it, so the pill stays in
    // place while the content scrolls. It must exist before the timer is connected to it.
    pill_ = new FeedbackPill(scroll);
    feedbackTimer_ = new QTimer(this);
    feedbackTimer_->setSingleShot(true);
    feedbackTimer_->setInterval(feedbackDuration);
    connect(feedbackTimer_, &QTimer::timeout, pill_, &FeedbackPill::dismiss);

    // The listeners come after all the widgets, since their callbacks use the stored row and
    // header pointers. Each callback ignores its argument and reads the cells anew.
    userWatch_ = env_.cells->listen(userProvider, [this](const UserInfoState &) { rebuildHeader(); });
    guestWatch_ = env_.cells->listen(currencySymbolProvider, [this](const std::string &) { rebuildHeader(); });
    visibilityWatch_ = env_.cells->listen(
        state::select(cloudAppSettingsProvider,
                      [](const CloudAppSettingsConfig &c) {
                          // Missing settings give two empty flags, the same as settings with
                          // neither flag set; applyVisibility() shows both rows in either case.
                          // Both returns need the same pair type, as the lambda's return type is
                          // deduced.
                          if (!c.visibility) return std::pair<std::optional<bool>, std::optional<bool>>{};
                          return std::pair{c.visibility->toolsLogs, c.visibility->toolsConnections};
                      }),
        [this](const std::pair<std::optional<bool>, std::optional<bool>> &) { applyVisibility(); });
    // The chip labels are read from the catalogue once, when the chips are made, so a language
    // change needs new ones.
    onLanguageChange(this, [this] { rebuildHeader(); });
    // First fill from the current cells, so the page does not wait for a change to show its
    // content.
    rebuildHeader();
    applyVisibility();
}

void MePage::rebuildHeader() {
    // takeAt() hands over the layout item but not its widget, so the two are freed separately. The
    // widget goes through deleteLater(), which lets any event handler of it still running finish
    // first.
    while (auto *item = headerLayout_->takeAt(0)) {
        if (auto *w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto &user = env_.cells->read(userProvider);
    // Without user data the slot is hidden, so its bottom margin leaves no gap above the first
    // section.
    headerSlot_->setVisible(user.data.has_value());
    if (!user.data) return;
    const auto &info = *user.data;
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("userHeader"));
    auto *v = new QVBoxLayout(header);
    const auto &st = kMeStyle;
    v->setContentsMargins(st.headerPaddingX, st.headerPaddingY, st.headerPaddingX, st.headerPaddingY);
    v->setSpacing(st.headerSpacing);
    auto *top = new QHBoxLayout;
    top->setSpacing(st.headerTopSpacing);
    top->addWidget(new Avatar);
    auto *names = new QVBoxLayout;
    names->setSpacing(st.namesGap);
    // The panel's text: cut to the header's width like the UUID under it, never a megabyte laid out.
    auto *email = new ElidedLabel(QString::fromStdString(info.email), toBold(ThemeHost::current().text.titleMedium));
    names->addWidget(email);
    auto uuidText = QStringLiteral("UUID: ") + QString::fromStdString(info.uuid);
    auto *uuid = new ElidedLabel(uuidText, ThemeHost::current().text.bodySmall, &ColorScheme::onSurfaceVariant);
    names->addWidget(uuid);
    // The stretch gives the names all the width beside the avatar, and that is the width their
    // labels are cut to.
    top->addLayout(names, 1);
    v->addLayout(top);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(kMeStyle.chipSpacing);
    const auto sign = currencySymbol().toStdString();
    // The three chips have equal stretch, so they share the width evenly as far as their contents
    // allow.
    chips->addWidget(infoChip("account_balance_wallet", QString::fromStdString(moneyText(sign, info.balance)),
                              appLocalizations().balance()),
                     1);
    chips->addWidget(infoChip("paid", QString::fromStdString(moneyText(sign, info.commissionBalance)),
                              appLocalizations().commission()),
                     1);
    chips->addWidget(infoChip("calendar_today", QString::fromStdString(localDateText(info.createdAt)),
                              appLocalizations().registerDate()),
                     1);
    v->addLayout(chips);
    headerLayout_->addWidget(header);
}

void MePage::applyVisibility() {
    const auto &settings = env_.cells->read(cloudAppSettingsProvider);
    // A flag hides its row only when present and false.
    bool showLogs = true, showConnections = true;
    if (settings.visibility) {
        showLogs = settings.visibility->toolsLogs.value_or(true);
        showConnections = settings.visibility->toolsConnections.value_or(true);
    }
    logsRow_->setVisible(showLogs);
    connectionsRow_->setVisible(showConnections);
}

ListItem *MePage::row(const QString &title) const {
    // Searches the whole tree, hidden rows included, for an exact match of the title; the first
    // one found wins, and the result is null when there is none.
    for (auto *item : findChildren<ListItem *>())
        if (item->props().title == title) return item;
    return nullptr;
}

void MePage::showFeedback(const QString &text) {
    // Stopped first so that the timeout of an earlier message cannot dismiss the new one. Of the
    // 850 ms, 160 go to the entrance, which leaves about 690 at full strength.
    feedbackTimer_->stop();
    pill_->showText(text);
    feedbackTimer_->start();
}

void MePage::handleAboutTap() { handleAboutTap(steadyMicroseconds()); }

void MePage::handleAboutTap(std::int64_t now) {
    const int count = taps_.tap(now);
    // The first tap stays silent, so an ordinary single tap shows nothing. Taps 2, 3 and 4
    // announce 3, 2 and 1 more to go.
    if (count >= 2 && count < AboutTapSeries::tapsToCopy) {
        showFeedback(appLocalizations().tapMoreTimesToCopyLogs(AboutTapSeries::tapsToCopy - count));
        return;
    }
    if (count < AboutTapSeries::tapsToCopy) return;
    try {
        const QString path = hooks_.logFilePath ? hooks_.logFilePath() : appPath().logFilePath();
        QString text;
        // A log that does not exist is no error: the text stays empty and is copied as such. A
        // file that exists but cannot be opened throws, and the catch below shows the reason in
        // the pill.
        if (QFile::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
            text = QString::fromUtf8(file.readAll());
        }
        auto *clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard");
        clipboard->setText(text);
        showFeedback(appLocalizations().runtimeLogsCopied());
    } catch (const std::exception &e) {
        showFeedback(Request::userVisibleError(e));
    }
}

void MePage::setCheckingUpdate(bool on) {
    checkingUpdate_ = on;
    updateRow_->setEnabled(!on);
    updateRing_->setVisible(on);
    updateChevron_->setVisible(!on);
}

void MePage::handleCheckUpdate() {
    // The flag is tested as well as the row being disabled, because this method is public and can
    // be called without a tap.
    if (checkingUpdate_) return;
    setCheckingUpdate(true);
    // The hook is copied into the task, and the page is held through a QPointer, which turns null
    // if the page is destroyed while the check is still waiting.
    detach(this, [self = QPointer<MePage>(this), check = hooks_.checkForUpdate](OwnerGuard) -> QCoro::Task<void> {
        // The busy flag is reset whatever the check does; its failures are not this
        // screen's to report.
        struct Reset {
            QPointer<MePage> page;
            ~Reset() {
                if (page) page->setCheckingUpdate(false);
            }
        } reset{self};
        // Leaving here also runs Reset, so a page without an update check returns to idle.
        if (!check) co_return;
        auto checking = check();
        co_await std::move(checking);
    });
}

void MePage::setLoggingOut(bool on) {
    loggingOut_ = on;
    // The holder takes the keyboard before the row is disabled and gives it back after.
    logoutHolder_->setWaiting(on);
    logoutRow_->setBusy(on);
    clearingRow_->setVisible(on);
}

void MePage::handleLogout() {
    if (loggingOut_) return;
    // On its tap, as a deletion's question would not: the row turns to "Logging out" and
    // sign-out starts.
    setLoggingOut(true);
    // Fetched before the task starts, so the coroutine reaches the notifier without going through
    // the page.
    Auth *auth = &env_.cells->notifier(authProvider);
    detach(this, [self = QPointer<MePage>(this), auth](OwnerGuard) -> QCoro::Task<void> {
        // The busy flag is reset whatever sign-out does; its failures are not this screen's
        // to report.
        struct Reset {
            QPointer<MePage> page;
            ~Reset() {
                if (page) page->setLoggingOut(false);
            }
        } reset{self};
        // The reset guard above already exists when this runs, so the row comes back to life even
        // if logout() throws before its first suspension.
        auto leaving = auth->logout();
        co_await std::move(leaving);
    });
}

void MePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The pill is not in a layout, so a new page width would leave it off centre. Showing the same
    // text again re-centres it and replays the entrance; the timer is not restarted, so the
    // message still ends when it would have.
    if (pill_ && pill_->shown()) pill_->showText(pill_->text());
}

} // namespace novarel
