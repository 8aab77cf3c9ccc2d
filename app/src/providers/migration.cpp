/*
 * Brings a stored configuration up to the current version at start-up. Current data is simply
 * read; data of version 0 is first reshaped on a worker, which adds the newer keys, gives profiles
 * numeric ids and copies their files to match. The callback then turns the map into a Config and
 * saves it, and the version is marked only after that save reports success.
 */
#include "providers/migration.h"

#include "common/app_path.h"
#include "common/replace_file.h"
#include "models/snowflake.h"
#include "common/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace novarel {

namespace {

JsonMap toJsonMap(const Json &object) {
    std::vector<JsonMap::Entry> entries;
    entries.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) entries.emplace_back(it.key(), it.value());
    return JsonMap(std::move(entries));
}

Json toJson(const JsonMap &map) {
    Json object = Json::object();
    for (const auto &[key, value] : map) object[key] = value;
    return object;
}

std::optional<Json> configOf(const MigrationData &data) {
    if (!data.configMap()) return std::nullopt;
    return toJson(*data.configMap());
}

} // namespace

// Accepts ASCII letters, digits, '-' and '_' only, because the id becomes part of a file name:
// "a1-b" passes, while "a/b" and "a.b" do not.
bool isPlainProfileId(const std::string &id) {
    if (id.empty()) return false;
    for (const char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

bool safeCopy(const QString &source, const QString &destination, const QString &dataFolder) {
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) return false;
    const QByteArray content = in.readAll();
    // A failed read can return partial or empty content, so the error state is what tells it apart
    // from a file that is really empty.
    if (in.error() != QFileDevice::NoError) return false;
    try {
        if (dataFolder.isEmpty()) replaceFileContent(destination, content);
        else replaceFileContent(dataFolder, destination, content);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// Adds the new keys beside the old ones instead of removing them. A source key that is missing
// gives a null value under its new name.
Json oldToNowTask(Json map, std::string homeDir) {
    if (!map.is_object()) return map;

    // Access control moves into the VPN section.
    if (map.contains("accessControl") && map["accessControl"].is_object()) {
        map["accessControl"]["enable"] = map.value("isAccessControl", Json());
        if (map.contains("vpnProps") && map["vpnProps"].is_object()) map["vpnProps"]["accessControl"] = map["accessControl"];
    }
    // Runs after the step above, so it picks up a section just moved in as well as one that was
    // already there.
    if (map.contains("vpnProps") && map["vpnProps"].is_object() && map["vpnProps"].contains("accessControl"))
        map["vpnProps"]["accessControlProps"] = map["vpnProps"]["accessControl"];

    Json appSetting = map.contains("appSetting") && map["appSetting"].is_object() ? map["appSetting"] : Json::object();
    appSetting["restoreStrategy"] = appSetting.value("recoveryStrategy", Json());
    map["appSettingProps"] = appSetting;

    map["proxiesStyleProps"] = map.value("proxiesStyle", Json());

    // Profiles get numeric ids; each old id maps to one new id for the whole run.
    Snowflake ids;
    std::map<std::string, std::int64_t> newIds;
    const QString profilesDir = joinPath(QString::fromStdString(homeDir), QStringLiteral("profiles"));
    if (map.contains("profiles") && map["profiles"].is_array()) {
        for (auto &entry : map["profiles"]) {
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
            const std::string oldId = entry["id"].get<std::string>();
            // The 0 is a placeholder, replaced only on first sight of an id. Profiles with old ids
            // "a", "b", "a" get new ids x, y, x, so repeated ids stay equal.
            auto [found, inserted] = newIds.emplace(oldId, 0);
            if (inserted) found->second = ids.id();
            entry["id"] = found->second;
            // The entry already has its new id at this point; only the file copy is skipped.
            if (!isPlainProfileId(oldId)) continue;
            safeCopy(joinPath(profilesDir, QString::fromStdString(oldId + ".yaml")),
                     joinPath(profilesDir, QString::number(found->second) + QStringLiteral(".yaml")),
                     QString::fromStdString(homeDir));
        }
    }

    // Stays null when the old current id is missing, is not a string or matches no profile in the
    // list.
    Json current;
    if (auto it = map.find("currentProfileId"); it != map.end() && it->is_string()) {
        if (auto found = newIds.find(it->get<std::string>()); found != newIds.end()) current = found->second;
    }
    map["currentProfileId"] = current;
    return map;
}

Migration::Migration(Preferences &preferences, QString homeDir)
    : preferences_(preferences), homeDir_(std::move(homeDir)) {}

Migration::Callback Migration::saveToStore(Preferences &preferences) {
    // The callback holds a reference, so the preferences must outlive it.
    return [&preferences](const MigrationData &data) {
        const std::optional<Json> map = configOf(data);
        MigratedConfig result{Config::realFromJson(map ? *map : Json()), false};
        // The first frame does not wait for the save's flush to disk.
        result.saved = preferences.saveConfigAsCurrentInBackground(result.config);
        return result;
    };
}

QCoro::Task<Config> Migration::migrationIfNeeded(std::optional<Json> configMap, Callback callback) {
    std::int64_t version = preferences_.getVersion();
    oldVersion_ = version;

    if (version == currentVersion) {
        try {
            co_return Config::realFromJson(configMap ? *configMap : Json());
        } catch (const std::exception &) {
            // Only data that still has the old proxiesStyle key is worth converting; anything else
            // that cannot be read is reported as damaged, before anything is saved over it.
            if (!configMap || !configMap->is_object() || !configMap->contains("proxiesStyle")) throw LocalDataDamaged();
            version = 0; // old data marked as current: convert it
        }
    }

    std::optional<Json> map = std::move(configMap);
    bool movedClashConfig = false;
    // Other versions skip the conversion and go straight to the callback. The separately stored
    // clash configuration is merged first, so it travels with the rest.
    if (version == 0 && map && map->is_object()) {
        if (auto clash = preferences_.getClashConfigMap()) {
            (*map)["patchClashConfig"] = std::move(*clash);
            movedClashConfig = true;
        }
        auto task = runInWorker(&oldToNowTask, std::move(*map), homeDir_.toStdString());
        Json migrated = co_await task;
        map = std::move(migrated);
    }

    MigrationData data({.configMap = map && map->is_object() ? std::optional<JsonMap>(toJsonMap(*map)) : std::nullopt});
    MigratedConfig result = callback(data);
    // The old clash configuration is cleared only once its merged copy is saved. After a failed
    // save both it and the old version number stay, so the next start can convert again.
    if (result.saved) {
        if (movedClashConfig) preferences_.clearClashConfig();
        preferences_.setVersion();
    }
    co_return result.config;
}

Migration &migration() {
    // Built on the first call, so the preferences and the application path must be usable by then.
    static Migration instance(preferences(), appPath().homeDirPath());
    return instance;
}

} // namespace novarel
