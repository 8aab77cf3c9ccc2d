// The native library's log events as "app.log" lines.
#include "common/app_path.h"
#include "common/common_print.h"
#include "bridge/native_bridge.h"
#include "manager/native_log_bridge.h"

#include "loop.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// The name and details come first and the rest have defaults, so a table row spells out only what
// its case depends on. Leaving kv out gives nullopt, which is a different input from the empty
// text that one row passes on purpose.
NativeLogOutput event(std::string module, std::string name, std::optional<std::string> kv = std::nullopt,
                      std::optional<std::string> requestId = std::nullopt, std::string level = "info") {
    NativeLogOutput log;
    log.level = std::move(level);
    log.module = std::move(module);
    log.requestId = std::move(requestId);
    log.event = std::move(name);
    log.kv = std::move(kv);
    return log;
}

// Folds "no line" and "a line with this text" into one optional, so both outcomes fit a single
// comparison. The level is lost here, so a test that cares about it must read the line itself.
std::optional<std::string> textOf(const std::optional<NativeFileLog> &line) {
    return line ? std::optional<std::string>(line->text) : std::nullopt;
}

} // namespace

// One bridge serves the whole test, so each block starts from what the one before left in
// pendingHttpRequests. The checks that the table is empty keep the blocks independent.
TEST(NativeLogBridgeTest, HttpRequestsPairTheirStartAndEnd) {
    NativeLogBridge bridge;
    // A start makes no line. It only stores an entry under its request id, for the end event to
    // pick up. With no details given, the method and label later show as "GET" and "request".
    EXPECT_FALSE(bridge.mapNativeLog(event("http", "native_http_request_received", std::nullopt, "r1")));
    EXPECT_EQ(bridge.pendingHttpRequests.size(), 1u);
    // The prefix comes from the stored start, the status and mode from the end event. The mode
    // "proxy" is shown as "builtinProxy".
    EXPECT_EQ(textOf(bridge.mapNativeLog(event("http", "native_http_request_succeeded",
                                               R"({"status_code":204,"used_network_mode":"proxy"})", "r1"))),
              "[GET request] 204 (builtinProxy)");
    EXPECT_TRUE(bridge.pendingHttpRequests.empty());
    // A success nobody announced makes no line.
    EXPECT_FALSE(bridge.mapNativeLog(event("http", "native_http_request_succeeded", R"({"status_code":200})", "r1")));

    // The method is stored or shown in upper case, so "post" ends up as "POST" in both lines of
    // this request.
    EXPECT_FALSE(bridge.mapNativeLog(
        event("http", "native_http_request_received", R"({"method":"post","label":"login"})", "r2")));
    // A fallback reads the entry and keeps it.
    EXPECT_EQ(textOf(bridge.mapNativeLog(
                  event("http", "native_http_auto_fallback_to_proxy", R"({"direct_error_code":"HTTP_CONNECT"})", "r2"))),
              "[POST login] fallback to proxy (HTTP_CONNECT)");
    // Both modes are present and used_network_mode wins over mode: "proxy" beats "direct". This
    // event names neither method nor label, so "[POST login]" can only come from the entry that
    // the fallback left in place.
    const auto failed = bridge.mapNativeLog(event(
        "http", "native_http_request_failed",
        R"({"mode":"direct","used_network_mode":"proxy","error_code":"HTTP_TIMEOUT","retryable":true})", "r2", "WARN"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "[POST login] failed (builtinProxy, HTTP_TIMEOUT, retryable)");
    EXPECT_EQ(failed->level, LogLevel::warning);
    EXPECT_TRUE(bridge.pendingHttpRequests.empty());

    // An expected nullopt means that the event must make no line.
    struct Case {
        NativeLogOutput log;
        std::optional<std::string> expected;
    };
    // These events carry no request id, so no start can be found. Failures and fallbacks still
    // make a line from their own details, while a success makes none. " Direct " is trimmed and
    // lowered, a null used_network_mode gives way to mode, and "true" as text does not count as
    // retryable. A failure keeps its empty parentheses, a fallback drops them.
    const Case cases[] = {
        {event("http", "native_http_request_failed"), "[GET request] failed ()"},
        {event("http", "native_http_request_failed", R"({"mode":" Direct ","retryable":"true","method":"put"})"),
         "[PUT request] failed (direct)"},
        {event("http", "native_http_request_failed", R"({"used_network_mode":null,"mode":"auto","error_code":7})"),
         "[GET request] failed (auto, 7)"},
        {event("http", "native_http_auto_fallback_to_proxy", R"({"label":"sub","direct_error_code":null})"),
         "[GET sub] fallback to proxy"},
        {event("http", "native_http_request_succeeded", R"({"status_code":200})"), std::nullopt},
        {event("http", "native_http_other"), std::nullopt},
    };
    // No row announces a start, so no row can leave an entry for a later one to find.
    for (const auto &c : cases) EXPECT_EQ(textOf(bridge.mapNativeLog(c.log)), c.expected) << c.log.event;
}

// The parentheses hold only the details that could be read, and they vanish when none is left,
// unlike in the HTTP failure line. With applied_modules as the text "a" instead of a list, the
// line is just "[Config] applied".
TEST(NativeLogBridgeTest, ConfigAndBuiltinProxyLines) {
    NativeLogBridge bridge;
    struct Case {
        NativeLogOutput log;
        std::optional<std::string> expected;
    };
    // A port may come from local_port when ready or preferred_local_port when starting, and is
    // printed as it came, even 0.5. A nested code is printed without quotes and keeps 2.0 as
    // "2.0". The last row shows that a known event name is not enough: the module must match too.
    const Case cases[] = {
        {event("native_config", "config_envelope_applied",
               R"({"applied_modules":["a","b"],"failed_modules":[],"partial_success":false})"),
         "[Config] applied (a,b)"},
        {event("native_config", "config_envelope_applied",
               R"({"applied_modules":["a","b"],"failed_modules":["c"],"partial_success":true})"),
         "[Config] applied partially (a,b, failed=c)"},
        {event("native_config", "config_envelope_applied", R"({"applied_modules":"a"})"), "[Config] applied"},
        {event("native_config", "config_envelope_failed", R"({"code":"BAD_SIGNATURE","retryable":true})"),
         "[Config] failed (BAD_SIGNATURE, retryable)"},
        {event("native_config", "config_envelope_failed", R"({"retryable":"true"})"), "[Config] failed"},
        {event("native_config", "config_other"), std::nullopt},
        {event("builtin_proxy", "builtin_proxy_ready", R"({"local_port":7890,"upstream_count":2})"),
         "[BuiltinProxy] ready (port=7890, upstreams=2)"},
        {event("builtin_proxy", "builtin_proxy_start_requested", R"({"upstream_count":2})"),
         "[BuiltinProxy] starting (upstreams=2)"},
        {event("builtin_proxy", "builtin_proxy_start_requested", R"({"preferred_local_port":0.5})"),
         "[BuiltinProxy] starting (port=0.5)"},
        {event("builtin_proxy", "builtin_proxy_config_invalid", R"({"code":"E1"})"), "[BuiltinProxy] config invalid (E1)"},
        {event("builtin_proxy", "builtin_proxy_runtime_prepare_failed", R"({"retryable":true})"),
         "[BuiltinProxy] failed (retryable)"},
        {event("builtin_proxy", "builtin_proxy_runtime_ready_timeout"), "[BuiltinProxy] failed"},
        {event("builtin_proxy", "builtin_proxy_runtime_exited", R"({"code":{"a":[1,2.0]},"retryable":"true"})"),
         "[BuiltinProxy] exited ({a: [1, 2.0]})"},
        // Malformed details count as none.
        {event("builtin_proxy", "builtin_proxy_ready", R"([7890])"), "[BuiltinProxy] ready"},
        {event("builtin_proxy", "builtin_proxy_ready", R"({"local_port":)"), "[BuiltinProxy] ready"},
        {event("builtin_proxy", "builtin_proxy_ready", ""), "[BuiltinProxy] ready"},
        {event("other_module", "builtin_proxy_ready"), std::nullopt},
    };
    // Several rows share an event name, so the details are printed as well to tell a failing row
    // apart.
    for (const auto &c : cases)
        EXPECT_EQ(textOf(bridge.mapNativeLog(c.log)), c.expected) << c.log.event << " " << c.log.kv.value_or("");
}

// These helpers are called on the class, without a bridge, so pending requests play no part in
// their results.
TEST(NativeLogBridgeTest, LevelsModesAndLists) {
    struct LevelCase {
        const char *text;
        LogLevel level;
    };
    // Case is ignored, and both "warn" and "warning" are understood. A level that is not known,
    // such as "trace" or the empty text, becomes info rather than dropping the line.
    const LevelCase levels[] = {{"WARN", LogLevel::warning},   {"Warning", LogLevel::warning},
                                {"warning", LogLevel::warning}, {"trace", LogLevel::info},
                                {"ERROR", LogLevel::error},     {"Debug", LogLevel::debug},
                                {"", LogLevel::info}};
    for (const auto &c : levels) EXPECT_EQ(NativeLogBridge::mapNativeLogLevel(c.text), c.level) << c.text;

    // Blanks around the mode and its case do not matter.
    EXPECT_EQ(NativeLogBridge::displayMode(Json(" PROXY ")), "builtinProxy");
    EXPECT_EQ(NativeLogBridge::displayMode(Json("direct")), "direct");
    EXPECT_EQ(NativeLogBridge::displayMode(Json("auto")), "auto");
    // A value that is not text falls back to "auto".
    EXPECT_EQ(NativeLogBridge::displayMode(Json(1)), "auto");

    // Items are joined by a bare comma, and numbers keep their JSON form: 1 stays "1" and 1.0
    // stays "1.0".
    EXPECT_EQ(NativeLogBridge::joinListLike(Json::parse(R"(["a",1,true,1.0])")), "a,1,true,1.0");
    EXPECT_EQ(NativeLogBridge::joinListLike(Json::array()), "");
    // An empty list gives an empty text, but something that is no list gives nullopt, so a caller
    // can tell the two apart.
    EXPECT_FALSE(NativeLogBridge::joinListLike(Json("a,b")).has_value());

    EXPECT_TRUE(NativeLogBridge::decodeNativeKv(std::nullopt).empty());
    // The text "null" is valid JSON but has no members. An object comes back in its place, so
    // looking up a key works without a check first.
    EXPECT_TRUE(NativeLogBridge::decodeNativeKv(std::string("null")).is_object());
    EXPECT_EQ(NativeLogBridge::decodeNativeKv(std::string(R"({"a":1})"))["a"], 1);
}

// Takes events the whole way: through the signal stream and the bridge to the log file on disk.
TEST(NativeLogBridgeTest, SignalsBecomeNativeFileLines) {
    // The directory is deleted when this object goes out of scope, so it has to live until the
    // file has been read.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toUtf8()); // before the first use of the paths
    const QString logPath = appPath().logFilePath();
    // If the path had been settled elsewhere, the test stops here instead of writing to a log
    // outside the temporary directory.
    ASSERT_TRUE(logPath.startsWith(data.path()));
    commonPrint().lockAcquired();

    NativeLogBridge bridge;
    test::await(bridge.initNativeLogBridge());
    test::await(bridge.initNativeLogBridge()); // replaces the first subscription
    auto &stream = signalStream<NativeLogOutput>();
    stream.add({event("http", "native_http_request_received", std::nullopt, "q"), {}});
    stream.add({event("http", "native_http_request_succeeded", R"({"status_code":201})", "q", "debug"), {}});
    stream.add({event("elsewhere", "anything"), {}});
    stream.add({event("builtin_proxy", "builtin_proxy_runtime_exited", R"({"code":3})", std::nullopt, "error"), {}});
    ASSERT_TRUE(test::waitUntil([&] { return bridge.pendingHttpRequests.empty(); }, 5s));
    test::spin(20ms);
    // The file may be read only after this succeeds; lines still on their way would be missing
    // from the count.
    ASSERT_TRUE(commonPrint().drain(5s));

    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The newline at the end of the file would leave an empty last piece, which must not count as
    // a line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four events make two lines, since the start and the unknown module make none. A first
    // subscription still alive beside the second would write the exit line twice.
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
    // The level is that of the end event, "debug", not the "info" of the start. Only the end of
    // the line is compared, because the test does not fix what stands before the level.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" [DEBUG] [Native] [GET request] 201"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" [ERROR] [Native] [BuiltinProxy] exited (3)"))) << lines[1].toStdString();
}

// Starts whose end never comes push out the oldest ones instead of growing the table; the
// newest still pair with their end.
TEST(NativeLogBridgeTest, StartsWithoutEndsStayBounded) {
    NativeLogBridge bridge;
    // With 500 starts more than fit, ids 0 to 499 must be gone at the end.
    const std::size_t count = NativeLogBridge::kMaxPendingHttpRequests + 500;
    // Adding 100000 keeps the number six digits wide, so the ids all have one length and differ
    // only in those digits.
    auto idOf = [](std::size_t i) { return "17000000000" + std::to_string(100000 + i) + "abcdefgh"; };
    for (std::size_t i = 0; i < count; ++i)
        bridge.mapNativeLog(event("http", "native_http_request_received", R"({"label":"n"})", idOf(i)));
    // Equality, not just an upper bound: a table emptied on overflow would also stay under the
    // limit, but would lose starts that still fit.
    EXPECT_EQ(bridge.pendingHttpRequests.size(), NativeLogBridge::kMaxPendingHttpRequests);
    EXPECT_FALSE(bridge.mapNativeLog(event("http", "native_http_request_succeeded", "{}", idOf(0))))
        << "the oldest start went first";
    // The label comes from the stored start, and a success without status_code is shown as 200.
    EXPECT_EQ(textOf(bridge.mapNativeLog(event("http", "native_http_request_succeeded", "{}", idOf(count - 1)))),
              "[GET n] 200");
}

TEST(NativeLogBridgeTest, DeeplyNestedDetailsCountAsNone) {
    // The brackets are balanced, so this is well-formed JSON, and it is the depth that gets it
    // refused.
    const std::string deep = R"({"label":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_TRUE(NativeLogBridge::decodeNativeKv(deep).empty());
    // Ordinary nesting passes, so the depth limit does not cost a normal event its details.
    EXPECT_EQ(NativeLogBridge::decodeNativeKv(R"({"label":[[["x"]]]})").size(), 1u);
}
