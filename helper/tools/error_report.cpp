/*
 * Builds the error texts of the console programs. System failures and invalid states share the
 * two-part layout of causedBy, a message and then its cause; plainReport has the message alone.
 * Each report ends in a line feed.
 */
#include "error_report.h"

namespace novarel::tools {

namespace {

// Used when the system has no message for a code; the code itself follows in the report.
constexpr std::wstring_view unknownErrorText = L"Unknown error";

std::wstring withoutTrailingLineBreak(std::wstring text)
{
    // System messages may end in a line break, which would separate the text from the code
    // appended to it.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}

std::wstring causedBy(std::wstring_view message, std::wstring_view cause)
{
    std::wstring report = L"Error: ";
    report += message;
    report += L"\n\nCaused by:\n    ";
    report += cause;
    report += L'\n';
    return report;
}

} // namespace

std::wstring osErrorReport(Environment& environment, std::wstring_view message, OsError code)
{
    std::wstring text = withoutTrailingLineBreak(environment.errorText(code).value_or(std::wstring()));
    // Covers a code without a message as well as a message made up only of line breaks.
    if (text.empty())
        text = unknownErrorText;
    // For code 5 the cause line is the system's text followed by " (os error 5)".
    return causedBy(message, text + L" (os error " + std::to_wstring(code) + L")");
}

std::wstring winapiErrorReport(Environment& environment, OsError code)
{
    return osErrorReport(environment, L"IO error in winapi call", code);
}

std::wstring invalidStateReport(std::uint32_t state)
{
    return causedBy(L"invalid service status value",
                    L"invalid unsigned integer for the target type: " + std::to_wstring(state));
}

std::wstring plainReport(std::wstring_view message)
{
    std::wstring report = L"Error: ";
    report += message;
    report += L'\n';
    return report;
}

} // namespace novarel::tools
