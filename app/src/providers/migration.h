#pragma once
// Brings data stored by older releases to the current schema (version 1), once, at start-up,
// before any state cell exists.
#include "models/config.h"
#include "models/json.h"
#include "models/task_inputs.h"
#include "providers/preferences.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace novarel {

// Raised as the plain text that start-up shows on its error screen.
class LocalDataDamaged : public std::runtime_error {
public:
    LocalDataDamaged() : std::runtime_error("Local data is damaged. A reset is required to fix this issue.") {}
};

// The configuration the start-up continues with, and whether it reached the store.
struct MigratedConfig {
    Config config;
    bool saved = false;
};

class Migration {
public:
    static constexpr std::int64_t currentVersion = 1;
    using Callback = std::function<MigratedConfig(const MigrationData &)>;

    Migration(Preferences &preferences, QString homeDir);

    // The schema version found at start-up (kept for the run; 0 before migrationIfNeeded).
    std::int64_t oldVersion() const { return oldVersion_; }

    // The configuration to start with. Stored version-1 data is read as it is; anything older
    // is converted on a worker and handed to the callback, which turns it into the
    // configuration and saves it. Only once that save succeeded are the legacy engine settings
    // removed and the current version recorded, so a failure in between loses nothing.
    // Raises LocalDataDamaged for version-1 data that cannot be read and is not old data.
    QCoro::Task<Config> migrationIfNeeded(std::optional<Json> configMap, Callback callback);

    // The start-up's callback: the configuration read from the migrated map (all defaults
    // without one), saved to the store, whose file is replaced in the background (see
    // Preferences::saveConfigAsCurrentInBackground).
    static Callback saveToStore(Preferences &preferences);

private:
    Preferences &preferences_;
    QString homeDir_;
    std::int64_t oldVersion_ = 0;
};

// The conversion of an old configuration map (run on a worker). Profiles with a text id get
// new numeric ids, and their files in the home directory's "profiles" folder are copied
// under the new ids byte for byte; an id that is not a plain name (letters, digits, "-",
// "_") gets its new id but no file copy, so a stored id cannot reach outside that folder.
Json oldToNowTask(Json configMap, std::string homeDir);

// Whether an old profile id may name a file in the profiles folder.
bool isPlainProfileId(const std::string &id);

// Copies source over destination when the source exists, creating the destination's folders;
// the destination is replaced crash-safely, never written through a link (with `dataFolder`,
// neither through a link standing for a folder below it). Answers whether a copy was made.
bool safeCopy(const QString &source, const QString &destination, const QString &dataFolder = {});

// The process-wide migration for the preference store and AppPath's home directory.
Migration &migration();

} // namespace novarel
