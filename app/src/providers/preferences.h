#pragma once
// The preference store: one JSON file of ours in the application home directory holding the
// stored configuration, the legacy engine settings, the cloud application settings, the
// schema version and the sign-in values. Every write replaces the whole file crash-safely
// (a new file in the same folder renamed over the old one), so a kill at any moment leaves
// the old or the new content.
#include "models/config.h"
#include "models/json.h"

#include <QString>

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

// Stored and outside JSON deeper than this is refused before any record reads it.
inline constexpr int kMaxStoredJsonDepth = 64;

// Parses a JSON text, refusing documents nested deeper than maxDepth (JsonReadError) and
// invalid JSON (nlohmann's parse error).
Json parseJsonLimited(const std::string &text, int maxDepth = kMaxStoredJsonDepth);

class Preferences {
public:
    // The store file is read once, here. A missing file is an empty store; a file that cannot
    // be read or is not a JSON object of ours makes the store unavailable (isInit false):
    // reads give nothing and writes do nothing, so the file stays as it was for start-up to
    // offer its deletion.
    explicit Preferences(QString path);
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    bool isInit() const { return open_; }
    const QString &path() const { return path_; }

    // "config": the JSON text of the whole configuration; the store's success flag.
    bool saveConfig(const Config &config);
    // The decoded maps under "config", "clash_config" and "cloudAppSettings"; none when the
    // key is absent or its text does not decode to an object.
    std::optional<Json> getConfigMap() const;
    std::optional<Json> getClashConfigMap() const;
    void clearClashConfig();
    std::optional<Json> getCloudAppSettingsMap() const;
    bool saveCloudAppSettingsMap(const Json &map);
    void clearCloudAppSettings();
    // "version": the schema version of the stored data, 0 when absent. Setting it when it is
    // already current writes nothing.
    std::int64_t getVersion() const;
    bool setVersion();
    // The configuration and the current version in one write: a kill cannot leave the one
    // without the other. The file is replaced on a thread of its own: the store holds the new
    // values at once, and the next write (or settle) waits for this one first, so the file
    // takes the writes in order and each holds everything before it. For the start, whose
    // first frame need not wait for a flush to disk. A kill before the file is replaced leaves
    // the old content, as a kill inside any write does.
    bool saveConfigAsCurrentInBackground(const Config &config);
    // Waits for a write running in the background; when it failed, the store is written again
    // here, and false when that fails too.
    bool settle();

    // The store's own texts, for the sign-in values ("auth_token", "auth_data").
    std::optional<std::string> getString(const std::string &key) const;
    bool setString(const std::string &key, const std::string &value);
    bool remove(const std::string &key);

private:
    std::optional<Json> decodedMap(const std::string &key) const;
    struct Change {
        std::string key;
        std::optional<Json> value; // none removes the key
    };
    Json withChanges(std::vector<Change> changes) const;
    bool write(std::vector<Change> changes);
    // Waits for the write in the background, whatever its outcome: the next write holds its
    // values as well.
    void awaitBackground();

    QString path_;
    bool open_ = false;
    Json data_ = Json::object();
    std::future<bool> background_;
};

// The process-wide store at AppPath's preference file, opened at first use.
Preferences &preferences();

} // namespace novarel
