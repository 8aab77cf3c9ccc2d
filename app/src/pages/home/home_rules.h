#pragma once
// What the home dashboard derives from the cells on every build: the subscription figures,
// the node card's group, the speed line. Pure, so each rule is checked without a window.
#include "models/proxy_group.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

struct Subscribe;

// "0.0" without a record, else the usage ratio × 100 with exactly one decimal.
QString usedPercentText(const std::optional<Subscribe> &subscribe);
// The usage ratio clamped to 0..1; 0 without a record.
double usedProgress(const std::optional<Subscribe> &subscribe);
// The plan's name with surrounding white space removed; none without record or plan name.
std::optional<std::string> planName(const std::optional<Subscribe> &subscribe);
// Whole days from now until the expiry, truncated toward zero; none without an expiry.
std::optional<std::int64_t> daysLeft(const std::optional<Subscribe> &subscribe, std::int64_t nowMicros);

// The group whose choice the node card shows: the stored current group while the current
// mode shows it, else the first group of the mode; none without groups. (A stored GLOBAL
// from a visit to global mode is not shown in rule mode, so it must not win there.)
std::optional<std::string> homeNodeGroupName(const std::optional<std::string> &storedGroupName,
                                             const List<Group> &currentGroups);

// "↑ 1 KB/s  ↓ 0 B/s".
QString speedLine(double up, double down);

} // namespace novarel
