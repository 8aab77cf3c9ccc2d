#pragma once
// Where the app keeps its files and where the programs it starts lie. The per-user
// directories are looked up once, when the instance is made; every path is a text built
// from them with the platform's separator.
#include <QString>

#include <optional>
#include <stdexcept>

namespace novarel {

// Raised by a getter whose directory could not be found or made.
class AppPathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AppPath {
public:
    // The directories the paths are built from. An empty home or temporary directory means
    // its lookup failed; no downloads directory means the platform has none.
    struct Directories {
        QString homeDir;
        QString tempDir;
        std::optional<QString> downloadDir;
    };

    explicit AppPath(Directories directories);

    // The platform's lookup: the per-user application data folder (created when missing),
    // the system's temporary folder and the user's downloads folder.
    static Directories lookUpPlatformDirectories();

    QString homeDirPath() const;
    QString logFilePath() const;
    QString configFilePath() const;
    QString cloudConfigFilePath() const;
    QString lockFilePath() const;
    QString preferencesStorePath() const;
    QString profilesPath() const;
    QString getProfilePath(const QString &id) const;
    QString getProvidersDirPath(const QString &id) const;
    // A new name on every call: "temp" followed by a fresh id, in the temporary folder.
    QString tempFilePath() const;
    // Fails with AppPathError when the platform has no downloads folder.
    QString downloadDirPath() const;

    // These do not depend on the lookups.
    static QString executableDirPath();
    static QString executableExtension();
    static QString corePath();
    // The engine program in the given folder, built as corePath builds it (native
    // separators, the program's file name).
    static QString corePathIn(const QString &dir);
    static QString helperPath();

    // The name of the preference store's own data file in the home directory.
    static const char *const preferencesFileName;

private:
    Directories dirs_;
};

// The process-wide instance, made at first use. The application's organisation and
// application names must be set before then: the home directory is derived from them.
AppPath &appPath();

// Joins path parts with the platform's separator.
QString joinPath(const QString &base, const QString &name);

} // namespace novarel
