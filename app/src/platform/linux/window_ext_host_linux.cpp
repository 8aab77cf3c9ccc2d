#include "platform/window_ext_host.h"

#include "channels/method_channel.h"
#include "channels/window_ext.h"
#include "common/common_print.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace novarel {

namespace {

int signalPipe[2] = {-1, -1};

std::chrono::milliseconds terminateBound{3000};

constexpr int forcedEndExitCode = 1;

// Counted by the handler and by the loop when it takes the requests in: a request the loop
// has not taken within the bound finds the loop held up, and the watchdog ends the process.
std::atomic<std::uint64_t> signalsRaised{0};
std::atomic<std::uint64_t> signalsTaken{0};
sem_t watchdogWake;

void onTerminateSignal(int) {
    const int savedErrno = errno;
    signalsRaised.fetch_add(1, std::memory_order_relaxed);
    ::sem_post(&watchdogWake);
    const char byte = 1;
    // Only an async-signal-safe write here; the loop reads it. The end is non-blocking: with
    // the pair full, a wake-up is already waiting and this one is not needed.
    [[maybe_unused]] auto written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

// Waits on its own thread for a request to end; the loop normally takes it at once and the
// orderly exit (with its own watchdog) follows. When the loop is still busy elsewhere once the
// bound has passed, the process ends here: a main thread held up by a huge reply must not keep
// the app alive past the end of the session.
void startTerminateWatchdog() {
    std::thread([] {
        // The signal goes to the other threads: its handler wakes this one.
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
        for (;;) {
            while (::sem_wait(&watchdogWake) != 0 && errno == EINTR) {
            }
            const std::uint64_t raised = signalsRaised.load(std::memory_order_relaxed);
            const auto deadline = std::chrono::steady_clock::now() + terminateBound;
            while (signalsTaken.load(std::memory_order_relaxed) < raised && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (signalsTaken.load(std::memory_order_relaxed) < raised) {
                // Nothing was saved, the engine and the system proxy were left as they were:
                // this is no success, and whoever ended the session can tell from the status.
                commonPrint().log(QStringLiteral("the loop did not take the request to end within %1 ms: "
                                                 "ending without the orderly exit")
                                      .arg(terminateBound.count()),
                                  LogOptions{.logLevel = LogLevel::warning, .writeToAppLog = false});
                commonPrint().drain(std::chrono::milliseconds(200));
                std::_Exit(forcedEndExitCode);
            }
            // Later wake-ups of the same burst were taken with it.
            while (::sem_trywait(&watchdogWake) == 0) {
            }
        }
    }).detach();
}

void sendShouldTerminate() {
    [](std::string channel) -> QCoro::Task<void> {
        auto call = MethodChannel::named(channel).invokeFromPlatform("shouldTerminate");
        co_await std::move(call);
    }(WindowExtManager::channelName);
}

} // namespace

void WindowExtHost::install(std::chrono::milliseconds endBound) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    terminateBound = endBound;

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) == 0 &&
        ::sem_init(&watchdogWake, 0, 0) == 0) {
        startTerminateWatchdog();
        auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
            // Signals that came together ask for one end: one request for what one read
            // takes, so a flood of them makes no flood of requests.
            char bytes[512];
            if (::read(signalPipe[1], bytes, sizeof bytes) > 0) {
                // The loop turns: every signal so far counts as taken (a byte still in the pair
                // wakes this same loop again at once).
                signalsTaken.store(signalsRaised.load(std::memory_order_relaxed), std::memory_order_relaxed);
                sendShouldTerminate();
            }
        });
        struct sigaction action {};
        action.sa_handler = onTerminateSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager &) { sendShouldTerminate(); });
    }
}

} // namespace novarel
