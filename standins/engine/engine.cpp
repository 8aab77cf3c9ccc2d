/*
 * Runs the command protocol of a proxy engine: a JSON line is checked in handleLine, routed by
 * dispatch to a handler and answered through send_ with the id it came with. Events such as logs
 * and delays leave by the same path with an empty id. Late commands and delay tests run on threads
 * of their own, so answers may arrive out of order. mutex_ guards the loaded profile, selections,
 * measured delays and traffic marks. Calls into the listener are made without that lock, because a
 * listener callback takes it. initClash has to set the home directory before setupConfig can load
 * a profile.
 */
#include "engine.h"

#include "listener.h"
#include "probe.h"

#include <novarel/cipher.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <set>
#include <sstream>

namespace novarel::engine {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// The key selector under which the app stores the files the engine reads.
constexpr const char *kStoredFileSelector = "cf-hbtimsy-csc";
constexpr const char *kRefused = "refused: the path is outside the engine's home directory";

// Gate for handleLine: a name missing here gets no answer. A name listed here without a branch in
// dispatch, such as startTun, is answered with null data, so a new command needs an entry here as
// well as a branch there.
const std::set<std::string> kMethods = {
    "message",        "initClash",          "getIsInit",          "forceGc",
    "shutdown",       "validateConfig",     "updateConfig",       "getConfig",
    "getProxies",     "changeProxy",        "getTraffic",         "getTotalTraffic",
    "resetTraffic",   "asyncTestDelay",     "getConnections",     "closeConnections",
    "resetConnections", "closeConnection",  "getExternalProviders", "getExternalProvider",
    "updateGeoData",  "updateExternalProvider", "sideLoadExternalProvider", "startLog",
    "stopLog",        "startListener",      "stopListener",       "getCountryCode",
    "getMemory",      "crash",              "setupConfig",        "deleteFile",
    "setState",       "startTun",           "stopTun",            "getRunTime",
    "updateDns",      "getAndroidVpnOptions", "getCurrentProfileName",
};

// Commands whose data is a JSON text holding an object.
ordered_json objectFromText(const ordered_json &data) {
    // The object travels as a string inside the command and is parsed a second time here. A
    // failure throws, and dispatch turns that into a reply with code -1.
    if (!data.is_string()) throw std::runtime_error("data must be a JSON text");
    auto object = ordered_json::parse(data.get<std::string>());
    if (!object.is_object()) throw std::runtime_error("data must hold a JSON object");
    return object;
}

std::string textOf(const ordered_json &data) {
    if (!data.is_string()) throw std::runtime_error("data must be a text");
    return data.get<std::string>();
}

// A missing key and a value of another type are refused alike. An empty text passes, so initClash
// tests for it itself.
std::string member(const ordered_json &object, const char *key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw std::runtime_error(std::string(key) + " must be a text");
    return found->get<std::string>();
}

} // namespace

std::string isoNow() { return isoTime(std::chrono::system_clock::now()); }

// put_time stops at whole seconds, so the fraction is added by hand and padded to nine digits: 5
// ms is 5000000 ns and prints as .005000000. setw lasts for one output, so the Z is not padded.
std::string isoTime(std::chrono::system_clock::time_point now) {
    auto seconds = std::chrono::system_clock::to_time_t(now);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1000000000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    std::ostringstream out;
    out << std::put_time(&utc, "%Y-%m-%dT%H:%M:%S") << '.' << std::setw(9) << std::setfill('0') << nanos << 'Z';
    return out.str();
}

// Returns the deciphered text of a file stored under kStoredFileSelector. Text that is not valid
// Base64 and a key that does not fit both surface as CipherError, which is rethrown with the name
// of the file that caused it.
std::string Engine::readStoredFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.filename().string());
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        cipher::Cipher cipher;
        return cipher.decryptStored(kStoredFileSelector, stored);
    } catch (const cipher::CipherError &e) {
        throw std::runtime_error("cannot decipher " + path.filename().string() + ": " + e.what());
    }
}

