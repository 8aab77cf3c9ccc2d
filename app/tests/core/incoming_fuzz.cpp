// Fuzz target: bytes from the engine connection, split into lines, each read as a reply or an
// event, and event data read into the records the listeners receive. Malformed input must
// end in the reader's own errors, never in a crash or another exception.
#include "core/action.h"
#include "core/delay.h"
#include "core/incoming.h"
#include "core/line_json.h"
#include "models/connection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace novarel;

namespace {

void readEvent(const Json &data) {
    auto event = CoreEvent::fromJson(data);
    try {
        switch (event.type) {
        case CoreEventType::log:
            (void)Log::fromJson(event.data);
            break;
        case CoreEventType::delay:
            (void)Delay::fromJson(event.data);
            break;
        case CoreEventType::request:
            (void)TrackerInfo::fromJson(event.data);
            break;
        case CoreEventType::loaded:
        case CoreEventType::crash:
            break;
        }
    } catch (const JsonReadError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    LineSplitter splitter;
    // Two chunks, so that a terminator split across reads is exercised too.
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    auto lines = splitter.feed(bytes.substr(0, size / 2));
    auto more = splitter.feed(bytes.substr(size / 2));
    lines.insert(lines.end(), more.begin(), more.end());
    for (const auto &line : lines) {
        // The app's line reader builds exactly nlohmann's document, or fails where it fails
        // (it also refuses deep nesting, which nlohmann's builder accepts).
        std::optional<Json> ours;
        std::optional<Json> theirs;
        bool tooDeep = false;
        try {
            ours = parseLineJson(line);
        } catch (const LineJsonError &) {
        } catch (const JsonTooDeepError &) {
            tooDeep = true;
        }
        if (!tooDeep) {
            theirs = Json::parse(line, nullptr, /*allow_exceptions=*/false);
            if (theirs->is_discarded()) theirs.reset();
            if (ours.has_value() != theirs.has_value() || (ours && (*ours != *theirs || ours->dump() != theirs->dump())))
                std::abort();
        }
        try {
            auto result = decodeLine(line);
            (void)parasResult(result);
            if (result.id && result.id->empty() && result.data && result.data->is_object()) readEvent(*result.data);
        } catch (const MalformedLine &) {
        }
    }
    return 0;
}
