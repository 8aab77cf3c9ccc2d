#pragma once
// Windows command-line rules, as the stand-in tools need them.
#include <optional>
#include <string>
#include <vector>

namespace novarel::standin {

// Splits a command line into arguments like the Microsoft C runtime: white space separates
// arguments outside quotes; 2n backslashes before a quote give n backslashes and the quote
// toggles quoting; 2n+1 give n backslashes and a literal quote; "" inside quotes is a quote.
std::vector<std::string> splitCommandLine(const std::string &line);

struct ShellStep {
    std::string command;  // the command's own text
    bool onlyOnSuccess;   // joined to the previous step with "&&" (otherwise "&" or first)
};

// Splits the text after "/c" into the steps joined by "&" and "&&" outside quotes. None when
// the text uses anything else that cmd.exe would act on: variable expansion ("%", "!"),
// escapes ("^"), pipes, redirection or blocks.
std::optional<std::vector<ShellStep>> splitShellChain(const std::string &text);

} // namespace novarel::standin
