/*
 * Checks the JSON preference store against real files: what it saves, how it reads damaged or
 * deeply nested data, and what it does about links, leftover files and a process killed during a
 * save. Several tests write through one store and open a second on the same path, because the
 * first answers from memory and would hide a lost write. A save in the background must be settled,
 * or followed by a direct write, before the file can be relied on. The kill test starts a separate
 * program, whose path comes from the PREFERENCES_WRITER macro.
 */
#include "providers/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace novarel {
namespace {

// Goes past the store straight to the file, so a test can plant content the store itself would not
// write. The file is closed on return, before a store opens it.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, just like an empty one.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No file exists at path() until the test creates one.
class PreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("preferences.json"); }
};

TEST_F(PreferencesTest, AMissingFileIsAnEmptyStoreThatKeepsWhatItIsGiven) {
    Preferences store(path());
    // A missing file counts as a fresh store that may be written, unlike an empty file, which a
    // later test expects to be refused.
    EXPECT_TRUE(store.isInit());
    EXPECT_EQ(store.getVersion(), 0);
    EXPECT_FALSE(store.getConfigMap());
    const Config config = Config::defaults().copyWith({.overrideDns = true});
    EXPECT_TRUE(store.saveConfig(config));
    EXPECT_TRUE(store.setVersion());
    EXPECT_TRUE(store.saveCloudAppSettingsMap(Json{{"version", 1}}));

    Preferences reopened(path());
    EXPECT_EQ(reopened.getVersion(), 1);
    ASSERT_TRUE(reopened.getConfigMap());
    EXPECT_EQ(Config::realFromJson(*reopened.getConfigMap()), config);
    EXPECT_EQ((*reopened.getCloudAppSettingsMap())["version"], 1);
    reopened.clearCloudAppSettings();
    // A new store on the same path shows that the clearing reached the file and not just memory.
    EXPECT_FALSE(Preferences(path()).getCloudAppSettingsMap());
}

TEST_F(PreferencesTest, TheConfigurationAndTheCurrentVersionGoInOneWrite) {
    // Each write puts a new file in the old one's place.
    const auto inode = [this] {
        // The inode number tells the file apart from the one that replaces it. A failed stat gives
        // 0, which the assertion on the written file rules out.
        struct stat status {};
        return ::stat(QFile::encodeName(path()).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    Preferences store(path());
    const Config config = Config::defaults().copyWith({.overrideDns = true});
    // The call returns before the file is certain to be there; settle() waits for it, so the inode
    // is read afterwards.
    ASSERT_TRUE(store.saveConfigAsCurrentInBackground(config));
    ASSERT_TRUE(store.settle());
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));
    Preferences reopened(path());
    EXPECT_EQ(reopened.getVersion(), 1);
    EXPECT_EQ(Config::realFromJson(*reopened.getConfigMap()), config);
    // The version is current already: setting it again leaves the file alone.
    EXPECT_TRUE(reopened.setVersion());
    EXPECT_EQ(inode(), written);
    // A closed store still refuses.
    writeFile(path(), "not json");
    Preferences closed(path());
    EXPECT_FALSE(closed.setVersion());
    EXPECT_FALSE(closed.saveConfigAsCurrentInBackground(config));
    EXPECT_EQ(readFile(path()), QByteArray("not json"));
}

// The start's save: the store holds it at once, and a write right after it is never
// overtaken by the file it replaces in the background.
TEST_F(PreferencesTest, ASaveInTheBackgroundIsReadAtOnceAndNeverOvertakesTheNextWrite) {
    // Whether the background save and the next write collide depends on timing, so the sequence is
    // repeated twenty times.
    for (int round = 0; round < 20; ++round) {
        QFile::remove(path());
        Preferences store(path());
        // Alternating the flag makes neighbouring rounds store different configurations, so data
        // left from the round before would be noticed.
        const Config config = Config::defaults().copyWith({.overrideDns = round % 2 == 0});
        ASSERT_TRUE(store.saveConfigAsCurrentInBackground(config));
        EXPECT_EQ(store.getVersion(), 1);
        ASSERT_TRUE(store.getConfigMap());
        EXPECT_EQ(Config::realFromJson(*store.getConfigMap()), config);
        const std::string token = "token-" + std::to_string(round);
        // There is deliberately no settle() before this write. If the background save could still
        // land after it, the file would lose the token.
        ASSERT_TRUE(store.setString("auth_token", token));

        // Opened before settle(), so the direct write alone must already have put the token, the
        // version and the configuration in the file.
        Preferences reopened(path());
        EXPECT_EQ(reopened.getString("auth_token"), token) << "round " << round;
        EXPECT_EQ(reopened.getVersion(), 1) << "round " << round;
        ASSERT_TRUE(reopened.getConfigMap());
        EXPECT_EQ(Config::realFromJson(*reopened.getConfigMap()), config);
        EXPECT_TRUE(store.settle());
    }
}

