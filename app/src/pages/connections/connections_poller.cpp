/*
 * Keeps the connection list fresh with a chain of one-shot timers and holds the query and keywords
 * that filter it. schedule() arms a shot without delay, step() awaits one fetch and arms the next
 * after the interval, and that one calls schedule() again until stop(). New rows, query or
 * keywords all pass through setState(), which emits changed(); a listener then reads visible().
 * The poller's callbacks and coroutines may resume after it is gone, so they hold it weakly.
 */
#include "pages/connections/connections_poller.h"

#include "common/live_view_ext.h"

#include <QPointer>
#include <QTimer>

namespace novarel {

// The timer is a child of the owner and dies unfired with it. The returned function cancels the
// shot and does nothing once the timer is gone.
OneShot loopOneShot(QObject *owner) {
    QPointer<QObject> guard(owner);
    return [guard](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
        if (!guard) return [] {};
        auto *timer = new QTimer(guard.data());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            timer->deleteLater();
            fire();
        });
        timer->start(delay);
        QPointer<QTimer> armed(timer);
        return [armed] {
            if (armed) {
                armed->stop();
                armed->deleteLater();
            }
        };
    };
}

ConnectionsPoller::ConnectionsPoller(Fetch fetch, OneShot oneShot, QObject *parent)
    : QObject(parent), fetch_(std::move(fetch)), oneShot_(oneShot ? std::move(oneShot) : loopOneShot(this)) {}

ConnectionsPoller::~ConnectionsPoller() { stop(); }

List<TrackerInfo> ConnectionsPoller::visible() const { return TrackerInfosStateExt::list(state_); }

void ConnectionsPoller::stop() {
    stopped_ = true;
    // The member is emptied before the call, so a second stop() finds nothing to cancel.
    if (cancelArmed_) std::exchange(cancelArmed_, nullptr)();
}

void ConnectionsPoller::schedule() {
    if (stopped_) return;
    QPointer<ConnectionsPoller> self(this);
    cancelArmed_ = oneShot_(std::chrono::milliseconds(0), [self] {
        if (!self || self->stopped_) return;
        self->cancelArmed_ = nullptr;
        self->step();
    });
}

QCoro::Task<void> ConnectionsPoller::step() {
    QPointer<ConnectionsPoller> self(this);
    auto fetching = updateConnections();
    co_await fetching;
    if (!self || self->stopped_) co_return;
    // Armed after every attempt, so one that failed does not end the chain; the next fetch
    // starts a full interval after this one ended, never alongside it.
    self->cancelArmed_ = self->oneShot_(interval, [self] {
        if (!self || self->stopped_) return;
        self->cancelArmed_ = nullptr;
        self->schedule();
    });
}

// Arms no timer, so a caller outside the chain, such as the page after a close, leaves the polling
// rhythm alone.
QCoro::Task<void> ConnectionsPoller::updateConnections() {
    QPointer<ConnectionsPoller> self(this);
    if (!fetch_) co_return;
    ++fetchesStarted_;
    std::optional<List<TrackerInfo>> fetched;
    try {
        auto fetching = fetch_();
        List<TrackerInfo> list = co_await fetching;
        fetched = std::move(list);
    } catch (const std::exception &) {
        // No engine, a lost reply or an unreadable one: the list shown stays.
    }
    if (!self || !fetched) co_return;
    self->setState(self->state_.copyWith({.trackerInfos = std::move(*fetched)}));
}

void ConnectionsPoller::setQuery(std::string query) { setState(state_.copyWith({.query = std::move(query)})); }

void ConnectionsPoller::setKeywords(List<std::string> keywords) {
    setState(state_.copyWith({.keywords = std::move(keywords)}));
}

void ConnectionsPoller::setState(TrackerInfosState next) {
    state_ = std::move(next);
    emit changed();
}

} // namespace novarel
