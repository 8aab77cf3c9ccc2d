#pragma once
// The engine event consumer: feeds the engine's events into their cells, re-configures the
// engine when the current profile or its parameters change, and turns the engine's log
// events on and off with the setting.
#include "core/core_event_manager.h"
#include "core/update_params.h"
#include "manager/watch.h"
#include "models/engine_data.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

struct CoreManagerHooks {
    // The profile id of the current setup state; changes only.
    Watch<std::optional<std::int64_t>> watchProfileId;
    // AppController::fullSetup.
    std::function<void()> fullSetup;
    // updateParamsProvider; changes only.
    Watch<UpdateParams> watchUpdateParams;
    // AppController::updateConfigDebounce.
    std::function<void(const UpdateParams &)> updateConfigDebounce;
    // The openLogs setting; called at once with the current value, then on changes.
    Watch<bool> watchOpenLogs;
    std::function<void()> startLog;
    std::function<void()> stopLog;

    std::function<void(const Log &)> appendLog;
    std::function<void(const TrackerInfo &)> appendRequest;
    std::function<void(const Delay &)> setDelay;
    std::function<void()> updateGroupsDebounce;
    std::function<QCoro::Task<std::optional<ExternalProvider>>(std::string)> getExternalProvider;
    std::function<void(const ExternalProvider &)> setProvider;

    std::function<bool()> isCoreConnected;
    std::function<void()> setCoreDisconnected;
    // Whether the proxy counts as started, and the stop path (system proxy off, the update
    // tick stopped, running time none).
    std::function<bool()> isStarted;
    std::function<void()> stopStarted;
    // The app is in the foreground.
    std::function<bool()> isForeground;
    // A transient message.
    std::function<void(const QString &)> showNotifier;
    // CoreController::shutdown without waiting for the socket to close.
    std::function<void()> shutdownCore;
};

class CoreManager : public QWidget, public CoreEventListener {
    Q_OBJECT
public:
    CoreManager(QWidget *child, CoreManagerHooks hooks, QWidget *parent = nullptr);
    ~CoreManager() override;

    void onLog(const Log &log) override;
    void onDelay(const Delay &delay) override;
    void onRequest(const TrackerInfo &connection) override;
    void onLoaded(const std::string &providerName) override;
    void onCrash(const std::string &message) override;
    // AppController::updateGroupsDebounce.
    void requestGroupRefresh();

private:
    QCoro::Task<void> loadProvider(std::string providerName);

    CoreManagerHooks hooks_;
    std::optional<UpdateParams> lastParams_;
    WatchHandle profileWatch_;
    WatchHandle paramsWatch_;
    WatchHandle logsWatch_;
};

} // namespace novarel
