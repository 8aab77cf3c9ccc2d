/*
 * Draws the dashboard and keeps it in step with the application's cells. The constructor builds
 * the widgets once, subscribes to the cells, then fills each part from the current values;
 * afterwards a listener calls the update or rebuild method for its part, which reads the cells
 * afresh instead of keeping copies. User actions go out through the callbacks in env_, mostly as
 * detached coroutines that hold a QPointer to the page if they touch it after waiting. Node
 * changes pass through scheduleNode, which merges them into one later rebuild.
 */
#include "pages/home/home_page.h"

#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "models/panel_account.h"
#include "pages/home/home_rules.h"
#include "pages/proxies/proxies_common.h"
#include "providers/account.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "providers/tickets.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/text/paged_text.h"
#include "widgets/text/tooltip_text.h"
#include "router/app_routes.h"
#include "router/page_stack.h"
#include "widgets/animation/effects.h"
#include "widgets/button/busy_holder.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/theme.h"
#include "widgets/theme/style_sheet.h"

#include <QCoroTask>
#include <QDateTime>
#include <QEasingCurve>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace novarel {

namespace {

// What the engine status button tells a screen reader about the engine's connection.
QString statusText(CoreStatus status) {
    // There is no default case, so a compiler that checks enum switches can point here when a
    // status is added. The empty string below covers a value outside the enumerators.
    switch (status) {
    case CoreStatus::connecting: return appLocalizations().coreConnecting();
    case CoreStatus::connected: return appLocalizations().coreConnected();
    case CoreStatus::disconnected: return appLocalizations().coreDisconnected();
    }
    return {};
}

QLabel *homeLabel(const QString &text, QWidget *parent = nullptr) {
    auto *label = new QLabel(text, parent);
    // Left to itself a QLabel guesses the format, and a plan or node name with tags in it would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont bold(QFont font) {
    font.setBold(true);
    return font;
}

// One card of the dashboard: a filled rounded surface with its own column.
class HomeCard : public QWidget {
public:
    // `id` finds the card in code; a reader hears `name`, in the language in use.
    HomeCard(const QString &id, CatalogueText name, QWidget *parent = nullptr) : QWidget(parent) {
        setObjectName(id);
        nameFromCatalogue(this, name);
        layout_ = new QVBoxLayout(this);
        const int pad = kHomePageStyle.cardPadding;
        layout_->setContentsMargins(pad, pad, pad, pad);
        layout_->setSpacing(kHomePageStyle.gap);
    }
    // Callers fill the card through this layout; the card itself contributes the surface, the
    // padding and the spacing.
    QVBoxLayout *column() const { return layout_; }

protected:
    // The colour is looked up on each paint, so a theme change needs a repaint here and no stored
    // colour to refresh.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(roleColor(this, &ColorScheme::surfaceContainer));
        p.drawRoundedRect(QRectF(rect()), kHomePageStyle.cardRadius, kHomePageStyle.cardRadius);
    }

private:
    QVBoxLayout *layout_;
};

// The thin bar of the used traffic.
class UsageBar : public QWidget {
public:
    // The value is a share of the width, from 0 to 1, and stays fixed for the bar's life:
    // rebuildSubscription makes a new bar for new figures. The name is what a screen reader hears,
    // as the bar has no text.
    UsageBar(double value, const QString &name, QWidget *parent = nullptr) : QWidget(parent), value_(value) {
        setFixedHeight(kHomePageStyle.usageBarHeight);
        setAccessibleName(name);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r(rect());
        const double radius = r.height() / 2;
        p.setBrush(roleColor(this, &ColorScheme::surfaceContainerHighest));
        p.drawRoundedRect(r, radius, radius);
        // With nothing used the track stands alone. Otherwise the fill is a share of the width:
        // 0.25 on a bar 400 wide paints 100.
        if (value_ <= 0) return;
        p.setBrush(roleColor(this, &ColorScheme::primary));
        p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * value_, r.height()), radius, radius);
    }

private:
    double value_;
};

// A small round dot in the delay colour.
class Dot : public QWidget {
public:
    // The dot has no colour until setColor is called, so rebuildNode keeps it hidden until a delay
    // supplies one.
    explicit Dot(QWidget *parent = nullptr) : QWidget(parent) {
        setFixedSize(kHomePageStyle.dotSize, kHomePageStyle.dotSize);
    }
    void setColor(QColor color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

// A painted button with an icon and a label in given colours: the mode segments, the TUN
// toggle and the start/stop button.
class HomeButton : public PaintedControl {
public:
    HomeButton(QWidget *parent = nullptr) : PaintedControl(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint on pointer enter and leave; the hover layer in paintEvent relies on
        // that.
        setAttribute(Qt::WA_Hover);
    }
    // Replaces the whole look at once. The colours arrive already resolved, so the button does not
    // follow a theme change by itself: the page calls this again from its rebuildMode, updateTun
    // and updateStart. The layout is told as well, because text, icon and height all enter the
    // size hint.
    void setLook(std::string icon, QString text, QColor background, QColor foreground, int height, int radius) {
        icon_ = std::move(icon);
        setText(text);
        setAccessibleName(text);
        background_ = background;
        foreground_ = foreground;
        height_ = height;
        radius_ = radius;
        updateGeometry();
        update();
    }
    // An icon takes 18 plus a gap of 6, and 32 is the side padding together. A label 60 wide asks
    // for 92 without an icon and 116 with one. paintEvent repeats the icon sum, so the two must
    // change together.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        const int iconWidth = icon_.empty() ? 0 : 18 + 6;
        return {fm.horizontalAdvance(text()) + iconWidth + 32, height_};
    }
    // Far narrower than most labels need, so a tight row can squeeze the button; paintEvent then
    // shortens the text with an ellipsis.
    QSize minimumSizeHint() const override { return {48, height_}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(background_);
        p.drawRoundedRect(r, radius_, radius_);
        // A veil of the foreground colour marks hover or press. Pressed is tested first, since the
        // pointer is normally over the button then too.
        if (underMouse() || isDown()) {
            QColor layer = foreground_;
            layer.setAlphaF(isDown() ? tokens::opacity::pressed : tokens::opacity::hover);
            p.setBrush(layer);
            p.drawRoundedRect(r, radius_, radius_);
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(roleColor(this, &ColorScheme::primary), 2));
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius_, radius_);
        }
        const QFontMetrics fm(font());
        const int iconWidth = icon_.empty() ? 0 : 18 + 6;
        // Icon and text are centred as one group. At width 200 with an icon the text may take 200
        // - 24 - 16 = 160; if it takes 100, the group is 124 wide and starts at x = 38, which puts
        // the text at 62.
        const QString shown = fm.elidedText(text(), Qt::ElideRight, width() - iconWidth - 16);
        const int total = iconWidth + fm.horizontalAdvance(shown);
        double x = (width() - total) / 2.0;
        if (!icon_.empty()) {
            paintIcon(p, QRectF(x, (height() - 18) / 2.0, 18, 18), icon_, foreground_, 18);
            x += iconWidth;
        }
        p.setPen(foreground_);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    std::string icon_;
    QColor background_;
    QColor foreground_;
    int height_ = 40;
    int radius_ = 20;
};

} // namespace

