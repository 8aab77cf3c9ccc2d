#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace novarel::hub {

// The shared token: 49 printable ASCII characters, a line feed, 38 printable ASCII
// characters (88 bytes).
constexpr std::size_t tokenLength = 88;
constexpr std::size_t tokenFirstLineLength = 49;

// The file beside the service program that holds the token.
constexpr const char *tokenFileName = "NovarelHelperService.token";

bool isWellFormedToken(std::string_view token);

// Byte-for-byte comparison whose duration does not depend on where the texts differ.
bool tokensEqual(std::string_view given, std::string_view expected);

// A fresh random token of the required form.
std::string generateToken();

// Reads the token file, creating it with a fresh token first when it is missing (on Windows
// readable by `reader` where known, otherwise by every local user; elsewhere by its owner
// only). Throws std::runtime_error when
// the file cannot be read, created, or is malformed, or when its folder or the file can be
// changed by someone other than the administrators.
std::string loadOrCreateToken(const std::filesystem::path &file,
                              const std::optional<std::string> &reader = std::nullopt);

} // namespace novarel::hub
