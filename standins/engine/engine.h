#pragma once
// The stand-in engine: answers the app's commands and pushes events on one line channel.
#include "home_guard.h"
#include "profile.h"
#include "switches.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace novarel::engine {

class ProxyListener;

class Engine {
public:
    // `send` writes one line (without its terminator) and answers whether that worked; it
    // is called from several threads, one call at a time per line.
    using Send = std::function<bool(const std::string &)>;

    enum class Next { carryOn, dropSocket, crashed };

    Engine(Switches switches, Send send);
    ~Engine();

    // Handles one incoming line. Slow commands answer from their own thread.
    Next handleLine(const std::string &line);

    // Reads a file in the stored form and gives its plain text; throws with a reason.
    // Exposed for the tests of the stand-in itself.
    static std::string readStoredFile(const std::filesystem::path &path);

private:
    struct Reply {
        nlohmann::ordered_json data;
        int code = 0;
    };

    Reply dispatch(const std::string &method, const nlohmann::ordered_json &data);
    void answer(const std::string &method, const std::string &id, const Reply &reply);
    void sendMalformedLines(const std::string &id);
    void sendEvent(const std::string &type, nlohmann::ordered_json data);
    void log(const std::string &level, const std::string &payload);

    Reply initClash(const nlohmann::ordered_json &data);
    Reply setupConfig(const nlohmann::ordered_json &data);
    Reply updateConfig(const nlohmann::ordered_json &data);
    Reply validateConfig(const nlohmann::ordered_json &data);
    Reply getConfig(const nlohmann::ordered_json &data);
    Reply getProxies();
    Reply changeProxy(const nlohmann::ordered_json &data);
    Reply testDelay(const nlohmann::ordered_json &data);
    Reply traffic(bool total, const nlohmann::ordered_json &data);
    Reply connections();
    Reply closeConnection(const nlohmann::ordered_json &data);
    Reply closeAllConnections();
    Reply externalProviders();
    Reply externalProvider(const nlohmann::ordered_json &data);
    Reply updateExternalProvider(const nlohmann::ordered_json &data);
    Reply updateGeoData(const nlohmann::ordered_json &data);
    Reply deleteFile(const nlohmann::ordered_json &data);
    Reply startListener();
    Reply stopListener();

    // Under mutex_: the member the group currently uses, following nested groups.
    std::string currentOf(const GroupEntry &group) const;
    std::string resolveToProxy(const std::string &name) const;
    nlohmann::ordered_json providerJson(const ProviderEntry &provider) const;
    void reportLoaded(const Profile &profile) const;

    Switches switches_;
    Send send_;

    mutable std::mutex mutex_;
    HomeGuard home_;
    int osVersion_ = 0;
    std::optional<Profile> profile_;
    std::map<std::string, std::string> selected_;
    std::map<std::string, int> lastDelay_;
    std::map<std::string, std::string> providerUpdatedAt_;
    std::string mode_ = "rule";
    std::string logLevel_ = "info";
    int mixedPort_ = 0;
    std::atomic<bool> logging_{false};
    std::unique_ptr<ProxyListener> listener_;
    bool listening_ = false; // guarded by mutex_
    long long trafficUpMark_ = 0;
    long long trafficDownMark_ = 0;
};

// A text that is a date-time in ISO 8601 form with nanoseconds, in UTC.
std::string isoNow();
std::string isoTime(std::chrono::system_clock::time_point time);

} // namespace novarel::engine
