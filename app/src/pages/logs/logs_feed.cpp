/*
 * Holds back bursts of log changes: receive() and receiveLater() only record what is newest, and
 * update(), run through the throttle, compares it with the shown list and hands the copy into
 * state_ to nextFrame_. Query, keyword and follow changes skip that path and go straight to
 * setState(), which emits changed().
 */
#include "pages/logs/logs_feed.h"

#include "common/debouncer.h"
#include "common/live_view_ext.h"

#include <QPointer>
#include <QTimer>

namespace novarel {

namespace {

bool sameEntries(const List<Log> &a, const List<Log> &b) { return a.sameStorage(b) || a.items() == b.items(); }

} // namespace

// latest_ is declared before state_, so it copies the list before the move empties it.
LogsFeed::LogsFeed(List<Log> initial, Throttle throttle, NextFrame nextFrame, QObject *parent)
    : QObject(parent), latest_(initial), state_(LogsState({.logs = std::move(initial)})),
      throttle_(std::move(throttle)), nextFrame_(std::move(nextFrame)) {
    if (!throttle_) {
        // A throttle of this page's own: a window left open by a page that just closed must
        // not swallow the first update of the next one.
        auto own = std::make_shared<Throttler>();
        ownThrottler_ = own;
        std::weak_ptr<Throttler> weak = own;
        throttle_ = [weak](std::function<void()> operation) {
            if (auto t = weak.lock()) t->call(FunctionTag::logs, std::move(operation), window);
        };
    }
    if (!nextFrame_) {
        nextFrame_ = [this](std::function<void()> operation) { QTimer::singleShot(0, this, std::move(operation)); };
    }
}

LogsFeed::~LogsFeed() { disposed_ = true; }

void LogsFeed::receive(List<Log> logs) {
    if (sameEntries(logs, latest_)) return;
    latest_ = std::move(logs);
    QPointer<LogsFeed> self(this);
    // The operation carries no list: update() reads latest_ when it runs, so a call dropped inside
    // an open window loses nothing.
    throttle_([self] {
        if (self) self->update();
    });
}

void LogsFeed::receiveLater(std::function<List<Log>()> read) {
    pendingRead_ = std::move(read);
    QPointer<LogsFeed> self(this);
    throttle_([self] {
        if (self) self->update();
    });
}

void LogsFeed::update() {
    if (disposed_) return;
    // Emptied before the call, so each stored read runs once.
    if (auto read = std::exchange(pendingRead_, nullptr)) {
        List<Log> logs = read();
        if (!sameEntries(logs, latest_)) latest_ = std::move(logs);
    }
    // A list that went from A to B and back to A within one window ends here, with no changed().
    if (sameEntries(latest_, state_.logs())) return;
    QPointer<LogsFeed> self(this);
    nextFrame_([self] {
        if (!self || self->disposed_) return;
        // Checked again because two queued operations may carry the same list; the second then
        // does nothing.
        if (sameEntries(self->latest_, self->state_.logs())) return;
        ++self->updatesApplied_;
        self->setState(self->state_.copyWith({.logs = self->latest_}));
    });
}

List<Log> LogsFeed::visible() const { return LogsStateExt::list(state_); }

void LogsFeed::setQuery(std::string query) { setState(state_.copyWith({.query = std::move(query)})); }

void LogsFeed::setKeywords(List<std::string> keywords) { setState(state_.copyWith({.keywords = std::move(keywords)})); }

void LogsFeed::setFollow(bool follow) {
    if (follow == state_.autoScrollToEnd()) return;
    setState(state_.copyWith({.autoScrollToEnd = follow}));
}

void LogsFeed::setState(LogsState next) {
    // Stored before the signal, since listeners read state() and visible() from their slots.
    state_ = std::move(next);
    emit changed();
}

} // namespace novarel
