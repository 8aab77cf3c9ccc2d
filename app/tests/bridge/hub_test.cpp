// End to end: the real stand-in library (libhub.so beside this program), loaded by the
// app's loader, answering over the bridge from its own threads.
#include "bridge/native_bridge.h"
#include "bridge/native_requests.h"
#include "common/future_ext.h"
#include "loop.h"
#include "novarel/cipher.h"
#include "novarel/hub_cloud_config.h"

#include <QLibrary>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace novarel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

ByteString bytesOf(std::string_view s) { return ByteString(s.begin(), s.end()); }

// Ids must differ within the process because answers are matched to their request by id: apply()
// drops a result whose requestId is not its own, and the late-reply test relies on two ids being
// distinct. The counter is a plain int, so only the test's own thread may call this, never a
// server handler.
std::string nextId() {
    static int n = 0;
    return "test-" + std::to_string(++n);
}

// A plain HTTP server on a free loopback port.
class LocalServer {
public:
    // The handlers are registered first, then the port is bound, so port_ is set before the thread
    // that serves it exists and url() can be used as soon as the constructor returns. The final
    // loop polls up to 500 times for 2 ms, about one second in all, and then carries on even if
    // the server does not yet report that it is running.
    LocalServer() {
        server_.Get("/hello", [this](const httplib::Request &req, httplib::Response &res) {
            ++hits;
            res.set_content("hello " + req.get_header_value("X-Probe"), "text/plain");
        });
        server_.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            res.status = 201;
            res.set_content(req.body, "application/json");
        });
        // Answers after 1.5 s, far beyond the 200 ms limit that the timeout case gives its
        // request.
        server_.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
            std::this_thread::sleep_for(1500ms);
            res.set_content("late", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(2ms);
    }
    // stop() makes listen_after_bind() return, which lets join() finish. The join cannot be left
    // out, since destroying a std::thread that is still joinable terminates the program.
    ~LocalServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Atomic because the /hello handler counts on a server thread while the test thread reads.
    std::atomic<int> hits{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// What one envelope brought back. A field stays empty until its signal arrives; if a signal comes
// twice, the later message replaces the earlier one but both leave an entry in order, so an
// unexpected repeat shows up when the order is compared.
struct Applied {
    std::optional<NativeConfigApplyResultOutput> result;
    std::optional<BuiltinProxyStatusOutput> status;
    std::optional<BuiltinProxyAuthOutput> auth;
    std::optional<CloudUiConfigOutput> ui;
    std::vector<std::string> order;
};

class HubEndToEnd : public ::testing::Test {
protected:
    // Shared by the whole suite: one key file, one local server and one cached first answer,
    // because the library is started once and its proxy keeps running from test to test.
    static inline fs::path keyFile;
    static inline std::unique_ptr<LocalServer> server;
    static inline std::optional<Applied> first;

    // The environment is prepared before start() loads the library. The key path handed over there
    // is the same keyFile the tests give to cipher::Cipher, which is how both sides can read each
    // other's ciphertext. The process id in the directory name keeps simultaneous runs apart.
    static void SetUpTestSuite() {
        auto dir = fs::temp_directory_path() / ("novarel-hub-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        keyFile = dir / "hub.key";
        ::setenv("NOVAREL_KEY_FILE", keyFile.c_str(), 1);
        ::unsetenv("NOVAREL_HUB_SWITCHES");
        server = std::make_unique<LocalServer>();
        nativeBridge().start(NativeBridge::libraryPathBesideExecutable());
    }
    // The library is stopped before the local server goes away and before the key directory is
    // deleted, so neither disappears while the library may still be using it.
    static void TearDownTestSuite() {
        switches("");
        // A second QLibrary on the same path reaches the library already loaded rather than a
        // fresh copy, and its destructor does not unload it.
        QLibrary library(NativeBridge::libraryPathBesideExecutable());
        if (auto stop = reinterpret_cast<void (*)()>(library.resolve("novarel_hub_stop"))) stop();
        server.reset();
        fs::remove_all(keyFile.parent_path());
    }
    // Runs after a failed ASSERT as well, so a switch set by a test that stopped halfway does not
    // leak into the next one.
    void TearDown() override { switches(""); }

    // The library's test switches, through the same loaded library.
    static void switches(const char *text) {
        QLibrary library(NativeBridge::libraryPathBesideExecutable());
        auto fn = reinterpret_cast<void (*)(const char *)>(library.resolve("novarel_hub_test_switches"));
        // A fatal assertion in a helper returns from the helper only; the calling test records the
        // failure and goes on.
        ASSERT_NE(fn, nullptr);
        fn(text);
    }

    // Returns the stored text form, which is base64, so callers pass it through cipher::fromBase64
    // before handing the bytes to apply().
    static std::string cloudConfig(const nlohmann::json &config) {
        return cipher::Cipher(keyFile).encryptToStored(hub::cloudConfigKeySelector, config.dump());
    }

    // A complete configuration that touches every signal apply() waits for. Port 0 leaves the
    // choice of port to the proxy, which is why tests read the real one from the status signal.
    // The visibility block deliberately omits testUrl, so that a missing entry can be told apart
    // from one set to false.
    static nlohmann::json standardConfig() {
        return {{"version", 1},
                {"builtinProxy", {{"enabled", true}, {"port", 0}}},
                {"updater", {{"windows", {{"version", "9.9.9"}, {"downloadUrl", "https://example.org/d"}, {"forceUpdate", true}}}}},
                {"appSettings",
                 {{"version", 1}, {"overrideMode", "merge"}, {"values", {{"testUrl", "https://t.example/"}}},
                  {"visibility", {{"logLevel", false}, {"toolsLogs", true}}}}}};
    }

    // Sends the envelope and collects the four signals that answer it.
    static Applied apply(const ByteString &ciphertext, std::chrono::milliseconds bound = 5s, bool expectProxy = true) {
        // Held by shared_ptr and copied into each listener, so the callbacks own what they write
        // to and do not depend on this function's stack frame.
        auto state = std::make_shared<Applied>();
        auto id = nextId();
        // All four listeners are in place before the envelope is sent, so the recorded order
        // covers the answer from its first signal.
        auto s1 = signalStream<NativeConfigApplyResultOutput>().listen([state, id](const auto &p) {
            if (p.message.requestId != id) return;
            state->result = p.message;
            state->order.push_back("result");
        });
        // Status, auth and ui are taken without an id check, whichever envelope caused them. Calls
        // to apply() must therefore follow one another and not overlap.
        auto s2 = signalStream<BuiltinProxyStatusOutput>().listen([state](const auto &p) {
            state->status = p.message;
            state->order.push_back("status");
        });
        auto s3 = signalStream<BuiltinProxyAuthOutput>().listen([state](const auto &p) {
            state->auth = p.message;
            state->order.push_back("auth");
        });
        auto s4 = signalStream<CloudUiConfigOutput>().listen([state](const auto &p) {
            state->ui = p.message;
            state->order.push_back("ui");
        });
        sendToNative(NativeConfigEnvelopeInput{id}, ciphertext);
        // With expectProxy false the wait ends as soon as the result is in, because a rejected
        // envelope brings no other signal to wait for. Anything that follows the result is then
        // caught only by the short spin below; the disabled-proxy case gets its status this way.
        test::waitUntil([&] { return state->result && (!expectProxy || (state->status && state->auth && state->ui)); }, bound);
        test::spin(50ms); // anything that should not come
        return *state;
    }

    // Applies the standard configuration once and caches the answer, so each test can run alone or
    // in any order. The answer is cached even if it is incomplete, and it is not requested again.
    // Call this before setting a switch, or the first answer is collected under that switch.
    static const Applied &applied() {
        if (!first) {
            auto stored = cloudConfig(standardConfig());
            first = apply(cipher::fromBase64(stored));
        }
        return *first;
    }

    // Precondition: the first apply delivered a status with a port and an auth signal, since both
    // are dereferenced here.
    static HttpProxyConfig proxyConfig() {
        const auto &a = applied();
        return {"127.0.0.1", *a.status->localPort, a.auth->username, a.auth->password};
    }

    // Sends any method despite its name; GET is only the default. timeoutMs travels inside the
    // request and is the library's limit, while the 20 s bound is the test's own patience. No
    // reply at all throws and fails the test, whereas an HTTP failure comes back as a reply with
    // error set. The X-Probe value is what makes /hello answer "hello p1".
    static HttpResponseOutput get(const std::string &url, HttpNetworkMode mode, std::uint64_t timeoutMs = 5000,
                                  std::string method = "GET", std::optional<std::string> body = std::nullopt) {
        HttpRequestInput request{nextId(), std::move(method), url, {{"X-Probe", "p1"}}, std::move(body), Uint64(timeoutMs),
                                 std::move(mode), "test"};
        auto reply = test::await(nativeHttpRequest(request), 20s);
        if (!reply) throw std::runtime_error("no reply");
        return *reply;
    }
};

TEST_F(HubEndToEnd, CryptoRoundTripForBothSelectorsReadableByTheSharedCipher) {
    for (std::string selector : {"", "cf-hbtimsy-csc"}) {
        auto plain = bytesOf("proxies:\n  - name: a\n");
        auto sealed = test::await(nativeCrypto(nextId(), "encrypt", selector, plain), 10s);
        EXPECT_NE(sealed, plain);
        EXPECT_EQ(test::await(nativeCrypto(nextId(), "decrypt", selector, sealed), 10s), plain);
        // What the library enciphers the engine must be able to read with the same key file.
        EXPECT_EQ(cipher::Cipher(keyFile).decrypt(selector, sealed), plain);
        // Ciphertext is tied to its selector: what was sealed under one must be refused under the
        // other. The loop checks this in both directions.
        auto other = selector.empty() ? "cf-hbtimsy-csc" : "";
        EXPECT_THROW(test::await(nativeCrypto(nextId(), "decrypt", other, sealed), 10s), NativeCryptoError);
    }
    // An unknown operation must come back as an error, not as silence or an empty result.
    EXPECT_THROW(test::await(nativeCrypto(nextId(), "shuffle", "", {}), 10s), NativeCryptoError);
}

TEST_F(HubEndToEnd, ReportStatusAsksForMissingMetadata) {
    // The library asked for metadata when it started; the stream held that for us.
    std::vector<ReportStatusOutput> statuses;
    auto sub = signalStream<ReportStatusOutput>().listen([&](const auto &p) { statuses.push_back(p.message); });
    ASSERT_TRUE(test::waitUntil([&] { return !statuses.empty(); }, 5s));
    EXPECT_TRUE(statuses.front().metadataRequired);
    EXPECT_TRUE(statuses.front().optionalText2.has_value());
    EXPECT_EQ(statuses.front().missingMetadata, (std::vector<std::string>{"email", "system", "version", "user_agent"}));

    // Emptied so that the next wait can only be met by a status that answers the metadata sent
    // below.
    statuses.clear();
    sendToNative(ReportMetadataInput{"", "Windows | 10", "1.0.0", "Novarel/v1.0.0"});
    ASSERT_TRUE(test::waitUntil([&] { return !statuses.empty(); }, 5s));
    // The first message carries an empty email, and an empty field still counts as missing.
    EXPECT_EQ(statuses.back().missingMetadata, std::vector<std::string>{"email"});
    sendToNative(ReportMetadataInput{"a@b.c", "Windows | 10", "1.0.0", "Novarel/v1.0.0"});
    // Two, because the list was not cleared again: one status for each of the two metadata
    // messages.
    ASSERT_TRUE(test::waitUntil([&] { return statuses.size() == 2; }, 5s));
    EXPECT_FALSE(statuses.back().metadataRequired);
}

TEST_F(HubEndToEnd, CloudConfigApplyStartsTheProxyAndDeliversPortAndCredentials) {
    const auto &a = applied();
    ASSERT_TRUE(a.result && a.status && a.auth && a.ui) << "order seen: " << a.order.size();
    EXPECT_TRUE(a.result->ok);
    EXPECT_NE(std::find(a.result->appliedModules.begin(), a.result->appliedModules.end(), "builtinProxy"),
              a.result->appliedModules.end());
    EXPECT_TRUE(a.status->running);
    ASSERT_TRUE(a.status->localPort.has_value());
    EXPECT_NE(*a.status->localPort, 0);
    EXPECT_TRUE(a.auth->ready);
    ASSERT_TRUE(a.auth->username && a.auth->password);
    EXPECT_GE(a.auth->password->size(), 16u);
    ASSERT_TRUE(a.ui->updater && a.ui->updater->windows);
    EXPECT_EQ(a.ui->updater->windows->version, "9.9.9");
    EXPECT_TRUE(a.ui->updater->windows->forceUpdate);
    ASSERT_TRUE(a.ui->appSettings && a.ui->appSettings->visibility && a.ui->appSettings->values);
    EXPECT_EQ(a.ui->appSettings->values->testUrl, "https://t.example/");
    EXPECT_EQ(a.ui->appSettings->visibility->logLevel, false);
    // testUrl was left out of the visibility block, so it must arrive without a value and not as
    // false.
    EXPECT_FALSE(a.ui->appSettings->visibility->testUrl.has_value());
    EXPECT_EQ(a.order, (std::vector<std::string>{"result", "status", "auth", "ui"}));
    // The bridge also keeps the last signal of a type for readers that did not listen in time; it
    // must equal the one collected by the listener.
    ASSERT_TRUE(latestSignal<BuiltinProxyAuthOutput>().has_value());
    EXPECT_EQ(latestSignal<BuiltinProxyAuthOutput>()->message, *a.auth);
}

TEST_F(HubEndToEnd, CloudConfigSignalsInReverseOrderAndRejectedEnvelopes) {
    // Makes sure the proxy is already running, and that the first answer was taken in normal
    // order, before the switch reverses it.
    applied();
    switches("wrong_order");
    auto again = apply(cipher::fromBase64(cloudConfig(standardConfig())));
    EXPECT_EQ(again.order, (std::vector<std::string>{"ui", "auth", "status", "result"}));
    // The configuration again asks for port 0, so an unchanged port shows that the second envelope
    // did not start the proxy afresh.
    EXPECT_EQ(again.status->localPort, applied().status->localPort) << "a running proxy is kept";
    switches("");

    // Each entry gets one step further than the kind before it: bytes that are not ciphertext, and
    // good ciphertext under the wrong selector, both stop at decryption; the right selector with
    // the cut-off JSON "[1,2" stops at parsing; valid JSON with version 2 stops at the version
    // check.
    const std::pair<ByteString, std::string> rejected[] = {
        {bytesOf("not a ciphertext at all, far too plain"), "CONFIG_DECRYPT_FAILED"},
        {cipher::Cipher(keyFile).encrypt("cf-hbtimsy-csc", bytesOf("{}")), "CONFIG_DECRYPT_FAILED"},
        {cipher::fromBase64(cipher::Cipher(keyFile).encryptToStored(hub::cloudConfigKeySelector, "[1,2")), "CONFIG_INVALID"},
        {cipher::fromBase64(cloudConfig({{"version", 2}})), "CONFIG_UNSUPPORTED_VERSION"},
    };
    for (const auto &[bytes, code] : rejected) {
        auto outcome = apply(bytes, 5s, false);
        ASSERT_TRUE(outcome.result) << code;
        ASSERT_TRUE(outcome.result->error) << code;
        EXPECT_EQ(outcome.result->error->code, code);
        EXPECT_FALSE(outcome.status.has_value()) << code;
    }

    // Unlike a rejected envelope, a valid one that disables the proxy still produces a status,
    // with state "failed", and a module result that is not ok.
    auto disabled = apply(cipher::fromBase64(cloudConfig({{"version", 1}, {"builtinProxy", {{"enabled", false}}}})), 5s, false);
    ASSERT_TRUE(disabled.result && disabled.status);
    EXPECT_EQ(disabled.status->state, "failed");
    ASSERT_EQ(disabled.result->moduleResults.size(), 2u);
    EXPECT_EQ(disabled.result->moduleResults[1].module, "builtinProxy");
    EXPECT_FALSE(disabled.result->moduleResults[1].ok);
}

TEST_F(HubEndToEnd, HttpInEachNetworkMode) {
    auto proxy = proxyConfig();
    auto direct = get(server->url("/hello"), {"direct", std::nullopt});
    ASSERT_TRUE(direct.data) << (direct.error ? direct.error->message : "");
    EXPECT_EQ(direct.data->status, 200);
    EXPECT_EQ(direct.data->body, "hello p1");
    EXPECT_EQ(direct.data->usedNetworkMode, "direct");

    // Read just before the proxied request, so the check for before + 1 proves that it reached the
    // server exactly once.
    int before = server->hits;
    auto viaProxy = get(server->url("/hello"), {"proxy", proxy});
    ASSERT_TRUE(viaProxy.data) << (viaProxy.error ? viaProxy.error->message : "");
    EXPECT_EQ(viaProxy.data->body, "hello p1");
    EXPECT_EQ(viaProxy.data->usedNetworkMode, "proxy");
    EXPECT_EQ(server->hits, before + 1);

    // A working proxy is supplied, yet auto must still report direct: the proxy is used only when
    // the direct attempt fails.
    auto autoDirect = get(server->url("/hello"), {"auto", proxy});
    ASSERT_TRUE(autoDirect.data);
    EXPECT_EQ(autoDirect.data->usedNetworkMode, "direct");

    auto posted = get(server->url("/echo"), {"direct", std::nullopt}, 5000, "POST", std::string("{\"a\":1}"));
    ASSERT_TRUE(posted.data);
    EXPECT_EQ(posted.data->status, 201);
    EXPECT_EQ(posted.data->body, "{\"a\":1}");
}

TEST_F(HubEndToEnd, AutoFallsBackToTheProxyWhenDirectFails) {
    // Fetched before direct connections are blocked, so the proxy is already up when the switch
    // takes effect.
    auto proxy = proxyConfig();
    switches("block_direct");
    std::vector<NativeLogOutput> logs;
    auto sub = signalStream<NativeLogOutput>().listen([&](const auto &p) { logs.push_back(p.message); });

    // Confirms that the switch really breaks direct mode; without this the fallback below would
    // prove nothing.
    auto direct = get(server->url("/hello"), {"direct", std::nullopt});
    ASSERT_TRUE(direct.error);
    EXPECT_FALSE(direct.data);
    EXPECT_EQ(direct.error->code, "HTTP_CONNECT_ERROR");
    EXPECT_EQ(direct.error->usedNetworkMode, "direct");

    auto fallback = get(server->url("/hello"), {"auto", proxy});
    ASSERT_TRUE(fallback.data) << (fallback.error ? fallback.error->message : "");
    EXPECT_EQ(fallback.data->body, "hello p1");
    EXPECT_EQ(fallback.data->usedNetworkMode, "proxy");
    // The log entry travels as its own signal, apart from the HTTP reply, so it may not be here
    // yet when the reply is. Other log events may come in between, hence the search through all of
    // them.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(logs.begin(), logs.end(), [&](const auto &l) {
            return l.event == "native_http_auto_fallback_to_proxy" && l.requestId.has_value();
        });
    }, 2s));
}

