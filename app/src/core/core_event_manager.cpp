#include "core/core_event_manager.h"

#include "core/core_log.h"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>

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
        // record cannot be read from, ends the delivery of this event. An error a listener
        // raises is logged and the next listener still gets the event: it must never
        // unwind through the Qt event that delivers it.
        std::function<void()> call;
        try {
            switch (event.type) {
            case CoreEventType::log:
                if (!event.data.is_object()) return;
                call = [listener, record = Log::fromJson(event.data)] { listener->onLog(record); };
                break;
            case CoreEventType::delay:
                if (!event.data.is_object()) return;
                call = [listener, record = Delay::fromJson(event.data)] { listener->onDelay(record); };
                break;
            case CoreEventType::request:
                if (!event.data.is_object()) return;
                call = [listener, record = TrackerInfo::fromJson(event.data)] { listener->onRequest(record); };
                break;
            case CoreEventType::loaded:
                if (!event.data.is_string()) return;
                call = [listener, name = event.data.get<std::string>()] { listener->onLoaded(name); };
                break;
            case CoreEventType::crash:
                if (!event.data.is_string()) return;
                call = [listener, message = event.data.get<std::string>()] { listener->onCrash(message); };
                break;
            }
        } catch (const JsonReadError &) {
            return;
        }
        try {
            if (call) call();
        } catch (const std::exception &e) {
            coreLog(CoreLogLevel::error, std::string("engine event listener failed: ") + e.what());
        } catch (...) {
            coreLog(CoreLogLevel::error, "engine event listener failed: unknown error");
        }
        if (listenersChanged_) {
            // The listener list changed under this delivery: the rest of it is dropped.
            coreLog(CoreLogLevel::warning, "Concurrent modification during iteration of the engine event listeners");
            return;
        }
    }
}

} // namespace novarel
