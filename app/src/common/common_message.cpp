/*
 * Each call draws a new id and moves the text and action in, so equal texts still make distinct
 * messages.
 */
#include "common/common_message.h"

#include "common/utils.h"

namespace novarel {

CommonMessage makeCommonMessage(std::string text, std::optional<MessageActionState> actionState) {
    return CommonMessage({.id = Utils::uuidV4(),
                          .text = std::move(text),
                          .duration = commonMessageDuration,
                          .actionState = std::move(actionState)});
}

} // namespace novarel
