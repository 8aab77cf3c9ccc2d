#pragma once
// A one-shot completion that several parties may try to finish and several may await.
// The first complete(), completeError() or safeComplete() wins; later ones change nothing.
// Every co_await in these helpers stands alone in its statement on a named task: GCC 12
// destroys temporaries inside a larger co_await expression twice.
#include <QObject>
#include <QCoroSignal>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace novarel {

class CompleterSignal : public QObject {
    Q_OBJECT
signals:
    void completed();
};

template <typename T> class Completer {
public:
    Completer() = default;

    bool isCompleted() const { return state_->done; }

    bool complete(T value) {
        if (state_->done) return false;
        state_->value = std::move(value);
        return finish();
    }

    bool completeError(std::exception_ptr error) {
        if (state_->done) return false;
        state_->error = std::move(error);
        return finish();
    }

    // Completes with no value unless already completed; never fails.
    bool safeComplete() {
        if (state_->done) return false;
        return finish();
    }

    // The outcome once completed: the value, no value (safeComplete), or the error rethrown.
    // With a time-out, no value also when the time-out passes first.
    QCoro::Task<std::optional<T>> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) const {
        auto state = state_; // keeps the state alive for as long as this wait runs
        if (!state->done) {
            auto signalled = qCoro(&state->signal, &CompleterSignal::completed, timeout);
            co_await std::move(signalled);
        }
        if (!state->done) co_return std::nullopt;
        if (state->error) std::rethrow_exception(state->error);
        co_return std::optional<T>(state->value); // a copy: QCoro moves from lvalues it returns
    }

private:
    struct State {
        CompleterSignal signal;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };

    bool finish() {
        auto state = state_; // awaiters resumed by the signal may drop their copies
        state->done = true;
        emit state->signal.completed();
        return true;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace novarel
