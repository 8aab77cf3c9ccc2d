#pragma once
// The one-line descriptions of traffic samples and geo data files.
#include "models/connection.h"

#include <string>

namespace novarel {

struct TrafficExt {
    // "<up> ↑ <down> ↓", each amount as traffic(...).show() gives it: "1.5KB ↑ 1MB ↓".
    static std::string desc(const Traffic &traffic);
};

struct FileInfoExt {
    // The size as traffic(...).show() gives it, "  ·  ", then the age of the last change in
    // the current language (lastUpdateTimeDesc); needs the message catalogue loaded.
    static std::string desc(const FileInfo &info);
};

} // namespace novarel
