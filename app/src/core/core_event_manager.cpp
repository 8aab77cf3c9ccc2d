#include "core/core_event_manager.h"

#include "core/core_log.h"

#include <QTimer>

#include <algorithm>

namespace novarel {

CoreEventManager &CoreEventManager::instance() {
    static auto *manager = new CoreEventManager(); // lives until the process ends
    return *manager;
}

void CoreEventManager::sendEvent(CoreEvent event) {
    _events.push_back(std::move(event));
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &CoreEventManager::deliverQueued);
}

void CoreEventManager::addListener(CoreEventListener *listener) {
    _listeners.push_back(listener);
    listenersChanged_ = true;
}

void CoreEventManager::removeListener(CoreEventListener *listener) {
    auto found = std::find(_listeners.begin(), _listeners.end(), listener);
    if (found == _listeners.end()) return;
    _listeners.erase(found);
    listenersChanged_ = true;
}

void CoreEventManager::deliverQueued() {
    scheduled_ = false;
    // The events queued by now go out in this pass, each delivered whole before the next.
    // One pass per event cost a trip through the event loop each, more than reading the
    // event. Events sent while the pass runs wait for the next one, so a listener that
    // sends events cannot hold the loop here.
    for (auto count = _events.size(); count > 0 && !_events.empty(); --count) {
        auto event = std::move(_events.front());
        _events.pop_front();
        deliver(event);
    }
    if (!_events.empty() && !scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, &CoreEventManager::deliverQueued);
    }
}

void CoreEventManager::deliver(const CoreEvent &event) {
    listenersChanged_ = false;
    // A copy: a listener may add or remove listeners while it runs.
    auto listeners = _listeners;
    for (auto *listener : listeners) {
        // The record is read afresh for each listener; data of the wrong kind, or data the
        // record cannot be read from, ends the delivery of this event.
        try {
            switch (event.type) {
            case CoreEventType::log:
                if (!event.data.is_object()) return;
                listener->onLog(Log::fromJson(event.data));
                break;
            case CoreEventType::delay:
                if (!event.data.is_object()) return;
                listener->onDelay(Delay::fromJson(event.data));
                break;
            case CoreEventType::request:
                if (!event.data.is_object()) return;
                listener->onRequest(TrackerInfo::fromJson(event.data));
                break;
            case CoreEventType::loaded:
                if (!event.data.is_string()) return;
                listener->onLoaded(event.data.get<std::string>());
                break;
            case CoreEventType::crash:
                if (!event.data.is_string()) return;
                listener->onCrash(event.data.get<std::string>());
                break;
            }
        } catch (const JsonReadError &) {
            return;
        }
        if (listenersChanged_) {
            // The listener list changed under this delivery: the rest of it is dropped.
            coreLog(CoreLogLevel::warning, "Concurrent modification during iteration of the engine event listeners");
            return;
        }
    }
}

} // namespace novarel
