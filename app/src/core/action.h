#pragma once
// The vocabulary of the engine line protocol: command names, commands, replies, events and
// the small records that travel in them.
#include "models/result.h"

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace novarel {

using Json = nlohmann::ordered_json;

// Declaration order is the order of the engine's command catalogue.
enum class ActionMethod {
    message,
    initClash,
    getIsInit,
    forceGc,
    shutdown,
    validateConfig,
    updateConfig,
    getConfig,
    getProxies,
    changeProxy,
    getTraffic,
    getTotalTraffic,
    resetTraffic,
    asyncTestDelay,
    getConnections,
    closeConnections,
    resetConnections,
    closeConnection,
    getExternalProviders,
    getExternalProvider,
    updateGeoData,
    updateExternalProvider,
    sideLoadExternalProvider,
    startLog,
    stopLog,
    startListener,
    stopListener,
    getCountryCode,
    getMemory,
    crash,
    setupConfig,
    deleteFile,
    setState,
    startTun,
    stopTun,
    getRunTime,
    updateDns,
    getAndroidVpnOptions,
    getCurrentProfileName,
};

inline constexpr std::size_t kActionMethodCount = 39;

// The wire text (the value's name).
std::string_view actionMethodName(ActionMethod method);
std::optional<ActionMethod> actionMethodFromName(std::string_view name);

enum class CoreEventType { log, delay, request, loaded, crash };

std::string_view coreEventTypeName(CoreEventType type);
std::optional<CoreEventType> coreEventTypeFromName(std::string_view name);

// Text forms: "ActionMethod.getProxies", "ResultType.success", "CoreEventType.log".
std::string toString(ActionMethod method);
std::string toString(ResultType type);
std::string toString(CoreEventType type);

// A line that cannot be read as a reply or an event.
class MalformedLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command, written only.
struct Action {
    ActionMethod method;
    Json data; // null when the command carries nothing
    std::string id;

    bool operator==(const Action &) const = default;
    Json toJson() const;
};

// A reply or an event line.
struct ActionResult {
    ActionMethod method;
    std::optional<Json> data; // none when the member is absent
    std::optional<std::string> id;
    ResultType code = ResultType::success;

    bool operator==(const ActionResult &) const = default;
    Json toJson() const;
    // Throws MalformedLine when the object breaks the line rules. The rvalue form moves the
    // data out of the document instead of copying it.
    static ActionResult fromJson(const Json &json);
    static ActionResult fromJson(Json &&json);
};

// The event object carried in the data of an event line.
struct CoreEvent {
    CoreEventType type;
    Json data;

    bool operator==(const CoreEvent &) const = default;
    Json toJson() const;
    // Throws MalformedLine when the object is not an event. The rvalue form moves the data.
    static CoreEvent fromJson(const Json &json);
    static CoreEvent fromJson(Json &&json);
};

std::string toString(const Result<Json> &result);

// What a reply line turns into for the waiting caller: a getConfig line becomes a Result,
// every other line gives its data (absent data = no value).
using ReplyValue = std::variant<Json, Result<Json>>;
std::optional<ReplyValue> parasResult(const ActionResult &line);
std::optional<ReplyValue> parasResult(ActionResult &&line);

struct InitParams {
    std::string homeDir;
    int version = 0;
    bool operator==(const InitParams &) const = default;
    Json toJson() const;
};

struct SetupParams {
    std::map<std::string, std::string> selectedMap;
    std::string testUrl;
    bool operator==(const SetupParams &) const = default;
    Json toJson() const;
};

struct ChangeProxyParams {
    std::string groupName;
    std::string proxyName;
    bool operator==(const ChangeProxyParams &) const = default;
    Json toJson() const;
};

struct UpdateGeoDataParams {
    std::string geoType;
    std::string geoName;
    bool operator==(const UpdateGeoDataParams &) const = default;
    Json toJson() const;
};

} // namespace novarel
