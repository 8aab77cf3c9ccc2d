// A network change told by the platform from a thread of its own reaches the loop: the
// connectivity layer logs "connectivityChanged [kinds]" in the in-app list and the local IP
// address is looked up again. A burst of notifications is one change; a stopped listener
// hears nothing more.
#include "common/common_print.h"
#include "common/detach.h"
#include "controller/app_controller.h"
#include "global_state.h"
#include "controller_home.h"
#include "loop.h"
#include "manager/connectivity_manager.h"
#include "platform/connectivity.h"
#include "providers/app.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Calls back from threads of its own, as the system's notifications do.
struct FakeBackend final : ConnectivityBackend {
    struct Shared {
        std::mutex mutex;
        std::function<void()> changed;
        QStringList kinds;
        std::atomic<int> starts{0};
        std::atomic<int> stops{0};
        QThread *kindsAskedOn = nullptr;
    };
    explicit FakeBackend(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}
    bool start(std::function<void()> changed) override {
        std::lock_guard lock(shared->mutex);
        shared->changed = std::move(changed);
        ++shared->starts;
        return true;
    }
    void stop() override {
        std::lock_guard lock(shared->mutex);
        shared->changed = nullptr;
        ++shared->stops;
    }
    QStringList kinds() override {
        std::lock_guard lock(shared->mutex);
        shared->kindsAskedOn = QThread::currentThread();
        return shared->kinds;
    }
    std::shared_ptr<Shared> shared;
};

// `count` notifications from each of `threads` system threads at once.
void notifyFromThreads(const std::shared_ptr<FakeBackend::Shared> &shared, int threads, int count) {
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([shared, count] {
            for (int i = 0; i < count; ++i) {
                std::lock_guard lock(shared->mutex);
                if (shared->changed) shared->changed();
            }
        });
    }
    for (auto &thread : running) thread.join();
}

QStringList connectivityLines(state::Container &cells) {
    QStringList lines;
    const auto &logs = cells.read(logsProvider);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(logs.length()); ++i) {
        // The line as logged, without the console's prefix.
        const QString payload = QString::fromStdString(logs[i].payload());
        if (const auto at = payload.indexOf(QStringLiteral("connectivityChanged")); at >= 0) lines << payload.mid(at);
    }
    return lines;
}

} // namespace

TEST(ConnectivityChange, AChangeFromASystemThreadReachesTheLogAndTheLocalAddress) {
    test::ControllerHome app;
    app.attach();
    state::Container *cells = app.cells;
    cells->notifier(localIpProvider).setValue(std::string("stale"));

    auto shared = std::make_shared<FakeBackend::Shared>();
    shared->kinds = {QStringLiteral("wifi")};
    auto listener = std::make_unique<ConnectivityListener>(std::make_unique<FakeBackend>(shared), 0ms, 50ms);
    // The layer and its callback as the root view has them.
    ConnectivityManager layer(
        nullptr, listener.get(),
        connectivityLogger([](const QString &line) { commonPrint().log(line, LogOptions{.writeToFile = false}); },
                           [] { detach(std::function<QCoro::Task<void>()>([] { return appController().updateLocalIp(); })); }));
    ASSERT_TRUE(test::waitUntil([&] { return listener->listening(); }, 5s));

    std::vector<std::optional<std::string>> addresses;
    auto watching = cells->listen(localIpProvider, [&addresses](const std::optional<std::string> &ip) { addresses.push_back(ip); });

    notifyFromThreads(shared, 4, 50);
    ASSERT_TRUE(test::waitUntil([&] { return connectivityLines(*cells).size() == 1; }, 5s)) << "no line for the change";
    EXPECT_EQ(connectivityLines(*cells), QStringList{QStringLiteral("connectivityChanged [wifi]")});
    EXPECT_EQ(shared->kindsAskedOn, QThread::currentThread()) << "the kinds are read on the loop";
    // The address is cleared at once and found again 300 ms later.
    ASSERT_TRUE(test::waitUntil([&] { return addresses.size() >= 2; }, 5s));
    EXPECT_EQ(addresses[0], std::nullopt);
    ASSERT_TRUE(addresses[1].has_value());
    EXPECT_NE(*addresses[1], "stale");
    test::spin(200ms);
    EXPECT_EQ(connectivityLines(*cells).size(), 1) << "the burst was one change";

    // Wired, then nothing up.
    shared->kinds = {QStringLiteral("ethernet")};
    notifyFromThreads(shared, 1, 1);
    ASSERT_TRUE(test::waitUntil([&] { return connectivityLines(*cells).size() == 2; }, 5s));
    shared->kinds = {};
    notifyFromThreads(shared, 1, 1);
    ASSERT_TRUE(test::waitUntil([&] { return connectivityLines(*cells).size() == 3; }, 5s));
    EXPECT_EQ(connectivityLines(*cells).mid(1),
              (QStringList{QStringLiteral("connectivityChanged [ethernet]"), QStringLiteral("connectivityChanged [none]")}));

    // Gone with its layer's source: the backend is stopped and a late notification is dropped.
    notifyFromThreads(shared, 1, 1);
    listener.reset();
    EXPECT_EQ(shared->starts.load(), 1);
    EXPECT_EQ(shared->stops.load(), 1);
    notifyFromThreads(shared, 2, 10);
    test::spin(200ms);
    EXPECT_EQ(connectivityLines(*cells).size(), 3);
}