// The listener gets two callbacks that use this engine: one reports an accepted connection, the
// other names its route. The route is the resolved proxy followed by the group it came from;
// without a profile or groups it is just DIRECT.
Engine::Engine(Switches switches, Send send) : switches_(std::move(switches)), send_(std::move(send)) {
    listener_ = std::make_unique<ProxyListener>(
        [this](const ordered_json &info) {
            sendEvent("request", info);
            log("info", "[TCP] " + info["metadata"]["sourceIP"].get<std::string>() + ":" +
                            info["metadata"]["sourcePort"].get<std::string>() + " accepted");
        },
        [this] {
            std::lock_guard lock(mutex_);
            if (!profile_ || profile_->groups.empty()) return std::vector<std::string>{"DIRECT"};
            // In global mode the route starts at the GLOBAL group, in any other mode at the first
            // group of the profile.
            const auto &first = mode_ == "global" ? *profile_->group("GLOBAL") : profile_->groups.front();
            return std::vector<std::string>{resolveToProxy(first.name), first.name};
        });
}

// Stops the listener while the members its callbacks use still exist.
Engine::~Engine() { listener_->stop(); }

// The return value tells the caller whether to go on, drop the socket or act as crashed. Lines
// that are not a known, well-formed command are passed to log and skipped without an answer.
Engine::Next Engine::handleLine(const std::string &line) {
    ordered_json command;
    try {
        command = ordered_json::parse(line);
    } catch (const std::exception &) {
        log("warning", "ignored a line that is not JSON");
        return Next::carryOn;
    }
    if (!command.is_object() || !command.contains("method") || !command["method"].is_string() ||
        !command.contains("id") || !command["id"].is_string()) {
        log("warning", "ignored a line that is not a command");
        return Next::carryOn;
    }
    auto method = command["method"].get<std::string>();
    auto id = command["id"].get<std::string>();
    // Missing data becomes null. Handlers that need a text reject it with code -1, and traffic
    // reads it as false.
    auto data = command.contains("data") ? command["data"] : ordered_json();
    if (!kMethods.count(method)) {
        log("warning", "ignored an unknown command " + method);
        return Next::carryOn;
    }
    // Both switches act before dispatch, so the command has no effect and gets no answer. dropOn
    // is tested first and wins if both name the same method.
    if (method == switches_.dropOn) return Next::dropSocket;
    if (method == switches_.crashOn) {
        sendEvent("crash", "engine crashed while handling " + method);
        return Next::crashed;
    }
    log("debug", "command " + method);

    // A delay test can wait for its whole timeout and a late command sleeps for lateBy, so both
    // leave the calling thread free for the next line. The thread copies method, id and data,
    // because the locals here are gone once handleLine returns.
    bool slow = method == "asyncTestDelay" || switches_.isLate(method);
    if (!slow) {
        answer(method, id, dispatch(method, data));
        return Next::carryOn;
    }
    std::thread([this, method, id, data] {
        if (switches_.isLate(method)) std::this_thread::sleep_for(switches_.lateBy);
        answer(method, id, dispatch(method, data));
    }).detach();
    return Next::carryOn;
}

// Malformed lines go out ahead of the genuine answer, so a client has to get past them to find it.
// The pad field only lengthens the line: a pad of 1000 adds a text of 1000 x.
void Engine::answer(const std::string &method, const std::string &id, const Reply &reply) {
    if (switches_.malformed) sendMalformedLines(id);
    ordered_json line = {{"method", method}, {"data", reply.data}, {"id", id}, {"code", reply.code}};
    if (switches_.pad > 0) line["pad"] = std::string(switches_.pad, 'x');
    send_(line.dump());
}

// Each line breaks a different expectation: empty, blank, not JSON, not an object, no method,
// unknown method, numeric id, and last a complete answer with code 1. Three of them carry the
// pending id, so a client that matches on the id alone takes one of them for the answer.
void Engine::sendMalformedLines(const std::string &id) {
    send_("");
    send_("   ");
    send_("this is not json");
    send_("[1,2,3]");
    send_(R"({"data":true,"id":")" + id + R"("})");
    send_(R"({"method":"noSuchMethod","data":true,"id":")" + id + R"("})");
    send_(R"({"method":"getIsInit","data":true,"id":42})");
    send_(R"({"method":"getIsInit","data":true,"id":")" + id + R"(","code":1})");
}

// The empty id tells an event from an answer, and the type inside data tells one kind of event
// from another.
void Engine::sendEvent(const std::string &type, ordered_json data) {
    ordered_json line = {{"method", "message"}, {"data", {{"type", type}, {"data", std::move(data)}}}, {"id", ""}};
    send_(line.dump());
}