// ---- CoreStatusButton ----

namespace {

// What the engine-status button shows for one status: the filled circle and its mark, or the
// small white ring while connecting. The button's focus ring is drawn here too, above the
// circle.
class CoreStatusFace : public QWidget {
public:
    // A face stands for one status and is not changed afterwards; CoreStatusButton makes a new one
    // for a new status. Mouse events pass through it to the button below. The ring exists for the
    // connecting status alone, and paintEvent then leaves out the icon.
    CoreStatusFace(CoreStatus status, QAbstractButton *button) : status_(status), button_(button) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QString::fromUtf8(std::string(enumName(status))));
        if (status == CoreStatus::connecting) {
            ring_ = new CommonProgressRing(&ColorScheme::onPrimary, this);
            ring_->setColor(Qt::white);
        }
    }
    QSize sizeHint() const override { return {kHomePageStyle.statusButtonSize, kHomePageStyle.statusButtonSize}; }

protected:
    void resizeEvent(QResizeEvent *) override {
        // Keeps the ring 7 pixels inside the circle on each side: a face 30 wide holds a ring of
        // 16.
        if (ring_) ring_->setGeometry(rect().adjusted(7, 7, -7, -7));
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor background;
        switch (status_) {
        case CoreStatus::connecting: background = roleColor(this, &ColorScheme::primary); break;
        case CoreStatus::connected: background = QColor::fromRgba(kHomePageStyle.connected); break;
        case CoreStatus::disconnected: background = roleColor(this, &ColorScheme::error); break;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawEllipse(r);
        // The focus belongs to the button, not to this widget, so it is asked there. The QPointer
        // turns null if the button is destroyed first.
        if (button_ && button_->hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(roleColor(this, &ColorScheme::onSurface), 2));
            p.drawEllipse(r.adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        // While connecting, the child ring takes the place of the icon.
        if (status_ != CoreStatus::connecting)
            paintIcon(p, r, status_ == CoreStatus::connected ? "check" : "restart_alt", Qt::white, 16);
    }

private:
    CoreStatus status_;
    QPointer<QAbstractButton> button_;
    CommonProgressRing *ring_ = nullptr;
};

} // namespace

CoreStatusButton::CoreStatusButton(QWidget *parent) : PaintedControl(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(appLocalizations().coreStatus());
    setToolTip(appLocalizations().coreStatus());
    faces_ = new FadeThroughBox(nullptr, Qt::AlignCenter, this);
    // The box covers the whole button. Without these two settings it could take the clicks, or a
    // Tab stop of its own.
    faces_->setAttribute(Qt::WA_TransparentForMouseEvents);
    faces_->setFocusPolicy(Qt::NoFocus);
    faces_->setChild(new CoreStatusFace(status_, this));
}

// A new face is made for a real change alone, so repeating a status does not swap the picture. The
// spoken description is rewritten on every call: retranslate depends on this when it passes the
// button its own status.
void CoreStatusButton::setStatus(CoreStatus status) {
    const bool changed = status != status_;
    status_ = status;
    if (changed) faces_->setChild(new CoreStatusFace(status, this));
    setAccessibleDescription(statusText(status));
    update();
}

QSize CoreStatusButton::sizeHint() const { return {kHomePageStyle.statusButtonSize, kHomePageStyle.statusButtonSize}; }

void CoreStatusButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // The box is not in a layout, so its size has to follow the button's by hand.
    faces_->setGeometry(rect());
}

// The focus ring is painted by the face, a separate widget, so a focus change must repaint that
// one too.
void CoreStatusButton::focusInEvent(QFocusEvent *event) {
    QAbstractButton::focusInEvent(event);
    if (faces_->child()) faces_->child()->update();
}

void CoreStatusButton::focusOutEvent(QFocusEvent *event) {
    QAbstractButton::focusOutEvent(event);
    if (faces_->child()) faces_->child()->update();
}

// The faces draw everything; the button itself is only the target.
void CoreStatusButton::paintEvent(QPaintEvent *) {}

// ---- NoticeStrip ----

