/*
 * Turns proxy names into delay measurements and stores the results. A name is resolved to a
 * target, 0 is stored as the running mark, the engine is asked, and its answer or −1 replaces the
 * mark. delayTest starts a detached task for each name of a batch and waits until their shared
 * count reaches zero before it goes on. DelayTestEnv supplies the reads and writes as callbacks,
 * which appDelayTestEnv binds to the container.
 */
#include "pages/proxies/delay_test.h"

#include "common/common_print.h"
#include "common/completer.h"
#include "common/detach.h"
#include "common/formatting.h"
#include "core/core_controller.h"
#include "pages/proxies/proxies_common.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "state/cell.h"

#include <QString>

#include <exception>
#include <memory>
#include <variant>

namespace novarel {

namespace {

std::string trimmed(const std::string &text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Counts down the tests of one batch; the batch's waiter is completed by the last one.
struct BatchCount {
    // Set to the batch's size before the first task starts.
    std::size_t remaining = 0;
    Completer<std::monostate> done;
};

// Takes its arguments by value because the coroutine frame outlives the call that starts it.
QCoro::Task<void> testAndCount(DelayTestEnv env, std::string name, std::optional<std::string> url,
                               std::shared_ptr<BatchCount> count) {
    auto testing = testDelayName(std::move(env), std::move(name), std::move(url));
    co_await testing;
    // A failed measurement is caught inside testDelayName, so it still reaches this countdown.
    if (--count->remaining == 0) count->done.complete(std::monostate{});
}

} // namespace

std::optional<DelayTarget> delayTargetOf(const DelayTestEnv &env, const std::string &name,
                                         const std::optional<std::string> &groupTestUrl) {
    const SelectedProxyState state = computeRealSelectedProxyState(name, env.groups(), env.selectedMap());
    if (state.proxyName().empty()) return std::nullopt;
    std::string url = state.testUrl() ? trimmed(*state.testUrl()) : std::string();
    // A blank URL from the resolved group falls back to the URL given by the caller.
    if (url.empty()) url = trimmed(env.realTestUrl(groupTestUrl));
    return DelayTarget{state.proxyName(), std::move(url)};
}

Delay storedDelay(const DelayTarget &target, const std::optional<Delay> &answer) {
    std::int64_t value = -1;
    // An answer of 80 for "B" leaves −1 when the target is "A".
    if (answer && answer->value() && answer->name() == target.name)
        value = *answer->value();
    return Delay({.name = target.name, .url = target.url, .value = value});
}

QCoro::Task<void> testDelayName(DelayTestEnv env, std::string name, std::optional<std::string> groupTestUrl) {
    const std::optional<DelayTarget> target = delayTargetOf(env, name, groupTestUrl);
    if (!target) co_return;
    // Stored before the wait, so the card can show a running test meanwhile.
    env.setDelay(Delay({.name = target->name, .url = target->url, .value = 0}));
    std::optional<Delay> answer;
    try {
        auto measuring = env.getDelay(target->url, target->name);
        Delay reply = co_await measuring;
        answer = std::move(reply);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("delay test failed: ") + QString::fromUtf8(error.what()),
                          {.logLevel = LogLevel::warning});
    } catch (...) {
        commonPrint().log(QStringLiteral("delay test failed"), {.logLevel = LogLevel::warning});
    }
    env.setDelay(storedDelay(*target, answer));
}

QCoro::Task<void> delayTest(DelayTestEnv env, std::vector<Proxy> proxies, std::optional<std::string> groupTestUrl) {
    std::vector<std::string> names;
    names.reserve(proxies.size());
    for (const auto &proxy : proxies) names.push_back(proxy.name());
    for (const auto &names_ : batch(dedupeNames(names))) {
        auto count = std::make_shared<BatchCount>();
        // The full count comes first: a task that ends at once would otherwise bring it to zero
        // too early.
        count->remaining = names_.size();
        for (const auto &name : names_)
            detach([env, name, groupTestUrl, count] { return testAndCount(env, name, groupTestUrl, count); }, "delay test");
        auto waiting = count->done.wait();
        co_await waiting;
    }
    env.addSortNum();
}

void proxyDelayTest(DelayTestEnv env, Proxy proxy, std::optional<std::string> groupTestUrl) {
    detach([env = std::move(env), name = proxy.name(), groupTestUrl = std::move(groupTestUrl)] {
        return testDelayName(env, name, groupTestUrl);
    }, "delay test");
}

DelayTestEnv appDelayTestEnv(state::Container &cells) {
    DelayTestEnv env;
    // The callbacks keep this pointer, so the container must outlive the environment.
    state::Container *c = &cells;
    env.groups = [c] { return c->read(groupsProvider); };
    env.selectedMap = [c] { return c->read(selectedMapProvider); };
    env.realTestUrl = [c](const std::optional<std::string> &url) { return c->read(realTestUrlProvider(url)); };
    env.getDelay = [](std::string url, std::string name) { return coreController().getDelay(std::move(url), std::move(name)); };
    env.setDelay = [c](const Delay &delay) { c->notifier(delayDataSourceProvider).setDelay(delay); };
    env.addSortNum = [c] { c->notifier(sortNumProvider).add(); };
    return env;
}

} // namespace novarel
