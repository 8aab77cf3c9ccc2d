/*
 * Converts the cloud settings records to and from JSON, and the updater records to JSON. Reading
 * descends from CloudAppSettingsConfig into its values and visibility sections, and a null member
 * counts as missing at each level. Writing leaves out optionals that hold nothing, so an unset
 * flag stays distinct from one set to false. A caller that cannot handle exceptions enters through
 * safeFromJson.
 */
#include "models/cloud.h"

#include "models/json_traits.h"

namespace novarel {
namespace {

using Flag = std::optional<bool> CloudAppSettingsVisibility::*;

struct FlagKey {
    const char *key;
    Flag flag;
};

// Both directions of CloudAppSettingsVisibility walk this table, so one row gives a flag the same
// key for reading and writing; a flag without a row would be neither read nor written.
constexpr FlagKey kFlags[] = {
    {"testUrl", &CloudAppSettingsVisibility::testUrl},
    {"logLevel", &CloudAppSettingsVisibility::logLevel},
    {"allowLan", &CloudAppSettingsVisibility::allowLan},
    {"keepAliveInterval", &CloudAppSettingsVisibility::keepAliveInterval},
    {"hosts", &CloudAppSettingsVisibility::hosts},
    {"unifiedDelay", &CloudAppSettingsVisibility::unifiedDelay},
    {"appendSystemDns", &CloudAppSettingsVisibility::appendSystemDns},
    {"findProcessMode", &CloudAppSettingsVisibility::findProcessMode},
    {"tcpConcurrent", &CloudAppSettingsVisibility::tcpConcurrent},
    {"geodataLoader", &CloudAppSettingsVisibility::geodataLoader},
    {"externalController", &CloudAppSettingsVisibility::externalController},
    {"toolsLogs", &CloudAppSettingsVisibility::toolsLogs},
    {"toolsConnections", &CloudAppSettingsVisibility::toolsConnections},
};

// The result points into `object`, so it is usable only while that object lives unchanged.
const Json *member(const Json &object, const char *key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

} // namespace

CloudAppSettingsValues CloudAppSettingsValues::fromJson(const Json &json) {
    record::expectObject(json);
    CloudAppSettingsValues values;
    if (const Json *testUrl = member(json, "testUrl")) values.testUrl = record::readText(*testUrl);
    return values;
}

Json CloudAppSettingsValues::toJson() const {
    Json json = Json::object();
    if (testUrl) json["testUrl"] = *testUrl;
    return json;
}

CloudAppSettingsVisibility CloudAppSettingsVisibility::fromJson(const Json &json) {
    record::expectObject(json);
    CloudAppSettingsVisibility visibility;
    // For {"hosts": false, "logLevel": null}, hosts becomes false while logLevel keeps its initial
    // state.
    for (const auto &[key, flag] : kFlags)
        if (const Json *value = member(json, key)) visibility.*flag = record::readBool(*value);
    return visibility;
}

Json CloudAppSettingsVisibility::toJson() const {
    Json json = Json::object();
    // The condition tests whether the flag is present, not its value: a flag holding false is
    // still written as false.
    for (const auto &[key, flag] : kFlags)
        if (this->*flag) json[key] = *(this->*flag);
    return json;
}

CloudAppSettingsConfig CloudAppSettingsConfig::fromJson(const Json &json) {
    record::expectObject(json);
    CloudAppSettingsConfig config;
    // A missing or null version keeps the member's default; only a present one is checked.
    if (const Json *version = member(json, "version")) {
        // An integer only: 1.0 is rejected.
        if (!version->is_number_integer()) record::failType("an integer", *version);
        config.version = record::readInt64(*version);
    }
    if (const Json *mode = member(json, "overrideMode")) config.overrideMode = record::readText(*mode);
    // Anything but an object gives no values or visibility, without failing.
    if (const Json *values = member(json, "values"); values && values->is_object())
        config.values = CloudAppSettingsValues::fromJson(*values);
    // An empty object still sets the section, so toJson later writes it as an empty object rather
    // than omitting it.
    if (const Json *visibility = member(json, "visibility"); visibility && visibility->is_object())
        config.visibility = CloudAppSettingsVisibility::fromJson(*visibility);
    return config;
}

// The fallback is all or nothing: if version is 1.0, the exception discards the whole reading, and
// even a good overrideMode beside it gives way to the default.
CloudAppSettingsConfig CloudAppSettingsConfig::safeFromJson(const Json &json) {
    try {
        return json.is_null() ? CloudAppSettingsConfig{} : fromJson(json);
    } catch (...) {
        return CloudAppSettingsConfig{};
    }
}

Json CloudAppSettingsConfig::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    json["overrideMode"] = overrideMode;
    if (values) json["values"] = values->toJson();
    if (visibility) json["visibility"] = visibility->toJson();
    return json;
}

Json CloudUpdaterReleaseConfig::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    if (downloadUrl) json["download_url"] = *downloadUrl;
    if (notes) json["notes"] = *notes;
    json["force_update"] = forceUpdate;
    return json;
}

Json CloudUpdaterConfig::toJson() const {
    Json json = Json::object();
    if (macos) json["macos"] = macos->toJson();
    if (windows) json["windows"] = windows->toJson();
    if (android) json["android"] = android->toJson();
    return json;
}

} // namespace novarel
