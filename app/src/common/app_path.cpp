/*
 * Builds the paths of the app's files and of the programs beside it, as text. The looked-up
 * directories are stored as they came, even when a lookup failed; the failure surfaces as an
 * AppPathError once a getter needs that directory. Getters for files under the home directory all
 * go through homeDirPath() and so share its check. Paths beside the executable are static and work
 * without any lookup.
 */
#include "common/app_path.h"

#include "common/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace novarel {

const char *const AppPath::preferencesFileName = "preferences.json";

QString joinPath(const QString &base, const QString &name) {
    // cleanPath works on forward slashes, so both parts are converted first and the result is
    // turned back last. On Windows "C:\app\" and "profiles" become "C:/app//profiles", then
    // "C:\app\profiles". An empty base would give a path at the root, which the empty checks in
    // the home and temporary getters keep from happening.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(base) + QLatin1Char('/') +
                                                    QDir::fromNativeSeparators(name)));
}

AppPath::AppPath(Directories directories) : dirs_(std::move(directories)) {}

AppPath::Directories AppPath::lookUpPlatformDirectories() {
    Directories dirs;
    const QString home = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Other parts rely on the home directory existing (the single-instance lock creates its
    // file there without making directories), so the lookup makes it.
    if (!home.isEmpty() && QDir().mkpath(home)) dirs.homeDir = QDir::toNativeSeparators(home);
    dirs.tempDir = QDir::toNativeSeparators(QDir::tempPath());
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Left unset when the lookup finds nothing, which downloadDirPath() reports as an error.
    if (!downloads.isEmpty()) dirs.downloadDir = QDir::toNativeSeparators(downloads);
    return dirs;
}

QString AppPath::homeDirPath() const {
    // A failed lookup is reported instead of leaving the caller waiting for ever.
    if (dirs_.homeDir.isEmpty()) throw AppPathError("application home directory is not available");
    return dirs_.homeDir;
}

QString AppPath::logFilePath() const { return joinPath(homeDirPath(), QStringLiteral("app.log")); }
QString AppPath::configFilePath() const { return joinPath(homeDirPath(), QStringLiteral("config.yaml")); }
QString AppPath::cloudConfigFilePath() const { return joinPath(homeDirPath(), QStringLiteral("cloud_config.json")); }
QString AppPath::lockFilePath() const { return joinPath(homeDirPath(), QStringLiteral("Novarel.lock")); }

QString AppPath::preferencesStorePath() const {
    return joinPath(homeDirPath(), QString::fromLatin1(preferencesFileName));
}

QString AppPath::profilesPath() const { return joinPath(homeDirPath(), QStringLiteral("profiles")); }

QString AppPath::getProfilePath(const QString &id) const {
    return joinPath(profilesPath(), id + QStringLiteral(".yaml"));
}

QString AppPath::getProvidersDirPath(const QString &id) const {
    // Lies inside the profiles folder, beside the profile files: id "a1" gives
    // "profiles/providers/a1", while its profile is "profiles/a1.yaml".
    return joinPath(joinPath(profilesPath(), QStringLiteral("providers")), id);
}

QString AppPath::tempFilePath() const {
    if (dirs_.tempDir.isEmpty()) throw AppPathError("temporary directory is not available");
    // Only a name is made here; no file is created or reserved.
    return joinPath(dirs_.tempDir, QStringLiteral("temp") + QString::fromStdString(Utils::id()));
}

QString AppPath::downloadDirPath() const {
    if (!dirs_.downloadDir || dirs_.downloadDir->isEmpty())
        throw AppPathError("the platform has no downloads directory");
    return *dirs_.downloadDir;
}

QString AppPath::executableDirPath() {
    // applicationDirPath resolves the running program's real file.
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

// The same on every platform, so corePathIn() and helperPath() always end in it.
QString AppPath::executableExtension() { return QStringLiteral(".exe"); }

QString AppPath::corePath() { return corePathIn(executableDirPath()); }

QString AppPath::corePathIn(const QString &dir) {
    return joinPath(dir, QStringLiteral("NovarelCore") + executableExtension());
}

QString AppPath::helperPath() {
    return joinPath(executableDirPath(), QStringLiteral("NovarelHelperService") + executableExtension());
}

AppPath &appPath() {
    // The lookup runs once, so a home directory that could not be made then stays unavailable
    // until the process ends.
    static auto *instance = new AppPath(AppPath::lookUpPlatformDirectories()); // never destroyed
    return *instance;
}

} // namespace novarel
