// CommonControllerExt: failure reporting of operations, the loading indicator, the two tasks of
// the update tick and the start switch.
#include "controller/app_controller.h"
#include "core/core_controller.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"

#include <QTimer>

namespace novarel {

// A silent failure goes to the notifier and the task ends at once; any other opens a dialog, and
// the task ends only when the dialog's own task does. A missing title is logged as the word null.
QCoro::Task<void> AppController::reportFailure(std::optional<QString> title, QString error, bool silence) {
    const QString name = title.value_or(QStringLiteral("null"));
    commonPrint().log(name + QStringLiteral(" ===> ") + error, LogOptions{.logLevel = LogLevel::warning});
    commonPrint().log(name + QStringLiteral(" stack: ") + error,
                      LogOptions{.logLevel = LogLevel::warning, .writeToAppLog = false, .writeToFile = false});
    if (silence) {
        globalState().showNotifier(error);
        co_return;
    }
    ShowMessageOptions options;
    options.title = _startupText(QStringLiteral("tip"), QStringLiteral("Tip"));
    options.context = _context;
    auto shown = globalState().showMessage({MessageText{MessageText::Style::plain, error}}, std::move(options));
    co_await shown;
}

// Starting a tag again overwrites its record, so the minimum display time counts from the latest
// start.
void AppController::loadingStart(LoadingTag tag) {
    auto &record = loading_[tag];
    record.start = std::chrono::steady_clock::now();
    record.serial = ++loadingSerial_; // a pending stop of an earlier start no longer matches
    ref().notifier(loadingProvider(tag)).start();
}

void AppController::loadingStop(LoadingTag tag) {
    const auto found = loading_.find(tag);
    // A tag that was never started has no start time to measure from, so its stop goes through
    // directly.
    if (found == loading_.end()) {
        ref().notifier(loadingProvider(tag)).stop();
        return;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - found->second.start);
    // An indicator that has been up for loadingMinimum stops now; otherwise a one-shot timer waits
    // out only the rest.
    if (elapsed >= loadingMinimum) {
        ref().notifier(loadingProvider(tag)).stop();
        return;
    }
    const std::uint64_t serial = found->second.serial;
    QTimer::singleShot(loadingMinimum - elapsed, [this, tag, serial] {
        const auto current = loading_.find(tag);
        // Suppose a start got serial 5 and its stop is waiting here. A new start makes the serial
        // 6, so this timer finds 6 instead of 5 and leaves the newer indicator running.
        if (current == loading_.end() || current->second.serial != serial || !_ref) return;
        ref().notifier(loadingProvider(tag)).stop();
    });
}

// Publishes the milliseconds since the start time, or no value at all while there is no start
// time.
void AppController::updateRunTime() {
    const auto &start = globalState().startTime;
    if (!start) {
        ref().notifier(runTimeProvider).setValue(std::nullopt);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ref().notifier(runTimeProvider).setValue(now - start->toMSecsSinceEpoch());
}

QCoro::Task<void> AppController::updateTraffic() {
    const bool onlyProxy = ref().read(appSettingProvider).onlyStatisticsProxy();
    auto sampling = coreController().getTraffic(onlyProxy);
    const Traffic sample = co_await sampling;
    // The cells can go away during a wait, so _ref is tested again after each one before ref() is
    // used.
    if (!_ref) co_return;
    ref().notifier(trafficsProvider).addTraffic(sample);
    auto totals = coreController().getTotalTraffic(onlyProxy);
    const Traffic total = co_await totals;
    if (!_ref) co_return;
    ref().notifier(totalTrafficProvider).setValue(total);
}

// The target is the opposite of the state at the moment of the call, fixed before the wait begins.
QCoro::Task<void> AppController::updateStart() {
    auto switching = updateStatus(!isStart());
    co_await switching;
}

} // namespace novarel
