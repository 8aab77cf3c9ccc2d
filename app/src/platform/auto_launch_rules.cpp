/*
 * Decides from two stored values whether this executable starts at login, and writes or deletes
 * them as a pair. The entry counts as enabled when the run value names the executable and the
 * approval value does not forbid it.
 */
#include "platform/auto_launch_rules.h"

namespace novarel {

namespace auto_launch {

std::string runValueFor(const std::string &executablePath) { return "\"" + executablePath + "\""; }

bool runValueMatches(const std::optional<std::string> &value, const std::string &executablePath) {
    if (!value || executablePath.empty()) return false;
    return *value == executablePath || *value == runValueFor(executablePath);
}

bool approvedAllowsStart(const std::optional<std::vector<std::uint8_t>> &value) {
    if (!value || value->size() < 2) return true;
    // A first byte of 2 has bit 0 clear and allows the start; 3 forbids it.
    return ((*value)[0] & 0x01u) == 0;
}

std::vector<std::uint8_t> enabledApprovedValue() {
    std::vector<std::uint8_t> bytes(12, 0);
    bytes[0] = 2;
    return bytes;
}

} // namespace auto_launch

bool AutoLaunchEntry::isEnable() {
    const auto run = store_.readRunValue();
    if (!auto_launch::runValueMatches(run, executablePath_)) return false;
    return auto_launch::approvedAllowsStart(store_.readApprovedValue());
}

bool AutoLaunchEntry::enable() {
    const bool run = store_.writeRunValue(auto_launch::runValueFor(executablePath_));
    // Runs even when the first write failed; the results are combined afterwards.
    const bool approved = store_.writeApprovedValue(auto_launch::enabledApprovedValue());
    return run && approved;
}

bool AutoLaunchEntry::disable() {
    const bool run = store_.deleteRunValue();
    const bool approved = store_.deleteApprovedValue();
    return run && approved;
}

} // namespace novarel
