/*
 * Turns the subscription record, the group list and the raw speeds into values the dashboard can
 * show. The functions share no state and can be called in any order; absent or non-finite input
 * ends in a fallback value or an empty optional.
 */
#include "pages/home/home_rules.h"

#include "common/formatting.h"
#include "models/panel_account.h"

#include <algorithm>
#include <cmath>

namespace novarel {

QString usedPercentText(const std::optional<Subscribe> &subscribe) {
    if (!subscribe) return QStringLiteral("0.0");
    // Not clamped, unlike usedProgress: a ratio of 1.2 reads "120.0" here while the progress stays
    // at 1.
    const double percent = subscribe->trafficUsageRatio() * 100;
    return QString::number(std::isfinite(percent) ? percent : 0.0, 'f', 1);
}

double usedProgress(const std::optional<Subscribe> &subscribe) {
    if (!subscribe) return 0;
    const double ratio = subscribe->trafficUsageRatio();
    // Must come before the clamp, which would let NaN through; an infinite ratio also gives 0, not
    // 1.
    if (!std::isfinite(ratio)) return 0;
    return std::clamp(ratio, 0.0, 1.0);
}

std::optional<std::string> planName(const std::optional<Subscribe> &subscribe) {
    if (!subscribe || !subscribe->plan) return std::nullopt;
    const QString trimmed = QString::fromStdString(subscribe->plan->name).trimmed();
    return trimmed.toStdString();
}

std::optional<std::int64_t> daysLeft(const std::optional<Subscribe> &subscribe, std::int64_t nowMicros) {
    if (!subscribe || !subscribe->expiredAt) return std::nullopt;
    // A hostile expiry must not overflow: beyond ±9e12 s (about 285,000 years) it is clamped.
    const std::int64_t expirySeconds = std::clamp<std::int64_t>(*subscribe->expiredAt, -9'000'000'000'000LL,
                                                                9'000'000'000'000LL);
    const std::int64_t expiryMicros = expirySeconds * 1'000'000;
    // With 36 hours left this gives 1; 12 hours after the expiry it gives 0, not -1.
    return (expiryMicros - nowMicros) / 86'400'000'000LL; // C++ division truncates toward zero
}

std::optional<std::string> homeNodeGroupName(const std::optional<std::string> &storedGroupName,
                                             const List<Group> &currentGroups) {
    // The stored name counts only if a current group still bears it.
    if (storedGroupName)
        for (const auto &group : currentGroups)
            if (group.name() == *storedGroupName) return storedGroupName;
    if (currentGroups.size() == 0) return std::nullopt;
    return currentGroups[0].name();
}

QString speedLine(double up, double down) {
    const auto figure = [](double bytes) {
        return QString::fromStdString(shortTraffic(std::isfinite(bytes) ? bytes : 0.0).show());
    };
    return QStringLiteral("↑ ") + figure(up) + QStringLiteral("/s  ↓ ") + figure(down) + QStringLiteral("/s");
}

} // namespace novarel