// The level check is coarse: silent drops everything and debug lines need level debug, while info,
// warning and error pass at any other setting, even error. The inner block ends this lock before
// the line is sent.
void Engine::log(const std::string &level, const std::string &payload) {
    if (!logging_) return;
    {
        std::lock_guard lock(mutex_);
        if (logLevel_ == "silent") return;
        if (level == "debug" && logLevel_ != "debug") return;
    }
    sendEvent("log", {{"LogLevel", level}, {"Payload", payload}});
}

// Handlers report misuse by throwing, and the catch makes that a reply with code -1, so the client
// still gets an answer. Many refusals that a handler foresees come back as a text in data instead,
// where an empty text means success.
Engine::Reply Engine::dispatch(const std::string &method, const ordered_json &data) {
    try {
        if (method == "initClash") return initClash(data);
        if (method == "getIsInit") {
            std::lock_guard lock(mutex_);
            return {home_.isSet()};
        }
        if (method == "setupConfig") return setupConfig(data);
        if (method == "updateConfig") return updateConfig(data);
        if (method == "validateConfig") return validateConfig(data);
        if (method == "getConfig") return getConfig(data);
        if (method == "getProxies") return getProxies();
        if (method == "changeProxy") return changeProxy(data);
        if (method == "asyncTestDelay") return testDelay(data);
        if (method == "getTraffic") return traffic(false, data);
        if (method == "getTotalTraffic") return traffic(true, data);
        if (method == "resetTraffic") {
            // Totals are reset first and the marks second. A sample taken in between sees totals
            // below the marks, and traffic cuts the negative difference off at 0.
            listener_->resetTotals();
            std::lock_guard lock(mutex_);
            trafficUpMark_ = trafficDownMark_ = 0;
            return {true};
        }
        if (method == "getConnections") return connections();
        if (method == "closeConnections" || method == "resetConnections") return closeAllConnections();
        if (method == "closeConnection") return closeConnection(data);
        if (method == "getExternalProviders") return externalProviders();
        if (method == "getExternalProvider") return externalProvider(data);
        if (method == "updateExternalProvider") return updateExternalProvider(data);
        if (method == "updateGeoData") return updateGeoData(data);
        if (method == "deleteFile") return deleteFile(data);
        if (method == "startListener") return startListener();
        if (method == "stopListener") return stopListener();
        if (method == "startLog") {
            // Has to be set first, or log would drop the lines that follow. The whole burst is
            // sent before the answer to startLog itself.
            logging_ = true;
            log("info", "log started");
            for (std::size_t i = 0; i < switches_.burst; ++i) {
                std::string line = "burst " + std::to_string(i);
                // Pads to exactly burstBytes: with 20, the 7 characters of "burst 0" are followed
                // by a space and 12 x. A line without room for the space and at least one x keeps
                // its length.
                if (line.size() + 1 < switches_.burstBytes) line.append(" ").resize(switches_.burstBytes, 'x');
                log("info", line);
            }
            return {true};
        }
        if (method == "stopLog") {
            logging_ = false;
            return {true};
        }
        return {nullptr}; // declared-only commands have nothing to do here
    } catch (const std::exception &e) {
        return {std::string(e.what()), -1};
    }
}

// Answers false for a home that is empty, relative or not an existing directory, and keeps the
// earlier home. A missing home-dir throws instead and gives code -1.
Engine::Reply Engine::initClash(const ordered_json &data) {
    auto params = objectFromText(data);
    auto home = member(params, "home-dir");
    std::error_code ec;
    if (home.empty() || !fs::path(home).is_absolute() || !fs::is_directory(home, ec)) return {false};
    std::lock_guard lock(mutex_);
    home_ = HomeGuard(home);
    if (auto version = params.find("version"); version != params.end() && version->is_number_integer())
        osVersion_ = version->get<int>();
    return {home_.isSet()};
}

