// Fuzz target: the text of an engine command's reply, read the way the controller reads it
// (proxies with the groups built from them, providers, traffic, connections, a delay). The
// first byte picks the reader. Malformed input must end in the readers' own errors, never in
// a crash or another exception.
#include "core/delay.h"
#include "core/groups_task.h"
#include "models/connection.h"
#include "models/engine_data.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace novarel;

namespace {

void readProxies(const Json &json) {
    if (!json.is_object()) return;
    ComputeGroupsState state({.proxiesData = ProxiesData::fromJson(json),
                              .sortType = ProxiesSortType::none,
                              .delayMap = DelayMap(),
                              .selectedMap = SelectedMap(),
                              .defaultTestUrl = "http://www.gstatic.com/generate_204"});
    (void)buildGroups(state);
}

void readConnections(const Json &json) {
    if (!json.is_object()) return;
    if (auto list = json.find("connections"); list != json.end() && list->is_array())
        for (const auto &item : *list) (void)TrackerInfo::fromJson(item);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return 0;
    try {
        switch (data[0] % 5) {
        case 0: readProxies(json); break;
        case 1:
            if (json.is_array())
                for (const auto &item : json) (void)ExternalProvider::fromJson(item);
            break;
        case 2: (void)Traffic::fromJson(json); break;
        case 3: readConnections(json); break;
        default: (void)Delay::fromJson(json); break;
        }
    } catch (const JsonReadError &) {
    }
    return 0;
}
