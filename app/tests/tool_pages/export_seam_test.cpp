// The log export's file step through the save dialog's seam: the temporary file is copied to
// the chosen path and removed whether the copy succeeds, fails or the dialog is cancelled; the
// dialog starts in a user folder that exists.
#include "controller/app_controller.h"
#include "loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace novarel {
namespace {

QString writeTemp(const QTemporaryDir &dir, const QByteArray &bytes) {
    const QString path = dir.filePath(QStringLiteral("temp-export"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(ExportSeamTest, ChosenCancelledAndFailedCopies) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = "2026-01-01 10:00:00 [info] <b>x</b>";

    struct Case {
        const char *what;
        std::optional<QString> chosen;
        bool throws;
    };
    // A file where a folder should be makes the copy fail.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Case cases[] = {
        {"saved", dir.filePath("out/Novarel_2026-01-01.log"), false},
        {"cancelled", std::nullopt, false},
        {"copy fails", dir.filePath("blocker/inside.log"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString temp = writeTemp(dir, text);
        QString suggested, startDir;
        Picker picker([&](QString name, QString folder) -> QCoro::Task<std::optional<QString>> {
            suggested = name;
            startDir = folder;
            co_return c.chosen;
        });
        std::optional<QString> result;
        bool threw = false;
        try {
            result = test::await(picker.saveFileWithPath(QStringLiteral("Novarel_2026-01-01.log"), temp));
        } catch (const std::exception &) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(suggested, "Novarel_2026-01-01.log");
        EXPECT_TRUE(QFileInfo(startDir).isDir()) << startDir.toStdString() << ": never the working folder by default";
        EXPECT_FALSE(QFile::exists(temp)) << "the temporary file is always removed";
        if (c.chosen && !c.throws) {
            ASSERT_EQ(result, c.chosen);
            QFile saved(*c.chosen);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), text);
        }
        if (!c.chosen) {
            EXPECT_FALSE(result);
        }
    }
}

// The dialog opens in a folder that is there: downloads, else documents, else home; a dialog
// handed a missing folder would open in the working folder.
TEST(ExportSeamTest, TheSaveDialogStartsInAnExistingUserFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString downloads = dir.filePath("Downloads"), documents = dir.filePath("Documents");
    const QString missing = dir.filePath("missing");
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_TRUE(QDir().mkpath(documents));
    struct Case {
        QStringList folders;
        QString expected;
    };
    const Case cases[] = {
        {{downloads, documents}, downloads},
        {{missing, documents}, documents},
        {{QString(), documents}, documents},
        {{missing, missing}, QDir::homePath()},
        {{}, QDir::homePath()},
    };
    for (const auto &c : cases) EXPECT_EQ(saveStartFolder(c.folders), c.expected) << c.folders.join(',').toStdString();
}

} // namespace
} // namespace novarel
