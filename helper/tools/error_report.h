// The texts the console programs write to the error output.
#pragma once

#include "service_manager.h"

#include <string>
#include <string_view>

namespace novarel::tools {

inline constexpr std::wstring_view serviceName = L"NovarelHelperService";

// A failed service-manager call: the message, then the system's own text for the code.
std::wstring winapiErrorReport(Environment& environment, OsError code);

// Another failed system call, under the given message.
std::wstring osErrorReport(Environment& environment, std::wstring_view message, OsError code);

// A status record whose state is not one the service control manager defines.
std::wstring invalidStateReport(std::uint32_t state);

// A report whose message is the text alone.
std::wstring plainReport(std::wstring_view message);

} // namespace novarel::tools
