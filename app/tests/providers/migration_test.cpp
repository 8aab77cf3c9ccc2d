/*
 * Checks how stored preferences and profile files are carried over to the current configuration
 * format. Each fixture test works in its own temporary home, with the preferences file and a
 * profiles folder inside it. The fixture runs the asynchronous migration to its end, saves through
 * a callback and then settles the store, so a second store opened on the same path shows what
 * really reached the disk. The last tests call the two file helpers directly: one decides which
 * ids may become file names, the other copies a file without writing through links.
 */
#include "providers/migration.h"

#include "loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace novarel {
namespace {

// GoogleTest builds a new fixture for each test, so the home starts out empty and its folder is
// removed again when the fixture is destroyed.
class MigrationTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QString storePath() const { return home.filePath("preferences.json"); }
    QString profilesDir() const { return home.filePath("profiles"); }

    // The file is closed when the helper returns, so its bytes are on disk before the migration
    // looks for them. A failed ASSERT here leaves the helper but not the calling test.
    void writeProfileFile(const QString &name, const QByteArray &bytes) {
        QDir().mkpath(profilesDir());
        QFile file(profilesDir() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file and an empty one both give an empty array, so an empty result can stand for
    // "nothing was copied".
    QByteArray readProfileFile(const QString &name) {
        QFile file(profilesDir() + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs one whole migration as a start would. The local Migration object outlives the coroutine
    // because the wait ends before this function returns.
    Config migrate(Preferences &store, Migration::Callback callback = {}) {
        Migration migration(store, home.path());
        if (!callback) callback = Migration::saveToStore(store);
        // The stored map is read before the migration starts; for a store without a configuration
        // it is empty.
        Config config = test::await(migration.migrationIfNeeded(store.getConfigMap(), callback));
        // The save reaches the file in the background; what follows reads the file.
        EXPECT_TRUE(store.settle());
        return config;
    }

    // Old data: text profile ids, the old section names and the legacy engine settings.
    static Json oldConfig() {
        // The three profiles cover one case each: a plain text id, a text id that walks out of the
        // folder, and an id that is already a number. The current profile refers to the first by
        // its text id, so that reference has to change along with the id.
        return Json{
            {"proxiesStyle", Json{{"layout", "tight"}}},
            {"appSetting", Json{{"recoveryStrategy", "override"}, {"autoLaunch", true}}},
            {"isAccessControl", true},
            {"accessControl", Json{{"mode", "acceptSelected"}}},
            {"vpnProps", Json::object()},
            {"profiles", Json::array({Json{{"id", "old-1"}, {"label", "A"}, {"autoUpdateDuration", 86400000000LL}},
                                      Json{{"id", "../../escape"}, {"autoUpdateDuration", 1}},
                                      Json{{"label", "no id"}, {"autoUpdateDuration", 1}, {"id", 5}}})},
            {"currentProfileId", "old-1"},
        };
    }
};

TEST_F(MigrationTest, AFreshInstallSavesTheDefaultsAndRecordsVersionOne) {
    Preferences store(storePath());
    const Config config = migrate(store);
    EXPECT_EQ(config, Config::defaults());
    Preferences reopened(storePath());
    EXPECT_EQ(reopened.getVersion(), 1);
    // The optional must hold a value before the next line dereferences it.
    ASSERT_TRUE(reopened.getConfigMap());
    EXPECT_EQ(Config::realFromJson(*reopened.getConfigMap()), Config::defaults());
}

TEST_F(MigrationTest, OldDataIsConvertedWithItsProfileFilesAndEngineSettings) {
    // The explicit length of 21 keeps the NUL and the text behind it. Without it the array would
    // end at the NUL, after 14 bytes, and the test could not show that binary content survives.
    writeProfileFile("old-1.yaml", QByteArray("mixed-port: 7\n\0binary", 21));
    // This carries the last part of the id "../../escape", so an id merely cut down to its base
    // name would find a file to copy and fail the check below.
    writeProfileFile("escape.yaml", "outside");
    Preferences store(storePath());
    // The store keeps a configuration as JSON text inside a string value, so old data is planted
    // with dump() rather than as an object.
    ASSERT_TRUE(store.setString("config", oldConfig().dump()));
    ASSERT_TRUE(store.setString("clash_config", Json{{"mixed-port", 7777}, {"mode", "global"}}.dump()));

    const Config config = migrate(store);

    ASSERT_EQ(config.profiles().size(), 3u);
    const Profile &first = config.profiles()[0];
    EXPECT_EQ(first.label(), "A");
    // The reference "old-1" must follow its profile to the newly given number.
    EXPECT_EQ(config.currentProfileId(), std::optional<std::int64_t>(first.id()));
    EXPECT_NE(config.profiles()[1].id(), first.id());
    EXPECT_EQ(config.profiles()[2].id(), 5) << "an entry without a text id is left as it is";
    EXPECT_EQ(config.appSettingProps().restoreStrategy(), RestoreStrategy::override);
    EXPECT_TRUE(config.appSettingProps().autoLaunch());
    EXPECT_EQ(config.proxiesStyleProps().layout(), ProxiesLayout::tight);
    EXPECT_EQ(config.patchClashConfig().mixedPort(), 7777);
    EXPECT_EQ(config.patchClashConfig().mode(), Mode::global);
    // The old data keeps the switch and the access rules at the top level beside an empty
    // vpnProps; both must end up inside it.
    EXPECT_TRUE(config.vpnProps().accessControlProps().enable());
    EXPECT_EQ(config.vpnProps().accessControlProps().mode(), AccessControlMode::acceptSelected);

    // The file is copied byte for byte under the new id; the old one stays beside it.
    EXPECT_EQ(readProfileFile(QString::number(first.id()) + ".yaml"), QByteArray("mixed-port: 7\n\0binary", 21));
    EXPECT_FALSE(readProfileFile("old-1.yaml").isEmpty());
    // An id that is not a plain name copies nothing, wherever it points.
    EXPECT_TRUE(readProfileFile(QString::number(config.profiles()[1].id()) + ".yaml").isEmpty());

    Preferences reopened(storePath());
    EXPECT_EQ(reopened.getVersion(), 1);
    EXPECT_FALSE(reopened.getClashConfigMap()) << "removed once the migrated configuration was saved";
    // Equality covers the newly given ids as well: the ones on disk are those the caller received,
    // which the copied files are named after.
    EXPECT_EQ(Config::realFromJson(*reopened.getConfigMap()), config);
}

TEST_F(MigrationTest, AFailedSaveKeepsTheLegacySettingsAndTheOldVersion) {
    Preferences store(storePath());
    ASSERT_TRUE(store.setString("config", oldConfig().dump()));
    ASSERT_TRUE(store.setString("clash_config", Json{{"mixed-port", 7777}}.dump()));
    // Builds the configuration from the migrated data but writes nothing, and reports the save as
    // failed through the false.
    Migration::Callback failingSave = [](const MigrationData &data) {
        Json map = Json::object();
        for (const auto &[key, value] : *data.configMap()) map[key] = value;
        return MigratedConfig{Config::realFromJson(map), false};
    };
    // The caller still gets a usable configuration with the legacy port merged in, although
    // nothing was stored.
    const Config config = migrate(store, failingSave);
    EXPECT_EQ(config.patchClashConfig().mixedPort(), 7777);
    EXPECT_TRUE(store.getClashConfigMap());
    EXPECT_EQ(store.getVersion(), 0);
    // The next start migrates again from the untouched old data.
    EXPECT_EQ(migrate(store).patchClashConfig().mixedPort(), 7777);
    EXPECT_FALSE(store.getClashConfigMap());
}

TEST_F(MigrationTest, VersionOneDataIsReadAsItIsOrRecognisedAsOldOrRefused) {
    Preferences store(storePath());
    ASSERT_TRUE(store.setVersion());
    // One value differs from the defaults, so falling back to the defaults would not pass
    // unnoticed.
    const Config stored = Config::defaults().copyWith({.overrideDns = true});
    ASSERT_TRUE(store.saveConfig(stored));
    EXPECT_EQ(migrate(store), stored);

    // Old data already marked as current is converted.
    ASSERT_TRUE(store.setString("config", oldConfig().dump()));
    EXPECT_EQ(migrate(store).proxiesStyleProps().layout(), ProxiesLayout::tight);

    // Unreadable data that does not look old is refused, and left as it was.
    const std::string damaged = Json{{"profiles", "not a list"}}.dump();
    ASSERT_TRUE(store.setString("config", damaged));
    // The test holds its own Migration here because it asks that object for the old version after
    // the refusal.
    Migration migration(store, home.path());
    try {
        test::await(migration.migrationIfNeeded(store.getConfigMap(), Migration::saveToStore(store)));
        FAIL() << "damaged data must be refused";
    } catch (const LocalDataDamaged &e) {
        EXPECT_STREQ(e.what(), "Local data is damaged. A reset is required to fix this issue.");
    }
    // The raw text is compared, since a parsed comparison would miss a rewrite of the same data.
    EXPECT_EQ(store.getString("config"), damaged);
    EXPECT_EQ(migration.oldVersion(), 1);
}

// Letters, digits, hyphen and underscore pass. Dots, slashes, backslashes, spaces and characters
// outside ASCII do not, so an accepted id cannot name another folder.
TEST(ProfileIds, OnlyPlainNamesMayNameAFile) {
    for (const char *id : {"abc", "A-1_b", "1700000000"}) EXPECT_TRUE(isPlainProfileId(id)) << id;
    for (const char *id : {"", "..", "../x", "..\\..\\x", "a/b", "a.yaml", "名字", "a b"}) EXPECT_FALSE(isPlainProfileId(id)) << id;
}

TEST(SafeCopy, CopiesOnlyAnExistingFileAndCreatesFolders) {
    QTemporaryDir dir;
    EXPECT_FALSE(safeCopy(dir.filePath("missing"), dir.filePath("out/copy")));
    EXPECT_FALSE(QFile::exists(dir.filePath("out/copy")));
    QFile source(dir.filePath("source"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("content");
    // Closing flushes the buffered bytes; otherwise the copy could read a source that is still
    // empty.
    source.close();
    // Neither "out" nor "deeper" exists yet, as the failed copy above is not required to create
    // anything.
    EXPECT_TRUE(safeCopy(dir.filePath("source"), dir.filePath("out/deeper/copy")));
    QFile copy(dir.filePath("out/deeper/copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "content");
}

// The copies land in the profiles folder: neither a link at the copy's name nor one in place
// of the folder takes them elsewhere.
TEST(SafeCopy, WritesThroughNoLinkInTheDataFolder) {
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile source(dir.filePath("source"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("content");
    source.close();
    // This file waits at the place the second link will point to; a copy written through that link
    // would overwrite it.
    QFile precious(dir.filePath("outside/2.yaml"));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("precious");
    precious.close();

    // The profiles folder itself is a link here, so a plain write to profiles/1.yaml would land in
    // the outside folder.
    ASSERT_TRUE(QFile::link(outside, data + "/profiles"));
    EXPECT_TRUE(safeCopy(dir.filePath("source"), data + "/profiles/1.yaml", data));
    // This succeeds only once the first copy has put a real folder in place of the link. Through
    // the old link the name 2.yaml would already exist, and creating a link there would fail.
    ASSERT_TRUE(QFile::link(outside + "/2.yaml", data + "/profiles/2.yaml"));
    EXPECT_TRUE(safeCopy(dir.filePath("source"), data + "/profiles/2.yaml", data));

    EXPECT_FALSE(QFileInfo(data + "/profiles").isSymLink());
    for (const char *name : {"/profiles/1.yaml", "/profiles/2.yaml"}) {
        QFile copy(data + name);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copy.readAll(), "content") << name;
    }
    // A 1.yaml in this list would mean that the first copy went through the folder link.
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{"2.yaml"});
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), "precious");
}

} // namespace
} // namespace novarel
