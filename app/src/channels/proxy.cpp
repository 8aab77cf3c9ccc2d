/*
 * Carries a request to switch the system proxy from the app-wide object to the implementation held
 * in one process-wide slot, which by default forwards it over a method channel. The reply comes
 * back through the same coroutines and is narrowed to true, false or none. Errors are not
 * narrowed: when no native handler is set, the MethodChannelError reaches whoever awaits the call.
 */
#include "channels/proxy.h"

#include "channels/method_channel.h"

namespace novarel::channel {

namespace {

std::unique_ptr<ProxyPlatform> &platformSlot() {
    static std::unique_ptr<ProxyPlatform> platform;
    return platform;
}

// The reply is an optional truth value; anything else counts as none.
std::optional<bool> toOptionalBool(const nlohmann::json &reply) {
    // No conversion takes place: null, the number 1 and the text "true" all give none.
    if (reply.is_boolean()) return reply.get<bool>();
    return std::nullopt;
}

} // namespace

ProxyPlatform &ProxyPlatform::instance() {
    auto &slot = platformSlot();
    if (!slot) slot = std::make_unique<MethodChannelProxy>();
    return *slot;
}

// Destroys the previous implementation, which ends references obtained from instance(). Null
// empties the slot, so the next instance() makes the default again.
void ProxyPlatform::setInstance(std::unique_ptr<ProxyPlatform> platform) { platformSlot() = std::move(platform); }

QCoro::Task<std::optional<bool>> MethodChannelProxy::startProxy(int port, std::vector<std::string> bypassDomain) {
    nlohmann::json arguments = {{"port", port}, {"bypassDomain", std::move(bypassDomain)}};
    auto call = MethodChannel::named(channelName).invokeMethod("StartProxy", std::move(arguments));
    const auto reply = co_await std::move(call);
    co_return toOptionalBool(reply);
}

QCoro::Task<std::optional<bool>> MethodChannelProxy::stopProxy() {
    auto call = MethodChannel::named(channelName).invokeMethod("StopProxy");
    const auto reply = co_await std::move(call);
    co_return toOptionalBool(reply);
}

QCoro::Task<std::optional<bool>> Proxy::startProxy(int port, std::vector<std::string> bypassDomain) {
    auto call = ProxyPlatform::instance().startProxy(port, std::move(bypassDomain));
    std::optional<bool> result = co_await std::move(call);
    co_return result;
}

QCoro::Task<std::optional<bool>> Proxy::stopProxy() {
    auto call = ProxyPlatform::instance().stopProxy();
    std::optional<bool> result = co_await std::move(call);
    co_return result;
}

Proxy &proxy() {
    static Proxy instance;
    return instance;
}

} // namespace novarel::channel
