#pragma once
// The one cipher shared by the native library stand-in and the engine stand-in.
//
// AES-256-GCM. Each key selector has its own key, derived with HKDF-SHA256 from a master
// secret kept in a key file; the file is created on first use (owner-only permissions) and
// no key is compiled in. A ciphertext is nonce (12 bytes) || encrypted bytes || tag (16).
// The stored form of a ciphertext is its standard Base64 text.
//
// Key file: an explicit path, or the environment variable NOVAREL_KEY_FILE, or the default
// path below the user's configuration folder. Every party that must read what another
// enciphered has to use the same key file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace novarel::cipher {

using Bytes = std::vector<std::uint8_t>;

class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// NOVAREL_KEY_FILE when set and not empty; otherwise <config>/Novarel/hub.key, where
// <config> is XDG_CONFIG_HOME, else HOME/.config, else the current folder.
std::filesystem::path defaultKeyFile();

class Cipher {
public:
    // Reads the master secret, creating the key file (and its folder) when missing.
    // Throws CipherError when the file cannot be created or does not hold a valid secret.
    explicit Cipher(const std::filesystem::path &keyFile = defaultKeyFile());

    Bytes encrypt(std::string_view keySelector, std::span<const std::uint8_t> plain) const;
    // Throws CipherError when the bytes were not made by encrypt with this selector and key
    // file (wrong key, damaged or truncated input).
    Bytes decrypt(std::string_view keySelector, std::span<const std::uint8_t> sealed) const;

    // Stored form: Base64 of encrypt(text) and the way back.
    std::string encryptToStored(std::string_view keySelector, std::string_view text) const;
    std::string decryptStored(std::string_view keySelector, std::string_view stored) const;

    const std::filesystem::path &keyFile() const { return keyFile_; }

private:
    std::filesystem::path keyFile_;
    Bytes master_;
};

// Bytes from the system's secure random source. Throws CipherError when it has none.
Bytes randomBytes(std::size_t count);

// Standard Base64 with padding.
std::string toBase64(std::span<const std::uint8_t> bytes);
// Strict standard Base64; trailing ASCII whitespace (a final line feed in a file) is
// ignored. Throws CipherError on anything else that is not Base64.
Bytes fromBase64(std::string_view text);

} // namespace novarel::cipher
