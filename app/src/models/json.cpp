/*
 * Guards the parsing of JSON text with a single scan that counts open brackets before any value is
 * built. The two parse functions share that scan and differ only in how they fail: one throws, the
 * other returns a discarded value.
 */
#include "models/json.h"

namespace novarel {

void checkJsonDepth(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i; // the escaped character cannot end the string
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                throw JsonTooDeepError("the JSON document is nested more than " + std::to_string(maxDepth) +
                                       " levels deep");
            break;
        case ']':
        case '}':
            // A stray closer must not take the depth below zero, or it would hide later openers:
            // "]][[" ends at depth 2, not 0.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
}

Json parseJsonBounded(std::string_view text, int maxDepth) {
    checkJsonDepth(text, maxDepth);
    return Json::parse(text);
}

std::string jsonTextForm(const Json &value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

Json parseJsonBoundedOrDiscarded(std::string_view text, int maxDepth) {
    try {
        checkJsonDepth(text, maxDepth);
    } catch (const JsonTooDeepError &) {
        return Json(Json::value_t::discarded);
    }
    // No parser callback, and no exceptions: invalid text comes back as a discarded value.
    return Json::parse(text, nullptr, false);
}

} // namespace novarel
