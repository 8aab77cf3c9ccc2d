/*
 * Checks how AppPath derives file and folder paths from the three directories given to its
 * constructor, and that it throws AppPathError when a needed one is missing. Those tests use
 * invented directories, so they need nothing on the disk. The static methods are tested apart:
 * program paths against the directory of the running executable and, except on Windows, the
 * platform lookup against a temporary data directory. Expected paths are written with forward
 * slashes and converted before they are compared.
 */
#include "common/app_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace novarel;

namespace {

// Turns slashes into backslashes on Windows and changes nothing elsewhere, so one table of
// expected paths serves each platform.
QString native(const char *path) { return QDir::toNativeSeparators(QString::fromUtf8(path)); }

// The order is home, temporary, downloads. The three share no common parent below the root that
// could hide a mix-up.
AppPath sample() { return AppPath({native("/home/u/data"), native("/tmp/x"), native("/home/u/Downloads")}); }

} // namespace

TEST(AppPathTest, LaysFilesOutUnderTheHomeDirectory) {
    const AppPath paths = sample();
    struct Case {
        const char *name;
        std::function<QString()> get;
        const char *expected;
    };
    const Case cases[] = {
        {"home", [&] { return paths.homeDirPath(); }, "/home/u/data"},
        {"log", [&] { return paths.logFilePath(); }, "/home/u/data/app.log"},
        {"config", [&] { return paths.configFilePath(); }, "/home/u/data/config.yaml"},
        {"cloud config", [&] { return paths.cloudConfigFilePath(); }, "/home/u/data/cloud_config.json"},
        {"lock", [&] { return paths.lockFilePath(); }, "/home/u/data/Novarel.lock"},
        {"preferences", [&] { return paths.preferencesStorePath(); }, "/home/u/data/preferences.json"},
        {"profiles", [&] { return paths.profilesPath(); }, "/home/u/data/profiles"},
        {"profile 0", [&] { return paths.getProfilePath(QStringLiteral("0")); }, "/home/u/data/profiles/0.yaml"},
        {"profile id", [&] { return paths.getProfilePath(QStringLiteral("1712")); }, "/home/u/data/profiles/1712.yaml"},
        {"providers 0", [&] { return paths.getProvidersDirPath(QStringLiteral("0")); },
         "/home/u/data/profiles/providers/0"},
        {"downloads", [&] { return paths.downloadDirPath(); }, "/home/u/Downloads"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.get(), native(c.expected)) << c.name;
}

TEST(AppPathTest, EveryTemporaryFileGetsANewName) {
    const AppPath paths = sample();
    const QString first = paths.tempFilePath();
    const QString second = paths.tempFilePath();
    EXPECT_NE(first, second);
    for (const auto &path : {first, second}) {
        EXPECT_TRUE(path.startsWith(native("/tmp/x/temp"))) << path.toStdString();
        // The name must go on after "temp"; a bare "temp" would satisfy the prefix check above.
        EXPECT_GT(path.size(), native("/tmp/x/temp").size());
        // QFileInfo answers with forward slashes on each platform, so the expected directory is
        // converted back before comparing.
        EXPECT_EQ(QFileInfo(path).path(), QDir::fromNativeSeparators(native("/tmp/x")));
    }
    EXPECT_THROW(AppPath({native("/h"), QString(), std::nullopt}).tempFilePath(), AppPathError);
}

TEST(AppPathTest, ProgramsLieBesideTheExecutableWithTheWindowsExtension) {
    const QString dir = AppPath::executableDirPath();
    // Canonical paths resolve links, so two spellings of one directory compare equal.
    EXPECT_EQ(QFileInfo(dir).canonicalFilePath(), QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    EXPECT_EQ(AppPath::corePath(), dir + QDir::separator() + QStringLiteral("NovarelCore.exe"));
    EXPECT_EQ(AppPath::helperPath(), dir + QDir::separator() + QStringLiteral("NovarelHelperService.exe"));
}

TEST(AppPathTest, MissingDirectoriesFailInsteadOfAnsweringAWrongPath) {
    // The missing downloads directory fails when it is asked for, not at construction, and paths
    // under home still work.
    const AppPath noDownloads({native("/h"), native("/t"), std::nullopt});
    EXPECT_THROW(noDownloads.downloadDirPath(), AppPathError);
    EXPECT_EQ(noDownloads.logFilePath(), native("/h/app.log"));

    const AppPath noHome({QString(), native("/t"), native("/d")});
    EXPECT_THROW(noHome.homeDirPath(), AppPathError);
    // Failing here matters: joining a missing home with the file name would give "/app.log", a
    // path at the root.
    EXPECT_THROW(noHome.logFilePath(), AppPathError);
    EXPECT_THROW(noHome.getProfilePath(QStringLiteral("1")), AppPathError);
    EXPECT_EQ(noHome.downloadDirPath(), native("/d"));
}

#ifndef Q_OS_WIN
TEST(AppPathTest, PlatformLookupCreatesThePerUserHomeDirectory) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The variable is put back before the first assertion that could end the test early. If it was
    // unset it comes back empty, which the XDG rules treat the same way.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const auto dirs = AppPath::lookUpPlatformDirectories();
    qputenv("XDG_DATA_HOME", previous);

    ASSERT_FALSE(dirs.homeDir.isEmpty());
    EXPECT_TRUE(dirs.homeDir.startsWith(data.path())) << dirs.homeDir.toStdString();
    EXPECT_TRUE(QFileInfo(dirs.homeDir).isDir());
    EXPECT_FALSE(dirs.tempDir.isEmpty());
}
#endif
