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

} // namespace novarel::standin
