#include "token.h"

#include "child_process.h"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace novarel::hub {

bool isWellFormedToken(std::string_view token) {
    if (token.size() != tokenLength) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (i == tokenFirstLineLength) {
            if (c != '\n') return false;
        } else if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

bool tokensEqual(std::string_view given, std::string_view expected) {
    if (given.size() != tokenLength || expected.size() != tokenLength) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < tokenLength; ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    // Keep the compiler from turning the loop into an early-exit comparison.
    volatile unsigned char result = diff;
    return result == 0;
}

std::string generateToken() {
    // Letters and digits only, so that the file reads the same in any editor or shell.
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string token;
    token.reserve(tokenLength);
    std::array<unsigned char, 64> pool{};
    std::size_t used = pool.size();
    while (token.size() < tokenLength) {
        if (token.size() == tokenFirstLineLength) {
            token.push_back('\n');
            continue;
        }
        if (used == pool.size()) {
            fillRandom(pool);
            used = 0;
        }
        const unsigned char byte = pool[used++];
        // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
        if (byte >= 248) continue;
        token.push_back(alphabet[byte % alphabet.size()]);
    }
    return token;
}

std::string loadOrCreateToken(const std::filesystem::path &file, const std::optional<std::string> &reader) {
    // A folder others can write to lets them swap the engine beside the service (or plant
    // a library it loads), and a token file they can write lets them choose the token.
    if (auto writer = nonAdministratorWriter(file.parent_path())) {
        throw std::runtime_error("the service folder " + file.parent_path().string() + " can be changed by " + *writer);
    }
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        if (auto writer = nonAdministratorWriter(file)) {
            throw std::runtime_error("the token file " + file.string() + " can be changed by " + *writer);
        }
    } else {
        try {
            createSharedReadOnlyFile(file, generateToken(), reader);
        } catch (const std::exception &e) {
            throw std::runtime_error(std::string("cannot create the token file: ") + e.what());
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the token file " + file.string());
    std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!isWellFormedToken(token)) {
        throw std::runtime_error("the token file " + file.string() +
                                 " does not hold 49 and 38 printable characters on two lines");
    }
    return token;
}

} // namespace novarel::hub
