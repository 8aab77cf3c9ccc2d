// The configuration assembly and our YAML writer on a large profile, beside yaml-cpp's
// parse and emit of the same document (the target: at most twice yaml-cpp's time), each with
// the resident memory it takes at its height.
#include "core/make_real_profile.h"
#include "core/yaml_writer.h"

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <malloc.h>

#include <fstream>
#include <string>

namespace novarel {
namespace {

// Built piece by piece: GCC 12 warns falsely about chained string additions.
std::string joined(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const auto &piece : pieces) out += piece;
    return out;
}

Json largeProfile() {
    Json proxies = Json::array();
    for (int i = 0; i < 5000; ++i) {
        proxies.push_back(Json{{"name", joined({"node-", std::to_string(i), " 日本"})},
                               {"type", "ss"},
                               {"server", joined({"10.0.", std::to_string(i / 256), ".", std::to_string(i % 256)})},
                               {"port", 8000 + i % 1000},
                               {"cipher", "aes-128-gcm"},
                               {"password", joined({"p", std::to_string(i)})},
                               {"udp", true},
                               {"plugin-opts", {{"mode", "websocket"}, {"host", "cdn.example"}}}});
    }
    Json members = Json::array();
    for (int i = 0; i < 5000; ++i) members.push_back(joined({"node-", std::to_string(i), " 日本"}));
    Json rules = Json::array();
    for (int i = 0; i < 19999; ++i) rules.push_back(joined({"DOMAIN-SUFFIX,site", std::to_string(i), ".example,Proxy"}));
    rules.push_back("MATCH,Proxy");
    return Json{{"proxies", proxies},
                {"proxy-groups", {{{"name", "Proxy"}, {"type", "select"}, {"proxies", members}}}},
                {"rules", rules}};
}

MakeRealProfileState largeState() {
    std::vector<JsonMap::Entry> entries;
    const Json profile = largeProfile();
    for (const auto &[key, value] : profile.items()) entries.emplace_back(key, value);
    return MakeRealProfileState({.profilesPath = "/home/u/profiles",
                                 .profileId = 1,
                                 .rawConfig = JsonMap(std::move(entries)),
                                 .realPatchConfig = defaultClashConfig(),
                                 .overrideDns = false,
                                 .appendSystemDns = true,
                                 .addedRules = List<Rule>{Rule::value("DOMAIN,a.test,MATCH")},
                                 .defaultUA = "Novarel/v1 Clash Platform/windows"});
}

// A line of /proc/self/status in KiB: "VmRSS" now, "VmHWM" the peak since the last reset.
long statusKiB(const std::string &key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return 0;
}

// Makes the peak start again from what is resident now, so the figure is what the measured
// work itself took at its height, however the allocator hands memory back afterwards.
long resetPeak() {
    malloc_trim(0); // what earlier work freed goes back first, or the work would reuse it unseen
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKiB("VmRSS");
}

void reportPeak(benchmark::State &state, long base) {
    state.counters["peak_resident_KiB"] = static_cast<double>(statusKiB("VmHWM") - base);
}

void BM_AssembleAndWrite(benchmark::State &state) {
    const auto input = largeState();
    const long base = resetPeak();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto profile = makeRealProfile(input, std::nullopt);
        auto yaml = Yaml::encode(profile.config);
        bytes = yaml.size();
        benchmark::DoNotOptimize(yaml);
    }
    state.counters["yaml_bytes"] = static_cast<double>(bytes);
    reportPeak(state, base);
}
BENCHMARK(BM_AssembleAndWrite)->Unit(benchmark::kMillisecond);

void BM_YamlCppParseAndEmit(benchmark::State &state) {
    const std::string yaml = Yaml::encode(makeRealProfile(largeState(), std::nullopt).config);
    const long base = resetPeak();
    for (auto _ : state) {
        YAML::Node node = YAML::Load(yaml);
        YAML::Emitter out;
        out << node;
        benchmark::DoNotOptimize(out.c_str());
    }
    reportPeak(state, base);
}
BENCHMARK(BM_YamlCppParseAndEmit)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace novarel

BENCHMARK_MAIN();
