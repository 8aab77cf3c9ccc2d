#include "novarel/cipher.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace novarel::cipher {
namespace {

constexpr std::size_t masterSize = 32;
constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
constexpr std::string_view hkdfSalt = "novarel cipher v1";

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string systemError(const std::string &what, const std::filesystem::path &path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Writes a fresh secret to a private temporary file and links it into place, so that two
// processes starting at once agree on one secret and nobody reads a half-written file.
void createKeyFile(const std::filesystem::path &path) {
    std::error_code ec;
    auto dir = path.parent_path();
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) throw CipherError("cannot create key folder " + dir.string() + ": " + ec.message());
    }
    std::array<std::uint8_t, masterSize> secret{};
    if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1) throw CipherError("no random bytes for the key");
    std::string content = toHex(secret) + "\n";

    std::string tmpl = (dir.empty() ? std::string(".") : dir.string()) + "/.hub.key.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data()); // mode 0600
    if (fd < 0) throw CipherError(systemError("cannot create key file in", dir));
    std::filesystem::path tmp(name.data());
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
              ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        std::filesystem::remove(tmp, ec);
        throw CipherError(systemError("cannot write key file", tmp));
    }
    int linked = ::link(tmp.c_str(), path.c_str());
    int linkErrno = errno;
    std::filesystem::remove(tmp, ec);
    if (linked != 0 && linkErrno != EEXIST) {
        errno = linkErrno;
        throw CipherError(systemError("cannot create key file", path));
    }
}

Bytes readMaster(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CipherError("cannot read key file " + path.string());
    std::string text;
    std::getline(in, text);
    if (text.size() != masterSize * 2) throw CipherError("key file " + path.string() + " does not hold a key");
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) throw CipherError("key file " + path.string() + " does not hold a key");
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};

std::array<std::uint8_t, keySize> deriveKey(const Bytes &master, std::string_view selector) {
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    std::array<std::uint8_t, keySize> key{};
    std::string info = "key selector:" + std::string(selector);
    std::size_t len = key.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), reinterpret_cast<const unsigned char *>(hkdfSalt.data()),
                                    static_cast<int>(hkdfSalt.size())) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), master.data(), static_cast<int>(master.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char *>(info.data()),
                                    static_cast<int>(info.size())) <= 0 ||
        EVP_PKEY_derive(ctx.get(), key.data(), &len) <= 0 || len != key.size())
        throw CipherError("key derivation failed");
    return key;
}

} // namespace

std::filesystem::path defaultKeyFile() {
    if (const char *env = std::getenv("NOVAREL_KEY_FILE"); env && *env) return env;
    std::filesystem::path base;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
    else base = ".";
    return base / "Novarel" / "hub.key";
}

Cipher::Cipher(const std::filesystem::path &keyFile) : keyFile_(keyFile) {
    std::error_code ec;
    if (!std::filesystem::exists(keyFile_, ec)) createKeyFile(keyFile_);
    master_ = readMaster(keyFile_);
}

Bytes Cipher::encrypt(std::string_view keySelector, std::span<const std::uint8_t> plain) const {
    auto key = deriveKey(master_, keySelector);
    Bytes out(nonceSize + plain.size() + tagSize);
    if (RAND_bytes(out.data(), nonceSize) != 1) throw CipherError("no random bytes for the nonce");
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1)
        throw CipherError("encryption failed");
    // Feed in slices: the OpenSSL length type is int.
    std::size_t done = 0;
    while (done < plain.size()) {
        int chunk = static_cast<int>(std::min<std::size_t>(plain.size() - done, 1u << 30));
        if (EVP_EncryptUpdate(ctx.get(), out.data() + nonceSize + done, &len, plain.data() + done, chunk) != 1)
            throw CipherError("encryption failed");
        done += static_cast<std::size_t>(chunk);
    }
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + nonceSize + done, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out.data() + nonceSize + plain.size()) != 1)
        throw CipherError("encryption failed");
    return out;
}

Bytes Cipher::decrypt(std::string_view keySelector, std::span<const std::uint8_t> sealed) const {
    if (sealed.size() < nonceSize + tagSize) throw CipherError("ciphertext too short");
    auto key = deriveKey(master_, keySelector);
    std::size_t bodySize = sealed.size() - nonceSize - tagSize;
    Bytes out(bodySize);
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1)
        throw CipherError("decryption failed");
    std::size_t done = 0;
    while (done < bodySize) {
        int chunk = static_cast<int>(std::min<std::size_t>(bodySize - done, 1u << 30));
        if (EVP_DecryptUpdate(ctx.get(), out.data() + done, &len, sealed.data() + nonceSize + done, chunk) != 1)
            throw CipherError("decryption failed");
        done += static_cast<std::size_t>(chunk);
    }
    Bytes tag(sealed.end() - tagSize, sealed.end());
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + done, &len) != 1)
        throw CipherError("ciphertext does not match the key");
    return out;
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
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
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
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int d = k >= 4 - pad ? 0 : value(text[i + k]);
            if (d < 0) throw CipherError("not Base64 text");
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Canonical form only: bits under the padding must be zero.
        if ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff))) throw CipherError("not Base64 text");
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

} // namespace novarel::cipher
