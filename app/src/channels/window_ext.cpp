/*
 * Turns the native side's "shouldTerminate" call into a notification of the registered listeners.
 * The constructor installs the channel handler, so the first use of instance() must come before
 * the native call. Listeners are held as plain pointers and not owned, so each must be removed
 * before it is destroyed.
 */
#include "channels/window_ext.h"

#include "channels/method_channel.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>

namespace novarel {

WindowExtManager &WindowExtManager::instance() {
    static WindowExtManager manager;
    return manager;
}

WindowExtManager &windowExtManager() { return WindowExtManager::instance(); }

WindowExtManager::WindowExtManager() {
    // Captures nothing, since a coroutine lambda's captures live in the lambda object and not in
    // the coroutine's frame. Unknown methods are answered with null too.
    MethodChannel::named(channelName).setMethodCallHandler([](MethodCall call) -> QCoro::Task<nlohmann::json> {
        if (call.method == "shouldTerminate") WindowExtManager::instance().notifyShouldTerminate();
        co_return nlohmann::json();
    });
}

void WindowExtManager::addListener(WindowExtListener *listener) { listeners_.push_back(listener); }

void WindowExtManager::removeListener(WindowExtListener *listener) {
    // Drops every entry of this pointer, so a listener added twice is gone after one call.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void WindowExtManager::notifyShouldTerminate() {
    // A listener may remove itself or others while being called: walk a copy and skip
    // the ones that left meanwhile.
    const auto snapshot = listeners_;
    for (auto *listener : snapshot) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
        try {
            listener->onShouldTerminate();
        } catch (const std::exception &error) {
            qWarning("window_ext listener failed: %s", error.what());
        } catch (...) {
            qWarning("window_ext listener failed");
        }
    }
}

} // namespace novarel