NoticeStrip::NoticeStrip(QWidget *parent) : PaintedControl(parent) {
    setObjectName(QStringLiteral("noticeStrip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A tick about every 16 ms drives the slide. Progress comes from the clock, not from counting
    // ticks, so late ticks make the movement coarser but not longer.
    slide_.setInterval(16);
    connect(&slide_, &QTimer::timeout, this, [this] {
        // The slide lasts 400 ms. After 100 ms t is 0.25 and the eased progress 0.0625; after 200
        // ms both are 0.5. The clamp holds t in range if the system clock is moved during a slide.
        const double t = std::clamp((QDateTime::currentMSecsSinceEpoch() - slideStart_) / 400.0, 0.0, 1.0);
        progress_ = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
        if (t >= 1) slide_.stop();
        update();
    });
}

void NoticeStrip::setTitles(QStringList titles) {
    titles_ = std::move(titles);
    // Keeps the index valid when the list shrinks: index 4 with two titles becomes 1. The inner
    // max matters for an empty list, where the upper bound would otherwise be -1, below the lower
    // one, which std::clamp does not allow.
    index_ = std::clamp(index_, 0, std::max(0, static_cast<int>(titles_.size()) - 1));
    setAccessibleName(titles_.isEmpty() ? QString() : titles_[index_]);
    update();
}

// Moves to another title and remembers the one it leaves in from_, so that paintEvent can draw
// both during a slide. An index outside the list is clamped, and an empty list changes nothing.
// The accessible name switches at once, without waiting for the animation.
void NoticeStrip::showIndex(int index, bool animate) {
    if (titles_.isEmpty()) return;
    from_ = index_;
    index_ = std::clamp(index, 0, static_cast<int>(titles_.size()) - 1);
    setAccessibleName(titles_[index_]);
    // Asking for the title already shown must not slide it over itself.
    if (animate && from_ != index_) {
        progress_ = 0;
        slideStart_ = QDateTime::currentMSecsSinceEpoch();
        slide_.start();
    } else {
        progress_ = 1;
    }
    update();
}

QSize NoticeStrip::sizeHint() const { return {200, 40}; }

void NoticeStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(roleColor(this, &ColorScheme::secondaryContainer));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(roleColor(this, &ColorScheme::primary), 2));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2, r.height() / 2);
    }
    const QColor fg = roleColor(this, &ColorScheme::onSecondaryContainer);
    paintIcon(p, QRectF(12, (height() - 20) / 2.0, 20, 20), "campaign", fg, 20);
    const bool chevron = titles_.size() >= 2;
    // The text starts at 40, after the icon, and leaves 32 on the right for the chevron or 12
    // without it. A strip 300 wide gives the text 228 with several notices and 248 with one.
    const QRectF textBox(40, 0, width() - 40 - (chevron ? 32 : 12), height());
    if (chevron) paintIcon(p, QRectF(width() - 30, (height() - 20) / 2.0, 20, 20), "chevron_right", fg, 20);
    if (titles_.isEmpty()) return;
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(fg);
    // Titles in motion are drawn partly above or below the strip's text area; the clip cuts them
    // off there.
    p.setClipRect(textBox);
    const QFontMetrics fm(f);
    // The index is clamped here because setTitles corrects index_ but not from_, which may still
    // point past the end of a shortened list during a slide.
    const auto draw = [&](int i, double dy) {
        p.drawText(textBox.translated(0, dy), Qt::AlignLeft | Qt::AlignVCenter,
                   isolatedText(fm.elidedText(boundedText(titles_[std::clamp(i, 0, static_cast<int>(titles_.size()) - 1)]),
                                              Qt::ElideRight, static_cast<int>(textBox.width()))));
    };
    // The old title leaves upwards while the new one follows from below, one strip height apart.
    // At height 40 and progress 0.25 they stand at -10 and +30; at progress 1 the new one rests at
    // 0 and the old one is not drawn.
    if (progress_ < 1) draw(from_, -progress_ * height());
    draw(index_, (1 - progress_) * height());
}

// ---- HomePlaceholderBox ----

HomePlaceholderBox::HomePlaceholderBox(std::optional<int> width, int height, int radius, QWidget *parent)
    : QWidget(parent), width_(width), height_(height), radius_(radius) {
    // The height is fixed in both cases. Without a width the box stretches across its layout, and
    // the 120 in sizeHint is then just a starting wish.
    setFixedHeight(height);
    if (width) setFixedWidth(*width);
    else setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HomePlaceholderBox::sizeHint() const { return {width_.value_or(120), height_}; }

void HomePlaceholderBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(roleColor(this, &ColorScheme::surfaceContainerHighest));
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

// ---- HomePage ----

HomePage::HomePage(ProxyScreensEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("HomePage"));
    // The bar shows the app's name; a reader hears the page by its destination's label.
    setPageTitle(this, appLocalizations().homeTab());
    // Comes before the listeners and the first updates, since they use the widgets made here. The
    // one exception is the TUN button, which the first rebuildNode creates. The cells pointer must
    // be set: it is dereferenced without a test.
    build();
    state::Container &cells = *env_.cells;
    watches_.push_back(cells.listen(coreStatusProvider, [this](const CoreStatus &) { updateStatus(); }));
    watches_.push_back(cells.listen(trafficsProvider, [this](const auto &) { updateSpeed(); }));
    watches_.push_back(cells.listen(isStartProvider, [this](const bool &) { updateStart(); }));
    // Selecting the mode narrows the subscription to that one value, so other edits to the
    // configuration do not rebuild the segments.
    watches_.push_back(cells.listen(state::select(patchClashConfigProvider, [](const ClashConfig &c) { return c.mode(); }),
                                    [this](const Mode &) {
                                        rebuildMode();
                                        scheduleNode();
                                    }));
    watches_.push_back(cells.listen(state::select(patchClashConfigProvider, [](const ClashConfig &c) { return c.tun().enable(); }),
                                    [this](const bool &) { updateTun(); }));
    watches_.push_back(cells.listen(subscribeProvider, [this](const SubscribeState &) {
        rebuildSubscription();
        rebuildNotices();
    }));
    watches_.push_back(cells.listen(noticeProvider, [this](const std::vector<Notice> &) {
        rebuildNotices();
        // Each new list may bring a pop-up notice; looked at once the change has settled.
        QMetaObject::invokeMethod(this, [this] { maybeShowPopupNotice(); }, Qt::QueuedConnection);
    }));
    watches_.push_back(cells.listen(currentGroupsStateProvider, [this](const GroupsState &) { scheduleNode(); }));
    watches_.push_back(cells.listen(
        state::select(currentProfileProvider,
                      [](const std::optional<Profile> &p) { return p ? p->currentGroupName() : std::nullopt; }),
        [this](const std::optional<std::string> &) { scheduleNode(); }));
    watches_.push_back(cells.listen(currentProfileIdProvider, [this](const auto &) { scheduleNode(); }));
    // Separate from the status button's listener above: the engine status also decides whether
    // rebuildNode shows placeholders.
    watches_.push_back(cells.listen(coreStatusProvider, [this](const CoreStatus &) { scheduleNode(); }));
    // Labels and HomeButtons hold colours that were resolved when they were filled, so a repaint
    // alone would leave them in the old theme. These calls resolve them again; parts that look up
    // colours while painting need no more than the repaint.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        rebuildSubscription();
        rebuildMode();
        rebuildNode();
        updateStart();
        updateTun();
        update();
    });
    // The strip moves on every four seconds, well after the 400 ms slide has ended. The timer runs
    // whatever the number of notices, and advanceNotices ignores the tick when there are fewer
    // than two.
    advance_.setInterval(4000);
    connect(&advance_, &QTimer::timeout, this, &HomePage::advanceNotices);
    advance_.start();
    // Covers notices that were loaded before this page began to listen. Queued, so the constructor
    // has returned before a dialog can open over the page.
    QMetaObject::invokeMethod(this, [this] { maybeShowPopupNotice(); }, Qt::QueuedConnection);
    // The first fill from the current values. rebuildNode comes before updateTun, because it
    // creates the button that updateTun styles.
    updateStatus();
    updateSpeed();
    rebuildNotices();
    rebuildSubscription();
    rebuildMode();
    rebuildNode();
    updateStart();
    updateTun();
}

