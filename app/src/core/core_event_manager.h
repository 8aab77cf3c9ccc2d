#pragma once
// In-order, asynchronous fan-out of engine events to their listeners.
#include "core/action.h"
#include "core/delay.h"
#include "models/connection.h"

#include <QObject>

#include <deque>
#include <string>
#include <vector>

namespace novarel {

class CoreEventListener {
public:
    virtual ~CoreEventListener() = default;
    virtual void onLog(const Log &log) { (void)log; }
    virtual void onDelay(const Delay &delay) { (void)delay; }
    virtual void onRequest(const TrackerInfo &connection) { (void)connection; }
    virtual void onLoaded(const std::string &providerName) { (void)providerName; }
    virtual void onCrash(const std::string &message) { (void)message; }
};

class CoreEventManager : public QObject {
    Q_OBJECT
public:
    static CoreEventManager &instance();

    // Queues the event; it is delivered later on the event loop, never inside this call,
    // one event at a time in the order sent.
    void sendEvent(CoreEvent event);
    void addListener(CoreEventListener *listener);
    void removeListener(CoreEventListener *listener);

private:
    CoreEventManager() = default;
    void deliverQueued();
    void deliver(const CoreEvent &event);

    std::deque<CoreEvent> _events;
    std::vector<CoreEventListener *> _listeners;
    bool scheduled_ = false;
    bool listenersChanged_ = false;
};

inline CoreEventManager &coreEventManager() { return CoreEventManager::instance(); }

} // namespace novarel