TEST_F(HubEndToEnd, HttpErrorsCarryTheirCodes) {
    auto proxy = proxyConfig();
    // Only the password differs; host, port and user name stay right, so the error can come only
    // from the proxy refusing the credentials.
    auto wrongPassword = proxy;
    wrongPassword.password = "wrong";
    struct Case {
        std::string url;
        HttpNetworkMode mode;
        std::string method;
        std::uint64_t timeoutMs;
        std::string code;
    };
    const Case cases[] = {
        {server->url("/hello"), {"proxy", wrongPassword}, "GET", 5000, "HTTP_PROXY_INVALID"},
        {server->url("/hello"), {"proxy", std::nullopt}, "GET", 5000, "HTTP_PROXY_REQUIRED"},
        {server->url("/hello"), {"sideways", std::nullopt}, "GET", 5000, "HTTP_UNSUPPORTED_NETWORK_MODE"},
        {server->url("/hello"), {"direct", std::nullopt}, "PUT", 5000, "HTTP_UNSUPPORTED_METHOD"},
        {"ftp://127.0.0.1/x", {"direct", std::nullopt}, "GET", 5000, "HTTP_INVALID_REQUEST"},
        {"http://127.0.0.1:1/closed", {"direct", std::nullopt}, "GET", 5000, "HTTP_CONNECT_ERROR"},
        {server->url("/slow"), {"direct", std::nullopt}, "GET", 200, "HTTP_TIMEOUT"},
        {server->url("/hello"), {"direct", std::nullopt}, "GET", 5000, "HTTP_REQUEST_BUILD_ERROR"},
    };
    for (const auto &c : cases) {
        // The expected code doubles as the marker for the one case get() cannot build, as get()
        // always sends its own fixed header. The value here holds a line break that would turn one
        // header into two, so the request must fail while being built and never be sent.
        auto reply = c.code == "HTTP_REQUEST_BUILD_ERROR"
                         ? *test::await(nativeHttpRequest({nextId(), "GET", c.url, {{"X-A", "1\r\nX-Injected: 2"}}, {},
                                                           Uint64(5000), c.mode, {}}), 20s)
                         : get(c.url, c.mode, c.timeoutMs, c.method);
        EXPECT_FALSE(reply.data) << c.code;
        ASSERT_TRUE(reply.error) << c.code;
        EXPECT_EQ(reply.error->code, c.code) << reply.error->message;
    }
}

