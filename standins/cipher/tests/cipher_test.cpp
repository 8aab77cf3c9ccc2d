/*
 * Exercises the cipher library through its public interface: key file handling, encryption per
 * selector, the stored text form and Base64. Each CipherTest case works in a directory of its own
 * that is cleared before and after, and a Cipher built on a missing key file creates it there.
 * Many checks build a second Cipher on the same file to show that the secret comes from disk and
 * not from the object.
 */
#include "novarel/cipher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using novarel::cipher::Bytes;
using novarel::cipher::Cipher;
using novarel::cipher::CipherError;

namespace {

class CipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart, and the removal below clears what an
        // aborted run may have left.
        dir_ = fs::temp_directory_path() / ("novarel-cipher-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The sub folder is not created by SetUp, so first use also has to create the parent
    // directories.
    fs::path keyFile() const { return dir_ / "sub" / "hub.key"; }

    fs::path dir_;
};

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST_F(CipherTest, CreatesOwnerOnlyKeyFileOnFirstUseAndKeepsIt) {
    Cipher first(keyFile());
    ASSERT_TRUE(fs::exists(keyFile()));
    struct stat st {};
    ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::ifstream in(keyFile());
    std::string before((std::istreambuf_iterator<char>(in)), {});
    auto sealed = first.encrypt("", bytesOf("secret"));
    Cipher second(keyFile()); // must read, not replace, the existing secret
    std::ifstream again(keyFile());
    std::string after((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(before, after);
    EXPECT_EQ(second.decrypt("", sealed), bytesOf("secret"));
}

TEST_F(CipherTest, RoundTripsPerSelectorAndKeysAreSeparate) {
    Cipher cipher(keyFile());
    for (std::string selector : {"", "cf-hbtimsy-csc"}) {
        for (auto plain : {Bytes{}, bytesOf("token value"), Bytes(100000, 0xAB)}) {
            auto sealed = cipher.encrypt(selector, plain);
            EXPECT_NE(sealed, plain);
            // 28 is the 12-byte nonce plus the 16-byte tag, so even an empty text gives 28 bytes.
            EXPECT_EQ(sealed.size(), plain.size() + 28);
            EXPECT_EQ(cipher.decrypt(selector, sealed), plain) << "selector '" << selector << "'";
        }
    }
    auto sealed = cipher.encrypt("", bytesOf("abc"));
    EXPECT_THROW(cipher.decrypt("cf-hbtimsy-csc", sealed), CipherError);
    // Fresh nonce each time: the same plain text never gives the same ciphertext.
    EXPECT_NE(cipher.encrypt("", bytesOf("abc")), sealed);
}

TEST_F(CipherTest, RejectsDamagedOrForeignCiphertext) {
    Cipher cipher(keyFile());
    auto sealed = cipher.encrypt("k", bytesOf("some plain text"));
    // One flipped bit in each part: offset 0 is in the nonce, 12 is the first ciphertext byte and
    // the last byte belongs to the tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{12}, sealed.size() - 1}) {
        auto damaged = sealed;
        damaged[at] ^= 1;
        EXPECT_THROW(cipher.decrypt("k", damaged), CipherError) << "flip at " << at;
    }
    EXPECT_THROW(cipher.decrypt("k", Bytes(sealed.begin(), sealed.end() - 1)), CipherError);
    // One byte less than nonce and tag need together, so there is no body to open.
    EXPECT_THROW(cipher.decrypt("k", Bytes(27, 0)), CipherError);

    Cipher other(dir_ / "other.key");
    EXPECT_THROW(other.decrypt("k", sealed), CipherError);
}

TEST_F(CipherTest, RejectsKeyFileWithoutKey) {
    fs::create_directories(dir_);
    // An empty file, a text that is too short, and 64 characters that are not hex digits.
    for (std::string content : {std::string(""), std::string("abc\n"), std::string(64, 'z') + "\n"}) {
        // The temporary stream closes at the end of the statement, so the content is written
        // before Cipher reads it.
        std::ofstream(dir_ / "bad.key") << content;
        EXPECT_THROW(Cipher(dir_ / "bad.key"), CipherError) << content;
    }
}

TEST_F(CipherTest, ConcurrentFirstUseAgreesOnOneSecret) {
    // Sized up front so that each thread writes its own element without a lock; the joins come
    // before the first read.
    std::vector<Bytes> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&, i] { sealed[i] = Cipher(keyFile()).encrypt("", bytesOf("x")); });
    for (auto &t : threads) t.join();
    Cipher reader(keyFile());
    for (const auto &s : sealed) EXPECT_EQ(reader.decrypt("", s), bytesOf("x"));
}

TEST_F(CipherTest, KeyFileFromEnvironment) {
    ::setenv("NOVAREL_KEY_FILE", keyFile().c_str(), 1);
    EXPECT_EQ(novarel::cipher::defaultKeyFile(), keyFile());
    ::unsetenv("NOVAREL_KEY_FILE");
    EXPECT_NE(novarel::cipher::defaultKeyFile(), keyFile());
}

TEST_F(CipherTest, StoredFormIsBase64OfCiphertext) {
    Cipher cipher(keyFile());
    auto stored = cipher.encryptToStored("cf-hbtimsy-csc", "mixed-port: 7890\n");
    auto raw = novarel::cipher::fromBase64(stored);
    EXPECT_EQ(cipher.decrypt("cf-hbtimsy-csc", raw), bytesOf("mixed-port: 7890\n"));
    // A line break after the stored text is accepted here, while one inside Base64 text is
    // rejected below.
    EXPECT_EQ(cipher.decryptStored("cf-hbtimsy-csc", stored + "\n"), "mixed-port: 7890\n");
}

// The cases cover two, one and no padding characters, and the last one reaches the slash of the
// alphabet.
TEST(Base64, StandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto &[plain, text] : cases) {
        EXPECT_EQ(novarel::cipher::toBase64(bytesOf(plain)), text);
        EXPECT_EQ(novarel::cipher::fromBase64(text), bytesOf(plain));
    }
}

TEST(Base64, RejectsMalformedText) {
    // Zh== has the right shape but sets bits that the single decoded byte does not use; Zg== is
    // the accepted spelling. Zm-v uses a character from the URL alphabet.
    for (std::string bad : {"Zg=", "Zg==Zg==", "Z===", "Zh==", "Zm9=v", "Zm-v", "Zm9v\nZm9v", "=Zm9"}) {
        EXPECT_THROW(novarel::cipher::fromBase64(bad), CipherError) << bad;
    }
}

} // namespace
