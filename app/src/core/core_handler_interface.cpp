/*
 * Decides which kind of reply may complete each engine command and runs the send path that the
 * commands share. _invoke gets the connection and the exchange from the subclass's
 * waitForConnection and invoke. CoreService's invoke stores expectedReplyKind with the pending
 * command, and its handleResult passes that kind to acceptsReply when the reply arrives.
 */
#include "core/core_handler_interface.h"

#include "core/core_log.h"

namespace novarel {

ReplyKind expectedReplyKind(ActionMethod method) {
    switch (method) {
    case ActionMethod::initClash:
    case ActionMethod::getIsInit:
    case ActionMethod::closeConnections:
    case ActionMethod::resetConnections:
    case ActionMethod::closeConnection:
    case ActionMethod::startListener:
    case ActionMethod::stopListener:
        return ReplyKind::truthValue;
    case ActionMethod::validateConfig:
    case ActionMethod::updateConfig:
    case ActionMethod::changeProxy:
    case ActionMethod::getTraffic:
    case ActionMethod::getTotalTraffic:
    case ActionMethod::asyncTestDelay:
    case ActionMethod::getConnections:
    case ActionMethod::getExternalProviders:
    case ActionMethod::getExternalProvider:
    case ActionMethod::updateGeoData:
    case ActionMethod::updateExternalProvider:
    case ActionMethod::setupConfig:
    case ActionMethod::deleteFile:
        return ReplyKind::text;
    case ActionMethod::getProxies:
        return ReplyKind::object;
    case ActionMethod::getConfig:
        return ReplyKind::result;
    // Commands not listed, such as startLog, complete on a reply of whatever kind; one whose
    // caller reads a particular kind needs a case above.
    default:
        return ReplyKind::any;
    }
}

bool acceptsReply(ReplyKind kind, const ReplyValue &value) {
    // Null when the value holds a Result, so the JSON kinds below reject it without a dereference.
    const auto *json = std::get_if<Json>(&value);
    switch (kind) {
    case ReplyKind::any:
        return true;
    case ReplyKind::result:
        return std::holds_alternative<Result<Json>>(value);
    case ReplyKind::truthValue:
        return json && json->is_boolean();
    case ReplyKind::text:
        return json && json->is_string();
    case ReplyKind::object:
        return json && json->is_object();
    }
    return false;
}

QCoro::Task<std::optional<ReplyValue>> CoreHandlerInterface::_invoke(ActionMethod method, Json data,
                                                                    std::optional<std::chrono::milliseconds> timeout) {
    // Every co_await stands alone in its statement: GCC 12 mishandles temporaries and
    // conditions around it.
    auto waiting = waitForConnection(connectionWait_);
    bool connected = co_await std::move(waiting);
    if (!connected) {
        coreLog(CoreLogLevel::error,
                "Invoke pre " + std::string(actionMethodName(method)) + " timeout TimeoutException");
        co_return std::nullopt;
    }
    // The time-out does not include the wait above: CoreService counts it from after the write,
    // which has a connection wait of its own, so getDelay's 6 s can become 10 + 10 + 6 s.
    auto sending = invoke(method, std::move(data), timeout.value_or(kDefaultTimeout));
    std::optional<ReplyValue> reply = co_await std::move(sending);
    co_return reply; // moved: a reply can be megabytes
}

} // namespace novarel
