// Records are built on every settings change and engine event: copy-with shares the
// unchanged collections, and the stored configuration is read once at start and written
// after every change.
#include "models/config.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace novarel;

// Measures what a settings record costs to write, read back, copy with one change and compare. One
// builder makes the record from a profile count and a rule count, and the benchmarks prepare their
// inputs before the timed loop, so only the operation under test is counted. The write and read
// cases vary the profiles while the rules stay at 500: with 20 profiles there are 400 selected
// pairs, with one profile 20.
Config sampleConfig(int profiles, int rules) {
    std::vector<Profile> profileList;
    for (int i = 0; i < profiles; ++i) {
        std::vector<std::pair<std::string, std::string>> selected;
        for (int g = 0; g < 20; ++g) selected.emplace_back("group " + std::to_string(g), "proxy " + std::to_string(g));
        profileList.push_back(Profile({.id = i,
                                       .label = "profile " + std::to_string(i),
                                       .lastUpdateDate = DateTime::utc(2024, 6, 1, 8, 30, 0, 0, 7),
                                       .autoUpdateDuration = Duration::days(1),
                                       .selectedMap = TextMap(std::move(selected))}));
    }
    std::vector<Rule> ruleList;
    for (int i = 0; i < rules; ++i)
        ruleList.push_back(Rule({.id = 1000000 + i, .value = "DOMAIN-SUFFIX,site" + std::to_string(i) + ".example,DIRECT"}));
    return Config({.currentProfileId = 0,
                   .profiles = ProfileList(std::move(profileList)),
                   .globalAddedRules = RuleList(std::move(ruleList)),
                   .themeProps = defaultThemeProps()});
}

void BM_ConfigWrite(benchmark::State &state) {
    const Config config = sampleConfig(static_cast<int>(state.range(0)), 500);
    for (auto _ : state) benchmark::DoNotOptimize(config.toJson().dump());
}
BENCHMARK(BM_ConfigWrite)->Arg(1)->Arg(20);

void BM_ConfigRead(benchmark::State &state) {
    // The text is produced and parsed once out here, so the loop times only the building of a
    // Config from a Json tree, not the parsing.
    const Json json = Json::parse(sampleConfig(static_cast<int>(state.range(0)), 500).toJson().dump());
    for (auto _ : state) benchmark::DoNotOptimize(Config::realFromJson(json));
}
BENCHMARK(BM_ConfigRead)->Arg(1)->Arg(20);

void BM_OverlayCopyWith(benchmark::State &state) {
    const ClashConfig overlay = defaultClashConfig();
    std::int64_t port = 7890;
    // The pre-increment gives each copy a new port, the first being 7891, while overlay itself
    // stays unchanged as the common source.
    for (auto _ : state) benchmark::DoNotOptimize(overlay.copyWith({.mixedPort = ++port}));
}
BENCHMARK(BM_OverlayCopyWith);

void BM_ConfigEquality(benchmark::State &state) {
    const Config a = sampleConfig(20, 500);
    // Going through text makes b a separately built record instead of a copy that could share its
    // collections with a.
    const Config b = Config::realFromJson(Json::parse(a.toJson().dump()));
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_ConfigEquality);

} // namespace

BENCHMARK_MAIN();
