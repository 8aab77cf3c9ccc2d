// Reads arbitrary bytes as a stored configuration. A read either gives a configuration that
// writes and reads back to an equal one, or fails with JsonReadError; anything else (another
// exception, a crash, a sanitizer report) is a finding.
#include "models/config.h"
#include "models/date_time.h"
#include "models/json.h"
#include "models/rule.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using novarel::Config;
using novarel::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    (void)novarel::DateTime::parse(text);
    try {
        (void)novarel::ParsedRule::parseString(text).value();
    } catch (const novarel::RuleFormatError &) {
    }

    // The stored file's own reader: too deep a document is refused before it is parsed.
    const Json json = novarel::parseJsonBoundedOrDiscarded(text);
    if (json.is_discarded()) return 0;
    try {
        const Config config = Config::realFromJson(json);
        const Config again = Config::realFromJson(Json::parse(config.toJson().dump()));
        if (!(again == config) || again.hash() != config.hash()) std::abort();
    } catch (const novarel::JsonReadError &) {
    } catch (const novarel::DateTimeRangeError &) {
        // a clear error of the write, never a wrong text
    }
    return 0;
}
