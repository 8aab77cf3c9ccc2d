#pragma once
// Running an operation nobody waits for. The one way to start a coroutine from a callback,
// a click or a timer: whatever it raises is logged instead of lost, and an operation that
// belongs to an owner (a page, a controller object) is not started once the owner is gone
// and can ask after every co_await whether the owner still lives.
//
//     detach(this, [this](OwnerGuard alive) -> QCoro::Task<void> {
//         auto saving = save();
//         co_await saving;
//         if (!alive) co_return;  // the page closed meanwhile
//         showDone();
//     });
#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;

namespace novarel {

// Whether the owner of a detached operation still lives. A guard without an owner (the
// app's own lifetime) always answers yes.
class OwnerGuard {
public:
    OwnerGuard() = default;
    explicit OwnerGuard(const QObject *owner) : object_(owner), kind_(Kind::object) {}
    explicit OwnerGuard(std::weak_ptr<const void> owner) : weak_(std::move(owner)), kind_(Kind::shared) {}

    bool alive() const;
    explicit operator bool() const { return alive(); }

private:
    enum class Kind { app, object, shared };
    QPointer<const QObject> object_;
    std::weak_ptr<const void> weak_;
    Kind kind_ = Kind::app;
};

using GuardedOperation = std::function<QCoro::Task<void>(OwnerGuard)>;

// Starts `operation` unless `owner` is already gone. `what` names it in the warning logged
// when it raises.
void detach(const QObject *owner, GuardedOperation operation, std::string_view what = {});
void detach(std::weak_ptr<const void> owner, GuardedOperation operation, std::string_view what = {});
// An operation of the app's whole lifetime.
void detach(std::function<QCoro::Task<void>()> operation, std::string_view what = {});

// The message of a caught failure; "unknown error" for one that is no std::exception.
std::string failureText(const std::exception_ptr &failure);

// Where detached operations report what they raise; the app's logger by default. Tests
// replace it to see the reports; an empty function restores the default.
void setDetachFailureSink(std::function<void(const std::string &)> sink);

} // namespace novarel
