#pragma once
// The common send step of every engine command.
#include "core/action.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace novarel {

// The kind of reply data that a command accepts; a reply of another kind does not
// complete the command, which then ends with no value at its time-out.
enum class ReplyKind { any, truthValue, text, object, result };

ReplyKind expectedReplyKind(ActionMethod method);

// True when the value may complete a command that expects `kind`.
bool acceptsReply(ReplyKind kind, const ReplyValue &value);

class CoreHandlerInterface {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{180000};
    static constexpr std::chrono::milliseconds kConnectionWait{10000};

    virtual ~CoreHandlerInterface() = default;

    // Waits (bounded) for the engine connection, sends the command and awaits its reply.
    // No value when there is no connection in time, the write fails, the reply does not
    // come within the time-out, or a shutdown ends the wait.
    QCoro::Task<std::optional<ReplyValue>> _invoke(ActionMethod method, Json data = Json(),
                                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // How long a command waits for the engine connection, before it is sent and again when
    // it is written (kConnectionWait unless a test shortens it).
    void setConnectionWait(std::chrono::milliseconds bound) { connectionWait_ = bound; }
    std::chrono::milliseconds connectionWait() const { return connectionWait_; }

protected:
    virtual QCoro::Task<bool> waitForConnection(std::chrono::milliseconds bound) = 0;
    virtual QCoro::Task<std::optional<ReplyValue>> invoke(ActionMethod method, Json data,
                                                          std::chrono::milliseconds timeout) = 0;

private:
    std::chrono::milliseconds connectionWait_ = kConnectionWait;
};

} // namespace novarel
