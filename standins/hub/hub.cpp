// The stand-in native library: the C entry points of bridge/wire/hub_api.h, a small pool of
// worker threads from which every reply is posted, and the handlers of the four outgoing
// signals of the app.
#include "bridge/wire/hub_api.h"
#include "bridge/wire/signals.h"
#include "builtin_proxy.h"
#include "hub_http.h"
#include "hub_switches.h"
#include "novarel/cipher.h"
#include "novarel/hub_cloud_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace novarel::hub {
namespace {

using json = nlohmann::json;

// A fixed set of threads that drain one first-in, first-out queue. With several threads, tasks
// start in the order they were posted but may finish in another. After stop() the pool can be
// started again, with an empty queue.
class WorkerPool {
public:
    ~WorkerPool() { stop(); }
    // Does nothing while threads exist, whatever count is asked for, so a repeated start is
    // harmless. stopping_ is cleared before the first thread is made, or new threads would leave
    // run() at once.
    void start(std::size_t threads) {
        std::lock_guard lock(mutex_);
        if (!workers_.empty()) return;
        stopping_ = false;
        for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
    }
    // Lets tasks already running finish and drops those still queued. It must not be called from a
    // task of the same pool, which would have to join itself, nor while holding a lock that a
    // running task needs.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Joined without the mutex, because a worker needs it to come out of its wait; holding it
        // here would deadlock.
        for (auto &w : workers_) w.join();
        std::lock_guard lock(mutex_);
        workers_.clear();
        tasks_.clear();
    }
    // A task posted before start() or after stop() is dropped without notice, so the signal behind
    // it gets no reply.
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            if (workers_.empty() || stopping_) return;
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                // The condition is tested before sleeping and after each wake-up, so a
                // notification sent while no worker was waiting is not lost and a spurious one
                // does no harm.
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                // Tested before the queue is touched: stopping wins over tasks that are still
                // waiting.
                if (stopping_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs without the lock, so other workers can take tasks meanwhile and the task may
            // itself post. An exception that leaves a task ends the process through
            // std::terminate.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

// State shared by the C entry points and the workers. The mutex is not recursive: code that holds
// it must not call currentSwitches, currentCipher, postRaw, postSignal, console or logEvent, as
// they all lock it.
struct Hub {
    std::mutex mutex; // guards everything below except the pool
    novarel_hub_post_fn post = nullptr;
    std::int64_t port = 0;
    Switches switches;
    std::unique_ptr<cipher::Cipher> cipher;
    // Why the key file could not be loaded; handleCrypto puts it into its error reply when there
    // is no cipher.
    std::string cipherError;
    BuiltinProxy proxy;
    std::string proxyUser;
    std::string proxyPassword;
    // Counts successful proxy starts, so the first one is 1. The status and the credentials of one
    // start carry the same number.
    std::uint64_t generation = 0;
    // Set at each successful start, so it has a value whenever handleConfig finds the proxy
    // running.
    std::optional<std::uint64_t> proxyStartedAtMs;
    ReportMetadataInput metadata;
    // HTTP requests may take their whole time-out; they get threads of their own so that a
    // few slow downloads never hold crypto or configuration replies back.
    WorkerPool pool;
    // The pools are the last members and so are destroyed first: their threads are joined while
    // the mutex, the cipher and the proxy still exist.
    WorkerPool httpPool;
};

// Built on the first call from whichever entry point or thread comes first; C++ makes that
// initialisation happen once even when calls race.
Hub &library() {
    static Hub instance;
    return instance;
}

// Returns a copy, so callers can read it without the lock while novarel_hub_test_switches replaces
// the original.
Switches currentSwitches() {
    std::lock_guard lock(library().mutex);
    return library().switches;
}

// Sends one named message to the app. The callback and port are copied under the lock and the call
// is made outside it, so a callback that enters the library again does not deadlock.
void postRaw(std::string_view name, const ByteString &message, const ByteString &extra) {
    novarel_hub_post_fn post;
    std::int64_t port;
    {
        std::lock_guard lock(library().mutex);
        post = library().post;
        port = library().port;
    }
    // Before novarel_hub_prepare has given a callback, messages are dropped.
    if (!post) return;
    // A string_view need not end in a zero byte, so the C callback gets the text of a real string.
    // All buffers passed belong to this side and may be gone once the callback returns.
    std::string n(name);
    post(port, n.c_str(), message.data(), message.size(), extra.empty() ? nullptr : extra.data(), extra.size());
}

// Encodes a record and sends it under its type name. When the switches mark that type as
// malformed, three fixed bytes replace the encoding, while extra goes out unchanged.
template <typename T> void postSignal(const T &record, const ByteString &extra = {}) {
    if (currentSwitches().malforms(T::typeName)) {
        postRaw(T::typeName, ByteString{0xff, 0xff, 0xff}, extra);
        return;
    }
    postRaw(T::typeName, record.bincodeSerialize(), extra);
}

// The text travels in the extra bytes and the message part stays empty, as there is no record to
// decode.
void console(const std::string &text) { postRaw(NOVAREL_HUB_CONSOLE, {}, ByteString(text.begin(), text.end())); }

// Log lines are signals too, so they pass through the malformed switch and take the library lock.
// Texts in kv must be valid UTF-8, or dump() throws.
void logEvent(const std::string &level, const std::string &module, std::optional<std::string> requestId,
              const std::string &event, const json &kv) {
    postSignal(NativeLogOutput{level, module, std::move(requestId), event, kv.dump()});
}

// Wall-clock milliseconds since the Unix epoch, which can jump when the system clock is set; not
// for measuring durations.
std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Gives two lower-case digits per byte, high half first: the byte 0xa7 becomes "a7", and 4 bytes
// become 8 characters.
std::string randomHex(std::size_t bytes) {
    const auto raw = cipher::randomBytes(bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : raw) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Runs a reply on a worker thread, after the delay switch.
void later(std::function<void()> reply, WorkerPool &pool = library().pool) {
    // The delay is read when the task runs, not when it is posted, and it occupies the worker.
    // With delay=500 the two threads of the default pool pass at most four replies a second.
    pool.post([reply = std::move(reply)] {
        auto delay = currentSwitches().delay;
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        reply();
    });
}

// ---- HTTP ----

void handleHttp(const HttpRequestInput &request) {
    // Each request produces a "received" log line, then a "succeeded" or "failed" one, and the
    // response signal last.
    logEvent("info", "http", request.requestId, "native_http_request_received",
             {{"method", request.method}, {"label", request.label.value_or("")}});
    HttpOutcome outcome;
    if (currentSwitches().fails(HttpResponseOutput::typeName)) {
        outcome.error = NativeHttpError{"HTTP_TRANSPORT_ERROR", "failure requested by a test switch", true,
                                        request.networkMode.mode};
    } else {
        auto id = request.requestId;
        // performHttp hands its details over as JSON text, since its interface does not expose the
        // JSON type. They are parsed here and tied to the request's id, so the text must be valid
        // JSON.
        outcome = performHttp(request, currentSwitches().blockDirect,
                              [id](const std::string &level, const std::string &event, const std::string &kv) {
                                  logEvent(level, "http", id, event, json::parse(kv));
                              });
    }
    // Any HTTP status counts as success here, a 404 too: data is set as soon as a response came.
    // The other branch reads error unchecked and relies on one of the two being set.
    if (outcome.data) {
        logEvent("info", "http", request.requestId, "native_http_request_succeeded",
                 {{"status_code", outcome.data->status}, {"used_network_mode", outcome.data->usedNetworkMode}});
    } else {
        logEvent("warn", "http", request.requestId, "native_http_request_failed",
                 {{"used_network_mode", outcome.error->usedNetworkMode}, {"error_code", outcome.error->code},
                  {"retryable", outcome.error->retryable}, {"method", request.method},
                  {"label", request.label.value_or("")}});
    }
    postSignal(HttpResponseOutput{request.requestId, outcome.data.has_value(), outcome.data, outcome.error});
}

// ---- crypto ----

cipher::Cipher *currentCipher(std::string *error = nullptr) {
    std::lock_guard lock(library().mutex);
    if (error) *error = library().cipherError;
    // The pointer stays valid after the lock is released because novarel_hub_start creates the
    // cipher once and nothing replaces it afterwards. Both workers of the default pool may use it
    // at the same time.
    return library().cipher.get();
}

// Answers a request with one reply that repeats its id, operation, params and key id. The
// resulting bytes travel beside the record as extra, and a failure sends none.
void handleCrypto(const CryptoRequestInput &request, const ByteString &input) {
    CryptoResponseOutput reply{request.requestId, false, request.operation, request.params, request.keyId, std::nullopt};
    // Returns nothing, so "return fail(...)" can post the error and leave the handler in one
    // statement.
    auto fail = [&](std::string code, std::string message) {
        reply.ok = false;
        reply.error = CryptoErrorOutput{std::move(code), std::move(message), std::nullopt, false};
        postSignal(reply);
    };
    if (currentSwitches().fails(CryptoResponseOutput::typeName)) return fail("CRYPTO_FAILED", "failure requested by a test switch");
    std::string keyError;
    auto *c = currentCipher(&keyError);
    if (!c) return fail("CRYPTO_KEY_UNAVAILABLE", "the key file cannot be used: " + keyError);
    try {
        ByteString result;
        if (request.operation == "encrypt") result = c->encrypt(request.keyId, input);
        else if (request.operation == "decrypt") result = c->decrypt(request.keyId, input);
        else return fail("CRYPTO_UNSUPPORTED_OPERATION", "unsupported operation " + request.operation);
        reply.ok = true;
        postSignal(reply, result);
    } catch (const cipher::CipherError &e) {
        // An unsupported operation has returned before this point, so whatever is not "decrypt"
        // here was "encrypt".
        fail(request.operation == "decrypt" ? "CRYPTO_DECRYPT_FAILED" : "CRYPTO_ENCRYPT_FAILED", e.what());
    }
}

// ---- cloud configuration ----

struct ConfigError {
    // Copied unchanged into replies and log lines; handleConfig also compares it to choose the
    // name of a log event.
    std::string code;
    std::string message;
};

// A missing key and an explicit null both mean "not given"; a value of another type throws. The
// contains() test must come first, because reading a missing key of a const json object is
// undefined behaviour.
std::optional<std::string> optText(const json &o, const char *key) {
    if (!o.contains(key) || o[key].is_null()) return std::nullopt;
    if (!o[key].is_string()) throw ConfigError{"CONFIG_INVALID", std::string("\"") + key + "\" must be a text"};
    return o[key].get<std::string>();
}

// Follows the same rule as optText: 0, 1 or the text "true" are refused, not converted.
std::optional<bool> optBool(const json &o, const char *key) {
    if (!o.contains(key) || o[key].is_null()) return std::nullopt;
    if (!o[key].is_boolean()) throw ConfigError{"CONFIG_INVALID", std::string("\"") + key + "\" must be true or false"};
    return o[key].get<bool>();
}

// The result points into o and holds only while that document lives unchanged, so it must not be
// called on a temporary.
const json *optObject(const json &o, const char *key) {
    if (!o.contains(key) || o[key].is_null()) return nullptr;
    if (!o[key].is_object()) throw ConfigError{"CONFIG_INVALID", std::string("\"") + key + "\" must be an object"};
    return &o[key];
}

// A platform that is absent gives no release, but one that is present must name a version.
// {"windows": {"notes": "x"}} therefore throws and fails the whole "ui" module, the other
// platforms included.
std::optional<CloudUpdaterReleaseView> release(const json &updater, const char *platform) {
    auto *r = optObject(updater, platform);
    if (!r) return std::nullopt;
    auto version = optText(*r, "version");
    if (!version) throw ConfigError{"CONFIG_INVALID", std::string("release of ") + platform + " has no version"};
    return CloudUpdaterReleaseView{*version, optText(*r, "downloadUrl"), optText(*r, "notes"),
                                   optBool(*r, "forceUpdate").value_or(false)};
}

// Relies on handleConfig having checked the version first, so reading it as a number cannot fail.
// Any ConfigError leaves before the result is returned: the UI configuration is taken whole or not
// at all.
CloudUiConfigOutput uiConfig(const json &config) {
    CloudUiConfigOutput out{std::to_string(config["version"].get<int>()), std::nullopt, std::nullopt};
    if (auto *u = optObject(config, "updater"))
        out.updater = CloudUpdaterView{release(*u, "macos"), release(*u, "windows"), release(*u, "android")};
    if (auto *a = optObject(config, "appSettings")) {
        CloudAppSettingsView view;
        // Read as 64 bits and compared before it is narrowed, so a large number is refused instead
        // of wrapping: 4294967295 passes, 4294967296 does not. Negative numbers, fractions and
        // texts fail the type test.
        if (!a->contains("version") || !(*a)["version"].is_number_unsigned() ||
            (*a)["version"].get<std::uint64_t>() > UINT32_MAX)
            throw ConfigError{"CONFIG_INVALID", "appSettings has no version"};
        view.version = (*a)["version"].get<std::uint32_t>();
        view.overrideMode = optText(*a, "overrideMode").value_or("merge");
        if (auto *v = optObject(*a, "values")) view.values = CloudAppSettingsValuesView{optText(*v, "testUrl")};
        if (auto *v = optObject(*a, "visibility")) {
            // Each entry has three states: shown, hidden, or not stated when the key is absent or
            // null. An absent entry is not turned into false.
            CloudAppSettingsVisibilityView vis;
            vis.testUrl = optBool(*v, "testUrl");
            vis.logLevel = optBool(*v, "logLevel");
            vis.allowLan = optBool(*v, "allowLan");
            vis.keepAliveInterval = optBool(*v, "keepAliveInterval");
            vis.hosts = optBool(*v, "hosts");
            vis.unifiedDelay = optBool(*v, "unifiedDelay");
            vis.appendSystemDns = optBool(*v, "appendSystemDns");
            vis.findProcessMode = optBool(*v, "findProcessMode");
            vis.tcpConcurrent = optBool(*v, "tcpConcurrent");
            vis.geodataLoader = optBool(*v, "geodataLoader");
            vis.externalController = optBool(*v, "externalController");
            vis.toolsLogs = optBool(*v, "toolsLogs");
            vis.toolsConnections = optBool(*v, "toolsConnections");
            view.visibility = vis;
        }
        out.appSettings = view;
    }
    return out;
}

NativeConfigErrorOutput configError(const ConfigError &e) { return {e.code, e.message, std::nullopt, false}; }

// Works in two stages. The envelope must decrypt, parse and have version 1, or a single failed
// result is sent. After that the "ui" and "builtinProxy" modules are applied independently, and
// their replies are gathered and posted together at the end.
void handleConfig(const NativeConfigEnvelopeInput &envelope, const ByteString &ciphertext) {
    NativeConfigApplyResultOutput result{envelope.requestId, false, false, false, false, {}, {}, {}, std::nullopt};
    auto rejectEnvelope = [&](const ConfigError &e) {
        result.error = configError(e);
        logEvent("error", "native_config", std::nullopt, "config_envelope_failed", {{"code", e.code}, {"retryable", false}});
        postSignal(result);
    };
    if (currentSwitches().fails(NativeConfigApplyResultOutput::typeName))
        return rejectEnvelope({"CONFIG_APPLY_FAILED", "failure requested by a test switch"});

    json config;
    try {
        auto *c = currentCipher();
        if (!c) return rejectEnvelope({"CONFIG_KEY_UNAVAILABLE", "the key file cannot be used"});
        auto plain = c->decrypt(cloudConfigKeySelector, ciphertext);
        // The flags are set as each step passes, so a rejected envelope shows how far it got:
        // deciphered text that is not JSON leaves decrypted true and validated false.
        result.decrypted = true;
        config = json::parse(plain.begin(), plain.end());
        if (!config.is_object()) throw ConfigError{"CONFIG_INVALID", "the configuration is not an object"};
        // The type test stands before get<int>(), which would throw on a text. A version written
        // as 1.0 is not an integer and is refused.
        if (!config.contains("version") || !config["version"].is_number_integer() || config["version"].get<int>() != 1)
            throw ConfigError{"CONFIG_UNSUPPORTED_VERSION", "the configuration's version is not 1"};
        result.validated = true;
    } catch (const cipher::CipherError &) {
        return rejectEnvelope({"CONFIG_DECRYPT_FAILED", "the cloud configuration cannot be deciphered"});
    } catch (const json::exception &e) {
        return rejectEnvelope({"CONFIG_INVALID", std::string("the cloud configuration is not JSON: ") + e.what()});
    } catch (const ConfigError &e) {
        return rejectEnvelope(e);
    }

    // Module "ui": the cloud UI configuration.
    std::optional<CloudUiConfigOutput> ui;
    // A failure is recorded and caught here, so it does not keep the proxy module from being
    // applied.
    try {
        ui = uiConfig(config);
        result.appliedModules.push_back("ui");
        result.moduleResults.push_back({"ui", true, "applied", std::nullopt});
    } catch (const ConfigError &e) {
        result.failedModules.push_back("ui");
        result.moduleResults.push_back({"ui", false, e.message, configError(e)});
    }

    // Module "builtinProxy": start (or keep) the loopback proxy with generated credentials.
    BuiltinProxyStatusOutput status{"stopped", false, false, "127.0.0.1", std::nullopt, std::nullopt, 0, true, 0,
                                    std::nullopt, Uint64(0), std::nullopt};
    std::optional<BuiltinProxyAuthOutput> auth;
    try {
        auto *p = optObject(config, "builtinProxy");
        // A configuration without this section counts as a failed module, not as one with nothing
        // to do.
        if (!p) throw ConfigError{"BUILTIN_PROXY_CONFIG_INVALID", "the configuration has no builtinProxy"};
        bool enabled = optBool(*p, "enabled").value_or(false);
        std::uint16_t preferred = 0;
        // Without the key, 0 stays and asks for a free port. Unlike the opt helpers, an explicit
        // null is refused. The range is tested before the cast, which would turn 65536 into 0.
        if (p->contains("port")) {
            const auto &port = (*p)["port"];
            if (!port.is_number_unsigned() || port.get<std::uint64_t>() > 65535)
                throw ConfigError{"BUILTIN_PROXY_CONFIG_INVALID", "builtinProxy.port must be 0 to 65535"};
            preferred = static_cast<std::uint16_t>(port.get<std::uint64_t>());
        }
        // Filled in before the disabled check throws, so the failed status still reports what the
        // configuration asked for.
        status.enabled = enabled;
        status.preferredPort = preferred;
        if (!enabled) throw ConfigError{"BUILTIN_PROXY_CONFIG_INVALID", "the built-in proxy is disabled by the configuration"};
        logEvent("info", "builtin_proxy", std::nullopt, "builtin_proxy_start_requested",
                 {{"preferred_local_port", preferred}, {"upstream_count", 0}});
        // Logging comes before this line because logEvent takes the same mutex. The lock is held
        // to the end of the try block, so two envelopes handled at once cannot both start the
        // proxy or mix their credentials.
        std::lock_guard lock(library().mutex);
        auto &h = library();
        // A running proxy keeps its port, credentials and generation even if the new configuration
        // prefers another port; the replies then describe the running one.
        if (!h.proxy.running()) {
            h.proxyUser = "hub-" + randomHex(4);
            h.proxyPassword = randomHex(16);
            try {
                h.proxy.start(preferred, h.proxyUser, h.proxyPassword);
            } catch (const std::runtime_error &e) {
                throw ConfigError{"BUILTIN_PROXY_RUNTIME_PREPARE_FAILED", e.what()};
            }
            // Reached only when start() did not throw, so a failed start leaves the generation
            // unchanged.
            ++h.generation;
            h.proxyStartedAtMs = nowMs();
        }
        status.state = "running";
        status.running = true;
        status.localPort = h.proxy.port();
        status.startedAtMs = Uint64(*h.proxyStartedAtMs);
        status.generation = Uint64(h.generation);
        auth = BuiltinProxyAuthOutput{true, h.proxyUser, h.proxyPassword, Uint64(h.generation)};
        result.appliedModules.push_back("builtinProxy");
        result.moduleResults.push_back({"builtinProxy", true, "running", std::nullopt});
    } catch (const ConfigError &e) {
        status.state = "failed";
        status.error = BuiltinProxyErrorOutput{e.code, e.message, std::nullopt, false};
        result.failedModules.push_back("builtinProxy");
        result.moduleResults.push_back({"builtinProxy", false, e.message, configError(e)});
        // The lock_guard of the try block is already gone when this handler runs, so logging can
        // take the mutex again.
        logEvent("error", "builtin_proxy", std::nullopt,
                 e.code == "BUILTIN_PROXY_RUNTIME_PREPARE_FAILED" ? "builtin_proxy_runtime_prepare_failed"
                                                                  : "builtin_proxy_config_invalid",
                 {{"code", e.code}, {"retryable", false}});
    }

    result.ok = result.failedModules.empty();
    // If "ui" is applied and the proxy fails, ok is false and partialSuccess true. If both fail,
    // both are false.
    result.partialSuccess = !result.ok && !result.appliedModules.empty();
    logEvent(result.ok ? "info" : "warn", "native_config", std::nullopt, "config_envelope_applied",
             {{"partial_success", result.partialSuccess}, {"applied_modules", result.appliedModules},
              {"failed_modules", result.failedModules}});
    if (status.running)
        logEvent("info", "builtin_proxy", std::nullopt, "builtin_proxy_ready",
                 {{"local_port", *status.localPort}, {"upstream_count", 0}});

    // The replies are posted one after another by this worker: result, status, then the
    // credentials and the UI configuration if their modules succeeded. The wrong_order switch
    // reverses this, so the result comes last.
    std::vector<std::function<void()>> replies;
    replies.push_back([result] { postSignal(result); });
    replies.push_back([status] { postSignal(status); });
    if (auth) replies.push_back([a = *auth] { postSignal(a); });
    if (ui) replies.push_back([u = *ui] { postSignal(u); });
    if (currentSwitches().wrongOrder) std::reverse(replies.begin(), replies.end());
    for (auto &reply : replies) reply();
}

// ---- reports ----

void postReportStatus() {
    // Copied under the lock and used after it, since postSignal locks the mutex itself.
    ReportMetadataInput metadata;
    {
        std::lock_guard lock(library().mutex);
        metadata = library().metadata;
    }
    // With only an email known, this lists "system", "version" and "user_agent", and the state is
    // "waiting_for_metadata". It becomes "ready" when all four texts are filled.
    std::vector<std::string> missing;
    if (metadata.email.empty()) missing.push_back("email");
    if (metadata.systemVersion.empty()) missing.push_back("system");
    if (metadata.appVersion.empty()) missing.push_back("version");
    if (metadata.userAgent.empty()) missing.push_back("user_agent");
    bool required = !missing.empty();
    postSignal(ReportStatusOutput{required ? "waiting_for_metadata" : "ready", true, required, missing, std::nullopt,
                                  std::string("reports"), std::nullopt, false, Uint64(0), true, 0, std::nullopt,
                                  std::nullopt, std::nullopt});
}

void handleMetadata(const ReportMetadataInput &metadata) {
    {
        // The new record replaces the old one completely, so a field that arrives empty is missing
        // again. The inner block frees the lock before postReportStatus takes it.
        std::lock_guard lock(library().mutex);
        library().metadata = metadata;
    }
    postReportStatus();
}

// Decodes an outgoing signal of the app; a message that does not decode is reported on the
// console and answered by nothing: the app's own time-outs cover it.
template <typename T> std::optional<T> decodeFromApp(const std::uint8_t *message, uintptr_t length) {
    try {
        // A null message is treated as empty, whatever length came with it.
        return T::bincodeDeserialize({message, static_cast<std::size_t>(message ? length : 0)});
    } catch (const BincodeError &e) {
        console(std::string("hub: dropped ") + std::string(T::typeName) + ": " + e.what());
        return std::nullopt;
    }
}

// The handler runs later on a worker, so the bytes are copied while the call that lent them is
// still in progress. Null gives an empty string of bytes.
ByteString copyBytes(const std::uint8_t *data, uintptr_t length) {
    return data ? ByteString(data, data + length) : ByteString();
}

} // namespace

// Reads comma-separated items: "delay=200,fail=X,wrong_order" sets a delay of 200 ms, adds X to
// the failing types and reverses the configuration replies. Unknown keys are skipped, and spaces
// are not trimmed.
Switches Switches::parse(std::string_view text) {
    Switches out;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        auto eq = item.find('=');
        auto key = item.substr(0, eq);
        auto value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        // atoi gives 0 for a text that is not a number, which means no delay. If the key is
        // repeated, the last one counts.
        if (key == "delay") out.delay = std::chrono::milliseconds(std::atoi(std::string(value).c_str()));
        else if (key == "fail") out.fail.emplace(value);
        else if (key == "malformed") out.malformed.emplace(value);
        else if (key == "wrong_order") out.wrongOrder = true;
        else if (key == "block_direct") out.blockDirect = true;
    }
    return out;
}

} // namespace novarel::hub