HomePage::~HomePage() = default;

// Creates the lasting widgets and their connections, once per page. Subscription and node contents
// are left empty here, since rebuildSubscription and rebuildNode replace them on each change.
void HomePage::build() {
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("homeBar"));
    bar->setFixedHeight(kScaffoldStyle.barHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(kHomePageStyle.padding, 0, kHomePageStyle.barEndPadding, 0);
    barRow->setSpacing(kHomePageStyle.rowSpacing);
    title_ = homeLabel(QStringLiteral("Novarel"));
    title_->setFont(bold(textTheme(this).titleLarge));
    title_->setMinimumWidth(kHomePageStyle.minTextWidth);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    barRow->addWidget(title_, 0);
    status_ = new CoreStatusButton;
    connect(status_, &QAbstractButton::clicked, this, &HomePage::onStatusPressed);
    barRow->addWidget(status_, 0, Qt::AlignVCenter);
    barRow->addStretch(1);
    speed_ = homeLabel(QString());
    speed_->setObjectName(QStringLiteral("speed"));
    speed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont small = textTheme(this).bodySmall;
    // A font has its size either in points or in pixels, and the getter of the other unit returns
    // -1. Both are tried so that the fixed-width digits match the small text of the theme.
    if (small.pointSizeF() > 0) digits.setPointSizeF(small.pointSizeF());
    else if (small.pixelSize() > 0) digits.setPixelSize(small.pixelSize());
    speed_->setFont(digits);
    speed_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    barRow->addWidget(speed_, 0);
    sync_ = new IconButton("sync", appLocalizations().sync());
    sync_->setToolTip(appLocalizations().sync());
    connect(sync_, &QAbstractButton::clicked, this, &HomePage::refreshHomeData);
    syncHolder_ = BusyHolder::around(sync_);
    barRow->addWidget(syncHolder_, 0, Qt::AlignVCenter);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("homeContent"));
    strip_ = new NoticeStrip(content_);
    // The index is read at the click, so the dialog opens the notice the page has reached by then.
    connect(strip_, &QAbstractButton::clicked, this, [this] { showNoticeDialog(stripIndex_, false); });
    // As high as the strip's own size hint and with matching round ends, so the row keeps its
    // shape when the strip replaces it.
    stripPlaceholder_ = new HomePlaceholderBox(std::nullopt, 40, 20, content_);
    subscriptionCard_ = new HomeCard(QStringLiteral("subscription"), &AppLocalizations::planInfo, content_);
    modeCard_ = new HomeCard(QStringLiteral("proxyMode"), &AppLocalizations::proxyModeTitle, content_);
    nodeCard_ = new HomeCard(QStringLiteral("node"), &AppLocalizations::proxies, content_);
    // The cards are kept as plain widgets because HomeCard is local to this source. The cast holds
    // as long as they are created as HomeCards just above; the same goes for the casts to
    // HomeButton further down.
    subscriptionBody_ = static_cast<HomeCard *>(subscriptionCard_)->column();

    // Mode card: title, segments, description.
    auto *modeColumn = static_cast<HomeCard *>(modeCard_)->column();
    auto *modeTitleRow = new QHBoxLayout;
    auto *tuneIcon = new IconView("tune", kHomePageStyle.titleIconSize);
    modeTitleRow->addWidget(tuneIcon);
    modeTitle_ = homeLabel(appLocalizations().proxyModeTitle());
    modeTitle_->setFont(bold(textTheme(this).titleMedium));
    modeTitleRow->addWidget(modeTitle_, 1);
    modeColumn->addLayout(modeTitleRow);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(kHomePageStyle.rowSpacing);
    ruleSegment_ = new HomeButton;
    ruleSegment_->setObjectName(QStringLiteral("ruleSegment"));
    ruleSegment_->setCheckable(true);
    globalSegment_ = new HomeButton;
    globalSegment_->setObjectName(QStringLiteral("globalSegment"));
    globalSegment_->setCheckable(true);
    // A click on a checkable button changes its check mark by itself. rebuildMode then sets both
    // segments from the configuration, so they show the mode in force even if the callback is
    // absent or did not change it.
    connect(ruleSegment_, &QAbstractButton::clicked, this, [this] {
        if (env_.changeMode) env_.changeMode(Mode::rule);
        rebuildMode();
    });
    connect(globalSegment_, &QAbstractButton::clicked, this, [this] {
        if (env_.changeMode) env_.changeMode(Mode::global);
        rebuildMode();
    });
    // Rule or global: one of two, one Tab stop whose arrows move the choice.
    markChoice(ruleSegment_, ChoiceKind::single);
    markChoice(globalSegment_, ChoiceKind::single);
    groupChoices({ruleSegment_, globalSegment_});
    segments->addWidget(ruleSegment_, 1);
    segments->addWidget(globalSegment_, 1);
    modeColumn->addLayout(segments);
    modeDesc_ = homeLabel(QString());
    modeDesc_->setWordWrap(true);
    modeColumn->addWidget(modeDesc_);
    modeColumn->addStretch(1);

    // Node card: one row, rebuilt in place.
    auto *nodeColumn = static_cast<HomeCard *>(nodeCard_)->column();
    nodeBody_ = new QHBoxLayout;
    nodeBody_->setSpacing(kHomePageStyle.rowSpacing);
    nodeColumn->addLayout(nodeBody_);
    nodeColumn->addStretch(1);

    start_ = new HomeButton(content_);
    start_->setObjectName(QStringLiteral("startStop"));
    // The task gets its own copy of the callback and so does not read env_ from the page. The
    // label is left alone here: updateStart changes it when the cell reports the new state.
    connect(start_, &QAbstractButton::clicked, this, [this] {
        if (!env_.updateStart) return;
        detach(this, [start = env_.updateStart](OwnerGuard) { return start(); }, "updateStart");
    });

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("homeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content_);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which switches the background fill of its widget on.
    content_->setAutoFillBackground(false);

    CommonScaffoldProps props;
    props.appBar = bar;
    props.body = scroll;
    scaffold_ = new CommonScaffold(props, this);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scaffold_);
    // The cards, the strip and the start button must exist by now, as they are placed in the grid
    // here.
    placeCards();
    // Qt links tab stops only between widgets of one window, so this waits until the scaffold has
    // been given the bar and the body.
    setTabOrder(status_, sync_);
    setTabOrder(sync_, ruleSegment_);
    setTabOrder(ruleSegment_, globalSegment_);
}

