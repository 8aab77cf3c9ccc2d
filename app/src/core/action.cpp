/*
 * Converts the records of the engine's line protocol to JSON and replies and events back from it.
 * Names and enum values are matched through tables whose positions are the enum's numeric values.
 * Reading is strict about the members it knows and throws MalformedLine on a bad one, while
 * unknown members are ignored. Both readers are templates shared by a copying and a moving
 * overload, so the rules are the same for either. A reply that has been read is then reduced to
 * the value that the waiting caller gets.
 */
#include "core/action.h"

#include <algorithm>

namespace novarel {

namespace {

// Indexed by the enum's value, so the order must match ActionMethod exactly: "getConfig" stands at
// index 7, as in the enum. A new method needs its entry here, its enumerator and a higher
// kActionMethodCount together. Too many names fail to compile, but too few leave empty names at
// the end.
constexpr std::array<std::string_view, kActionMethodCount> kMethodNames = {
    "message",          "initClash",        "getIsInit",
    "forceGc",          "shutdown",         "validateConfig",
    "updateConfig",     "getConfig",        "getProxies",
    "changeProxy",      "getTraffic",       "getTotalTraffic",
    "resetTraffic",     "asyncTestDelay",   "getConnections",
    "closeConnections", "resetConnections", "closeConnection",
    "getExternalProviders", "getExternalProvider", "updateGeoData",
    "updateExternalProvider", "sideLoadExternalProvider", "startLog",
    "stopLog",          "startListener",    "stopListener",
    "getCountryCode",   "getMemory",        "crash",
    "setupConfig",      "deleteFile",       "setState",
    "startTun",         "stopTun",          "getRunTime",
    "updateDns",        "getAndroidVpnOptions", "getCurrentProfileName",
};

// Bound to the order of CoreEventType in the same way.
constexpr std::array<std::string_view, 5> kEventNames = {"log", "delay", "request", "loaded", "crash"};

} // namespace

// at() checks the range, so a value cast from a number outside the enum throws std::out_of_range
// instead of reading past the table.
std::string_view actionMethodName(ActionMethod method) { return kMethodNames.at(static_cast<std::size_t>(method)); }

std::optional<ActionMethod> actionMethodFromName(std::string_view name) {
    auto found = std::find(kMethodNames.begin(), kMethodNames.end(), name);
    if (found == kMethodNames.end()) return std::nullopt;
    // The distance from the start of the table is the enum's value: a match at index 9 gives
    // changeProxy.
    return static_cast<ActionMethod>(found - kMethodNames.begin());
}

std::string_view coreEventTypeName(CoreEventType type) { return kEventNames.at(static_cast<std::size_t>(type)); }

std::optional<CoreEventType> coreEventTypeFromName(std::string_view name) {
    auto found = std::find(kEventNames.begin(), kEventNames.end(), name);
    if (found == kEventNames.end()) return std::nullopt;
    return static_cast<CoreEventType>(found - kEventNames.begin());
}

std::string toString(ActionMethod method) { return "ActionMethod." + std::string(actionMethodName(method)); }
std::string toString(ResultType type) { return type == ResultType::success ? "ResultType.success" : "ResultType.error"; }
std::string toString(CoreEventType type) { return "CoreEventType." + std::string(coreEventTypeName(type)); }

Json Action::toJson() const {
    Json json = Json::object();
    json["method"] = actionMethodName(method);
    json["data"] = data;
    json["id"] = id;
    return json;
}

Json ActionResult::toJson() const {
    Json json = Json::object();
    json["method"] = actionMethodName(method);
    // Absent data and an absent id are both written as null. Read back, a null id is absent again,
    // but null data is present and holds null.
    json["data"] = data ? *data : Json();
    json["id"] = id ? Json(*id) : Json();
    json["code"] = code == ResultType::success ? 0 : -1;
    return json;
}

namespace {

// A member's value, moved out when the whole document is given up (an rvalue) and copied
// otherwise: an event line's data is most of the line, and a copy costs about as much as
// parsing it.
template <typename J, typename It> Json takeValue(It member) {
    // For an lvalue J is a reference type and J && collapses to an lvalue reference, so the value
    // is copied; for an rvalue J is plain and the value is moved out.
    if constexpr (std::is_rvalue_reference_v<J &&>) return std::move(*member);
    else return *member;
}

// The method is required; data, id and code may be absent, and a missing code counts as success.
template <typename J> ActionResult readActionResult(J &&json) {
    if (!json.is_object()) throw MalformedLine("FormatException: the line is not a JSON object");
    auto method = json.find("method");
    if (method == json.end() || !method->is_string())
        throw MalformedLine("FormatException: the member \"method\" is missing or not a text");
    auto parsedMethod = actionMethodFromName(method->template get_ref<const std::string &>());
    if (!parsedMethod) throw MalformedLine("FormatException: unknown method " + method->template get<std::string>());

    ActionResult result{*parsedMethod, std::nullopt, std::nullopt, ResultType::success};
    // Moving happens before id and code are checked, so an rvalue document has lost its data even
    // when one of those checks throws.
    if (auto data = json.find("data"); data != json.end()) result.data = takeValue<J>(data);
    if (auto id = json.find("id"); id != json.end() && !id->is_null()) {
        if (!id->is_string()) throw MalformedLine("FormatException: the member \"id\" is not a text");
        result.id = id->template get<std::string>();
    }
    if (auto code = json.find("code"); code != json.end() && !code->is_null()) {
        // A floating-point number such as 0.0 is refused here as well, although its value would be
        // 0.
        if (!code->is_number_integer()) throw MalformedLine("FormatException: the member \"code\" is not 0 or -1");
        // A huge unsigned number must not wrap around to -1.
        auto value = code->is_number_unsigned() && code->template get<unsigned long long>() > 1 ? 1 : code->template get<long long>();
        // 18446744073709551615 was turned into 1 above and so is refused; converted directly it
        // would have become -1 and passed as an error reply.
        if (value == 0) result.code = ResultType::success;
        else if (value == -1) result.code = ResultType::error;
        else throw MalformedLine("FormatException: the member \"code\" is not 0 or -1");
    }
    return result;
}

} // namespace

ActionResult ActionResult::fromJson(const Json &json) { return readActionResult(json); }
ActionResult ActionResult::fromJson(Json &&json) { return readActionResult(std::move(json)); }

Json CoreEvent::toJson() const {
    Json json = Json::object();
    json["type"] = coreEventTypeName(type);
    json["data"] = data;
    return json;
}

namespace {

// Unlike in a reply, absent data is not kept apart here: it becomes a JSON null.
template <typename J> CoreEvent readCoreEvent(J &&json) {
    if (!json.is_object()) throw MalformedLine("the event is not a JSON object");
    auto type = json.find("type");
    if (type == json.end() || !type->is_string()) throw MalformedLine("the event has no type");
    auto parsed = coreEventTypeFromName(type->template get_ref<const std::string &>());
    if (!parsed) throw MalformedLine("unknown event type " + type->template get<std::string>());
    auto data = json.find("data");
    return CoreEvent{*parsed, data == json.end() ? Json() : takeValue<J>(data)};
}

} // namespace

CoreEvent CoreEvent::fromJson(const Json &json) { return readCoreEvent(json); }
CoreEvent CoreEvent::fromJson(Json &&json) { return readCoreEvent(std::move(json)); }

std::string toString(const Result<Json> &result) {
    // A result without data and one holding a JSON null both print as null.
    return "Result<Json>(data: " + (result.data ? result.data->dump() : std::string("null")) +
           ", type: " + toString(result.type) + ", message: " + result.message + ")";
}

// The temporary copy selects the rvalue overload below, which may then move from it without
// touching the caller's line.
std::optional<ReplyValue> parasResult(const ActionResult &line) { return parasResult(ActionResult(line)); }

// A getConfig line gives a value in every case, with absent data on success read as null. An error
// message that is a text keeps its content without quotes, while an object such as {"a":1} is
// passed on as that JSON text.
std::optional<ReplyValue> parasResult(ActionResult &&line) {
    if (line.method == ActionMethod::getConfig) {
        if (line.code == ResultType::success)
            return ReplyValue(Result<Json>::success(line.data ? std::move(*line.data) : Json()));
        // The error's text form: a text as it is, anything else as its JSON text.
        std::string message;
        if (!line.data || line.data->is_null()) message = "null";
        else if (line.data->is_string()) message = line.data->get<std::string>();
        else message = line.data->dump();
        return ReplyValue(Result<Json>::error(std::move(message)));
    }
    // The code is not consulted for the other methods, so an error reply gives its data like a
    // successful one. Data that is null still counts as a value; only an absent member gives none.
    if (!line.data) return std::nullopt;
    return ReplyValue(std::move(*line.data));
}

Json InitParams::toJson() const {
    Json json = Json::object();
    json["home-dir"] = homeDir;
    json["version"] = version;
    return json;
}

Json SetupParams::toJson() const {
    Json json = Json::object();
    // Starting from an object makes an empty selection travel as {} and not as null. Groups come
    // out sorted by name, since selectedMap is a std::map and the JSON type keeps insertion order.
    Json map = Json::object();
    for (const auto &[group, proxy] : selectedMap) map[group] = proxy;
    json["selected-map"] = std::move(map);
    json["test-url"] = testUrl;
    return json;
}

Json ChangeProxyParams::toJson() const {
    Json json = Json::object();
    json["group-name"] = groupName;
    json["proxy-name"] = proxyName;
    return json;
}

Json UpdateGeoDataParams::toJson() const {
    Json json = Json::object();
    json["geo-type"] = geoType;
    json["geo-name"] = geoName;
    return json;
}

} // namespace novarel
