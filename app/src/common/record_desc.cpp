/*
 * Joins formatted amounts with fixed UTF-8 text; sizes are passed as double, which holds whole
 * numbers exactly up to 2^53.
 */
#include "common/record_desc.h"

#include "common/formatting.h"

namespace novarel {

std::string TrafficExt::desc(const Traffic &sample) {
    return traffic(sample.up().toDouble()).show() + " ↑ " + traffic(sample.down().toDouble()).show() + " ↓";
}

std::string FileInfoExt::desc(const FileInfo &info) {
    return traffic(static_cast<double>(info.size())).show() + "  ·  " + lastUpdateTimeDesc(info.lastModified()).toStdString();
}

} // namespace novarel
