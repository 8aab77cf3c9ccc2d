/*
 * Starts coroutines whose result nobody awaits and turns what they raise into a report. The detach
 * overloads hand the operation and its guard to run, which begins at once, goes on after its
 * returned task is dropped, and catches the failure. reportFailure then sends the text to the
 * process-wide sink or, when that is empty, to the app's logger.
 */
#include "common/detach.h"

#include "common/common_print.h"

#include <QObject>

#include <exception>

namespace novarel {
namespace {

std::function<void(const std::string &)> &failureSink() {
    static std::function<void(const std::string &)> sink;
    return sink;
}

void reportFailure(const std::string &what, const std::string &error) {
    const std::string text = what.empty() ? error : what + ": " + error;
    if (auto &sink = failureSink()) {
        sink(text);
        return;
    }
    commonPrint().log(QString::fromStdString(text), LogOptions{.logLevel = LogLevel::warning});
}

// The frame owns the operation (and so whatever its lambda captured) until it ends.
QCoro::Task<void> run(GuardedOperation operation, OwnerGuard guard, std::string what) {
    std::exception_ptr failure;
    try {
        auto running = operation(guard);
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) reportFailure(what, failureText(failure));
}

} // namespace

// The pointer must hold an exception, since rethrowing a null one is undefined; run checks this
// before it calls.
std::string failureText(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// QPointer turns null when its QObject is destroyed and the weak pointer expires with the last
// shared owner, so the guard itself keeps no owner alive.
bool OwnerGuard::alive() const {
    switch (kind_) {
    case Kind::app: return true;
    case Kind::object: return !object_.isNull();
    case Kind::shared: return !weak_.expired();
    }
    return false;
}

void detach(const QObject *owner, GuardedOperation operation, std::string_view what) {
    if (!owner || !operation) return;
    run(std::move(operation), OwnerGuard(owner), std::string(what));
}

void detach(std::weak_ptr<const void> owner, GuardedOperation operation, std::string_view what) {
    if (owner.expired() || !operation) return;
    run(std::move(operation), OwnerGuard(std::move(owner)), std::string(what));
}

void detach(std::function<QCoro::Task<void>()> operation, std::string_view what) {
    if (!operation) return;
    // The callable moves into the wrapper, which run's frame holds, so its captures outlast every
    // suspension.
    run([operation = std::move(operation)](OwnerGuard) { return operation(); }, OwnerGuard(), std::string(what));
}

void setDetachFailureSink(std::function<void(const std::string &)> sink) { failureSink() = std::move(sink); }

} // namespace novarel
