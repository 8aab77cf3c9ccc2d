#pragma once
// The delay tests of the proxies views: a group's members in batches of 100, or one proxy.
// Each name is followed through nested groups to the proxy it stands for, marked running
// (0) in the delay store, tested through the engine and its answer stored under that
// proxy's name and the URL the test used.
#include "core/delay.h"
#include "models/proxy_group.h"
#include "models/proxy_selection.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace novarel::state {
class Container;
}

namespace novarel {

struct DelayTestEnv {
    std::function<List<Group>()> groups;
    std::function<SelectedMap()> selectedMap;
    // The given URL when not blank, else the runtime test URL.
    std::function<std::string(const std::optional<std::string> &)> realTestUrl;
    // The engine's measurement (at most 6 s); may raise on a transport failure.
    std::function<QCoro::Task<Delay>(std::string url, std::string name)> getDelay;
    std::function<void(const Delay &)> setDelay;
    std::function<void()> addSortNum;
};

inline constexpr std::size_t kDelayTestBatch = 100;

// What one name is tested as: the proxy it resolves to and the URL; none when it resolves
// to nothing (a group with nothing selected).
struct DelayTarget {
    std::string name;
    std::string url;
    bool operator==(const DelayTarget &) const = default;
};
std::optional<DelayTarget> delayTargetOf(const DelayTestEnv &env, const std::string &name,
                                         const std::optional<std::string> &groupTestUrl);

// The result to store for an engine answer: always under the requested name and URL (an
// answer naming another proxy or URL, or without a value, is garbled and counts as failed).
Delay storedDelay(const DelayTarget &target, const std::optional<Delay> &answer);

// Tests one name; never raises (a failure stores −1).
QCoro::Task<void> testDelayName(DelayTestEnv env, std::string name, std::optional<std::string> groupTestUrl);

// Tests the members (repeats once) in batches of 100, each batch after the previous one has
// ended, then raises the sort counter, also for an empty list and after failures.
QCoro::Task<void> delayTest(DelayTestEnv env, std::vector<Proxy> proxies, std::optional<std::string> groupTestUrl);

// Tests one proxy; nobody waits for it and the sort counter stays.
void proxyDelayTest(DelayTestEnv env, Proxy proxy, std::optional<std::string> groupTestUrl);

// The running app's: the cells of the container and the engine controller.
DelayTestEnv appDelayTestEnv(state::Container &cells);

} // namespace novarel