// Speaks to the built-in proxy directly: sends `request`, reads until the peer closes or
// the bound passes.
std::string talkToProxy(std::uint16_t port, const std::string &request, const std::string &afterConnect = {}) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The 3 s limit applies to each recv, not to the whole exchange: a peer that keeps sending
    // bytes keeps the read going.
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // If the connection fails the result stays empty, which no starts_with check on a status line
    // accepts.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        // For a tunnel, the proxy's answer to CONNECT is awaited before the inner request is sent.
        // Both answers end up one after the other in the same string.
        if (!afterConnect.empty()) {
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
            ::send(fd, afterConnect.data(), afterConnect.size(), MSG_NOSIGNAL);
        }
        // Zero means the peer closed, a negative value an error or the time limit; either ends the
        // loop and keeps what was read so far.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

TEST_F(HubEndToEnd, BuiltinProxyDemandsCredentialsAndTunnels) {
    auto proxy = proxyConfig();
    auto port = static_cast<std::uint16_t>(proxy.port);
    auto target = server->url("/hello").substr(7, server->url("/hello").size() - 7 - 6); // host:port
    auto credentials = *proxy.username + ":" + *proxy.password;
    auto basic = cipher::toBase64(ByteString(credentials.begin(), credentials.end()));

    // Tries no credentials at all, then well-formed but wrong ones; both must get the same 407.
    for (std::string header : {std::string(), std::string("Proxy-Authorization: Basic ") + cipher::toBase64(bytesOf("x:y")) + "\r\n"}) {
        auto refused = talkToProxy(port, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n" + header + "\r\n");
        EXPECT_TRUE(refused.starts_with("HTTP/1.1 407")) << refused;
    }

    // "Connection: close" in the inner request makes the server end the connection after its
    // answer, so the read loop finishes without waiting for its time limit.
    auto tunnelled = talkToProxy(port,
                              "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: Basic " +
                                  basic + "\r\n\r\n",
                              "GET /hello HTTP/1.1\r\nHost: " + target + "\r\nX-Probe: t\r\nConnection: close\r\n\r\n");
    // The leading 200 is the proxy's answer to CONNECT; "hello t" can only come from the server
    // behind the tunnel, so both checks are needed.
    EXPECT_TRUE(tunnelled.starts_with("HTTP/1.1 200")) << tunnelled;
    EXPECT_NE(tunnelled.find("hello t"), std::string::npos) << tunnelled;

    // Correct credentials and a port where nothing is expected to listen: the failure must be
    // reported as 502, distinct from the 407 for a refused login.
    auto unreachable = talkToProxy(port, "CONNECT 127.0.0.1:1 HTTP/1.1\r\nProxy-Authorization: Basic " + basic + "\r\n\r\n");
    EXPECT_TRUE(unreachable.starts_with("HTTP/1.1 502")) << unreachable;
}

// A plain HTTP request through the proxy names its server in the request line (absolute
// form) or, as Wine's WinHTTP sends it when the server shares the proxy's host name, only in
// the Host header; anything else is refused.
TEST_F(HubEndToEnd, BuiltinProxyForwardsPlainRequestsByUrlOrHost) {
    auto proxy = proxyConfig();
    auto port = static_cast<std::uint16_t>(proxy.port);
    auto url = server->url("/hello");
    auto target = url.substr(7, url.size() - 7 - 6); // host:port
    auto credentials = *proxy.username + ":" + *proxy.password;
    auto auth = "Proxy-Authorization: Basic " + cipher::toBase64(ByteString(credentials.begin(), credentials.end())) + "\r\n";
    struct Case {
        std::string name, requestLine, host, expected;
    };
    const std::vector<Case> cases = {
        {"absolute form", "GET " + url + " HTTP/1.1", "Host: " + target + "\r\n", "HTTP/1.1 200"},
        {"origin form with Host", "GET /hello HTTP/1.1", "Host: " + target + "\r\n", "HTTP/1.1 200"},
        {"origin form without Host", "GET /hello HTTP/1.1", "", "HTTP/1.1 400"},
        {"origin form with an empty Host", "GET /hello HTTP/1.1", "Host: \r\n", "HTTP/1.1 400"},
        {"other scheme", "GET ftp://" + target + "/hello HTTP/1.1", "Host: " + target + "\r\n", "HTTP/1.1 400"},
        {"asterisk", "OPTIONS * HTTP/1.1", "Host: " + target + "\r\n", "HTTP/1.1 400"},
        {"origin form to a closed port", "GET /hello HTTP/1.1", "Host: 127.0.0.1:1\r\n", "HTTP/1.1 502"},
    };
    for (const auto &c : cases) {
        // Valid credentials go with every case, so a 400 or 502 is down to the target and not the
        // login. The host field brings its own line ending, so an empty one leaves the header out
        // altogether.
        auto reply = talkToProxy(port, c.requestLine + "\r\n" + c.host + auth + "X-Probe: f\r\n\r\n");
        EXPECT_TRUE(reply.starts_with(c.expected)) << c.name << ": " << reply;
        // Only a forwarded request has a server body to check; "hello f" also shows that the
        // X-Probe header passed through the proxy.
        if (c.expected == "HTTP/1.1 200") {
            EXPECT_NE(reply.find("hello f"), std::string::npos) << c.name << ": " << reply;
        }
    }
    // Credentials are still asked for in the origin form.
    auto refused = talkToProxy(port, "GET /hello HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 407")) << refused;
}

