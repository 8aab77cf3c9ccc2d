/*
 * Turns a command line into its arguments in a single pass, with one flag for being inside an
 * argument and one for being inside quotes.
 */
#include "command_line.h"

namespace novarel::standin {

std::vector<std::string> splitCommandLine(const std::string &line) {
    std::vector<std::string> args;
    std::string current;
    // Kept apart from current, so that quotes with nothing between them still give an empty
    // argument.
    bool inArg = false;
    bool quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
            ++i;
            continue;
        }
        inArg = true;
        if (c == '\\') {
            size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') ++slashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote; after two,
                // the quote stays for the next turn, which toggles quoting.
                current.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(slashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArg) args.push_back(current);
    return args;
}

} // namespace novarel::standin
