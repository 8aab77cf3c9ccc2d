// Whole-file saves: the new content takes the name's place; a link planted at the name is
// replaced, never written through, and a failed save leaves the old content.
#include "common/replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
} // namespace novarel
