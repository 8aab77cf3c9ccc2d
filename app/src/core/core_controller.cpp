#include "core/core_controller.h"

#include "common/app_path.h"
#include "common/json_decode.h"
#include "common/replace_file.h"
#include "core/core_log.h"
#include "core/groups_task.h"
#include "common/detach.h"
#include "common/memory_release.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace novarel {

namespace {

constexpr std::array<const char *, 4> kGeoFiles = {"GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat", "ASN.mmdb"};

std::optional<Json> plainValue(const std::optional<ReplyValue> &value) {
    if (!value) return std::nullopt;
    if (const auto *json = std::get_if<Json>(&*value)) return *json;
    return std::nullopt;
}

std::optional<Json> plainValue(std::optional<ReplyValue> &&value) {
    if (!value) return std::nullopt;
    if (auto *json = std::get_if<Json>(&*value)) return std::move(*json);
    return std::nullopt;
}

std::string textOf(const std::optional<ReplyValue> &reply) {
    auto value = plainValue(reply);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// From this many proxies on, the memory a groups update frees is handed back (a few
// milliseconds of the allocator's time for megabytes).
constexpr std::size_t kLargeProfileProxies = 1000;

} // namespace

CoreController &CoreController::instance() {
    static auto *controller = new CoreController();
    return *controller;
}

QString CoreController::homeDirPath() const {
    if (!homeDirPath_.isEmpty()) return homeDirPath_;
    return appPath().homeDirPath();
}

QString CoreController::profilePath(long long profileId) const {
    if (homeDirPath_.isEmpty()) return appPath().getProfilePath(QString::number(profileId));
    return joinPath(joinPath(homeDirPath_, QStringLiteral("profiles")), QString::number(profileId) + ".yaml");
}

QCoro::Task<void> CoreController::destroy() {
    auto destroying = _interface.destroy();
    co_await std::move(destroying);
}

QCoro::Task<void> CoreController::initGeo() {
    auto home = homeDirPath();
    if (!QDir().mkpath(home)) {
        exitForCoreFailure("initGeo: cannot create the home directory " + home.toStdString());
        co_return;
    }
    for (const char *name : kGeoFiles) {
        auto target = QDir(home).filePath(QString::fromLatin1(name));
        if (QFileInfo::exists(target)) continue;
        QFile asset(QStringLiteral(":/assets/data/") + QString::fromLatin1(name));
        if (!asset.open(QIODevice::ReadOnly)) {
            exitForCoreFailure(std::string("initGeo: cannot load the asset ") + name);
            co_return;
        }
        // Written beside the target and renamed over it, so that an interrupted copy never
        // leaves a torn file that would count as present from then on; a dangling link at
        // the name counts as missing and is replaced, not written through.
        try {
            replaceFileContent(target, asset.readAll());
        } catch (const std::exception &e) {
            exitForCoreFailure(std::string("initGeo: ") + e.what());
            co_return;
        }
    }
}

QCoro::Task<bool> CoreController::init(int osMajorVersion) {
    auto copying = initGeo();
    co_await std::move(copying);
    InitParams params{homeDirPath().toStdString(), osMajorVersion};
    auto command = truthCommand(ActionMethod::initClash, params.toJson().dump());
    bool done = co_await std::move(command);
    co_return done;
}

QCoro::Task<bool> CoreController::isInit() { return truthCommand(ActionMethod::getIsInit); }

QCoro::Task<Json> CoreController::getConfig(long long profileId) {
    auto command = _interface._invoke(ActionMethod::getConfig, profilePath(profileId).toStdString());
    auto value = co_await std::move(command);
    Json map = Json::object();
    const auto *result = value ? std::get_if<Result<Json>>(&*value) : nullptr;
    if (result && !result->isSuccess()) throw std::runtime_error(result->message);
    if (result && result->data && result->data->is_object()) map = *result->data;
    Json rules;
    if (auto rule = map.find("rule"); rule != map.end()) {
        rules = *rule;
        map.erase(rule);
    }
    map["rules"] = rules;
    co_return map;
}

QCoro::Task<std::string> CoreController::setupConfig(SetupParams params, std::function<void()> preloadInvoke) {
    auto reply = _interface._invoke(ActionMethod::setupConfig, params.toJson().dump());
    if (preloadInvoke) preloadInvoke();
    auto replied = co_await std::move(reply);
    co_return textOf(replied);
}

QCoro::Task<std::string> CoreController::textCommand(ActionMethod method, Json data) {
    auto command = _interface._invoke(method, std::move(data));
    auto reply = co_await std::move(command);
    co_return textOf(reply);
}

QCoro::Task<bool> CoreController::truthCommand(ActionMethod method, Json data) {
    auto command = _interface._invoke(method, std::move(data));
    auto reply = co_await std::move(command);
    auto value = plainValue(reply);
    co_return value && value->is_boolean() && value->get<bool>();
}

void CoreController::fireAndForget(ActionMethod method, Json data) {
    // Started here and left to run; neither its reply nor its failure is read.
    detach([service = &_interface, method, data = std::move(data)]() -> QCoro::Task<void> {
        try {
            auto command = service->_invoke(method, data);
            co_await command;
        } catch (const std::exception &) {
        }
    });
}

QCoro::Task<std::string> CoreController::updateConfig(UpdateParams params) {
    return textCommand(ActionMethod::updateConfig, params.toJson().dump());
}

QCoro::Task<std::string> CoreController::validateConfig(std::string path) {
    auto command = _interface._invoke(ActionMethod::validateConfig, std::move(path));
    auto reply = co_await std::move(command);
    // A lost reply counts as a valid profile, as for every configuring command; it is at
    // least recorded, since the profile was then never checked.
    if (!reply) coreLog(CoreLogLevel::warning, "validateConfig: no reply from the engine, the profile counts as valid");
    co_return textOf(reply);
}

QCoro::Task<std::string> CoreController::changeProxy(ChangeProxyParams params) {
    return textCommand(ActionMethod::changeProxy, params.toJson().dump());
}

QCoro::Task<List<Group>> CoreController::getProxiesGroups(std::string defaultTestUrl, DelayMap delayMap,
                                                          SelectedMap selectedMap, ProxiesSortType sortType) {
    // What was let go since the last update of a large profile (a delay test's thousands of
    // updates leave megabytes of free holes) goes back before the next reply is read, or it
    // stays resident beside the reply's document, the records and the groups being built.
    if (lastGroupsLarge_) releaseFreedMemory();
    auto command = _interface._invoke(ActionMethod::getProxies);
    auto reply = co_await std::move(command);
    // The reply (megabytes for a large profile) is read into its records and let go before
    // the groups are built: the coroutine's frame would keep it until the end.
    auto value = plainValue(std::move(reply));
    reply.reset();
    auto data = value && value->is_object() ? ProxiesData::takeFromJson(std::move(*value)) : ProxiesData::empty();
    value.reset();
    ComputeGroupsState state({.proxiesData = std::move(data),
                              .sortType = sortType,
                              .delayMap = std::move(delayMap),
                              .selectedMap = std::move(selectedMap),
                              .defaultTestUrl = std::move(defaultTestUrl)});
    const bool large = state.proxiesData().proxies().size() >= kLargeProfileProxies;
    lastGroupsLarge_ = large;
    auto building = toGroupsTask(std::move(state));
    auto groups = co_await std::move(building);
    // The reply, its records and the build's lists of a large profile left the heap full of
    // free megabytes between what stays; they go back to the system once the caller has the
    // groups and the reply's last copies are gone.
    if (large) releaseFreedMemorySoon();
    co_return List<Group>(groups);
}

QCoro::Task<Delay> CoreController::getDelay(std::string testUrl, std::string proxyName) {
    Json request = Json::object();
    request["proxy-name"] = proxyName;
    request["timeout"] = 5000;
    request["test-url"] = testUrl;
    auto command = _interface._invoke(ActionMethod::asyncTestDelay, request.dump(), std::chrono::seconds(6));
    auto reply = co_await std::move(command);
    auto value = plainValue(reply);
    if (!value || !value->is_string())
        co_return Delay({.name = std::move(proxyName), .url = std::move(testUrl), .value = -1});
    co_return Delay::fromJson(parseJsonBounded(value->get<std::string>()));
}

QCoro::Task<List<ExternalProvider>> CoreController::getExternalProviders() {
    auto command = textCommand(ActionMethod::getExternalProviders, Json());
    auto text = co_await std::move(command);
    if (text.empty()) co_return List<ExternalProvider>();
    auto decoding = commonToJSON(std::move(text));
    Json json = co_await std::move(decoding);
    if (!json.is_array()) throw JsonReadError("the providers are not a JSON array");
    std::vector<ExternalProvider> providers;
    for (const auto &item : json) providers.push_back(ExternalProvider::fromJson(item));
    co_return List<ExternalProvider>(std::move(providers));
}

QCoro::Task<std::optional<ExternalProvider>> CoreController::getExternalProvider(std::string providerName) {
    auto command = textCommand(ActionMethod::getExternalProvider, std::move(providerName));
    auto text = co_await std::move(command);
    if (text.empty()) co_return std::nullopt;
    co_return std::optional<ExternalProvider>(ExternalProvider::fromJson(parseJsonBounded(text)));
}

QCoro::Task<Traffic> CoreController::trafficCommand(ActionMethod method, bool onlyStatisticsProxy) {
    auto command = textCommand(method, onlyStatisticsProxy);
    auto text = co_await std::move(command);
    if (text.empty()) co_return Traffic();
    co_return Traffic::fromJson(parseJsonBounded(text));
}

QCoro::Task<Traffic> CoreController::getTraffic(bool onlyStatisticsProxy) {
    return trafficCommand(ActionMethod::getTraffic, onlyStatisticsProxy);
}

QCoro::Task<Traffic> CoreController::getTotalTraffic(bool onlyStatisticsProxy) {
    return trafficCommand(ActionMethod::getTotalTraffic, onlyStatisticsProxy);
}

QCoro::Task<List<TrackerInfo>> CoreController::getConnections() {
    auto command = textCommand(ActionMethod::getConnections, Json());
    auto text = co_await std::move(command);
    Json json = parseJsonBounded(text); // a lost reply gives the empty text, which fails here
    if (!json.is_object()) throw JsonReadError("the connections reply is not a JSON object");
    std::vector<TrackerInfo> connections;
    if (auto list = json.find("connections"); list != json.end() && !list->is_null()) {
        if (!list->is_array()) throw JsonReadError("\"connections\" is not a JSON array");
        for (const auto &item : *list) connections.push_back(TrackerInfo::fromJson(item));
    }
    co_return List<TrackerInfo>(std::move(connections));
}

QCoro::Task<std::string> CoreController::updateExternalProvider(std::string providerName) {
    return textCommand(ActionMethod::updateExternalProvider, std::move(providerName));
}

QCoro::Task<std::string> CoreController::updateGeoData(UpdateGeoDataParams params) {
    return textCommand(ActionMethod::updateGeoData, params.toJson().dump());
}

QCoro::Task<std::string> CoreController::deleteFile(std::string path) {
    return textCommand(ActionMethod::deleteFile, std::move(path));
}

QCoro::Task<bool> CoreController::startListener() { return truthCommand(ActionMethod::startListener); }
QCoro::Task<bool> CoreController::stopListener() { return truthCommand(ActionMethod::stopListener); }

void CoreController::resetTraffic() { fireAndForget(ActionMethod::resetTraffic); }
void CoreController::startLog() { fireAndForget(ActionMethod::startLog); }
void CoreController::stopLog() { fireAndForget(ActionMethod::stopLog); }
void CoreController::closeConnections() { fireAndForget(ActionMethod::closeConnections); }
void CoreController::resetConnections() { fireAndForget(ActionMethod::resetConnections); }
void CoreController::closeConnection(std::string id) { fireAndForget(ActionMethod::closeConnection, std::move(id)); }

} // namespace novarel