// Makes config.yaml from the home directory the current profile. Reading and parsing happen
// between the two locks, so a file that fails leaves the running profile and selections untouched
// and does not hold up other commands.
Engine::Reply Engine::setupConfig(const ordered_json &data) {
    auto params = objectFromText(data);
    fs::path config;
    {
        std::lock_guard lock(mutex_);
        if (!home_.isSet()) return {std::string("the engine has no home directory yet")};
        config = home_.home() / "config.yaml";
    }
    Profile profile;
    try {
        profile = Profile::parse(readStoredFile(config));
    } catch (const std::exception &e) {
        return {std::string(e.what())};
    }
    std::vector<std::string> providers;
    {
        std::lock_guard lock(mutex_);
        // Selections are rebuilt from selected-map against the new profile. Entries for an unknown
        // group, a group that is not a Selector or a proxy that is not a member are dropped, so
        // currentOf can return a stored choice without checking it again.
        selected_.clear();
        if (auto map = params.find("selected-map"); map != params.end() && map->is_object())
            for (auto &[group, proxy] : map->items()) {
                const auto *g = profile.group(group);
                if (!g || g->type != "Selector" || !proxy.is_string()) continue;
                auto name = proxy.get<std::string>();
                if (std::find(g->members.begin(), g->members.end(), name) != g->members.end()) selected_[group] = name;
            }
        mode_ = profile.mode;
        // A port of 0 in the profile keeps the one set earlier. A running listener is not moved
        // here; startListener picks the new port up.
        if (profile.mixedPort) mixedPort_ = profile.mixedPort;
        for (const auto &provider : profile.providers) {
            providers.push_back(provider.name);
            // providerAge sets the recorded time back, so a provider can look old right after
            // loading.
            providerUpdatedAt_[provider.name] = isoTime(std::chrono::system_clock::now() - switches_.providerAge);
        }
        // Has to come before the move below, after which profile must not be read.
        if (!switches_.loadedReport.empty()) reportLoaded(profile);
        profile_ = std::move(profile);
    }
    log("info", "configuration loaded");
    // Works on the copied names, so the events are sent after the lock is released.
    for (const auto &name : providers) sendEvent("loaded", name);
    return {std::string()};
}

// Applies the fields that are present with the right type and ignores the rest. While listening on
// 7890, a mixed-port of 7891 sets rebindTo to 7891; sending 7890 again restarts nothing. When not
// listening, the port is just kept for startListener.
Engine::Reply Engine::updateConfig(const ordered_json &data) {
    auto params = objectFromText(data);
    int rebindTo = -1;
    {
        std::lock_guard lock(mutex_);
        if (auto mode = params.find("mode"); mode != params.end() && mode->is_string()) mode_ = mode->get<std::string>();
        if (auto level = params.find("log-level"); level != params.end() && level->is_string())
            logLevel_ = level->get<std::string>();
        if (auto port = params.find("mixed-port"); port != params.end() && port->is_number_integer()) {
            const int next = port->get<int>();
            if (listening_ && next != mixedPort_) rebindTo = next;
            mixedPort_ = next;
        }
    }
    // A running engine moves its listener to a new mixed port at once, as a real one does.
    if (rebindTo >= 0) {
        listener_->stop();
        const bool started = listener_->start(rebindTo);
        {
            std::lock_guard lock(mutex_);
            // A port that cannot be bound shows in listening_ and in the error log; the reply is
            // an empty text either way.
            listening_ = started;
        }
        if (started) log("info", "listening on 127.0.0.1:" + std::to_string(listener_->port()));
        else log("error", "cannot listen on 127.0.0.1:" + std::to_string(rebindTo));
    }
    return {std::string()};
}

// What a test reads to see which proxies and providers reached the engine.
void Engine::reportLoaded(const Profile &profile) const {
    ordered_json report = {{"proxies", ordered_json::array()}, {"groups", ordered_json::array()},
                           {"providers", ordered_json::object()}};
    for (const auto &proxy : profile.proxies) report["proxies"].push_back(proxy.name);
    for (const auto &group : profile.groups) report["groups"].push_back(group.name);
    for (const auto &provider : profile.providers) report["providers"][provider.name] = provider.entries;
    // Truncates, so the report describes the latest load only.
    std::ofstream out(switches_.loadedReport, std::ios::binary | std::ios::trunc);
    out << report.dump() << '\n';
}

