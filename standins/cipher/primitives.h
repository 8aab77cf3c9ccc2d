#pragma once
// What the cipher needs of the system's cryptography and files, with one implementation on
// OpenSSL and POSIX (primitives_openssl.cpp) and one on CNG and Win32 (primitives_cng.cpp).
#include "novarel/cipher.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace novarel::cipher {

inline constexpr std::size_t masterSize = 32;
inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;

namespace detail {

Bytes randomBytes(std::size_t count);
// HKDF-SHA256 (extract and expand) to one 32-byte key.
std::array<std::uint8_t, keySize> hkdfSha256(std::span<const std::uint8_t> secret, std::string_view salt,
                                             std::string_view info);
// nonce || ciphertext || tag.
Bytes aesGcmSeal(const std::array<std::uint8_t, keySize> &key, const Bytes &nonce, std::span<const std::uint8_t> plain);
// Throws CipherError when the tag does not match.
Bytes aesGcmOpen(const std::array<std::uint8_t, keySize> &key, std::span<const std::uint8_t> sealed);

std::string toHex(std::span<const std::uint8_t> bytes);
// Writes the secret (as hex and a line feed) to a private temporary file and moves it into
// place only when no key file is there yet, so that two processes starting at once agree on
// one secret and nobody reads a half-written file.
void createKeyFile(const std::filesystem::path &path, const Bytes &secret);

} // namespace detail
} // namespace novarel::cipher
