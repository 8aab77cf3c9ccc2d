/*
 * Recognises the text form of a Windows SID and quotes a single argument for a command line. The
 * two functions are independent and keep no state.
 */
#include "command_line.h"

#include "service_manager.h"

namespace novarel::tools {

// After "S-1-" come groups of digits with single dashes between them: S-1-5-18 passes, S-1--5 and
// S-1-5- do not.
bool isSidText(std::wstring_view text)
{
    if (text.size() < 5 || text.size() > 184 || text.substr(0, 4) != L"S-1-")
        return false;
    // Whether the current group has a digit yet; a dash or the end of the text is accepted only
    // then.
    bool digit = false;
    for (std::size_t i = 4; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= L'0' && c <= L'9') {
            digit = true;
        } else if (c == L'-' && digit) {
            digit = false;
        } else {
            return false;
        }
    }
    return digit;
}

std::wstring quoteArgument(std::wstring_view argument)
{
    // An empty argument must be quoted, or it would vanish from the command line. Backslashes
    // alone need no quotes.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);

    std::wstring quoted = L"\"";
    // Held back until the next character shows whether the run must be doubled: a\"b becomes
    // "a\\\"b".
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are escapes; double them, then escape the quote.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // A backslash run before the closing quote would escape it.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

} // namespace novarel::tools