// Accepts a file in the home directory or else a temporary file, while getConfig and deleteFile
// accept the home directory only. The parsed profile is thrown away, since only the error text
// matters.
Engine::Reply Engine::validateConfig(const ordered_json &data) {
    auto path = textOf(data);
    std::optional<fs::path> file;
    {
        std::lock_guard lock(mutex_);
        file = home_.inside(path);
    }
    if (!file) file = HomeGuard::temporaryFile(path);
    if (!file) return {std::string(kRefused)};
    try {
        Profile::parse(readStoredFile(*file));
    } catch (const std::exception &e) {
        return {std::string(e.what())};
    }
    return {std::string()};
}

// Returns the whole profile in data, so a failure needs code -1 to be told from a result.
Engine::Reply Engine::getConfig(const ordered_json &data) {
    auto path = textOf(data);
    std::optional<fs::path> file;
    {
        std::lock_guard lock(mutex_);
        file = home_.inside(path);
    }
    if (!file) return {std::string(kRefused), -1};
    try {
        return {profileToJson(readStoredFile(*file))};
    } catch (const std::exception &e) {
        return {std::string(e.what()), -1};
    }
}

// Works out which member a group uses at the moment; the caller must hold mutex_. An empty group
// gives an empty text, and a group of a type not handled here uses its first member.
std::string Engine::currentOf(const GroupEntry &group) const {
    if (group.members.empty()) return {};
    if (group.type == "Selector") {
        auto chosen = selected_.find(group.name);
        return chosen != selected_.end() ? chosen->second : group.members.front();
    }
    if (group.type == "URLTest" || group.type == "Fallback") {
        // A fixed member outranks the measured delays, even if its own last test failed.
        if (auto fixed = selected_.find(group.name); fixed != selected_.end()) return fixed->second;
        std::string best;
        int bestDelay = 0;
        // Members without a positive delay are passed over, which covers untested and failed ones.
        // With A at 120, B at 80 and C at -1, URLTest picks B, while Fallback takes A, the first
        // in member order that answered. On a tie the earlier member stays, because the comparison
        // is strict.
        for (const auto &member : group.members) {
            auto delay = lastDelay_.find(member);
            if (delay == lastDelay_.end() || delay->second <= 0) continue;
            if (group.type == "Fallback") return member;
            if (best.empty() || delay->second < bestDelay) {
                best = member;
                bestDelay = delay->second;
            }
        }
        return best.empty() ? group.members.front() : best;
    }
    return group.members.front();
}

// Follows groups to the proxy at the end of the chain; the caller must hold mutex_. A name that is
// not a group comes back as it is, known or not. seen stops groups that point at each other: going
// from A to B and back, the second insert of A fails and A is returned, which is a group and not a
// proxy.
std::string Engine::resolveToProxy(const std::string &name) const {
    std::string current = name;
    std::set<std::string> seen;
    while (profile_ && seen.insert(current).second) {
        const auto *group = profile_->group(current);
        if (!group) return current;
        auto next = currentOf(*group);
        if (next.empty()) return current;
        current = next;
    }
    return current;
}

// The now field is worked out by currentOf on each call, so a new delay or selection shows at the
// next one. The all list holds the groups first and then the proxies, in profile order. Without a
// profile both parts are empty.
Engine::Reply Engine::getProxies() {
    std::lock_guard lock(mutex_);
    ordered_json proxies = ordered_json::object();
    auto all = ordered_json::array();
    if (profile_) {
        for (const auto &group : profile_->groups) {
            ordered_json entry = {{"name", group.name}, {"type", group.type}, {"now", currentOf(group)},
                                  {"all", group.members}, {"icon", group.icon}, {"udp", true}};
            if (!group.testUrl.empty()) entry["testUrl"] = group.testUrl;
            // Like a real engine, every group says whether it is hidden (false unless the profile says so).
            entry["hidden"] = group.hidden.value_or(false);
            proxies[group.name] = std::move(entry);
            all.push_back(group.name);
        }
        for (const auto &proxy : profile_->proxies) {
            proxies[proxy.name] = {{"name", proxy.name}, {"type", proxy.type}, {"udp", true}};
            all.push_back(proxy.name);
        }
    }
    return {{{"proxies", std::move(proxies)}, {"all", std::move(all)}}};
}