using namespace novarel::hub;

extern "C" {

// Has to come before novarel_hub_start, or the first messages have nowhere to go. It may be called
// again, though a reply already being posted can still use the previous callback.
NOVAREL_HUB_EXPORT void novarel_hub_prepare(novarel_hub_post_fn post, int64_t port) {
    std::lock_guard lock(library().mutex);
    library().post = post;
    library().port = port;
}

NOVAREL_HUB_EXPORT void novarel_hub_start(void) {
    {
        std::lock_guard lock(library().mutex);
        auto &h = library();
        // When the variable is not set, switches given earlier through novarel_hub_test_switches
        // stay in force.
        if (const char *s = std::getenv("NOVAREL_HUB_SWITCHES")) h.switches = Switches::parse(s);
        if (!h.cipher) {
            // A key file that cannot be used does not stop the library: crypto and configuration
            // requests are then answered with errors, and a later start tries the file again.
            try {
                h.cipher = std::make_unique<novarel::cipher::Cipher>(novarel::cipher::defaultKeyFile());
            } catch (const novarel::cipher::CipherError &e) {
                h.cipherError = e.what();
            }
        }
    }
    // Started after the cipher is in place, so no handler runs before the attempt to load it.
    library().pool.start(2);
    library().httpPool.start(8);
    later([] {
        console("hub: started");
        postReportStatus();
    });
}

NOVAREL_HUB_EXPORT void novarel_hub_stop(void) {
    // The pools are stopped before the mutex is taken, because running tasks lock it and could not
    // be joined otherwise. A request in progress is waited for, which can take its whole time-out.
    library().pool.stop();
    library().httpPool.stop();
    std::lock_guard lock(library().mutex);
    // With the workers gone, no configuration handler can start the proxy again behind this call.
    library().proxy.stop();
}

NOVAREL_HUB_EXPORT void novarel_hub_send_http_request_input(const uint8_t *message, uintptr_t length, const uint8_t *,
                                                            uintptr_t) {
    if (auto request = decodeFromApp<novarel::HttpRequestInput>(message, length))
        later([r = std::move(*request)] { handleHttp(r); }, library().httpPool);
}

NOVAREL_HUB_EXPORT void novarel_hub_send_crypto_request_input(const uint8_t *message, uintptr_t length,
                                                              const uint8_t *extra, uintptr_t extraLength) {
    if (auto request = decodeFromApp<novarel::CryptoRequestInput>(message, length))
        later([r = std::move(*request), input = copyBytes(extra, extraLength)] { handleCrypto(r, input); });
}

NOVAREL_HUB_EXPORT void novarel_hub_send_report_metadata_input(const uint8_t *message, uintptr_t length,
                                                               const uint8_t *, uintptr_t) {
    if (auto metadata = decodeFromApp<novarel::ReportMetadataInput>(message, length))
        later([m = std::move(*metadata)] { handleMetadata(m); });
}

NOVAREL_HUB_EXPORT void novarel_hub_send_native_config_envelope_input(const uint8_t *message, uintptr_t length,
                                                                      const uint8_t *extra, uintptr_t extraLength) {
    if (auto envelope = decodeFromApp<novarel::NativeConfigEnvelopeInput>(message, length))
        later([e = std::move(*envelope), bytes = copyBytes(extra, extraLength)] { handleConfig(e, bytes); });
}

// Replaces the whole set of switches instead of adding to it, so null or an empty text turns them
// all off.
NOVAREL_HUB_EXPORT void novarel_hub_test_switches(const char *text) {
    std::lock_guard lock(library().mutex);
    library().switches = Switches::parse(text ? text : "");
}

} // extern "C"