// Arranges the same widgets in two columns or one, depending on the page's width. It is called on
// every resize and does work just when the width crosses the limit, or when there is no layout
// yet. Exactly the limit counts as narrow.
void HomePage::placeCards() {
    const bool wide = width() > kHomePageStyle.narrowWidth;
    if (content_->layout() && wide == wide_) return;
    wide_ = wide;
    // A widget can carry one layout, so the old one must go before the new grid is installed.
    // Deleting a layout does not delete the widgets in it: they remain children of content_ and
    // are placed again.
    delete content_->layout();
    auto *grid = new QGridLayout(content_);
    const int pad = kHomePageStyle.padding;
    grid->setContentsMargins(pad, pad / 2, pad, pad);
    grid->setHorizontalSpacing(kHomePageStyle.gap);
    grid->setVerticalSpacing(kHomePageStyle.gap);
    // The notice strip (or its placeholder) above everything, across the width.
    auto *notices = new QVBoxLayout;
    notices->setContentsMargins(0, 0, 0, 0);
    notices->addWidget(strip_);
    notices->addWidget(stripPlaceholder_);
    if (wide) {
        // Subscription across the top, mode and node side by side, start at the bottom.
        grid->addLayout(notices, 0, 0, 1, 2);
        grid->addWidget(subscriptionCard_, 1, 0, 1, 2);
        grid->addWidget(modeCard_, 2, 0);
        grid->addWidget(nodeCard_, 2, 1);
        grid->addWidget(start_, 3, 0, 1, 2);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        // Rows 0 to 3 are in use; the empty row 4 takes the spare height, so the cards stay at the
        // top instead of spreading out. In the narrow form that is row 5.
        grid->setRowStretch(4, 1);
    } else {
        grid->addLayout(notices, 0, 0);
        grid->addWidget(subscriptionCard_, 1, 0);
        grid->addWidget(modeCard_, 2, 0);
        grid->addWidget(nodeCard_, 3, 0);
        grid->addWidget(start_, 4, 0);
        grid->setRowStretch(5, 1);
    }
}

// The order matters: updateSpeed shortens the text to the maximum width set just before it. With a
// share of 0.4, a page 500 wide would leave the speed 200.
void HomePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCards();
    speed_->setMaximumWidth(static_cast<int>(width() * kHomePageStyle.speedMaxShare));
    updateSpeed();
}

void HomePage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

// Sets again the texts that were fixed when the widgets were built, and reruns the methods that
// fetch their own. Notice titles are left out, as they come from the notices and not from the
// catalogue.
void HomePage::retranslate() {
    setPageTitle(this, appLocalizations().homeTab());
    // Passing the status it already has refreshes the spoken description and keeps the face.
    status_->setStatus(status_->status());
    status_->setAccessibleName(appLocalizations().coreStatus());
    status_->setToolTip(appLocalizations().coreStatus());
    sync_->setAccessibleName(appLocalizations().sync());
    sync_->setToolTip(appLocalizations().sync());
    modeTitle_->setText(appLocalizations().proxyModeTitle());
    rebuildSubscription();
    rebuildMode();
    rebuildNode();
    updateStart();
    updateTun();
}

void HomePage::updateStatus() { status_->setStatus(env_.cells->read(coreStatusProvider)); }

// Shows the newest sample, the last in the list, or zero in both directions before the first one
// arrives. The accessible name gets the full line even when the visible text is shortened.
void HomePage::updateSpeed() {
    const FixedList<Traffic> traffics = env_.cells->read(trafficsProvider);
    double up = 0, down = 0;
    if (!traffics.empty()) {
        const Traffic &last = traffics[static_cast<std::int64_t>(traffics.length()) - 1];
        up = last.up().toDouble();
        down = last.down().toDouble();
    }
    const QString line = speedLine(up, down);
    speed_->setAccessibleName(line);
    // Too long for its share of the width: the end fades out instead of wrapping.
    const QFontMetrics fm(speed_->font());
    // Before the first resize the maximum is Qt's very large default, so nothing is shortened yet.
    // A maximum of 0, from a page without width, falls back to the page's width.
    const int room = speed_->maximumWidth() > 0 ? speed_->maximumWidth() : width();
    speed_->setText(fm.horizontalAdvance(line) > room ? fm.elidedText(line, Qt::ElideRight, room) : line);
}

// Brings the sync button in line with refreshing_. The content is swapped only when it disagrees
// with the flag, so a repeated call does not replace a running ring with a new one.
void HomePage::updateSync() {
    // The keyboard stays on the button's place while it turns, and comes back to it after.
    syncHolder_->setWaiting(refreshing_);
    // While it runs, the small progress ring stands in the icon's place.
    if (refreshing_ != (sync_->content() != nullptr))
        sync_->setContent(refreshing_ ? new CommonProgressRing : nullptr);
}

void HomePage::refreshHomeData() {
    if (refreshing_) return;
    // Set before the task starts, so a second click finds it and returns. The coroutine clears it
    // after the last load, whether the loads succeeded or not.
    refreshing_ = true;
    updateSync();
    detach(this, [self = QPointer<HomePage>(this), env = env_](OwnerGuard) -> QCoro::Task<void> {
        // The three loads record their own failures; they run together.
        std::vector<QCoro::Task<void>> loads;
        // QCoro tasks begin to run when they are called, so the loads are under way together
        // before the first co_await. The loop below just collects them one by one.
        if (env.fetchUserInfo) loads.push_back(env.fetchUserInfo());
        if (env.fetchSubscribe) loads.push_back(env.fetchSubscribe());
        if (env.fetchNotices) loads.push_back(env.fetchNotices());
        std::exception_ptr failure;
        for (auto &load : loads) {
            try {
                co_await load;
            } catch (...) {
                // The first failure is kept and the loop goes on, so the button returns only after
                // every load has ended. If the second and third fail, the second one's error is
                // passed on.
                if (!failure) failure = std::current_exception();
            }
        }
        // The page may be gone after the waits. There is then no button to restore.
        if (!self) co_return;
        self->refreshing_ = false;
        self->updateSync();
        // No message: the cards show what the loads left, failures included. A failure that
        // escaped its load goes on to the caller once the button is back.
        if (failure) std::rethrow_exception(failure);
    }, "home sync");
}

