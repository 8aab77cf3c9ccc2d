// The stored form through the stand-in native library, read back with the cipher that the
// stand-in engine uses.
#include "bridge/native_bridge.h"
#include "bridge/native_requests.h"
#include "common/future_ext.h"
#include "controller/profile_storage_codec.h"
#include "core/yaml_writer.h"
#include "loop.h"
#include "novarel/cipher.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace novarel {
namespace {

namespace fs = std::filesystem;

class StorageCodec : public ::testing::Test {
protected:
    static inline fs::path keyDir;

    static void SetUpTestSuite() {
        keyDir = fs::temp_directory_path() / ("novarel-codec-test-" + std::to_string(::getpid()));
        fs::create_directories(keyDir);
        ::setenv("NOVAREL_KEY_FILE", (keyDir / "hub.key").c_str(), 1);
        ::unsetenv("NOVAREL_HUB_SWITCHES");
        nativeBridge().start(NativeBridge::libraryPathBesideExecutable());
    }
    static void TearDownTestSuite() {
        switches("");
        QLibrary library(NativeBridge::libraryPathBesideExecutable());
        if (auto stop = reinterpret_cast<void (*)()>(library.resolve("novarel_hub_stop"))) stop();
        fs::remove_all(keyDir);
    }
    void TearDown() override { switches(""); }

    static void switches(const char *text) {
        QLibrary library(NativeBridge::libraryPathBesideExecutable());
        auto fn = reinterpret_cast<void (*)(const char *)>(library.resolve("novarel_hub_test_switches"));
        ASSERT_NE(fn, nullptr);
        fn(text);
    }

    static std::string decipher(const std::string &stored) {
        return cipher::Cipher(keyDir / "hub.key").decryptStored(ProfileStorageCodec::keyId, stored);
    }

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
