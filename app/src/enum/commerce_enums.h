#pragma once
// The panel's order enumerations with their codes: statuses and types travel as integers,
// billing periods as texts ("month_price", ...). Unknown codes fall back to a fixed value
// rather than failing, as the panel may add codes the app does not know.
#include "enum/enum_traits.h"

#include <cstdint>
#include <string_view>

namespace novarel {

#define NOVAREL_ORDER_STATUS_VALUES(V) V(pending) V(processing) V(cancelled) V(completed) V(discounted)
NOVAREL_ENUM(OrderStatus, NOVAREL_ORDER_STATUS_VALUES)

// The panel's code of a status equals its position.
constexpr std::int64_t orderStatusCode(OrderStatus status) { return enumIndex(status); }
constexpr OrderStatus orderStatusFromInt(std::int64_t code) {
    for (auto status : enumValues<OrderStatus>())
        if (orderStatusCode(status) == code) return status;
    return OrderStatus::pending;
}
// Processing, completed and discounted orders have been paid for.
constexpr bool orderStatusIsPaid(OrderStatus status) {
    return status == OrderStatus::processing || status == OrderStatus::completed || status == OrderStatus::discounted;
}

#define NOVAREL_ORDER_TYPE_VALUES(V) V(newPurchase) V(renewal) V(upgrade)
NOVAREL_ENUM(OrderType, NOVAREL_ORDER_TYPE_VALUES)

constexpr std::int64_t orderTypeCode(OrderType type) { return enumIndex(type) + 1; }
constexpr OrderType orderTypeFromInt(std::int64_t code) {
    for (auto type : enumValues<OrderType>())
        if (orderTypeCode(type) == code) return type;
    return OrderType::newPurchase;
}

#define NOVAREL_ORDER_PERIOD_VALUES(V)                                                                                 \
    V(monthPrice, "month_price") V(quarterPrice, "quarter_price") V(halfYearPrice, "half_year_price")                   \
    V(yearPrice, "year_price") V(twoYearPrice, "two_year_price") V(threeYearPrice, "three_year_price")                  \
    V(onetimePrice, "onetime_price") V(resetPrice, "reset_price")
NOVAREL_ENUM(OrderPeriod, NOVAREL_ORDER_PERIOD_VALUES)

// Exact, case-sensitive match of the panel text; anything else is a monthly order.
constexpr OrderPeriod orderPeriodFromString(std::string_view text) {
    return fromWireText<OrderPeriod>(text).value_or(OrderPeriod::monthPrice);
}

} // namespace novarel