// Asks before restarting the engine, with a stronger wording when it is connected and a restart
// would interrupt it. While it is connecting the click is ignored, and without a confirm callback
// nothing is restarted.
void HomePage::onStatusPressed() {
    const CoreStatus status = env_.cells->read(coreStatusProvider);
    if (status == CoreStatus::connecting || !env_.confirm) return;
    const QString text = status == CoreStatus::connected ? appLocalizations().forceRestartCoreTip()
                                                         : appLocalizations().restartCoreTip();
    detach(
        this,
        [self = QPointer<HomePage>(this), env = env_, text](OwnerGuard) -> QCoro::Task<void> {
            auto asking = env.confirm(self, appLocalizations().coreStatus(), text);
            const bool confirmed = co_await asking;
            if (!confirmed || !env.restartCore) co_return;
            auto restarting = env.restartCore();
            co_await restarting;
        },
        "restartCore");
}

// One set for the whole process, shared by every HomePage, so a page that is created again does
// not repeat a pop-up. It is not stored, so a new run of the application starts with an empty set.
std::set<std::int64_t> &HomePage::shownPopupNoticeIds() {
    static std::set<std::int64_t> ids;
    return ids;
}

void HomePage::rebuildNotices() {
    const std::vector<Notice> notices = env_.cells->read(noticeProvider);
    const SubscribeState subscribe = env_.cells->read(subscribeProvider);
    // The first load of the subscription stands in for the loading state of the notices, as the
    // notice cell holds just a list. A reload that still has data does not bring the placeholder
    // back.
    const bool subscriptionLoading =
        !subscribe.data && (subscribe.status == SubscribeStatus::initial || subscribe.status == SubscribeStatus::loading);
    QStringList titles;
    for (const auto &notice : notices) titles << QString::fromStdString(notice.title);
    strip_->setTitles(titles);
    strip_->setVisible(!notices.empty());
    stripPlaceholder_->setVisible(notices.empty() && subscriptionLoading);
    if (!notices.empty()) {
        // Keeps the reader's place when the list is replaced, and pulls it back if the list became
        // shorter: position 3 of a list now two long becomes 1. No slide, because the content
        // changed rather than the position.
        stripIndex_ = std::clamp(stripIndex_, 0, static_cast<int>(notices.size()) - 1);
        strip_->showIndex(stripIndex_, false);
    }
}

void HomePage::advanceNotices() {
    const std::vector<Notice> notices = env_.cells->read(noticeProvider);
    if (notices.size() <= 1) return;
    // Wraps around at the end: with three notices the index runs 0, 1, 2, 0.
    stripIndex_ = (stripIndex_ + 1) % static_cast<int>(notices.size());
    strip_->showIndex(stripIndex_, true);
}

// Opens a pop-up notice at most once per id in a run. It is called through the event queue after
// each change of the notices and once after construction, so it may find nothing to do: a pop-up
// still open, no notices, or an id already shown.
void HomePage::maybeShowPopupNotice() {
    if (popupOpen_) return;
    const std::vector<Notice> notices = env_.cells->read(noticeProvider);
    if (notices.empty()) return;
    // Only the first pop-up notice of a list counts.
    auto popup = std::find_if(notices.begin(), notices.end(), [](const Notice &n) { return n.isPopup(); });
    if (popup == notices.end()) return;
    // The insert both tests and records: second is false when the id was in the set already.
    if (!shownPopupNoticeIds().insert(popup->id).second) return;
    // The strip's position moves to the same notice, so the automatic advance goes on from there.
    stripIndex_ = static_cast<int>(popup - notices.begin());
    showNoticeDialog(stripIndex_, true);
}

// Serves both the click on the strip and the automatic pop-up. The index is clamped because the
// list may have changed since it was chosen, and the notice is copied, so the dialog does not
// depend on later changes to the list.
void HomePage::showNoticeDialog(int index, bool popup) {
    const std::vector<Notice> notices = env_.cells->read(noticeProvider);
    if (notices.empty() || !env_.showDialog) return;
    const Notice notice = notices[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(notices.size()) - 1))];
    // The flag is set and cleared for pop-ups alone. A notice opened by hand must not clear it
    // while a pop-up is still open.
    if (popup) popupOpen_ = true;
    auto *content = new PagedText(QString::fromStdString(notice.plainContent()));
    content->label()->setObjectName(QStringLiteral("noticeContent"));
    auto *close = new TextButton(appLocalizations().close());
    auto *dialog = new CommonDialog(CommonDialogProps{QString::fromStdString(notice.title), content, {close}, std::nullopt});
    dialog->setObjectName(QStringLiteral("noticeDialog"));
    // The dialog is the connection's context, so the handler goes away together with the dialog it
    // closes.
    connect(close, &QAbstractButton::clicked, dialog, [dialog] { closeDialog(dialog, std::nullopt); });
    detach(this, [self = QPointer<HomePage>(this), env = env_, dialog, popup](OwnerGuard) -> QCoro::Task<void> {
        try {
            auto showing = env.showDialog(self, dialog);
            co_await showing;
        } catch (...) {
        }
        // Also after a failed dialog, so a later change can open another pop-up.
        if (self && popup) self->popupOpen_ = false;
    }, "notice dialog");
}

