// The stored form through the stand-in native library, read back with the cipher that the
// stand-in engine uses.
#include "bridge/native_bridge.h"
#include "bridge/native_requests.h"
#include "common/future_ext.h"
#include "controller/profile_storage_codec.h"
#include "core/yaml_writer.h"
#include "loop.h"
#include "standins.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace novarel {
namespace {

class StorageCodec : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StandinLibrary::start("codec-test"); }
    static void TearDownTestSuite() { test::StandinLibrary::stop(); }
    void TearDown() override { switches(""); }

    static void switches(const char *text) { test::StandinLibrary::switches(text); }
    static std::string decipher(const std::string &stored) { return test::StandinLibrary::decipher(stored); }

    // Returns the raw enciphered content. The marker for a file that cannot be opened keeps a
    // missing file from passing as an empty one.
    static std::string readFile(const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
        return file.readAll().toStdString();
    }
};

TEST_F(StorageCodec, StoredTextDeciphersToTheYaml) {
    for (const std::string &text : {Yaml::encode(Json::object()), std::string("mode: \"rule\"\nrules:\n  - \"MATCH,DIRECT\"\n"),
                                   std::string("\xe6\x97\xa5: \"\\x01\"\n")}) {
        const auto stored = test::await(ProfileStorageCodec::prepareStoredBase64(text));
        EXPECT_EQ(stored.find('\n'), std::string::npos);
        EXPECT_TRUE(QByteArray::fromBase64Encoding(QByteArray::fromStdString(stored),
                                                   QByteArray::AbortOnBase64DecodingErrors));
        EXPECT_EQ(decipher(stored), text);
    }
    EXPECT_EQ(decipher(test::await(ProfileStorageCodec::prepareStoredBase64(Yaml::encode(Json::object())))), "{}\n");
}

TEST_F(StorageCodec, WritesTheWholeFileInPlaceOfTheOld) {
    QTemporaryDir dir;
    const QString path = dir.filePath("nested/folder/config.yaml");
    // The folders do not exist yet, so the write has to create them. The long text goes first
    // because an overwrite in place without truncation would leave its tail behind the short one.
    test::await(ProfileStorageCodec::writeStored(path, std::string(100000, 'x')));
    test::await(ProfileStorageCodec::writeStored(path, "short\n"));
    EXPECT_EQ(decipher(readFile(path)), "short\n");
    // Only the file itself is left in the folder: no temporary file beside it.
    EXPECT_EQ(QDir(dir.filePath("nested/folder")).entryList(QDir::Files | QDir::Hidden), QStringList{"config.yaml"});
}

TEST_F(StorageCodec, LibraryFailureAndSilenceWriteNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("config.yaml");
    test::await(ProfileStorageCodec::writeStored(path, "old\n"));
    // Keeps the enciphered bytes rather than the text, so a partial write shows without
    // deciphering.
    const std::string before = readFile(path);

    switches("fail=CryptoResponseOutput");
    EXPECT_THROW(test::await(ProfileStorageCodec::writeStored(path, "new\n")), NativeCryptoError);
    EXPECT_EQ(readFile(path), before);

    // No reply within 5 s: a time-out, and the old file stays.
    switches("malformed=CryptoResponseOutput");
    EXPECT_THROW(test::await(ProfileStorageCodec::writeStored(path, "new\n")), TimeoutError);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.yaml"});
}

} // namespace
} // namespace novarel