// A save in the background that failed is tried again by settle, which reports when that
// fails too; the next write that succeeds holds its values.
TEST_F(PreferencesTest, WhatFailedInTheBackgroundIsHeldByTheNextWrite) {
    // A file where the store's folder should be: no save can succeed there.
    const QString folder = dir.filePath("blocked");
    writeFile(folder, "not a folder");
    Preferences store(folder + QStringLiteral("/preferences.json"));
    // True means that the store took the values, not that they reached the disk; the failure shows
    // up in settle().
    ASSERT_TRUE(store.saveConfigAsCurrentInBackground(Config::defaults()));
    EXPECT_EQ(store.getVersion(), 1);
    EXPECT_FALSE(store.settle());
    EXPECT_EQ(readFile(folder), "not a folder");

    // With the blocking file gone and a real folder in its place, saving becomes possible again.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    // This writes one token, yet the file must also receive the configuration and version whose
    // own save failed.
    ASSERT_TRUE(store.setString("auth_token", "t"));
    Preferences reopened(folder + QStringLiteral("/preferences.json"));
    EXPECT_EQ(reopened.getString("auth_token"), "t");
    EXPECT_EQ(reopened.getVersion(), 1);
    ASSERT_TRUE(reopened.getConfigMap());
    EXPECT_EQ(Config::realFromJson(*reopened.getConfigMap()), Config::defaults());
}

TEST_F(PreferencesTest, UndecodableValuesReadAsAbsent) {
    // The file as a whole is valid JSON, so the store opens. The faults sit in the values: text
    // that does not parse, text holding an array, and a version given as text instead of a number.
    writeFile(path(), R"({"config":"{not json","clash_config":"[1,2]","cloudAppSettings":"","version":"1"})");
    Preferences store(path());
    ASSERT_TRUE(store.isInit());
    EXPECT_FALSE(store.getConfigMap());
    EXPECT_FALSE(store.getClashConfigMap()) << "an array is not a map";
    EXPECT_FALSE(store.getCloudAppSettingsMap());
    EXPECT_EQ(store.getVersion(), 0) << "a version that is no integer";
}

TEST_F(PreferencesTest, AStoreThatCannotBeReadIsClosedAndLeftUntouched) {
    // A hundred nested arrays, well past the limit of 64 levels.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    struct Case {
        const char *what;
        QByteArray content;
    };
    const std::vector<Case> cases{
        {"truncated", QByteArray(R"({"config":"{}","vers)")},
        {"not an object", QByteArray("[1]")},
        {"nested too deep", QByteArray::fromStdString(R"({"a":)" + deep + "}")},
        {"empty", QByteArray()},
    };
    for (const auto &item : cases) {
        writeFile(path(), item.content);
        Preferences store(path());
        EXPECT_FALSE(store.isInit()) << item.what;
        EXPECT_FALSE(store.saveConfig(Config::defaults())) << item.what;
        // The result is not looked at here; the version and the file content below show that
        // nothing was taken over.
        store.setVersion();
        EXPECT_EQ(store.getVersion(), 0) << item.what;
        EXPECT_EQ(readFile(path()), item.content) << item.what << ": the file must stay for start-up to offer its deletion";
    }
    // A folder where the file should be cannot be read either.
    QFile::remove(path());
    // The path exists but cannot be read as a file, so this must not be mistaken for a missing
    // store.
    ASSERT_TRUE(QDir().mkdir(path()));
    EXPECT_FALSE(Preferences(path()).isInit());
}

TEST_F(PreferencesTest, ADeeplyNestedConfigTextReadsAsAbsent) {
    Preferences store(path());
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // Storing accepts the text as it is; the depth is checked when the text is decoded, so
    // getConfigMap() is where it fails.
    ASSERT_TRUE(store.setString("config", R"({"a":)" + deep + "}"));
    EXPECT_FALSE(store.getConfigMap());
    EXPECT_THROW(parseJsonLimited(deep), JsonReadError);
    EXPECT_NO_THROW(parseJsonLimited(std::string(10, '[') + std::string(10, ']')));
}

TEST_F(PreferencesTest, SixtyFourLevelsAreReadAndOneMoreIsRefused) {
    // For example, nested(3) gives "[[[]]]".
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_EQ(parseJsonLimited(nested(kMaxStoredJsonDepth)).dump(), nested(kMaxStoredJsonDepth));
    try {
        parseJsonLimited(nested(kMaxStoredJsonDepth + 1));
        ADD_FAILURE() << "accepted 65 levels";
    } catch (const JsonReadError &e) {
        EXPECT_STREQ(e.what(), "the document is nested more than 64 levels deep");
    }
    Preferences store(path());
    // The surrounding object counts as a level: 64 arrays inside it make 65 and are refused, while
    // 63 make exactly 64 and are read.
    ASSERT_TRUE(store.setString("config", "{\"a\":" + nested(kMaxStoredJsonDepth) + "}"));
    EXPECT_FALSE(store.getConfigMap()) << "the object around it is one level more";
    ASSERT_TRUE(store.setString("config", "{\"a\":" + nested(kMaxStoredJsonDepth - 1) + "}"));
    EXPECT_TRUE(store.getConfigMap());
}

// What a save killed before its rename leaves beside the store where the temporary file has
// a name (Windows): that goes at the next start, nothing else does.
TEST_F(PreferencesTest, OpeningRemovesOnlyTheSaveFilesAKilledSaveLeft) {
    writeFile(path(), R"({"version":1})");
    const QString outside = QDir(dir.path()).filePath(QStringLiteral("outside/target.txt"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("outside")));
    writeFile(outside, "keep");
    struct Entry {
        const char *name;
        enum Kind { file, folder, link } kind;
        bool removed;
    };
    // Removal takes a regular file named after the store, followed by a dot and exactly six
    // letters. Each entry marked false breaks one of these conditions, so a looser match would
    // delete something it should keep.
    const std::vector<Entry> entries = {
        {"preferences.json.AbCdEf", Entry::file, true},
        {"preferences.json.zzzzzz", Entry::file, true},
        {"preferences.json.Ab1dEf", Entry::file, false},  // Qt draws letters only
        {"preferences.json.AbCdEfG", Entry::file, false}, // seven
        {"preferences.json.bak", Entry::file, false},
        {"preferences.jsonAbCdEf", Entry::file, false},
        {"other.json.AbCdEf", Entry::file, false},
        {"preferences.json.QwErTy", Entry::folder, false},
        {"preferences.json.LnKfIl", Entry::link, false},
    };
    for (const auto &e : entries) {
        const QString at = dir.filePath(QString::fromLatin1(e.name));
        if (e.kind == Entry::file) writeFile(at, "{\"config\":");
        if (e.kind == Entry::folder) {
            // The braces keep the macro's own if/else from pairing with the surrounding if.
            ASSERT_TRUE(QDir().mkdir(at));
        }
        if (e.kind == Entry::link) {
            ASSERT_TRUE(QFile::link(outside, at));
        }
    }
    Preferences store(path());
    EXPECT_TRUE(store.isInit());
    EXPECT_EQ(store.getVersion(), 1);
    for (const auto &e : entries) {
        const QFileInfo info(dir.filePath(QString::fromLatin1(e.name)));
        // exists() follows a link to its target, so isSymLink() is asked as well: a link counts as
        // gone only when the link itself is gone.
        EXPECT_EQ(!info.exists() && !info.isSymLink(), e.removed) << e.name;
    }
    EXPECT_EQ(readFile(outside), QByteArray("keep")) << "a link is not followed";
}

TEST_F(PreferencesTest, ASaveReplacesALinkPlantedAtTheStoreAndLeavesItsTargetAlone) {
    const QString outside = dir.filePath(QStringLiteral("outside.json"));
    writeFile(outside, R"({"version":3,"mine":"\"untouched\""})");
    ASSERT_TRUE(QFile::link(outside, path()));
    Preferences store(path());
    // Reading goes through the link; it is the following save that puts a regular file in its
    // place.
    ASSERT_TRUE(store.isInit());
    ASSERT_TRUE(store.setString("round", "one"));
    EXPECT_EQ(readFile(outside), QByteArray(R"({"version":3,"mine":"\"untouched\""})"));
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    Preferences again(path());
    EXPECT_EQ(again.getString("round"), "one");
}

