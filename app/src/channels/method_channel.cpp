#include "channels/method_channel.h"

#include <map>
#include <memory>

namespace novarel {

MethodChannel &MethodChannel::named(const std::string &name) {
    // Never destroyed: the channels are reached from other process-wide objects until the
    // very end, also from their destructors at exit (the system proxy host lets go of its
    // channel there), whatever order those destructors run in.
    static auto *channels = new std::map<std::string, std::unique_ptr<MethodChannel>>;
    auto &slot = (*channels)[name];
    if (!slot) slot.reset(new MethodChannel(name));
    return *slot;
}

QCoro::Task<nlohmann::json> MethodChannel::invokeMethod(std::string method, nlohmann::json arguments) {
    // A copy, so that replacing the handler while a call runs leaves that call intact.
    MethodHandler handler = platformHandler_;
    if (!handler)
        throw MethodChannelError("No implementation found for method " + method + " on channel " + name_);
    auto reply = handler(MethodCall{std::move(method), std::move(arguments)});
    nlohmann::json result = co_await std::move(reply);
    co_return result;
}

QCoro::Task<nlohmann::json> MethodChannel::invokeFromPlatform(std::string method, nlohmann::json arguments) {
    MethodHandler handler = appHandler_;
    if (!handler) co_return nlohmann::json();
    auto reply = handler(MethodCall{std::move(method), std::move(arguments)});
    nlohmann::json result = co_await std::move(reply);
    co_return result;
}

} // namespace novarel