// Empties the card and fills it again from the subscription cell. There are two outcomes:
// placeholders during the first load, or the plan row, the usage figures and the bar. A load that
// failed without data takes the second path and shows zero amounts.
void HomePage::rebuildSubscription() {
    QLayoutItem *item;
    while ((item = subscriptionBody_->takeAt(0))) {
        if (QWidget *w = item->widget()) w->deleteLater();
        // A nested row is emptied first, because deleting a layout leaves its widgets behind as
        // children of the card. One level is enough: the rows built below contain no further
        // layouts.
        if (QLayout *l = item->layout()) {
            while (QLayoutItem *inner = l->takeAt(0)) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        // takeAt hands over ownership of the item. For a row the item is the layout itself, so
        // this deletes the row too.
        delete item;
    }
    const SubscribeState state = env_.cells->read(subscribeProvider);
    // Data from an earlier load stays on display during a refresh; the placeholders are for the
    // time before there is any.
    const bool loading = !state.data && (state.status == SubscribeStatus::initial || state.status == SubscribeStatus::loading);
    if (loading) {
        subscriptionBody_->addWidget(new HomePlaceholderBox(160, 18, 6));
        subscriptionBody_->addWidget(new HomePlaceholderBox(std::nullopt, 14, 6));
        subscriptionBody_->addWidget(new HomePlaceholderBox(std::nullopt, 6, 3));
        return;
    }
    const std::optional<std::string> plan = planName(state.data);
    // The clock gives milliseconds and daysLeft is given microseconds, hence the factor of 1000.
    const std::optional<std::int64_t> days = daysLeft(state.data, QDateTime::currentMSecsSinceEpoch() * 1000);
    if ((plan && !plan->empty()) || days) {
        auto *row = new QHBoxLayout;
        // With days left but no plan name the label is empty, yet it still takes the stretch and
        // keeps the chip at the right edge.
        auto *name = homeLabel(plan ? QString::fromStdString(*plan) : QString());
        name->setObjectName(QStringLiteral("planName"));
        name->setFont(bold(textTheme(this).titleMedium));
        // Ignoring the width hint lets a long name be cut off instead of widening the card beyond
        // the page.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1);
        if (days) {
            auto *chip = homeLabel(appLocalizations().daysLeft(*days));
            chip->setObjectName(QStringLiteral("daysLeft"));
            chip->setAccessibleName(chip->text());
            const auto &st = kHomePageStyle;
            chip->setContentsMargins(st.chipPaddingX, st.chipPaddingY, st.chipPaddingX, st.chipPaddingY);
            // A label paints no background of its own by default; without this the Window colour
            // set below would not show.
            chip->setAutoFillBackground(true);
            QPalette p = chip->palette();
            p.setColor(QPalette::Window, roleColor(this, &ColorScheme::secondaryContainer));
            p.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::onSecondaryContainer));
            chip->setPalette(p);
            row->addWidget(chip, 0);
        }
        subscriptionBody_->addLayout(row);
    }
    auto *usage = new QHBoxLayout;
    auto *percent = homeLabel(appLocalizations().usedPercent(usedPercentText(state.data)));
    percent->setObjectName(QStringLiteral("usedPercent"));
    percent->setAccessibleName(percent->text());
    percent->setFont(bold(percent->font()));
    usage->addWidget(percent, 0);
    usage->addStretch(1);
    const QString used = state.data ? QString::fromStdString(state.data->trafficUsedFormatted()) : QStringLiteral("0 B");
    const QString total = state.data ? QString::fromStdString(state.data->transferEnableFormatted()) : QStringLiteral("0 B");
    auto *amounts = homeLabel(used + QStringLiteral(" / ") + total);
    amounts->setObjectName(QStringLiteral("usedAmount"));
    amounts->setAccessibleName(amounts->text());
    setTextColor(amounts, roleColor(this, &ColorScheme::onSurfaceVariant));
    usage->addWidget(amounts, 0);
    subscriptionBody_->addLayout(usage);
    // The bar borrows the percentage text as its spoken name.
    subscriptionBody_->addWidget(new UsageBar(usedProgress(state.data), percent->text()));
}

// Sets both segments and the description from the configured mode. In direct mode neither segment
// is checked, and the description alone tells which mode is in force.
void HomePage::rebuildMode() {
    const Mode mode = env_.cells->read(patchClashConfigProvider).mode();
    const ColorScheme &scheme = colorScheme(this);
    const auto look = [&](QAbstractButton *button, bool selected, const QString &text) {
        button->setChecked(selected);
        static_cast<HomeButton *>(button)->setLook(
            selected ? "check" : "", text, qcolor(selected ? scheme.secondaryContainer : scheme.surfaceContainerHigh),
            qcolor(selected ? scheme.onSecondaryContainer : scheme.onSurface), 40, 20);
    };
    look(ruleSegment_, mode == Mode::rule, appLocalizations().rule());
    look(globalSegment_, mode == Mode::global, appLocalizations().global());
    switch (mode) {
    case Mode::rule:
        modeDesc_->setText(appLocalizations().ruleModeDesc());
        break;
    case Mode::global:
        modeDesc_->setText(appLocalizations().globalModeDesc());
        break;
    case Mode::direct:
        modeDesc_->setText(appLocalizations().directModeDesc());
        break;
    }
    setTextColor(modeDesc_, roleColor(this, &ColorScheme::onSurfaceVariant));
}

// Merges a burst of changes into one rebuild: if the mode, the groups and the profile change
// together, three listeners call this and one rebuild is queued. The queued call belongs to this
// object, so Qt drops it if the page is destroyed first.
void HomePage::scheduleNode() {
    // A cell's listener runs while the change spreads; the cells derived from it are read
    // once it has settled.
    if (nodeScheduled_) return;
    nodeScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the rebuild, so a change that arrives during it can queue another one.
        nodeScheduled_ = false;
        rebuildNode();
    }, Qt::QueuedConnection);
}

