#include "command_line.h"

namespace novarel::standin {

std::vector<std::string> splitCommandLine(const std::string &line) {
    std::vector<std::string> args;
    std::string current;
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

std::optional<std::vector<ShellStep>> splitShellChain(const std::string &text) {
    std::vector<ShellStep> steps;
    std::string current;
    bool quoted = false;
    bool nextOnlyOnSuccess = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' || c == '!' || static_cast<unsigned char>(c) < 0x20) return std::nullopt; // expanded or ends the command even in quotes
        if (c == '"') quoted = !quoted;
        if (!quoted) {
            if (c == '^' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')') return std::nullopt;
            if (c == '&') {
                steps.push_back({current, nextOnlyOnSuccess});
                current.clear();
                nextOnlyOnSuccess = i + 1 < text.size() && text[i + 1] == '&';
                if (nextOnlyOnSuccess) ++i;
                continue;
            }
        }
        current += c;
    }
    if (quoted) return std::nullopt;
    steps.push_back({current, nextOnlyOnSuccess});
    for (const auto &step : steps) {
        if (splitCommandLine(step.command).empty()) return std::nullopt; // "a & & b"
    }
    return steps;
}

} // namespace novarel::standin
