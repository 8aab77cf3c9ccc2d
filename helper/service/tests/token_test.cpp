/*
 * Checks the token's form, its comparison and its generation on plain strings, then the creation
 * and reading of the token file in a temporary folder. The file tests go through
 * loadOrCreateToken, which returns what it reads back from the file, so they cover the stored
 * bytes as well. The folder is named after the process id and emptied around each test.
 */
#include "token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace novarel::hub {
namespace {

// 49 + 1 + 38 = 88 characters, the required length.
std::string wellFormed(char fill = 'A') { return std::string(49, fill) + "\n" + std::string(38, fill); }

TEST(TokenTest, RecognisesTheRequiredForm) {
    EXPECT_TRUE(isWellFormedToken(wellFormed()));
    // The tilde (0x7E) and the space (0x20) are the two ends of the accepted range.
    EXPECT_TRUE(isWellFormedToken(std::string(49, '~') + "\n" + std::string(38, ' ')));
    // Several rows are exactly 88 bytes long, so that the length check alone cannot refuse them:
    // no line feed at all, a carriage return at index 49, a line feed one place early, and a final
    // 0x7F.
    const std::string bad[] = {
        "", std::string(88, 'A'), std::string(49, 'A') + "\r\n" + std::string(37, 'A'),
        std::string(48, 'A') + "\n" + std::string(39, 'A'), wellFormed() + "\n",
        std::string(49, 'A') + "\n" + std::string(37, 'A') + "\x7f",
    };
    for (const auto &token : bad) EXPECT_FALSE(isWellFormedToken(token)) << token;
}

TEST(TokenTest, ComparesWholeTokensOnly) {
    const std::string token = wellFormed();
    EXPECT_TRUE(tokensEqual(token, token));
    std::string lastDiffers = token;
    // The difference sits in the last byte, so a comparison that stops short of index 87 would
    // miss it.
    lastDiffers.back() = 'B';
    EXPECT_FALSE(tokensEqual(lastDiffers, token));
    std::string crlf = std::string(49, 'A') + "\r\n" + std::string(38, 'A');
    EXPECT_FALSE(tokensEqual(crlf, token));
    EXPECT_FALSE(tokensEqual(token.substr(0, 87), token));
    // Two equal but empty texts do not match, because both sides must have the full token length.
    EXPECT_FALSE(tokensEqual("", ""));
}

TEST(TokenTest, GeneratesFreshTokensOfTheRequiredForm) {
    const std::string a = generateToken();
    const std::string b = generateToken();
    EXPECT_TRUE(isWellFormedToken(a)) << a;
    EXPECT_TRUE(isWellFormedToken(b)) << b;
    EXPECT_NE(a, b);
}

class TokenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("novarel-token-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(TokenFileTest, CreatesTheFileOnceOwnerOnly) {
    const auto file = dir_ / tokenFileName;
    // However open the creating process's mask, nobody but the owner reads the token.
    const mode_t oldMask = ::umask(0);
    // The mask belongs to the whole process, so it is zero only for the duration of this call.
    const std::string first = loadOrCreateToken(file);
    ::umask(oldMask);
    EXPECT_TRUE(isWellFormedToken(first));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The second call finds the file and must not replace its token.
    EXPECT_EQ(loadOrCreateToken(file), first);
    // Nothing but the token file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(TokenFileTest, ConcurrentFirstStartsAgreeOnOneToken) {
    const auto file = dir_ / tokenFileName;
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed and nothing is reallocated.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, &file, i] { seen[i] = loadOrCreateToken(file); });
    }
    for (auto &t : threads) t.join();
    for (const auto &token : seen) EXPECT_EQ(token, seen.front());
}

TEST_F(TokenFileTest, RefusesAMalformedFile) {
    const auto file = dir_ / tokenFileName;
    // The temporary stream closes at the end of this statement, so all 89 bytes are written before
    // the file is loaded.
    std::ofstream(file, std::ios::binary) << wellFormed() << "\n";
    EXPECT_THROW(loadOrCreateToken(file), std::runtime_error);
}

} // namespace
} // namespace novarel::hub
