#pragma once
// The facade through which the app talks to the engine: lifecycle operations and one typed
// operation per engine command, each turning a lost reply into its neutral default.
#include "core/action.h"
#include "core/core_service.h"
#include "core/delay.h"
#include "core/update_params.h"
#include "models/connection.h"
#include "models/engine_data.h"
#include "models/proxy_selection.h"

#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace novarel {

class CoreController {
public:
    static CoreController &instance();

    QCoro::Task<QString> preload() { return _interface.preload(); }
    bool isCompleted() const { return _interface.isCompleted(); }
    QCoro::Task<bool> shutdown(bool waitForEnd) { return _interface.shutdown(waitForEnd); }
    QCoro::Task<void> destroy();

    // Copies the geo data files that the home directory lacks; a file that cannot be
    // provided ends the process.
    QCoro::Task<void> initGeo();
    QCoro::Task<bool> init(int osMajorVersion);

    QCoro::Task<bool> isInit();
    // The parsed profile with its rule list under "rules"; throws the engine's error text.
    QCoro::Task<Json> getConfig(long long profileId);
    QCoro::Task<std::string> setupConfig(SetupParams params, std::function<void()> preloadInvoke = {});
    QCoro::Task<std::string> updateConfig(UpdateParams params);
    QCoro::Task<std::string> validateConfig(std::string path);
    QCoro::Task<std::string> changeProxy(ChangeProxyParams params);
    // getProxies, then the group building worker with these inputs.
    QCoro::Task<List<Group>> getProxiesGroups(std::string defaultTestUrl, DelayMap delayMap, SelectedMap selectedMap,
                                              ProxiesSortType sortType);
    // A TCP latency test of the proxy (6 s command time-out); -1 when nothing came back.
    QCoro::Task<Delay> getDelay(std::string testUrl, std::string proxyName);
    QCoro::Task<List<ExternalProvider>> getExternalProviders();
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(std::string providerName);
    QCoro::Task<Traffic> getTraffic(bool onlyStatisticsProxy);
    QCoro::Task<Traffic> getTotalTraffic(bool onlyStatisticsProxy);
    // Fails with the JSON format error when the reply is lost.
    QCoro::Task<List<TrackerInfo>> getConnections();
    QCoro::Task<std::string> updateExternalProvider(std::string providerName);
    QCoro::Task<std::string> updateGeoData(UpdateGeoDataParams params);
    QCoro::Task<std::string> deleteFile(std::string path);
    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();

    // Sent without waiting for the reply.
    void resetTraffic();
    void startLog();
    void stopLog();
    void closeConnections();
    void resetConnections();
    void closeConnection(std::string id);

    // Where the engine's home directory is; by default the app's home directory.
    void setHomeDirPath(QString path) { homeDirPath_ = std::move(path); }
    QString homeDirPath() const;
    QString profilePath(long long profileId) const;

private:
    CoreController() : _interface(coreService()) {}
    QCoro::Task<std::string> textCommand(ActionMethod method, Json data);
    QCoro::Task<bool> truthCommand(ActionMethod method, Json data = Json());
    QCoro::Task<Traffic> trafficCommand(ActionMethod method, bool onlyStatisticsProxy);
    void fireAndForget(ActionMethod method, Json data = Json());

    CoreService &_interface;
    QString homeDirPath_;
    bool lastGroupsLarge_ = false; // the last groups update read a large profile
};

inline CoreController &coreController() { return CoreController::instance(); }

} // namespace novarel