// Stores a selection only after checking that the group exists, takes one and has the proxy as a
// member. Refusals come back as a text in data.
Engine::Reply Engine::changeProxy(const ordered_json &data) {
    auto params = objectFromText(data);
    auto groupName = member(params, "group-name");
    auto proxyName = member(params, "proxy-name");
    {
        std::lock_guard lock(mutex_);
        if (!profile_) return {std::string("no configuration is loaded")};
        const auto *group = profile_->group(groupName);
        if (!group) return {"group " + groupName + " not found"};
        const bool automatic = group->type == "URLTest" || group->type == "Fallback";
        if (group->type != "Selector" && !automatic) return {"group " + groupName + " does not take a selection"};
        // An automatic group takes a fixed member, and the empty name hands the choice back.
        if (automatic && proxyName.empty()) {
            selected_.erase(groupName);
            log("info", "released the fixed member of " + groupName);
            return {std::string()};
        }
        if (std::find(group->members.begin(), group->members.end(), proxyName) == group->members.end())
            return {"proxy " + proxyName + " is not in group " + groupName};
        // For a URLTest or Fallback group this entry fixes the member, and currentOf then ignores
        // the delays.
        selected_[groupName] = proxyName;
    }
    log("info", "selected " + proxyName + " in " + groupName);
    return {std::string()};
}

// Passes measureConnect the server and port of the proxy, or for DIRECT the host and port of
// test-url. The name may be a group, which is resolved to its current proxy first. The result goes
// out twice, as a delay event and then as the reply.
Engine::Reply Engine::testDelay(const ordered_json &data) {
    auto params = objectFromText(data);
    auto name = member(params, "proxy-name");
    auto url = member(params, "test-url");
    auto timeout = std::chrono::milliseconds(5000);
    // A timeout that is missing, not an integer, zero or negative keeps the 5000 ms default. A
    // positive connectTimeoutCap then limits it: 5000 with a cap of 300 becomes 300.
    if (auto t = params.find("timeout"); t != params.end() && t->is_number_integer() && t->get<long long>() > 0)
        timeout = std::chrono::milliseconds(t->get<long long>());
    if (switches_.connectTimeoutCap.count() > 0) timeout = std::min(timeout, switches_.connectTimeoutCap);

    std::string host;
    int port = 0;
    {
        std::lock_guard lock(mutex_);
        auto target = resolveToProxy(name);
        const auto *proxy = profile_ ? profile_->proxy(target) : nullptr;
        if (proxy && proxy->name == "DIRECT") {
            UrlTarget direct;
            if (parseUrlTarget(url, direct)) {
                host = direct.host;
                port = direct.port;
            }
        } else if (proxy) {
            host = proxy->server;
            port = proxy->port;
        }
    }
    // Runs without the lock, since it may take the whole timeout. host is still empty when the
    // name leads to no proxy or the URL cannot be parsed, and the value is then -1.
    int value = host.empty() ? -1 : measureConnect(host, port, timeout);
    {
        std::lock_guard lock(mutex_);
        // Kept under the name that was asked for, even if that is a group, because currentOf looks
        // members up by their own names. A value of -1 takes the member out of the automatic
        // choice until a later test succeeds.
        lastDelay_[name] = value;
    }
    ordered_json delay = {{"name", name}, {"url", url}, {"value", value}};
    sendEvent("delay", delay);
    return {delay.dump()};
}

// With total set, returns the listener's running sums, otherwise the growth since the previous
// sample. If the mark is 1000 and the sum 1500, the sample is 500 and the mark moves to 1500, so
// each sample uses up what it reports.
Engine::Reply Engine::traffic(bool total, const ordered_json &data) {
    bool onlyProxied = data.is_boolean() && data.get<bool>();
    auto sum = listener_->totals(onlyProxied);
    if (total) return {ordered_json{{"up", sum.up}, {"down", sum.down}}.dump()};
    std::lock_guard lock(mutex_);
    ordered_json sample = {{"up", std::max(0LL, sum.up - trafficUpMark_)}, {"down", std::max(0LL, sum.down - trafficDownMark_)}};
    trafficUpMark_ = sum.up;
    trafficDownMark_ = sum.down;
    return {sample.dump()};
}

// The reply is a JSON text inside the JSON line, as in the traffic and provider answers, so the
// client has to parse it a second time. getProxies, by contrast, returns the object itself.
Engine::Reply Engine::connections() {
    ordered_json reply = {{"connections", listener_->connections()}};
    auto totals = listener_->totals(false);
    reply["uploadTotal"] = totals.up;
    reply["downloadTotal"] = totals.down;
    return {reply.dump()};
}

