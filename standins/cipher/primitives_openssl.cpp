/*
 * Provides random bytes, key derivation, authenticated encryption and key file creation on top of
 * OpenSSL and POSIX calls. aesGcmSeal writes nonce, ciphertext and tag into one buffer and
 * aesGcmOpen reads that layout back, so the two must change together. A failed OpenSSL call throws
 * CipherError. createKeyFile leaves an existing key file in place, so its caller has to read the
 * file afterwards to learn which secret counts.
 */
#include "primitives.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace novarel::cipher::detail {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};

// Reads errno at the moment of the call, which is why createKeyFile puts the saved link error back
// before using it.
std::string systemError(const std::string &what, const std::filesystem::path &path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

} // namespace

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw CipherError("no random bytes");
    return out;
}

std::array<std::uint8_t, keySize> hkdfSha256(std::span<const std::uint8_t> secret, std::string_view salt,
                                             std::string_view info) {
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    std::array<std::uint8_t, keySize> key{};
    // Goes in as the room available and comes back as the number of bytes written, hence the
    // comparison after the derivation.
    std::size_t len = key.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), reinterpret_cast<const unsigned char *>(salt.data()),
                                    static_cast<int>(salt.size())) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), secret.data(), static_cast<int>(secret.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char *>(info.data()),
                                    static_cast<int>(info.size())) <= 0 ||
        EVP_PKEY_derive(ctx.get(), key.data(), &len) <= 0 || len != key.size())
        throw CipherError("key derivation failed");
    return key;
}

// The nonce must be exactly nonceSize bytes and must not be used twice with one key, or GCM loses
// its protection.
Bytes aesGcmSeal(const std::array<std::uint8_t, keySize> &key, const Bytes &nonce, std::span<const std::uint8_t> plain) {
    Bytes out(nonceSize + plain.size() + tagSize);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // Takes the nonce from out, so the copy above has to come first.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1)
        throw CipherError("encryption failed");
    // Feed in slices: the OpenSSL length type is int.
    std::size_t done = 0;
    while (done < plain.size()) {
        // 1u << 30 fits in an int. GCM writes as many bytes as it reads, so done is the offset on
        // both sides.
        int chunk = static_cast<int>(std::min<std::size_t>(plain.size() - done, 1u << 30));
        if (EVP_EncryptUpdate(ctx.get(), out.data() + nonceSize + done, &len, plain.data() + done, chunk) != 1)
            throw CipherError("encryption failed");
        done += static_cast<std::size_t>(chunk);
    }
    // The tag can be fetched only after the final call, which adds no bytes in GCM.
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + nonceSize + done, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out.data() + nonceSize + plain.size()) != 1)
        throw CipherError("encryption failed");
    return out;
}

// sealed must hold at least nonceSize + tagSize bytes, because the subtraction is unsigned. With
// 12 and 16, a sealed size of 39 leaves a body of 11.
Bytes aesGcmOpen(const std::array<std::uint8_t, keySize> &key, std::span<const std::uint8_t> sealed) {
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
    // The tag has to be set before the final call, which compares it. Until that succeeds the
    // bytes in out are unverified, so they are returned only afterwards.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + done, &len) != 1)
        throw CipherError("ciphertext does not match the key");
    return out;
}

void createKeyFile(const std::filesystem::path &path, const Bytes &secret) {
    std::error_code ec;
    auto dir = path.parent_path();
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) throw CipherError("cannot create key folder " + dir.string() + ": " + ec.message());
    }
    std::string content = toHex(secret) + "\n";

    // The temporary file sits in the target's folder because a hard link cannot cross file
    // systems.
    std::string tmpl = (dir.empty() ? std::string(".") : dir.string()) + "/.hub.key.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data()); // mode 0600
    if (fd < 0) throw CipherError(systemError("cannot create key file in", dir));
    std::filesystem::path tmp(name.data());
    // A short write counts as failure, and fsync comes before the link so that the final name is
    // not given to unsynced content.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
              ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        std::filesystem::remove(tmp, ec);
        throw CipherError(systemError("cannot write key file", tmp));
    }
    // link fails if the name exists, where a rename would replace it. When two processes race, the
    // first secret stays and EEXIST is accepted as success.
    int linked = ::link(tmp.c_str(), path.c_str());
    int linkErrno = errno;
    std::filesystem::remove(tmp, ec);
    if (linked != 0 && linkErrno != EEXIST) {
        errno = linkErrno;
        throw CipherError(systemError("cannot create key file", path));
    }
}

} // namespace novarel::cipher::detail
