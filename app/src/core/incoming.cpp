#include "core/incoming.h"

#include "common/json_decode.h"
#include "core/line_json.h"
#include "models/log_payload.h"

#include <cstdint>
#include <cstring>

namespace novarel {

namespace {

// The first line feed or carriage return from `from` on, or the end.
std::size_t findTerminator(std::string_view bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] == '\n' || bytes[i] == '\r') return i;
    return bytes.size();
}

} // namespace

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    if (bytes.empty()) return lines; // keeps a carriage return that ended the last chunk
    std::size_t at = 0;
    // A line feed right after a carriage return that ended the previous chunk.
    if (afterCarriageReturn_ && bytes.front() == '\n') at = 1;
    afterCarriageReturn_ = false;
    while (at < bytes.size()) {
        const std::size_t end = findTerminator(bytes, at);
        // Whole runs, not bytes, go into the line: the split costs little beside the parse.
        appendRun(bytes.substr(at, end - at));
        if (end == bytes.size()) break;
        if (overlong_) overlong_ = false; // the end of a dropped line
        else lines.push_back(std::move(pending_));
        pending_.clear();
        at = end + 1;
        if (bytes[end] == '\r') {
            if (at == bytes.size()) afterCarriageReturn_ = true;
            else if (bytes[at] == '\n') ++at;
        }
    }
    return lines;
}

void LineSplitter::appendRun(std::string_view run) {
    if (overlong_) return;
    if (pending_.size() + run.size() > maxLineBytes_) {
        overlong_ = true;
        ++droppedLines_;
        std::string().swap(pending_); // give the memory back now
        return;
    }
    pending_.append(run);
}

std::optional<std::string> LineSplitter::finish() {
    afterCarriageReturn_ = false;
    overlong_ = false;
    if (pending_.empty()) return std::nullopt;
    auto last = std::move(pending_);
    pending_.clear();
    return last;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain ASCII, most of every line, eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t block;
            std::memcpy(&block, text.data() + i, 8);
            if (block & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= text.size()) break;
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

namespace {

std::string_view trimmedView(std::string_view line) {
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    if (line.empty()) throw MalformedLine("FormatException: empty line");
    if (!isValidUtf8(line)) throw MalformedLine("FormatException: invalid UTF-8");
    return line;
}

} // namespace

std::string trimmedLine(std::string_view line) { return std::string(trimmedView(line)); }

std::string takeTrimmedLine(std::string &&line) {
    const auto view = trimmedView(line);
    if (view.size() == line.size()) return std::move(line);
    return std::string(view);
}

namespace {

// A log event's text ({"data": {"type": "log", "data": {"Payload": …}}}) is cut to the bound
// of a kept entry as the line is read: the log list, the transient messages of error lines and
// the queue of events then never hold an engine's oversized line whole. No reply carries a
// member at this place.
const TextCut kLogPayloadCut{{"data", "data", "Payload"}, kMaxLogPayloadBytes, &boundedLogPayload};

} // namespace

ActionResult decodeLine(std::string_view line) {
    const auto text = trimmedView(line);
    Json json;
    try {
        json = parseLineJson(text, kMaxJsonDepth, &kLogPayloadCut);
    } catch (const LineJsonError &e) {
        throw MalformedLine(std::string("FormatException: ") + e.what());
    } catch (const JsonTooDeepError &e) {
        throw MalformedLine(std::string("FormatException: ") + e.what());
    }
    return ActionResult::fromJson(std::move(json));
}

} // namespace novarel
