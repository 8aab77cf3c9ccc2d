// The cipher's primitives on Windows: CNG (bcrypt) for randomness, HMAC-SHA256 and
// AES-256-GCM, Win32 files for the key file. Same bytes as the OpenSSL build.
#include "primitives.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace novarel::cipher::detail {
namespace {

// NTSTATUS is signed: warnings and errors are negative, success and informational codes are not.
bool ok(NTSTATUS status) { return status >= 0; }

// Owns a CNG provider handle for one scope. A failed open leaves the handle null instead of
// throwing, so users must test it before use. Copying is disabled because two owners would close
// the same handle twice.
struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    Algorithm(const wchar_t *id, ULONG flags) {
        if (!ok(BCryptOpenAlgorithmProvider(&handle, id, nullptr, flags))) handle = nullptr;
    }
    ~Algorithm() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
    Algorithm(const Algorithm &) = delete;
    Algorithm &operator=(const Algorithm &) = delete;
};

// Computes the HMAC of a followed by b as one message; an empty b is left out.
std::array<std::uint8_t, 32> hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> a,
                                        std::span<const std::uint8_t> b = {}) {
    Algorithm alg(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::array<std::uint8_t, 32> out{};
    // The chain stops at the first failure, so no step runs on a handle that an earlier step
    // failed to make, and the cleanup below is reached either way.
    bool done = alg.handle &&
                ok(BCryptCreateHash(alg.handle, &hash, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                    static_cast<ULONG>(key.size()), 0)) &&
                ok(BCryptHashData(hash, const_cast<PUCHAR>(a.data()), static_cast<ULONG>(a.size()), 0)) &&
                (b.empty() || ok(BCryptHashData(hash, const_cast<PUCHAR>(b.data()), static_cast<ULONG>(b.size()), 0))) &&
                ok(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
    // Has to come before the throw, or a failed step would leak the hash. It also precedes the
    // closing of its provider, which happens when alg leaves scope.
    if (hash) BCryptDestroyHash(hash);
    if (!done) throw CipherError("key derivation failed");
    return out;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// AES-256-GCM over `in` into `out`; the tag is written (seal) or checked (open).
bool aesGcm(bool seal, const std::array<std::uint8_t, keySize> &key, const std::uint8_t *nonce,
            std::span<const std::uint8_t> in, std::uint8_t *out, std::uint8_t *tag) {
    Algorithm alg(BCRYPT_AES_ALGORITHM, 0);
    if (!alg.handle) return false;
    // The mode is set on the provider before the key is made, because the key takes it over from
    // there. The size is in bytes and covers the wide literal with its terminator.
    if (!ok(BCryptSetProperty(alg.handle, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(BCRYPT_CHAIN_MODE_GCM)),
                              sizeof(BCRYPT_CHAIN_MODE_GCM), 0)))
        return false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!ok(BCryptGenerateSymmetricKey(alg.handle, &handle, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                       static_cast<ULONG>(key.size()), 0)))
        return false;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    // Clears the structure and fills in its size and version, so it must run before the fields are
    // set.
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce);
    info.cbNonce = nonceSize;
    info.pbTag = tag;
    info.cbTag = tagSize;
    ULONG written = 0;
    // CNG lengths are ULONG: a profile never comes near 4 GiB.
    const auto size = static_cast<ULONG>(in.size());
    // The nonce travels in info, so the separate IV arguments stay empty. GCM needs no padding,
    // hence the same size for input and output. When opening, a tag mismatch arrives as a failed
    // status.
    NTSTATUS status = seal ? BCryptEncrypt(handle, const_cast<PUCHAR>(in.data()), size, &info, nullptr, 0, out, size, &written, 0)
                           : BCryptDecrypt(handle, const_cast<PUCHAR>(in.data()), size, &info, nullptr, 0, out, size, &written, 0);
    BCryptDestroyKey(handle);
    return ok(status) && written == size;
}

} // namespace

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    // The null algorithm handle is permitted only together with the system-preferred flag.
    if (!ok(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw CipherError("no random bytes");
    return out;
}

std::array<std::uint8_t, keySize> hkdfSha256(std::span<const std::uint8_t> secret, std::string_view salt,
                                             std::string_view info) {
    // The extract step: the salt is the HMAC key and the secret is the message, not the other way
    // round.
    const auto prk = hmacSha256(bytesOf(salt), secret);
    // The expand step needs a single round, because one HMAC-SHA256 output is 32 bytes, exactly
    // keySize. Its input is info followed by the block number 1.
    const std::uint8_t counter = 1;
    std::string block(info);
    block.push_back(static_cast<char>(counter));
    return hmacSha256(prk, bytesOf(block));
}

Bytes aesGcmSeal(const std::array<std::uint8_t, keySize> &key, const Bytes &nonce, std::span<const std::uint8_t> plain) {
    // Keeps the length within ULONG, so the cast in aesGcm cannot cut it.
    if (plain.size() > 0xFFFFFFF0u) throw CipherError("encryption failed");
    // For 5 plain bytes the result has 33: the nonce at 0 to 11, the encrypted bytes at 12 to 16
    // and the tag at 17 to 32.
    Bytes out(nonceSize + plain.size() + tagSize);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    if (!aesGcm(true, key, out.data(), plain, out.data() + nonceSize, out.data() + nonceSize + plain.size()))
        throw CipherError("encryption failed");
    return out;
}

Bytes aesGcmOpen(const std::array<std::uint8_t, keySize> &key, std::span<const std::uint8_t> sealed) {
    // Needs at least 28 bytes of input, which Cipher::decrypt checks before calling; 33 bytes
    // leave a body of 5.
    const std::size_t bodySize = sealed.size() - nonceSize - tagSize;
    if (bodySize > 0xFFFFFFF0u) throw CipherError("decryption failed");
    Bytes out(bodySize);
    // aesGcm takes a writable tag pointer because sealing writes through it, so opening passes a
    // copy.
    Bytes tag(sealed.end() - tagSize, sealed.end());
    // On a mismatch the exception discards out, so the caller never sees unverified plaintext.
    if (!aesGcm(false, key, sealed.data(), sealed.subspan(nonceSize, bodySize), out.data(), tag.data()))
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
    // The temporary file sits in the target folder so that the move is a rename within one volume.
    // Six random bytes, 12 hex digits, keep processes starting together from sharing a name.
    const auto tmp = (dir.empty() ? std::filesystem::path(".") : dir) /
                     (".hub.key." + toHex(randomBytes(6)));
    {
        // The inner scope closes the stream before the move, since an open file could block the
        // rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << toHex(secret) << '\n';
        // Pushes buffered data out first, so that a write error shows in the stream state tested
        // next.
        out.flush();
        if (!out) {
            std::filesystem::remove(tmp, ec);
            throw CipherError("cannot write key file " + tmp.string());
        }
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when another process made the file
    // first; its secret is then the one everybody reads.
    const BOOL moved = MoveFileExW(tmp.wstring().c_str(), path.wstring().c_str(), MOVEFILE_WRITE_THROUGH);
    // Saved before the remove below, which may overwrite the last error.
    const DWORD error = moved ? 0 : GetLastError();
    // After a successful move there is nothing left under this name; otherwise this deletes the
    // unused secret.
    std::filesystem::remove(tmp, ec);
    // Both codes mean that a key file is already in place, which counts as success: the Cipher
    // constructor reads whichever file is there.
    if (!moved && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
        throw CipherError("cannot create key file " + path.string());
}

} // namespace novarel::cipher::detail
