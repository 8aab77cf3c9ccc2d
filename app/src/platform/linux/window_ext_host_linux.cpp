#include "platform/window_ext_host.h"

#include "channels/method_channel.h"
#include "channels/window_ext.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace novarel {

namespace {

int signalPipe[2] = {-1, -1};

void onTerminateSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // Only an async-signal-safe write here; the loop reads it. The end is non-blocking: with
    // the pair full, a wake-up is already waiting and this one is not needed.
    [[maybe_unused]] auto written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

void sendShouldTerminate() {
    [](std::string channel) -> QCoro::Task<void> {
        auto call = MethodChannel::named(channel).invokeFromPlatform("shouldTerminate");
        co_await std::move(call);
    }(WindowExtManager::channelName);
}

} // namespace

void WindowExtHost::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
            // Signals that came together ask for one end: one request for what one read
            // takes, so a flood of them makes no flood of requests.
            char bytes[512];
            if (::read(signalPipe[1], bytes, sizeof bytes) > 0) sendShouldTerminate();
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
