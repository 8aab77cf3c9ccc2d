/*
 * Watches the native messages that Qt receives and forwards two of them, a recreated taskbar and
 * the end of the session, as calls on the window_ext channel. install puts one filter on the
 * application object, which must exist by then; the filter classifies each message and send starts
 * the channel call without waiting for it.
 */
#include "platform/window_ext_host.h"

#include "channels/method_channel.h"
#include "channels/window_ext.h"
#include "platform/win/window_messages.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace novarel {

namespace {

void send(const char *method) {
    // The texts are by-value parameters, not captures: parameters are copied into the coroutine
    // frame, while captures would die with this temporary lambda at the first suspension.
    [](std::string channel, std::string name) -> QCoro::Task<void> {
        auto call = MethodChannel::named(channel).invokeFromPlatform(name);
        co_await std::move(call);
    }(WindowExtManager::channelName, method);
}

class WindowMessageFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG *msg = static_cast<const MSG *>(message);
        switch (win::classifyWindowMessage(msg->message, static_cast<unsigned long long>(msg->wParam), taskbarCreated_)) {
        case win::WindowExtMessage::taskbarCreated:
            send("taskbarCreated");
            break;
        case win::WindowExtMessage::shouldTerminate:
            send("shouldTerminate");
            break;
        case win::WindowExtMessage::none:
            break;
        }
        // False lets Qt go on handling the message, even one that was forwarded.
        return false;
    }

private:
    unsigned int taskbarCreated_ = win::taskbarCreatedMessage();
};

} // namespace

// The time bound is not used on Windows.
void WindowExtHost::install(std::chrono::milliseconds) {
    static WindowMessageFilter *filter = nullptr;
    if (filter) return;
    filter = new WindowMessageFilter;
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

} // namespace novarel
