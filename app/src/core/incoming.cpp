#include "core/incoming.h"

namespace novarel {

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (char c : bytes) {
        if (c == '\n' && afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            continue;
        }
        afterCarriageReturn_ = c == '\r';
        if (c == '\n' || c == '\r') {
            lines.push_back(std::move(pending_));
            pending_.clear();
        } else {
            pending_.push_back(c);
        }
    }
    return lines;
}

std::optional<std::string> LineSplitter::finish() {
    afterCarriageReturn_ = false;
    if (pending_.empty()) return std::nullopt;
    auto last = std::move(pending_);
    pending_.clear();
    return last;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        char32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::string trimmedLine(std::string_view line) {
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    if (line.empty()) throw MalformedLine("FormatException: empty line");
    if (!isValidUtf8(line)) throw MalformedLine("FormatException: invalid UTF-8");
    return std::string(line);
}

ActionResult decodeLine(std::string_view line) {
    auto text = trimmedLine(line);
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception &e) {
        throw MalformedLine(std::string("FormatException: ") + e.what());
    }
    return ActionResult::fromJson(json);
}

} // namespace novarel
