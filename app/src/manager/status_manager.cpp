#include "manager/status_manager.h"

#include "common/common_message.h"
#include "common/common_print.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {
// The top offset of the overlay on this platform, then 8 more; 12 from the right edge.
constexpr int topOffset = 96 + 8;
constexpr int sideMargin = 12;
constexpr int maxCardWidth = 500;
constexpr int minCardHeight = 54;
} // namespace

// The raised card of one message: the text (3 lines at most) and an optional action button.
// A horizontal drag of more than a third of its width swipes it away.
class StatusMessageCard : public QWidget {
public:
    StatusMessageCard(const CommonMessage &message, StatusManager *manager)
        : QWidget(manager), id_(QString::fromStdString(message.id())), manager_(manager) {
        setObjectName(QStringLiteral("StatusMessage"));
        setAttribute(Qt::WA_StyledBackground, false);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 12, 8);
        row->setSpacing(12);
        text_ = new QLabel(QString::fromStdString(message.text()), this);
        text_->setTextFormat(Qt::PlainText);
        text_->setWordWrap(true);
        QFont font = text_->font();
        font.setWeight(QFont::Medium);
        text_->setFont(font);
        row->addWidget(text_, 1);
        if (message.actionState()) {
            auto *button = new QPushButton(QString::fromStdString(message.actionState()->label()), this);
            button->setAccessibleName(button->text());
            button->setCursor(Qt::PointingHandCursor);
            row->addWidget(button, 0, Qt::AlignVCenter);
            connect(button, &QPushButton::clicked, this, [this] { manager_->pressAction(id_); });
        }
        setAccessibleName(text_->text());
        setAccessibleDescription(QStringLiteral("message"));
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.0);
        setGraphicsEffect(fade);
        auto *animation = new QPropertyAnimation(fade, "opacity", this);
        animation->setDuration(150);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    QString id() const { return id_; }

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
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawPath(shape.translated(0, 1.5));
        p.setBrush(palette().color(QPalette::Base));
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

    QString id_;
    StatusManager *manager_;
    QLabel *text_;
    std::optional<double> pressX_;
    int startX_ = 0;
};

StatusManager::StatusManager(QWidget *child, Logger logger, QWidget *parent)
    : QWidget(parent), logger_(std::move(logger)) {
    setObjectName(QStringLiteral("StatusManager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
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

void StatusManager::showCard() {
    if (card_) {
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    if (messages_.isEmpty()) return;
    card_ = new StatusMessageCard(messages_.last(), this);
    placeCard();
    card_->show();
    card_->raise();
}

void StatusManager::placeCard() {
    if (!card_) return;
    const int available = std::min(width() - 2 * sideMargin, maxCardWidth);
    card_->fit(std::max(available, 120));
    card_->move(this->width() - sideMargin - card_->width(), topOffset);
}

void StatusManager::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCard();
}

} // namespace novarel
