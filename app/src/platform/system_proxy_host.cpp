/*
 * Turns calls on the proxy channel into reads and writes of the system setting, one call at a
 * time. A call passes from the handler through startProxy or stopProxy into inTurn, which queues
 * it behind tail_ and then runs doStart or doStop. Those two share owner_, which remembers the
 * user's setting between a start and its stop. They suspend between reading, writing and updating
 * owner_, so two of them must not interleave.
 */
#include "platform/system_proxy_host.h"

#include "channels/method_channel.h"
#include "channels/proxy.h"

#include <QtGlobal>

namespace novarel {

namespace {

// The arguments of "StartProxy": a map with an integer "port" (1 to 65535) and a list of
// texts "bypassDomain".
bool readStartArguments(const nlohmann::json &arguments, int &port, std::vector<std::string> &bypass) {
    if (!arguments.is_object()) return false;
    auto portValue = arguments.find("port");
    auto bypassValue = arguments.find("bypassDomain");
    if (portValue == arguments.end() || !portValue->is_number_integer()) return false;
    // Read wide and narrowed only after the range check: 4294967376 would wrap to port 80 in a
    // 32-bit int, but is refused here.
    const auto number = portValue->get<long long>();
    if (number < 1 || number > 65535) return false;
    port = static_cast<int>(number);
    bypass.clear();
    // A missing or null list means no bypass domains; a value of another type, or one entry that
    // is not a text, refuses the whole call.
    if (bypassValue == arguments.end() || bypassValue->is_null()) return true;
    if (!bypassValue->is_array()) return false;
    for (const auto &domain : *bypassValue) {
        if (!domain.is_string()) return false;
        bypass.push_back(domain.get<std::string>());
    }
    return true;
}

} // namespace

ProxySettings RecordingProxyBackend::appSettings(int port, const std::vector<std::string> &bypassDomain) const {
    std::string bypass;
    // The separator goes only between entries: "localhost" and "10.*" give "localhost;10.*", and
    // an empty list gives an empty text.
    for (const auto &domain : bypassDomain) bypass += (bypass.empty() ? "" : ";") + domain;
    return {{"enabled", "true"}, {"server", "127.0.0.1:" + std::to_string(port)}, {"bypass", bypass}};
}

QCoro::Task<std::optional<ProxySettings>> RecordingProxyBackend::read() { co_return std::optional(settings_); }

QCoro::Task<bool> RecordingProxyBackend::write(ProxySettings settings) {
    // Recorded first, because the next line moves the settings away.
    writes_.push_back(settings);
    settings_ = std::move(settings);
    co_return true;
}

SystemProxyHost::SystemProxyHost(std::unique_ptr<SystemProxyBackend> backend) : backend_(std::move(backend)) {
    // The queue starts with a finished turn; otherwise the first call would wait forever for a
    // predecessor.
    tail_.complete({});
    std::weak_ptr<bool> alive = alive_;
    MethodChannel::named(channel::MethodChannelProxy::channelName)
        .setPlatformHandler([this, alive](MethodCall call) -> QCoro::Task<nlohmann::json> {
            if (alive.expired()) throw MethodChannelError("the system proxy is no longer served");
            if (call.method == "StartProxy") {
                int port = 0;
                std::vector<std::string> bypass;
                if (!readStartArguments(call.arguments, port, bypass))
                    throw MethodChannelError("StartProxy: expected a port and a list of bypass domains");
                auto started = startProxy(port, std::move(bypass));
                const bool ok = co_await std::move(started);
                co_return ok;
            }
            if (call.method == "StopProxy") {
                auto stopped = stopProxy();
                const bool ok = co_await std::move(stopped);
                co_return ok;
            }
            throw MethodChannelError("No implementation found for method " + call.method + " on channel proxy");
        });
}

SystemProxyHost::~SystemProxyHost() {
    *alive_ = false;
    // Takes the handler off the channel, since it holds a pointer to this object.
    MethodChannel::named(channel::MethodChannelProxy::channelName).setPlatformHandler({});
}

QCoro::Task<bool> SystemProxyHost::startProxy(int port, std::vector<std::string> bypassDomain) {
    // The list is moved into the step, which may start long after this call was made, once earlier
    // turns have ended.
    auto turn = inTurn([this, port, bypassDomain = std::move(bypassDomain)]() { return doStart(port, bypassDomain); });
    const bool ok = co_await std::move(turn);
    co_return ok;
}

QCoro::Task<bool> SystemProxyHost::stopProxy() {
    auto turn = inTurn([this]() { return doStop(); });
    const bool ok = co_await std::move(turn);
    co_return ok;
}

// Calls run one after another in the order they came, each after the previous one ended
// (also when it failed), so a stop never overtakes the start before it.
QCoro::Task<bool> SystemProxyHost::inTurn(std::function<QCoro::Task<bool>()> step) {
    // A call takes its place here before its first suspension, so the order of calls is the order
    // of turns. If a stop arrives during a start, its previous is the start's mine, and it wakes
    // when the start completes that. This relies on copies of a Completer sharing one state.
    auto previous = tail_;
    Completer<std::monostate> mine;
    tail_ = mine;
    auto waiting = previous.wait();
    co_await std::move(waiting);
    bool ok = false;
    try {
        auto running = step();
        ok = co_await std::move(running);
    } catch (...) {
        // The turn must end on failure too, or each later call would wait forever; the exception
        // still reaches this call's own caller.
        mine.complete({});
        throw;
    }
    mine.complete({});
    co_return ok;
}

QCoro::Task<bool> SystemProxyHost::doStart(int port, std::vector<std::string> bypassDomain) {
    auto reading = backend_->read();
    auto current = co_await std::move(reading);
    // Without knowing what to give back later, nothing is written.
    if (!current) {
        qWarning("system proxy: the current setting cannot be read");
        co_return false;
    }
    const auto wanted = backend_->appSettings(port, bypassDomain);
    auto writing = backend_->write(wanted);
    const bool written = co_await std::move(writing);
    if (!written) {
        qWarning("system proxy: the setting cannot be written");
        co_return false;
    }
    // Remember the setting as the system reports it back, which may differ in form from
    // what was written; that is what a later stop recognises as the app's own.
    auto readingBack = backend_->read();
    auto reported = co_await std::move(readingBack);
    // Reached only after a successful write, with the setting read before it as the one to
    // restore. If reading back fails, the written form serves for the later comparison.
    owner_.take(*current, reported ? *reported : wanted);
    co_return true;
}

QCoro::Task<bool> SystemProxyHost::doStop() {
    // A stop with nothing of ours in place succeeds without touching the system.
    if (!owner_.holds()) co_return true;
    auto reading = backend_->read();
    auto current = co_await std::move(reading);
    // The owner has not been released yet, so a later stop can try again.
    if (!current) {
        qWarning("system proxy: the current setting cannot be read");
        co_return false;
    }
    auto restore = owner_.release(*current);
    if (!restore) co_return true; // replaced by the user meanwhile: theirs stays
    auto restoring = backend_->write(*restore);
    const bool restored = co_await std::move(restoring);
    co_return restored;
}

} // namespace novarel
