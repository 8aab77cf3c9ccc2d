#include "manager/status_manager.h"

#include "common/common_message.h"
#include "common/common_print.h"
#include "manager/theme_manager.h"
#include "motion/animation.h"
#include "widgets/style/view_context.h"
#include "widgets/text/outside_text.h"
#include "models/design_tokens.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {
// The card sits 8 below the top offset (and below the system's top inset); 12 from the
// right edge.
constexpr int topGap = tokens::space::sm;
constexpr int sideMargin = tokens::space::md;
constexpr int maxCardWidth = 500;
constexpr int minCardHeight = 54;

// The small tonal action button of a message card.
struct StatusActionStyle {
    int radius = tokens::radius::large;
    int paddingX = tokens::space::md;
    int paddingY = tokens::space::compactY;
    int minHeight = tokens::space::xl;
    // How much darker the hovered button is, in percent (QColor::darker).
    int hoverDarker = 108;
};
constexpr StatusActionStyle kStatusActionStyle{};

constexpr const char *kCardName = "StatusMessage";

// A message card is an alert to assistive technology: a screen reader announces it when it
// appears (a refusal such as TUN without the helper service would otherwise go unheard).
QAccessibleInterface *statusCardAccessible(const QString &, QObject *object) {
    if (!object || !object->isWidgetType() || object->objectName() != QLatin1String(kCardName)) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
}
} // namespace

// The raised card of one message: the text (3 lines at most) and an optional action button.
// A horizontal drag of more than a third of its width swipes it away.
class StatusMessageCard : public QWidget {
public:
    StatusMessageCard(const CommonMessage &message, StatusManager *manager)
        : QWidget(manager), id_(QString::fromStdString(message.id())), manager_(manager) {
        static const bool factoryInstalled = [] {
            QAccessible::installFactory(statusCardAccessible);
            return true;
        }();
        (void)factoryInstalled;
        setObjectName(QLatin1String(kCardName));
        setAttribute(Qt::WA_StyledBackground, false);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 12, 8);
        row->setSpacing(12);
        // The text may carry the panel's words: bounded, and isolated so an override in it
        // cannot turn the card's text around.
        const QString shown = boundedText(QString::fromStdString(message.text()));
        text_ = new QLabel(isolatedText(shown), this);
        text_->setTextFormat(Qt::PlainText);
        text_->setWordWrap(true);
        text_->setFont(textTheme(this).labelLarge);
        row->addWidget(text_, 1);
        if (message.actionState()) {
            button_ = new QPushButton(QString::fromStdString(message.actionState()->label()), this);
            button_->setAccessibleName(button_->text());
            button_->setCursor(Qt::PointingHandCursor);
            button_->setFont(textTheme(this).labelLarge);
            row->addWidget(button_, 0, Qt::AlignVCenter);
            connect(button_, &QPushButton::clicked, this, [this] { manager_->pressAction(id_); });
        }
        setAccessibleName(shown);
        applyColors();
        connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] { applyColors(); });
        // Cross-faded: the new card fades in while the one it replaces fades out.
        fadeEffect_ = new QGraphicsOpacityEffect(this);
        fadeEffect_->setOpacity(0.0);
        setGraphicsEffect(fadeEffect_);
        fade_.onTick([this] { fadeEffect_->setOpacity(fade_.value()); });
        fade_.onStatus([this](AnimationStatus status) {
            if (status != AnimationStatus::dismissed || !leaving_) return;
            hide();
            deleteLater();
        });
        fade_.forward();
    }

    QString id() const { return id_; }

    // Fades out and goes away; no longer takes input meanwhile.
    void leave() {
        leaving_ = true;
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleDescription(QString());
        fade_.reverse();
    }
    bool leaving() const { return leaving_; }

    // Fits the text to 3 lines in the given width.
    void fit(int width) {
        const QFontMetrics metrics(text_->font());
        const int textWidth = std::max(40, width - 16 - 12 - (layout()->count() > 1 ? 12 + 80 : 0));
        const QString elided = elideToLines(text_->property("full").toString().isEmpty() ? text_->text()
                                                                                         : text_->property("full").toString(),
                                            metrics, textWidth, 3);
        if (text_->property("full").toString().isEmpty()) text_->setProperty("full", text_->text());
        text_->setText(elided);
        setFixedWidth(width);
        adjustSize();
        setFixedHeight(std::max(minCardHeight, sizeHint().height()));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -2), 14, 14);
        p.setPen(Qt::NoPen);
        QColor shadow = roleColor(this, &ColorScheme::shadow);
        shadow.setAlpha(40);
        p.setBrush(shadow);
        p.drawPath(shape.translated(0, 1.5));
        p.setBrush(roleColor(this, &ColorScheme::surfaceContainerHigh));
        p.drawPath(shape);
    }
    void mousePressEvent(QMouseEvent *event) override {
        pressX_ = event->globalPosition().x();
        startX_ = x();
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!pressX_) return;
        move(startX_ + static_cast<int>(event->globalPosition().x() - *pressX_), y());
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!pressX_) return;
        const double moved = event->globalPosition().x() - *pressX_;
        pressX_.reset();
        if (std::abs(moved) > width() / 3.0) {
            manager_->cancelMessage(id_);
            return;
        }
        move(startX_, y());
    }

