#pragma once
// Making a transient message for the message queue.
#include "models/app_bar_state.h"

#include <optional>
#include <string>

namespace novarel {

// A message with a fresh random UUID as its id, the text, the standard duration of 3 s and
// the optional action.
CommonMessage makeCommonMessage(std::string text, std::optional<MessageActionState> actionState = std::nullopt);

} // namespace novarel
