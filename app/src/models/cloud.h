#pragma once
// What the provider steers remotely: an override of application settings with the
// visibility of settings rows, and the update releases per platform. Plain records: fields
// and the operations below only; the writers leave absent members out.

#include "models/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

struct CloudAppSettingsValues {
    std::optional<std::string> testUrl;

    static CloudAppSettingsValues fromJson(const Json &json);
    Json toJson() const;
};

// A flag that holds false hides its row; no value or true shows it.
struct CloudAppSettingsVisibility {
    std::optional<bool> testUrl;
    std::optional<bool> logLevel;
    std::optional<bool> allowLan;
    std::optional<bool> keepAliveInterval;
    std::optional<bool> hosts;
    std::optional<bool> unifiedDelay;
    std::optional<bool> appendSystemDns;
    std::optional<bool> findProcessMode;
    std::optional<bool> tcpConcurrent;
    std::optional<bool> geodataLoader;
    std::optional<bool> externalController;
    std::optional<bool> toolsLogs;
    std::optional<bool> toolsConnections;

    static CloudAppSettingsVisibility fromJson(const Json &json);
    Json toJson() const;
};

struct CloudAppSettingsConfig {
    std::int64_t version = 1;
    std::string overrideMode = "merge";
    std::optional<CloudAppSettingsValues> values;
    std::optional<CloudAppSettingsVisibility> visibility;

    // Throws JsonReadError on a version that is no integer, a mode that is no text, or a
    // nested member of the wrong type.
    static CloudAppSettingsConfig fromJson(const Json &json);
    // No object (JSON null) and any failure give the default record; never throws.
    static CloudAppSettingsConfig safeFromJson(const Json &json);
    Json toJson() const;
    bool isMergeMode() const { return overrideMode == "merge"; }
};

struct CloudUpdaterReleaseConfig {
    std::string version;
    std::optional<std::string> downloadUrl;
    std::optional<std::string> notes;
    bool forceUpdate = false;

    Json toJson() const;
};

struct CloudUpdaterConfig {
    std::optional<CloudUpdaterReleaseConfig> macos;
    std::optional<CloudUpdaterReleaseConfig> windows;
    std::optional<CloudUpdaterReleaseConfig> android;

    Json toJson() const;
    // The release of the platform the app runs on: Windows.
    const std::optional<CloudUpdaterReleaseConfig> &currentRelease() const { return windows; }
};

} // namespace novarel