private:
    static QString elideToLines(const QString &text, const QFontMetrics &metrics, int width, int lines) {
        QString rest = text;
        QStringList out;
        for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
            if (i == lines - 1) {
                out.append(metrics.elidedText(rest, Qt::ElideRight, width));
                break;
            }
            int cut = rest.size();
            while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > width) {
                const qsizetype space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
                cut = space > 0 ? static_cast<int>(space) : cut - 1;
            }
            out.append(rest.left(cut));
            rest = rest.mid(cut).trimmed();
        }
        return out.join(QLatin1Char('\n'));
    }

    void applyColors() {
        QPalette palette = text_->palette();
        palette.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::onSurface));
        text_->setPalette(palette);
        if (!button_) return;
        // A small tonal button: the secondary container with its text colour.
        const auto &st = kStatusActionStyle;
        button_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:%4px;"
                                              "padding:%5px %6px;min-height:%7px;}"
                                              "QPushButton:hover{background:%3;}")
                                   .arg(roleColor(this, &ColorScheme::secondaryContainer).name(QColor::HexArgb),
                                        roleColor(this, &ColorScheme::onSecondaryContainer).name(QColor::HexArgb),
                                        roleColor(this, &ColorScheme::secondaryContainer)
                                            .darker(st.hoverDarker)
                                            .name(QColor::HexArgb))
                                   .arg(st.radius)
                                   .arg(st.paddingY)
                                   .arg(st.paddingX)
                                   .arg(st.minHeight));
    }

    QString id_;
    StatusManager *manager_;
    QLabel *text_;
    QPushButton *button_ = nullptr;
    QGraphicsOpacityEffect *fadeEffect_ = nullptr;
    Animation fade_{std::chrono::milliseconds(150)};
    bool leaving_ = false;
    std::optional<double> pressX_;
    int startX_ = 0;
};

StatusManager::StatusManager(QWidget *child, Logger logger, QWidget *parent)
    : QWidget(parent), logger_(std::move(logger)), height_(std::make_unique<Animation>(std::chrono::milliseconds(100))) {
    setObjectName(QStringLiteral("StatusManager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    // Every view below reaches this queue through showNotifier.
    registerMessageQueueTarget(this, this);
    height_->onTick([this] { clipCards(); });
}

StatusManager::~StatusManager() {
    for (auto &[id, timer] : timers_) timer->stop();
    timers_.clear();
    queue_.clear();
}

StatusManager *StatusManager::of(const QWidget *widget) {
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (auto *manager = qobject_cast<StatusManager *>(w)) return manager;
    return nullptr;
}

void StatusManager::message(const QString &text, std::optional<MessageActionState> action) {
    const QString line = QStringLiteral("message: ") + text;
    if (logger_) logger_(line);
    else commonPrint().log(line);
    // A storm of one text (an engine that logs the same error many times) waits once.
    const std::string utf8 = text.toStdString();
    if (!action) {
        const bool waiting = std::any_of(queue_.begin(), queue_.end(), [&](const CommonMessage &m) {
            return m.text() == utf8 && !m.actionState();
        });
        if (waiting) return;
    }
    if (queue_.size() >= kMaxWaiting) {
        if (!action) return;
        const auto plain = std::find_if(queue_.begin(), queue_.end(), [](const CommonMessage &m) { return !m.actionState(); });
        if (plain != queue_.end()) queue_.erase(plain);
    }
    queue_.push_back(makeCommonMessage(utf8, std::move(action)));
    process();
}

void StatusManager::process() {
    if (showing_ || queue_.empty()) return;
    showing_ = true;
    CommonMessage next = queue_.front();
    queue_.pop_front();
    messages_.append(next);
    const QString id = QString::fromStdString(next.id());
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, id] { removeMessage(id); });
    timer->start(static_cast<int>(next.duration().inMilliseconds()));
    timers_[id] = std::move(timer);
    showCard();
}

