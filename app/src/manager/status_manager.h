#pragma once
// Transient messages: queued, shown one at a time for 3 s at the top right of the window.
#include "manager/watch.h"
#include "models/app_bar_state.h"
#include "widgets/style/view_context.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace novarel {

class Animation;
class StatusMessageCard;

class StatusManager : public QWidget, public MessageQueueTarget {
    Q_OBJECT
public:
    // Where "message: <text>" goes; the app's logger unless replaced (tests).
    using Logger = std::function<void(const QString &)>;
    StatusManager(QWidget *child, Logger logger = {}, QWidget *parent = nullptr);
    ~StatusManager() override;

    // The StatusManager above the widget, or none.
    static StatusManager *of(const QWidget *widget);

    // The most messages that wait: a storm of distinct texts (an engine that floods error
    // lines) would take minutes to show, and each waiting one holds its text.
    static constexpr std::size_t kMaxWaiting = 20;

    // Queues a message. Text equal to that of a message still waiting in the queue (without
    // an action) joins it instead of queueing again; with kMaxWaiting waiting, a message
    // without an action is only logged, and one with an action takes the place of the oldest
    // without. Every call is logged.
    void message(const QString &text, std::optional<MessageActionState> action = std::nullopt) override;

    // The messages on screen (at most one) and the ones waiting.
    const QList<CommonMessage> &messages() const { return messages_; }
    std::size_t queued() const { return queue_.size(); }
    // Swiping the card away, or pressing its action (which then runs).
    void cancelMessage(const QString &id);
    void pressAction(const QString &id);
    // The card on screen, for tests and the accessibility tree.
    QWidget *card() const;
    // The height of the message area as drawn now: it follows the card's height over 100 ms.
    int shownHeight() const;
    // The top offset of the message area below the window's top (under the system's inset),
    // from the app's layout; 0 until the watch gives one.
    void followTopOffset(Watch<double> watch);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void process();
    void removeMessage(const QString &id);
    void showCard();
    void placeCard();
    void clipCards();
    QList<StatusMessageCard *> cards() const;

    Logger logger_;
    QList<CommonMessage> messages_;
    std::deque<CommonMessage> queue_;
    std::map<QString, std::unique_ptr<QTimer>> timers_;
    bool showing_ = false;
    QPointer<StatusMessageCard> card_;
    std::unique_ptr<Animation> height_;
    int fromHeight_ = 0;
    int toHeight_ = 0;
    double topOffset_ = 0;
    WatchHandle topOffsetWatch_;
};

} // namespace novarel
