/*
 * Encrypts and decrypts byte strings under keys derived per selector from one master secret, and
 * converts ciphertexts to and from Base64 text. Constructing a Cipher loads the secret, creating
 * its file first if need be; after that the object is only read. Each encrypt or decrypt derives
 * its key anew and passes it to the platform primitives, and the stored forms wrap those two calls
 * in Base64. Failures surface as CipherError.
 */
#include "novarel/cipher.h"
#include "primitives.h"

#include <array>
#include <cstdlib>
#include <fstream>

namespace novarel::cipher {
namespace {

// Enters every derived key, so changing it would make existing ciphertexts undecryptable, as would
// changing the prefix in deriveKey.
constexpr std::string_view hkdfSalt = "novarel cipher v1";

std::array<std::uint8_t, keySize> deriveKey(const Bytes &master, std::string_view selector) {
    return detail::hkdfSha256(master, hkdfSalt, "key selector:" + std::string(selector));
}

} // namespace

std::string detail::toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High half first: 0x3f becomes "3" and then "f".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

namespace {

// Takes either letter case and returns -1 for a character that is not a hex digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Bytes readMaster(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CipherError("cannot read key file " + path.string());
    std::string text;
    // Only the first line counts. Binary mode keeps a carriage return, so a file saved with CRLF
    // endings yields 65 characters and is refused by the length check.
    std::getline(in, text);
    if (text.size() != masterSize * 2) throw CipherError("key file " + path.string() + " does not hold a key");
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) throw CipherError("key file " + path.string() + " does not hold a key");
        // "3f" gives 3 * 16 + 15 = 63.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

} // namespace

std::filesystem::path defaultKeyFile() {
    if (const char *env = std::getenv("NOVAREL_KEY_FILE"); env && *env) return env;
    std::filesystem::path base;
#ifdef _WIN32
    // On Windows the roaming profile folder comes ahead of the XDG and HOME lookups.
    if (const char *appData = std::getenv("APPDATA"); appData && *appData) return std::filesystem::path(appData) / "Novarel" / "hub.key";
#endif
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
    else base = ".";
    return base / "Novarel" / "hub.key";
}

Bytes randomBytes(std::size_t count) { return detail::randomBytes(count); }

Cipher::Cipher(const std::filesystem::path &keyFile) : keyFile_(keyFile) {
    std::error_code ec;
    // If the existence check itself fails it reads as missing, and createKeyFile then leaves a
    // file that is already there in place.
    if (!std::filesystem::exists(keyFile_, ec)) detail::createKeyFile(keyFile_, detail::randomBytes(masterSize));
    // Reads the file back even after creating it, because another process may have put its own
    // secret there first.
    master_ = readMaster(keyFile_);
}

Bytes Cipher::encrypt(std::string_view keySelector, std::span<const std::uint8_t> plain) const {
    auto key = deriveKey(master_, keySelector);
    // GCM must not reuse a nonce under one key, so each call draws a fresh one; equal plaintexts
    // therefore encrypt differently.
    auto nonce = detail::randomBytes(nonceSize);
    return detail::aesGcmSeal(key, nonce, plain);
}

Bytes Cipher::decrypt(std::string_view keySelector, std::span<const std::uint8_t> sealed) const {
    // aesGcmOpen subtracts both sizes without checking. Exactly 28 bytes is valid and decrypts to
    // nothing.
    if (sealed.size() < nonceSize + tagSize) throw CipherError("ciphertext too short");
    auto key = deriveKey(master_, keySelector);
    return detail::aesGcmOpen(key, sealed);
}

std::string Cipher::encryptToStored(std::string_view keySelector, std::string_view text) const {
    auto sealed = encrypt(keySelector, {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
    return toBase64(sealed);
}

std::string Cipher::decryptStored(std::string_view keySelector, std::string_view stored) const {
    auto plain = decrypt(keySelector, fromBase64(stored));
    return std::string(plain.begin(), plain.end());
}

std::string toBase64(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give 6 / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22,
        // 5, 46 and so "TWFu".
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // A remainder fills the high end and the missing bits are zero: "M" gives indexes 19 and
        // 16, so "TQ==".
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

Bytes fromBase64(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // Empty text passes and gives empty bytes.
    if (text.size() % 4 != 0) throw CipherError("not Base64 text");
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        // Padding is recognised only at the end of the final group; an equals sign elsewhere
        // reaches value, gets -1 and is refused.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int d = k >= 4 - pad ? 0 : value(text[i + k]);
            if (d < 0) throw CipherError("not Base64 text");
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Canonical form only: bits under the padding must be zero.
        if ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff))) throw CipherError("not Base64 text");
        // "TQ==" gives v = 0x4D0000 and one byte, 0x4D. "TR==" would give 0x4D1000 and has already
        // been refused, so one byte string has just one accepted spelling.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

} // namespace novarel::cipher
