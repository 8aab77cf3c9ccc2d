/*
 * Applies each changed state to the proxy channel: started with the system-proxy setting on starts
 * the proxy, and every other combination stops it. The channel calls run detached, so a state
 * change does not wait for their result.
 */
#include "manager/proxy_manager.h"

#include "channels/proxy.h"
#include "common/detach.h"

#include <QVBoxLayout>
#include <QtGlobal>

#include <exception>

namespace novarel {

namespace {

// The call is made and not waited for; a failure is logged.
void fireAndForget(QCoro::Task<std::optional<bool>> call) {
    // A task can only be moved, so it is held by a shared pointer that the lambda can copy and
    // keep alive until the call ends.
    auto pending = std::make_shared<QCoro::Task<std::optional<bool>>>(std::move(call));
    detach(
        [pending]() -> QCoro::Task<void> {
            auto &running = *pending;
            co_await running;
        },
        "proxy channel call");
}

} // namespace

ProxyManager::ProxyManager(QWidget *child, ProxyStateWatch watch, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    if (watch) unwatch_ = watch([this](const ProxyState &state) { onState(state); });
}

ProxyManager::~ProxyManager() {
    // The listener captures this object, so the watch must end before the object is gone.
    if (unwatch_) unwatch_();
}

void ProxyManager::onState(const ProxyState &state) {
    // The first state has no predecessor and is applied even when it means stopping.
    if (last_ && *last_ == state) return;
    last_ = state;
    updateProxy(state);
}

void ProxyManager::updateProxy(const ProxyState &state) {
    if (state.isStart() && state.systemProxy()) {
        std::vector<std::string> bypass(state.bassDomain().begin(), state.bassDomain().end());
        fireAndForget(channel::proxy().startProxy(static_cast<int>(state.port()), std::move(bypass)));
    } else {
        fireAndForget(channel::proxy().stopProxy());
    }
}

} // namespace novarel
