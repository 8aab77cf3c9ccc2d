// Whole-file saves: the new content takes the name's place; a link planted at the name is
// replaced, never written through, and a failed save leaves the old content.
#include "common/common_print.h"
#include "common/replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace novarel {
namespace {

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(ReplaceFile, WritesNewAndReplacesOldContentWithNothingLeftBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/folder/a.json"));
    replaceFileContent(path, "first");
    EXPECT_EQ(readFile(path), "first");
    replaceFileContent(path, "second, longer");
    EXPECT_EQ(readFile(path), "second, longer");
    replaceFileContent(path, "");
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("sub/folder"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("a.json")});
}

TEST(ReplaceFile, ALinkAtTheNameIsReplacedAndItsTargetLeftAlone) {
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    writeFile(outside, "precious");
    const struct {
        const char *name;
        QString target;
    } cases[] = {
        {"to-file.json", outside},
        {"dangling.json", dir.filePath(QStringLiteral("nowhere/created.txt"))},
        {"to-folder.json", dir.path()},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QFile::link(c.target, path)) << c.name;
        replaceFileContent(path, "ours");
        const QFileInfo info(path);
        EXPECT_FALSE(info.isSymLink()) << c.name;
        EXPECT_TRUE(info.isFile()) << c.name;
        EXPECT_EQ(readFile(path), "ours") << c.name;
    }
    EXPECT_EQ(readFile(outside), "precious");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere/created.txt"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
}

TEST(ReplaceFile, AFailedSaveThrowsAndLeavesTheOldContent) {
    QTemporaryDir dir;
    // A folder where the file should be: the rename cannot replace it.
    const QString path = dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkdir(path));
    writeFile(QDir(path).filePath(QStringLiteral("inside")), "kept");
    EXPECT_THROW(replaceFileContent(path, "new"), std::runtime_error);
    EXPECT_EQ(readFile(QDir(path).filePath(QStringLiteral("inside"))), "kept");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("taken")})
        << "no temporary file stays behind";
}

QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The warnings the saves log, as the in-app log list gets them.
struct LoggedWarnings {
    LoggedWarnings() {
        commonPrint().setAppLogSink([this](LogLevel level, const QString &text) {
            std::lock_guard lock(mutex);
            if (level == LogLevel::warning) lines << text;
        });
    }
    ~LoggedWarnings() { commonPrint().setAppLogSink({}); }
    QStringList take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    std::mutex mutex;
    QStringList lines;
};

// A link planted in place of a folder of the data folder would take the save outside it: the
// link is replaced by a folder of the data folder's own, and its target left alone.
TEST(ReplaceFile, ALinkInPlaceOfAFolderOfTheDataFolderIsReplacedNotWrittenThrough) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    writeFile(QDir(outside).filePath(QStringLiteral("0.yaml")), "precious");
    writeFile(dir.filePath(QStringLiteral("a-file")), "also precious");
    const struct {
        const char *name;
        const char *link;      // relative to the data folder
        QString target;
        const char *file;      // relative to the data folder
    } cases[] = {
        {"to a folder outside", "profiles", outside, "profiles/0.yaml"},
        {"to nowhere", "profiles", dir.filePath(QStringLiteral("nowhere/deeper")), "profiles/0.yaml"},
        {"to a file", "profiles", dir.filePath(QStringLiteral("a-file")), "profiles/0.yaml"},
        {"deeper down", "profiles/providers", outside, "profiles/providers/0.yaml"},
        {"to the data folder's parent", "profiles", dir.path(), "profiles/0.yaml"},
    };
    LoggedWarnings warnings;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(data).removeRecursively());
        const QString link = QDir(data).filePath(QString::fromLatin1(c.link));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
        ASSERT_TRUE(QFile::link(c.target, link));
        const QString path = QDir(data).filePath(QString::fromLatin1(c.file));
        replaceFileContent(data, path, "ours");

        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(link).isDir());
        EXPECT_EQ(readFile(path), "ours");
        EXPECT_EQ(entriesOf(QFileInfo(path).absolutePath()), QStringList{QStringLiteral("0.yaml")});
        const QStringList logged = warnings.take();
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains(QStringLiteral("symbolic link")) && logged[0].contains(link)) << logged[0].toStdString();
    }
    EXPECT_EQ(readFile(QDir(outside).filePath(QStringLiteral("0.yaml"))), "precious");
    EXPECT_EQ(entriesOf(outside), QStringList{QStringLiteral("0.yaml")});
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("a-file"))), "also precious");
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{QStringLiteral("a-file"), QStringLiteral("data"), QStringLiteral("outside")}));
}

TEST(ReplaceFile, ASaveBelowTheDataFolderRefusesWhatItCannotMakeItsOwn) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    // A file in place of a folder is somebody's content, not a link: left alone, the save fails.
    writeFile(QDir(data).filePath(QStringLiteral("profiles")), "kept");
    EXPECT_THROW(replaceFileContent(data, QDir(data).filePath(QStringLiteral("profiles/0.yaml")), "new"),
                 std::runtime_error);
    EXPECT_EQ(readFile(QDir(data).filePath(QStringLiteral("profiles"))), "kept");
    // Paths that do not lie in the data folder.
    for (const QString &path : {dir.filePath(QStringLiteral("x.yaml")), QDir(data).filePath(QStringLiteral("../x.yaml")),
                                dir.filePath(QStringLiteral("data-other/x.yaml")), data})
        EXPECT_THROW(replaceFileContent(data, path, "new"), std::runtime_error) << path.toStdString();
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("data")});
}

// Another process keeps swapping the folder for a link while saves run: whatever it catches,
// nothing is ever written outside the data folder.
TEST(ReplaceFile, AFolderSwappedForALinkDuringSavesNeverTakesThemOutside) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(QDir(data).filePath(QStringLiteral("profiles"))));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QByteArray profiles = QFile::encodeName(QDir(data).filePath(QStringLiteral("profiles")));
    const QByteArray target = QFile::encodeName(outside);
    LoggedWarnings warnings;

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        for (int n = 0; !stop; ++n) {
            // Each folder a save makes is moved aside at once and the link planted again.
            struct stat status {};
            if (::lstat(profiles.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
                const QByteArray aside = QFile::encodeName(QDir(data).filePath(QStringLiteral("aside-%1").arg(n)));
                ::rename(profiles.constData(), aside.constData());
            }
            [[maybe_unused]] const int linked = ::symlink(target.constData(), profiles.constData());
            std::this_thread::yield();
        }
    });
    int saved = 0;
    for (int i = 0; i < 500; ++i) {
        try {
            replaceFileContent(data, QDir(data).filePath(QStringLiteral("profiles/0.yaml")), "ours");
            ++saved;
        } catch (const std::runtime_error &) {
        }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(saved, 0);
    EXPECT_EQ(entriesOf(outside), QStringList{}) << "a save went through the link";
}

} // namespace
} // namespace novarel
