/*
 * Routes engine events and watched state to the hooks, testing each callback before it is called.
 * The constructor registers with the shared event manager and opens three watches; the destructor
 * unregisters. Log, request and delay events go straight to their hooks, while a loaded provider
 * is first fetched in a coroutine. Delay and provider events both end in a debounced group
 * refresh, each under its own tag. A crash runs a fixed order of teardown steps.
 */
#include "manager/core_manager.h"

#include "common/debouncer.h"

#include <QVBoxLayout>

namespace novarel {

namespace {

// The refresh 5 s after the last delay or provider event; a layer gone by then asks for none.
void refreshGroups(const QPointer<CoreManager> &self);

} // namespace

CoreManager::CoreManager(QWidget *child, CoreManagerHooks hooks, QWidget *parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("CoreManager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    coreEventManager().addListener(this);
    profileWatch_ = WatchHandle(hooks_.watchProfileId, std::function<void(const std::optional<std::int64_t> &)>(
                                                           [this](const std::optional<std::int64_t> &) {
                                                               if (hooks_.fullSetup) hooks_.fullSetup();
                                                           }));
    paramsWatch_ = WatchHandle(hooks_.watchUpdateParams, std::function<void(const UpdateParams &)>([this](const UpdateParams &params) {
                                   // A repeat of the last parameters is dropped, so equal values
                                   // do not re-configure the engine; the first value finds no
                                   // predecessor and goes through.
                                   if (lastParams_ && *lastParams_ == params) return;
                                   lastParams_ = params;
                                   if (hooks_.updateConfigDebounce) hooks_.updateConfigDebounce(params);
                               }));
    logsWatch_ = WatchHandle(hooks_.watchOpenLogs, std::function<void(const bool &)>([this](const bool &open) {
                                 const auto &action = open ? hooks_.startLog : hooks_.stopLog;
                                 if (action) action();
                             }));
}

CoreManager::~CoreManager() { coreEventManager().removeListener(this); }

void CoreManager::onLog(const Log &log) {
    if (hooks_.appendLog) hooks_.appendLog(log);
    if (log.logLevel() == LogLevel::error && hooks_.showNotifier) hooks_.showNotifier(QString::fromStdString(log.payload()));
}

void CoreManager::onRequest(const TrackerInfo &connection) {
    if (hooks_.appendRequest) hooks_.appendRequest(connection);
}

void CoreManager::onDelay(const Delay &delay) {
    if (hooks_.setDelay) hooks_.setDelay(delay);
    debouncer().call(FunctionTag::updateDelay, [self = QPointer<CoreManager>(this)] { refreshGroups(self); },
                     std::chrono::seconds(5));
}

void CoreManager::onLoaded(const std::string &providerName) { loadProvider(providerName); }

// The name is taken by value because the caller's reference may be gone once the coroutine has
// suspended.
QCoro::Task<void> CoreManager::loadProvider(std::string providerName) {
    QPointer<CoreManager> self(this);
    if (hooks_.getExternalProvider) {
        auto fetch = hooks_.getExternalProvider(providerName);
        auto provider = co_await fetch;
        // The widget can be destroyed during the fetch, so from here on it is reached only through
        // the guarded pointer.
        if (!self) co_return;
        if (provider && self->hooks_.setProvider) self->hooks_.setProvider(*provider);
    }
    // Runs even when the fetch gave no provider.
    debouncer().call(FunctionTag::loadedProvider, [self] { refreshGroups(self); }, std::chrono::seconds(5));
}

namespace {

void refreshGroups(const QPointer<CoreManager> &self) {
    if (self) self->requestGroupRefresh();
}

} // namespace

void CoreManager::requestGroupRefresh() {
    if (hooks_.updateGroupsDebounce) hooks_.updateGroupsDebounce();
}

void CoreManager::onCrash(const std::string &message) {
    // Once the core counts as disconnected, a further crash event stops here and does not repeat
    // the teardown.
    if (!hooks_.isCoreConnected || !hooks_.isCoreConnected()) return;
    if (hooks_.setCoreDisconnected) hooks_.setCoreDisconnected();
    // A dead engine must not stay behind the system proxy: a started proxy is stopped.
    if (hooks_.isStarted && hooks_.isStarted() && hooks_.stopStarted) hooks_.stopStarted();
    // In the background the message is skipped, but the shutdown below still runs.
    if (hooks_.isForeground && hooks_.isForeground() && hooks_.showNotifier)
        hooks_.showNotifier(QString::fromStdString(message));
    if (hooks_.shutdownCore) hooks_.shutdownCore();
}

} // namespace novarel
