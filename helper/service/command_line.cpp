#include "command_line.h"

#include <cstddef>

namespace novarel::hub {

std::string quoteWindowsArgument(std::string_view arg) {
    const bool needsQuotes = arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
    if (!needsQuotes) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled, and the quote itself escaped.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes precede the closing quote, so they are doubled too.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string windowsCommandLine(std::string_view program, std::string_view arg) {
    // The program name is split by simpler rules (up to the next quote), so it is always
    // quoted and never contains a quote (no Windows path can).
    std::string out = "\"";
    out.append(program);
    out += "\" ";
    out += quoteWindowsArgument(arg);
    return out;
}

bool isDecimalPort(std::string_view text) {
    if (text.empty() || text.size() > 5 || text[0] == '0') return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

} // namespace novarel::hub