TEST_F(PreferencesTest, AKillDuringASaveAlwaysLeavesAReadableStore) {
    {
        // The seed gives the first round a value to find even if the writer is killed before its
        // first save. Its scope ends before another process opens the file.
        Preferences seed(path());
        ASSERT_TRUE(seed.setString("round", "start"));
    }
    // The fixed seed repeats the same sequence of waits in every run, though where a kill lands
    // still depends on the machine.
    QRandomGenerator random(7);
    int killedMidRun = 0;
    for (int i = 0; i < 25; ++i) {
        QProcess writer;
        writer.start(QStringLiteral(PREFERENCES_WRITER), {path()});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // Waits 5 to 59 ms, as the upper bound is exclusive, so the kills fall at different points
        // of the writer's work.
        QTest::qWait(static_cast<int>(random.bounded(5, 60)));
        if (writer.state() == QProcess::Running) ++killedMidRun;
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));

        Preferences store(path());
        ASSERT_TRUE(store.isInit()) << "round " << i;
        const auto round = store.getString("round");
        ASSERT_TRUE(round.has_value()) << "round " << i;
        const auto data = store.getString("auth_data");
        // The value may be absent, since an early kill can come before the writer has saved it for
        // the first time.
        if (data) {
            // The writer stores between 200000 and 206000 copies of a single letter, so a shorter
            // value or a second letter would mean a partly written or mixed one.
            EXPECT_GE(data->size(), 200000u);
            EXPECT_EQ(data->find_first_not_of(data->front()), std::string::npos) << "a torn value";
        }
    }
    // The writer also ends by itself when it cannot open or save the store. Without this count,
    // rounds in which it had already stopped would pass without testing a kill.
    EXPECT_GT(killedMidRun, 20) << "the writer must be killed while it runs";
}

} // namespace
} // namespace novarel