Engine::Reply Engine::closeConnection(const ordered_json &data) { return {listener_->close(textOf(data))}; }

Engine::Reply Engine::closeAllConnections() {
    listener_->closeAll();
    return {true};
}

// The caller must hold mutex_, which guards the update times. An empty path is sent as null, and a
// provider without a recorded time is given the present one.
ordered_json Engine::providerJson(const ProviderEntry &provider) const {
    auto updated = providerUpdatedAt_.find(provider.name);
    ordered_json path = provider.path.empty() ? ordered_json() : ordered_json(provider.path);
    return {{"name", provider.name},
            {"type", provider.type},
            {"path", path},
            {"count", provider.entries.size()},
            {"vehicle-type", provider.vehicleType},
            {"update-at", updated != providerUpdatedAt_.end() ? updated->second : isoNow()}};
}

Engine::Reply Engine::externalProviders() {
    std::lock_guard lock(mutex_);
    auto list = ordered_json::array();
    if (profile_)
        for (const auto &provider : profile_->providers) list.push_back(providerJson(provider));
    return {list.dump()};
}

Engine::Reply Engine::externalProvider(const ordered_json &data) {
    auto name = textOf(data);
    std::lock_guard lock(mutex_);
    if (profile_)
        for (const auto &provider : profile_->providers)
            if (provider.name == name) return {providerJson(provider).dump()};
    // An unknown name, or no loaded profile, gives an empty text and not an error code.
    return {std::string()};
}

// Fetches nothing: it renews the recorded time and reports the provider as loaded. The event is
// sent after the block so that the lock is not held meanwhile.
Engine::Reply Engine::updateExternalProvider(const ordered_json &data) {
    auto name = textOf(data);
    {
        std::lock_guard lock(mutex_);
        bool known = profile_ && std::any_of(profile_->providers.begin(), profile_->providers.end(),
                                             [&](const auto &p) { return p.name == name; });
        if (!known) return {"provider " + name + " not found"};
        providerUpdatedAt_[name] = isoNow();
    }
    sendEvent("loaded", name);
    return {std::string()};
}

// Moves the modification time of an existing file to now and leaves its content alone.
Engine::Reply Engine::updateGeoData(const ordered_json &data) {
    auto params = objectFromText(data);
    auto geoName = member(params, "geo-name");
    std::lock_guard lock(mutex_);
    auto file = home_.inside((home_.home() / geoName).string());
    // Being inside the home directory is not enough, the file must lie directly in it: a geo-name
    // of sub/geo.dat is refused because its parent is the sub folder.
    if (!file || file->parent_path() != home_.home()) return {std::string(kRefused)};
    std::error_code ec;
    if (!fs::is_regular_file(*file, ec)) return {"geo data file " + geoName + " is missing"};
    fs::last_write_time(*file, fs::file_time_type::clock::now(), ec);
    if (ec) return {"cannot update " + geoName + ": " + ec.message()};
    return {std::string()};
}

Engine::Reply Engine::deleteFile(const ordered_json &data) {
    auto path = textOf(data);
    std::optional<fs::path> file;
    {
        std::lock_guard lock(mutex_);
        file = home_.inside(path);
    }
    if (!file) return {std::string(kRefused)};
    std::error_code ec;
    // remove_all takes whole folders as well as single files and reports no error for a path that
    // does not exist.
    fs::remove_all(*file, ec);
    if (ec) return {"cannot delete: " + ec.message()};
    return {std::string()};
}

// The port is copied out so that start runs unlocked. listening_ records the outcome, and
// updateConfig reads it to decide whether a port change needs a rebind.
Engine::Reply Engine::startListener() {
    int port;
    {
        std::lock_guard lock(mutex_);
        port = mixedPort_;
    }
    bool started = listener_->start(port);
    {
        std::lock_guard lock(mutex_);
        listening_ = started;
    }
    if (started) log("info", "listening on 127.0.0.1:" + std::to_string(listener_->port()));
    return {started};
}

// mixedPort_ is kept, so a later startListener uses the same port unless a command has changed it
// meanwhile.
Engine::Reply Engine::stopListener() {
    listener_->stop();
    std::lock_guard lock(mutex_);
    listening_ = false;
    return {true};
}

} // namespace novarel::engine
