#include "controller/app_controller.h"

#include "controller/init_update_check.h"
#include "providers/app.h"

#include <QCoreApplication>

#include <QPointer>
#include <stdexcept>

namespace novarel {

AppController &AppController::instance() {
    static auto *instance = new AppController; // never destroyed: operations may still run at exit
    return *instance;
}

state::Container &AppController::ref() const {
    if (!_ref) throw std::logic_error("the application controller is not attached");
    return *_ref;
}

QCoro::Task<void> AppController::attach(QWidget *context, state::Container *ref) {
    if (_context || _ref) throw std::logic_error("the application controller is attached already");
    _context = context;
    _ref = ref;
    if (pendingViewSize_) writeViewSize(*pendingViewSize_);
    auto initialising = _init();
    co_await initialising;
    isAttached = true;
    // From now on the app's own lines also enter the in-app log list. The logger may be called
    // from any thread: the line reaches the cells on the loop.
    commonPrint().setAppLogSink([](LogLevel level, const QString &payload) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [level, text = payload.toStdString()] {
                auto &controller = appController();
                if (!controller._ref) return;
                Log line = Log::app(text);
                // Into the stored list in place: logging must not itself wake the log list's
                // watchers (a watcher that logs would otherwise feed itself).
                appendLogInPlace(*controller._ref,
                                 Log({.logLevel = level, .payload = line.payload(), .dateTime = line.dateTime()}));
            },
            Qt::QueuedConnection);
    });
}

} // namespace novarel
