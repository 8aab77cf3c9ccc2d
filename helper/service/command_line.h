#pragma once

#include <string>
#include <string_view>

namespace novarel::hub {

// Quotes one argument so that the usual Windows command-line splitting
// (CommandLineToArgvW and the C runtime) gives it back unchanged. An empty argument
// becomes "".
std::string quoteWindowsArgument(std::string_view arg);

// The program, always quoted, a space, then the quoted argument.
std::string windowsCommandLine(std::string_view program, std::string_view arg);

// A TCP port written in decimal without sign or leading zero: 1 to 65535.
bool isDecimalPort(std::string_view text);

} // namespace novarel::hub
