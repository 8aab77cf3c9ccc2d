#pragma once

#include <string>
#include <string_view>

namespace novarel::tools {

// One argument of a Windows command line: unchanged when nothing in it needs quoting,
// otherwise enclosed in double quotes so that the usual parsing gives it back whole.
std::wstring quoteArgument(std::wstring_view argument);

} // namespace novarel::tools
