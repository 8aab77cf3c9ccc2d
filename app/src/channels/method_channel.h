#pragma once
// A named call channel between the app and the host program's native code. The app side
// invokes methods that the native side serves and answers calls that the native side
// makes; both directions carry a method name and one JSON argument value.
#include <QString>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>

namespace novarel {

struct MethodCall {
    std::string method;
    nlohmann::json arguments;
};

// A call that no handler serves, or that its handler refused.
class MethodChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using MethodHandler = std::function<QCoro::Task<nlohmann::json>(MethodCall)>;

class MethodChannel {
public:
    // The one channel of this name in the process; created at first use.
    static MethodChannel &named(const std::string &name);

    const std::string &name() const { return name_; }

    // App side: calls the native side's handler. Fails with MethodChannelError when the
    // native side serves nothing, and with the handler's error when it fails.
    QCoro::Task<nlohmann::json> invokeMethod(std::string method, nlohmann::json arguments = nullptr);
    // App side: serves calls that the native side makes. An empty handler stops serving.
    void setMethodCallHandler(MethodHandler handler) { appHandler_ = std::move(handler); }

    // Native side: serves the app's calls.
    void setPlatformHandler(MethodHandler handler) { platformHandler_ = std::move(handler); }
    bool hasPlatformHandler() const { return static_cast<bool>(platformHandler_); }
    // Native side: calls the app's handler; a call the app does not serve answers null.
    QCoro::Task<nlohmann::json> invokeFromPlatform(std::string method, nlohmann::json arguments = nullptr);

    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

private:
    explicit MethodChannel(std::string name) : name_(std::move(name)) {}

    std::string name_;
    MethodHandler appHandler_;
    MethodHandler platformHandler_;
};

} // namespace novarel