TEST_F(HubEndToEnd, SwitchesForFailureMalformedRepliesAndDelay) {
    switches("fail=CryptoResponseOutput");
    try {
        // await rethrows the library's error here. If it returns instead, the next line records a
        // failure, so a missing error cannot pass unnoticed.
        test::await(nativeCrypto(nextId(), "encrypt", "", bytesOf("x")), 10s);
        ADD_FAILURE() << "no error";
    } catch (const NativeCryptoError &e) {
        EXPECT_STREQ(e.what(), "failure requested by a test switch");
    }

    // A reply that does not decode is dropped by the dispatcher: the wait runs out.
    switches("malformed=CryptoResponseOutput");
    // The request gives up by itself after 300 ms and yields no value; the 5 s given to await is
    // only an outer margin.
    auto lost = test::await(requestNative<CryptoResponseOutput>(CryptoRequestInput{nextId(), "encrypt", "", {}}, {}, 300ms), 5s);
    EXPECT_FALSE(lost.has_value());

    // A slow library: the reply comes after the wait ended and completes nothing; the next
    // request still gets its own reply.
    switches("delay=400");
    // The request waits 100 ms while the library takes 400 ms, so it ends empty. The switch text
    // must also have replaced the malformed one, or the next request would lose its reply too.
    auto late = test::await(requestNative<CryptoResponseOutput>(CryptoRequestInput{nextId(), "encrypt", "", {}}, {}, 100ms), 5s);
    EXPECT_FALSE(late.has_value());
    // Still under the 400 ms delay but with ample time. The late reply to the previous request may
    // arrive during this wait, and its different id keeps it from being taken for this one.
    auto onTime = test::await(nativeCrypto(nextId(), "encrypt", "", bytesOf("y")), 10s);
    EXPECT_FALSE(onTime.empty());
}

} // namespace
} // namespace novarel
