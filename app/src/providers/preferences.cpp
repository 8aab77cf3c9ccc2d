#include "providers/preferences.h"

#include "common/app_path.h"
#include "providers/migration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include "common/replace_file.h"

#include <QSaveFile>

#include <memory>
#include <system_error>

namespace novarel {

namespace {

// A preference file larger than this is not ours.
constexpr qint64 kMaxStoreBytes = 64LL * 1024 * 1024;

// A kill inside a save leaves the new content under QSaveFile's temporary name: the store's
// name, a dot and six letters (where the system cannot keep the file unnamed until it is
// renamed, as on Windows). The store is opened only by the one instance that holds the
// single-instance lock, after a save has ended, so such a file belongs to no save that is
// still running. Only plain files of exactly that form go; links are not followed or removed.
void removeStaleSaveFiles(const QString &storePath) {
    const QFileInfo store(storePath);
    const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(store.fileName()) + QStringLiteral("\\.[A-Za-z]{6}")));
    const auto entries = store.absoluteDir().entryInfoList({store.fileName() + QStringLiteral(".*")},
                                                           QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !ours.match(entry.fileName()).hasMatch()) continue;
        // Removing a name never follows a link that took the file's place meanwhile.
        QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

Json parseJsonLimited(const std::string &text, int maxDepth) {
    try {
        return parseJsonBounded(text, maxDepth);
    } catch (const JsonTooDeepError &) {
        throw JsonReadError("the document is nested more than " + std::to_string(maxDepth) + " levels deep");
    }
}

Preferences::Preferences(QString path) : path_(std::move(path)) {
    removeStaleSaveFiles(path_);
    QFileInfo info(path_);
    if (!info.exists()) {
        open_ = true;
        return;
    }
    QFile file(path_);
    if (!info.isFile() || info.size() > kMaxStoreBytes || !file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return;
    try {
        Json parsed = parseJsonLimited(bytes.toStdString());
        if (!parsed.is_object()) return;
        data_ = std::move(parsed);
        open_ = true;
    } catch (const std::exception &) {
        // Unreadable: the store stays closed and the file untouched.
    }
}

Preferences::~Preferences() {
    awaitBackground();
}

std::optional<std::string> Preferences::getString(const std::string &key) const {
    if (!open_) return std::nullopt;
    auto found = data_.find(key);
    if (found == data_.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<Json> Preferences::decodedMap(const std::string &key) const {
    auto text = getString(key);
    if (!text || text->empty()) return std::nullopt;
    try {
        Json decoded = parseJsonLimited(*text);
        if (!decoded.is_object()) return std::nullopt;
        return decoded;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void Preferences::awaitBackground() {
    if (background_.valid()) background_.get();
}

bool Preferences::settle() {
    if (!background_.valid()) return true;
    if (background_.get()) return true;
    return write({});
}

Json Preferences::withChanges(std::vector<Change> changes) const {
    Json next = data_;
    for (auto &[key, value] : changes) {
        if (value) next[key] = std::move(*value);
        else next.erase(key);
    }
    return next;
}

bool Preferences::write(std::vector<Change> changes) {
    if (!open_) return false;
    awaitBackground();
    Json next = withChanges(std::move(changes));
    const std::string text = next.dump();
    try {
        // Flushed to disk, then renamed over the old file (or a link planted in its place).
        replaceFileContent(path_, QByteArray::fromStdString(text));
    } catch (const std::exception &) {
        return false;
    }
    data_ = std::move(next);
    return true;
}

bool Preferences::setString(const std::string &key, const std::string &value) { return write({{key, Json(value)}}); }

bool Preferences::remove(const std::string &key) {
    if (!open_ || !data_.contains(key)) return open_;
    return write({{key, std::nullopt}});
}

bool Preferences::saveConfig(const Config &config) { return setString("config", config.toJson().dump()); }

std::optional<Json> Preferences::getConfigMap() const { return decodedMap("config"); }

std::optional<Json> Preferences::getClashConfigMap() const { return decodedMap("clash_config"); }

void Preferences::clearClashConfig() { remove("clash_config"); }

std::optional<Json> Preferences::getCloudAppSettingsMap() const { return decodedMap("cloudAppSettings"); }

bool Preferences::saveCloudAppSettingsMap(const Json &map) { return setString("cloudAppSettings", map.dump()); }

void Preferences::clearCloudAppSettings() { remove("cloudAppSettings"); }

std::int64_t Preferences::getVersion() const {
    if (!open_) return 0;
    auto found = data_.find("version");
    if (found == data_.end() || !found->is_number_integer()) return 0;
    return found->get<std::int64_t>();
}

bool Preferences::setVersion() {
    if (open_ && getVersion() == Migration::currentVersion) return true;
    return write({{"version", Json(Migration::currentVersion)}});
}

bool Preferences::saveConfigAsCurrentInBackground(const Config &config) {
    if (!open_) return false;
    awaitBackground();
    Json next =
        withChanges({{"config", Json(config.toJson().dump())}, {"version", Json(Migration::currentVersion)}});
    QByteArray bytes = QByteArray::fromStdString(next.dump());
    data_ = std::move(next);
    try {
        background_ = std::async(std::launch::async, [path = path_, bytes = std::move(bytes)] {
            try {
                replaceFileContent(path, bytes);
                return true;
            } catch (const std::exception &) {
                return false;
            }
        });
    } catch (const std::system_error &) {
        // No thread to be had: written here.
        return write({});
    }
    return true;
}

Preferences &preferences() {
    static Preferences instance(appPath().preferencesStorePath());
    return instance;
}

} // namespace novarel
