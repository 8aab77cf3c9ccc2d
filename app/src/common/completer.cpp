#include "common/completer.h"

#include <QThread>

#include <deque>

namespace novarel::detail {

namespace {

void resumeNow(CompleterWaiter &waiter, std::shared_ptr<void> outcome) {
    waiter.resumed = true;
    waiter.outcome = std::move(outcome);
    if (waiter.timer) waiter.timer->stop();
    waiter.handle.resume();
}

// Set once this thread's queue is being destroyed (the thread ends): a completion whose last
// state goes with the queue's items then resumes its other waiters the direct way.
thread_local bool resumptionQueueGone = false;

// Resumptions due on this thread, in the order they were asked for. One posted call runs
// all that were queued before it: a read that completes sixteen commands then costs one
// posted event (and, on Linux's glib loop, one wake-up write) instead of sixteen.
struct ResumptionQueue {
    struct Item {
        std::weak_ptr<CompleterWaiter> waiter;
        std::shared_ptr<void> outcome;
    };
    std::deque<Item> items;
    bool posted = false;
    ~ResumptionQueue() { resumptionQueueGone = true; }
};

ResumptionQueue &resumptionQueue() {
    thread_local ResumptionQueue queue;
    return queue;
}

void postResumptions();

void runResumptions() {
    auto &queue = resumptionQueue();
    queue.posted = false;
    // Only what was queued before this call: what the resumed coroutines queue in turn
    // waits for the next call, behind anything they posted themselves.
    for (auto due = queue.items.size(); due > 0 && !queue.items.empty(); --due) {
        auto item = std::move(queue.items.front());
        queue.items.pop_front();
        // A coroutine that runs a nested event loop (a modal dialog, a blocking wait) must
        // still see the rest resumed inside it, as each had a posted call of its own.
        if (!queue.items.empty()) postResumptions();
        auto target = item.waiter.lock(); // keeps the waiter whole while its coroutine runs
        if (!target || target->resumed) continue;
        resumeNow(*target, std::move(item.outcome));
    }
}

void postResumptions() {
    auto &queue = resumptionQueue();
    if (queue.posted) return;
    queue.posted = true;
    QMetaObject::invokeMethod(completerResumer(), &runResumptions, Qt::QueuedConnection);
}

} // namespace

QObject *completerResumer() {
    thread_local std::unique_ptr<QObject> resumer;
    if (!resumer) resumer = std::make_unique<QObject>();
    return resumer.get();
}

void resumeWaiterLater(const std::weak_ptr<CompleterWaiter> &weak, std::shared_ptr<void> outcome) {
    auto waiter = weak.lock();
    if (!waiter || waiter->resumed) return;
    if (waiter->resumer->thread() == QThread::currentThread() && !resumptionQueueGone) {
        resumptionQueue().items.push_back({weak, std::move(outcome)});
        postResumptions();
        return;
    }
    // Completed from another thread (or while this one ends): the waiter's own thread
    // resumes it.
    QMetaObject::invokeMethod(
        waiter->resumer,
        [weak, outcome = std::move(outcome)]() mutable {
            auto target = weak.lock();
            if (!target || target->resumed) return;
            resumeNow(*target, std::move(outcome));
        },
        Qt::QueuedConnection);
}

} // namespace novarel::detail