// Empties the node row and builds it again from the groups, the profile and the selected proxy.
// The labels and the dot are new each time, while the TUN and switch buttons are made once and put
// back. The two watches belong to the current row and are replaced with it.
void HomePage::rebuildNode() {
    if (!nodeBody_) return;
    while (QLayoutItem *item = nodeBody_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The two lasting buttons are hidden rather than deleted. They reappear only when the
            // row is filled completely, so they stay out of sight while placeholders are shown.
            if (w != tun_ && w != switch_) w->deleteLater();
            else w->hide();
        }
        delete item;
    }
    nodeName_ = nullptr;
    nodeDelay_ = nullptr;
    nodeDot_ = nullptr;
    // The delay watch's callback holds the old dot, which is about to be deleted, so it must be
    // closed before another delay can arrive.
    nodeDelayWatch_.close();
    nodeSelectionWatch_.close();

    state::Container &cells = *env_.cells;
    const List<Group> groups = cells.read(currentGroupsStateProvider).value();
    const std::optional<Profile> profile = cells.read(currentProfileProvider);
    const std::optional<std::string> groupName =
        homeNodeGroupName(profile ? profile->currentGroupName() : std::nullopt, groups);
    const std::optional<std::string> selected =
        groupName ? cells.read(getSelectedProxyNameProvider(*groupName)) : std::nullopt;
    // An empty selection counts as none, so the label says that no node is chosen instead of
    // staying blank.
    const std::optional<std::string> proxy = selected && !selected->empty() ? selected : std::nullopt;
    // Placeholders appear while a profile exists but the engine has neither connected nor supplied
    // groups. Once it is connected, a missing proxy is a result and not a wait, and the row says
    // so.
    const bool loading = cells.read(currentProfileIdProvider).has_value() && !proxy && groups.size() == 0 &&
                         cells.read(coreStatusProvider) != CoreStatus::connected;
    if (!tun_) {
        tun_ = new HomeButton;
        tun_->setObjectName(QStringLiteral("tun"));
        tun_->setCheckable(true);
        connect(tun_, &QAbstractButton::clicked, this, [this] {
            if (!env_.setTunEnable) return;
            // The wanted state is the opposite of the configured one, not of the button's check
            // mark, which the click has already turned over.
            const bool on = env_.cells->read(patchClashConfigProvider).tun().enable();
            detach(this, [setTun = env_.setTunEnable, on](OwnerGuard) { return setTun(!on); }, "setTunEnable");
            // Puts the check mark back to what the configuration says now. If the switch succeeds,
            // the listener on the TUN setting updates the button then.
            updateTun();
        });
        switch_ = new TextButton(appLocalizations().switchAction());
        switch_->setObjectName(QStringLiteral("switchNode"));
        connect(switch_, &QAbstractButton::clicked, this, [this] {
            if (env_.push) env_.push(QString::fromLatin1(AppRoutes::proxies));
        });
    }
    if (loading) {
        nodeBody_->addWidget(new HomePlaceholderBox(std::nullopt, 18, 6), 1);
        nodeBody_->addWidget(new HomePlaceholderBox(72, 32, 16), 0);
        return;
    }
    nodeName_ = homeLabel(proxy ? QString::fromStdString(*proxy) : appLocalizations().unselectedNode());
    nodeName_->setObjectName(QStringLiteral("nodeName"));
    nodeName_->setAccessibleName(nodeName_->text());
    nodeName_->setFont(bold(textTheme(this).titleMedium));
    nodeName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nodeName_->setMinimumWidth(kHomePageStyle.minTextWidth);
    nodeBody_->addWidget(nodeName_, 1);
    auto *dot = new Dot;
    nodeDot_ = dot;
    nodeDelay_ = homeLabel(QString());
    nodeDelay_->setObjectName(QStringLiteral("nodeDelay"));
    nodeBody_->addWidget(dot, 0, Qt::AlignVCenter);
    nodeBody_->addWidget(nodeDelay_, 0);
    // Dot and delay stay hidden until showDelay has something to show, so a node without a result
    // leaves no gap with an empty label.
    dot->hide();
    nodeDelay_->hide();
    nodeBody_->addWidget(tun_, 0);
    nodeBody_->addWidget(switch_, 0);
    tun_->show();
    switch_->setText(appLocalizations().switchAction());
    switch_->setAccessibleName(appLocalizations().switchAction());
    switch_->show();
    updateTun();
    // The callback goes through scheduleNode, so this watch is not closed and replaced from inside
    // its own notification.
    if (groupName) {
        // The choice of the group can move without the group list changing.
        nodeSelectionWatch_ = cells.listen(getSelectedProxyNameProvider(*groupName), [this](const auto &) { scheduleNode(); });
    }
    if (!proxy) return;
    // Used for the value at hand and for later ones. No colour means there is nothing to display,
    // and both widgets are hidden. The text reads the delay without a test, so homeDelayColor must
    // return a colour only when a delay is present.
    const auto showDelay = [this, dot](const std::optional<std::int64_t> &delay) {
        const std::optional<QColor> colour = homeDelayColor(delay);
        dot->setVisible(colour.has_value());
        nodeDelay_->setVisible(colour.has_value());
        if (!colour) return;
        dot->setColor(*colour);
        nodeDelay_->setText(QString::number(*delay) + QStringLiteral("ms"));
        nodeDelay_->setAccessibleName(nodeDelay_->text());
        setTextColor(nodeDelay_, *colour);
    };
    const DelayArg arg({.proxyName = *proxy, .testUrl = std::nullopt});
    // Shows the delay already known; the watch then follows changes until the next rebuild closes
    // it.
    showDelay(cells.read(getDelayProvider(arg)));
    nodeDelayWatch_ = cells.listen(getDelayProvider(arg), showDelay);
}

void HomePage::updateTun() {
    // The button does not exist until the first rebuildNode, so an earlier call has nothing to
    // style.
    if (!tun_) return;
    const bool on = env_.cells->read(patchClashConfigProvider).tun().enable();
    tun_->setChecked(on);
    QColor background = on ? QColor::fromRgba(kHomePageStyle.tunOn) : roleColor(this, &ColorScheme::surfaceContainerHighest);
    // Switched on, the button has a faint tint of the colour at 15 percent, with the text colour
    // chosen to stand on it.
    if (on) background.setAlphaF(0.15);
    const QColor foreground = on ? QColor::fromRgba(kHomePageStyle.tunOnText) : roleColor(this, &ColorScheme::onSurface);
    static_cast<HomeButton *>(tun_)->setLook(on ? "check" : "", QStringLiteral("TUN"), background, foreground, 36, 18);
}

// Words, icon and colours describe what a click will do, not the present state: while running, the
// button offers to stop in the error colour. The radius is half the height, which rounds the ends
// fully.
void HomePage::updateStart() {
    const bool started = env_.cells->read(isStartProvider);
    const ColorScheme &scheme = colorScheme(this);
    static_cast<HomeButton *>(start_)->setLook(
        started ? "stop" : "play_arrow",
        started ? appLocalizations().stopProxy() : appLocalizations().startProxy(),
        qcolor(started ? scheme.error : scheme.primary), qcolor(started ? scheme.onError : scheme.onPrimary),
        kHomePageStyle.startButtonHeight, kHomePageStyle.startButtonHeight / 2);
}

} // namespace novarel