void StatusManager::removeMessage(const QString &id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        it->second->stop();
        // The timer may be the one whose timeout runs this.
        it->second.release()->deleteLater();
        timers_.erase(it);
    }
    const std::string key = id.toStdString();
    messages_.removeIf([&](const CommonMessage &m) { return m.id() == key; });
    showing_ = false;
    showCard();
    process();
}

void StatusManager::cancelMessage(const QString &id) {
    const std::string key = id.toStdString();
    std::erase_if(queue_, [&](const CommonMessage &m) { return m.id() == key; });
    if (timers_.count(id)) removeMessage(id);
}

void StatusManager::pressAction(const QString &id) {
    const std::string key = id.toStdString();
    std::optional<MessageActionState> action;
    for (const CommonMessage &m : messages_)
        if (m.id() == key) action = m.actionState();
    cancelMessage(id);
    if (action && action->onPressed()) action->onPressed()();
}

QWidget *StatusManager::card() const { return card_; }

int StatusManager::shownHeight() const {
    return static_cast<int>(std::lround(fromHeight_ + (toHeight_ - fromHeight_) * height_->value()));
}

void StatusManager::showCard() {
    const int before = shownHeight();
    if (card_) {
        card_->leave();
        card_ = nullptr;
    }
    if (!messages_.isEmpty()) {
        card_ = new StatusMessageCard(messages_.last(), this);
        placeCard();
        // Shown, an alert is announced with its text; nothing more is sent for it, so a
        // reader hears it once and no alert without text after it.
        card_->show();
        card_->raise();
    }
    // The area of the message grows or shrinks to the new card's height over 100 ms.
    fromHeight_ = before;
    toHeight_ = card_ ? card_->height() : 0;
    height_->setValue(0);
    if (fromHeight_ != toHeight_) height_->forward();
    else height_->setValue(1);
    clipCards();
}

QList<StatusMessageCard *> StatusManager::cards() const {
    // The card is no QObject class of its own: found by name, so the page below is never taken
    // for one.
    QList<StatusMessageCard *> found;
    for (QWidget *child : findChildren<QWidget *>(QLatin1String(kCardName), Qt::FindDirectChildrenOnly))
        if (auto *card = dynamic_cast<StatusMessageCard *>(child)) found.append(card);
    return found;
}

void StatusManager::clipCards() {
    const int shown = shownHeight();
    for (auto *card : cards()) {
        if (shown >= card->height()) card->clearMask();
        else card->setMask(QRegion(0, 0, card->width(), std::max(1, shown)));
    }
}

void StatusManager::placeCard() {
    if (!card_) return;
    const int available = std::min(width() - 2 * sideMargin, maxCardWidth);
    card_->fit(std::max(available, 120));
    const ThemeManager *theme = ThemeManager::of(this);
    const int inset = static_cast<int>(theme ? theme->topPadding() : effectiveTopPadding(0, height()));
    card_->move(this->width() - sideMargin - card_->width(), static_cast<int>(std::lround(topOffset_)) + inset + topGap);
}

void StatusManager::followTopOffset(Watch<double> watch) {
    topOffsetWatch_ = WatchHandle(watch, std::function<void(const double &)>([this](const double &offset) {
        topOffset_ = offset;
        placeCard();
    }));
}

void StatusManager::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCard();
    for (auto *card : cards())
        if (card != card_) card->move(width() - sideMargin - card->width(), card->y());
    // A new width may reflow the text: a card that has finished growing keeps its full height.
    if (card_ && !height_->isAnimating()) {
        toHeight_ = card_->height();
        height_->setValue(1);
    }
    clipCards();
}

} // namespace novarel
