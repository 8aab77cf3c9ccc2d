/*
 * Pins the line protocol spoken with the engine, in both directions. Outgoing commands and
 * parameters are compared as dumped text, so key order and null fields count as well as values.
 * Incoming bytes pass through LineSplitter to decodeLine, then parasResult picks the reply value
 * by the line's method and acceptsReply judges whether its kind suits the command. The tests share
 * no state, and a splitter keeps its unfinished line between feeds within one test.
 */
#include "core/action.h"
#include "core/core_handler_interface.h"
#include "core/incoming.h"
#include "core/update_params.h"

#include <gtest/gtest.h>

namespace novarel {
namespace {

TEST(EngineProtocol, CommandLineHasMethodDataIdInOrder) {
    // A command without data still writes the key, as null.
    Action getProxies{ActionMethod::getProxies, Json(), "getProxies#1"};
    EXPECT_EQ(getProxies.toJson().dump(), R"({"method":"getProxies","data":null,"id":"getProxies#1"})");
    // The data here is itself dumped JSON, so it travels as a string with escaped quotes and not
    // as a nested object.
    Action init{ActionMethod::initClash, InitParams{"/home/u", 10}.toJson().dump(), "x"};
    EXPECT_EQ(init.toJson().dump(), R"({"method":"initClash","data":"{\"home-dir\":\"/home/u\",\"version\":10}","id":"x"})");
    EXPECT_EQ(SetupParams({{"G", "a"}}, "http://t").toJson().dump(), R"({"selected-map":{"G":"a"},"test-url":"http://t"})");
    EXPECT_EQ(ChangeProxyParams("G", "a").toJson().dump(), R"({"group-name":"G","proxy-name":"a"})");
    EXPECT_EQ(UpdateGeoDataParams("MMDB", "GEOIP.metadb").toJson().dump(),
              R"({"geo-type":"MMDB","geo-name":"GEOIP.metadb"})");
}

// The expected key order is not alphabetical, so this also fails if Json stops keeping insertion
// order.
TEST(EngineProtocol, LiveParametersAreWrittenInTheirOrder) {
    UpdateParams params({.tun = Tun(),
                         .mixedPort = 7890,
                         .allowLan = true,
                         .findProcessMode = FindProcessMode::off,
                         .mode = Mode::global,
                         .logLevel = LogLevel::warning,
                         .ipv6 = false,
                         .tcpConcurrent = true,
                         .externalController = ExternalControllerStatus::open,
                         .unifiedDelay = false});
    // Only enable is given, so the device checked below must still be the default one of Tun.
    auto json = params.copyWithTun({.enable = true}).toJson();
    std::vector<std::string> keys;
    for (auto &[key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"tun", "mixed-port", "allow-lan", "find-process-mode", "mode", "log-level",
                                              "ipv6", "tcp-concurrent", "external-controller", "unified-delay"}));
    EXPECT_EQ(json["tun"]["enable"], Json(true));
    EXPECT_EQ(json["tun"]["device"], Json(Tun().device()));
    EXPECT_EQ(json["find-process-mode"], Json("off"));
    EXPECT_EQ(json["log-level"], Json("warning"));
    // The status goes out as its wire text: an address when open, an empty string when closed. The
    // key is written in both cases.
    EXPECT_EQ(json["external-controller"], Json("127.0.0.1:9090"));
    EXPECT_EQ(params.copyWith({.externalController = ExternalControllerStatus::close}).toJson()["external-controller"],
              Json(""));
}

TEST(EngineProtocol, EveryCatalogueNameRoundTrips) {
    // Casting each index works only while the enum values run from 0 without gaps.
    for (std::size_t i = 0; i < kActionMethodCount; ++i) {
        auto method = static_cast<ActionMethod>(i);
        EXPECT_EQ(actionMethodFromName(actionMethodName(method)), method);
    }
    EXPECT_EQ(actionMethodName(ActionMethod::getCurrentProfileName), "getCurrentProfileName");
    EXPECT_EQ(toString(ActionMethod::getProxies), "ActionMethod.getProxies");
    EXPECT_EQ(toString(ResultType::error), "ResultType.error");
    // Lookup is case-sensitive, and an unknown name gives an empty result.
    EXPECT_FALSE(actionMethodFromName("GetProxies"));
}

// A null id reads as no id, which differs from the empty id that event lines carry. A missing or
// null code means success, and -1 means error.
TEST(EngineProtocol, ReadsRepliesAndRejectsMalformedLines) {
    struct Case {
        const char *line;
        bool malformed;
        std::optional<std::string> id;
        ResultType code;
    };
    // The code 18446744073709551615 is 2^64-1, which would turn into -1 if narrowed to a signed
    // 64-bit number and pass for a valid error code. It must be refused, as must 1 and the string
    // "0". The last line is refused for its id, which is not valid UTF-8.
    const Case cases[] = {
        {R"({"method":"getIsInit","data":true,"id":"a"})", false, "a", ResultType::success},
        {R"({"method":"getConfig","data":"bad","id":"a","code":-1})", false, "a", ResultType::error},
        {R"({"method":"getIsInit","data":true,"id":null,"code":null})", false, std::nullopt, ResultType::success},
        {R"(  {"method":"message","data":{},"id":""}  )", false, "", ResultType::success},
        {"", true, {}, {}},
        {"   \t ", true, {}, {}},
        {"not json", true, {}, {}},
        {"[1,2]", true, {}, {}},
        {R"({"data":true,"id":"a"})", true, {}, {}},
        {R"({"method":"nope","id":"a"})", true, {}, {}},
        {R"({"method":"getIsInit","id":7})", true, {}, {}},
        {R"({"method":"getIsInit","id":"a","code":1})", true, {}, {}},
        {R"({"method":"getIsInit","id":"a","code":"0"})", true, {}, {}},
        {R"({"method":"getIsInit","id":"a","code":18446744073709551615})", true, {}, {}},
        {"{\"method\":\"getIsInit\",\"id\":\"\xff\"}", true, {}, {}},
    };
    // Nested deeper than any reader accepts: refused before a value is built (this crashed
    // the reader from about 10,000 levels), in "data" too, which every reply copies.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    // The second line is well formed apart from the depth of its data, so the refusal cannot come
    // from a missing method or id.
    for (const auto &line : {deep, R"({"method":"getIsInit","id":"a","data":)" + deep + "}"}) {
        EXPECT_THROW(decodeLine(line), MalformedLine);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        if (c.malformed) {
            EXPECT_THROW(decodeLine(c.line), MalformedLine);
            // A malformed line yields no result, so the id and code in its row are placeholders
            // that are not compared.
            continue;
        }
        auto result = decodeLine(c.line);
        EXPECT_EQ(result.id, c.id);
        EXPECT_EQ(result.code, c.code);
    }
}

// For getConfig the code decides between a success and an error Result, and on error the data
// string becomes the message.
TEST(EngineProtocol, ReplyValueDependsOnTheLinesOwnMethod) {
    auto ok = decodeLine(R"({"method":"getConfig","data":{"rule":[]},"id":"x"})");
    auto value = parasResult(ok);
    ASSERT_TRUE(value);
    ASSERT_TRUE(std::holds_alternative<Result<Json>>(*value));
    EXPECT_TRUE(std::get<Result<Json>>(*value).isSuccess());

    auto failed = parasResult(decodeLine(R"({"method":"getConfig","data":"no such file","id":"x","code":-1})"));
    EXPECT_EQ(std::get<Result<Json>>(*failed), Result<Json>::error("no such file"));

    // Any other method gives its data, whatever the code says.
    auto setup = parasResult(decodeLine(R"({"method":"setupConfig","data":"broken","id":"x","code":-1})"));
    EXPECT_EQ(std::get<Json>(*setup), Json("broken"));
    // A line without data gives no value at all, which is not the same as a null one.
    EXPECT_FALSE(parasResult(decodeLine(R"({"method":"getIsInit","id":"x"})")));
}

// Kinds are matched strictly, with no conversion: the string "true" is no boolean, and "{}" is no
// object. A getConfig reply must arrive wrapped in a Result, while getIsInit refuses one even
// around a valid boolean. An empty string is still a proper validateConfig reply.
TEST(EngineProtocol, CommandsAcceptOnlyTheirReplyKind) {
    struct Case {
        ActionMethod method;
        ReplyValue value;
        bool accepted;
    };
    const Case cases[] = {
        {ActionMethod::getIsInit, Json(true), true},
        {ActionMethod::getIsInit, Json("true"), false},
        {ActionMethod::validateConfig, Json(""), true},
        {ActionMethod::validateConfig, Json(false), false},
        {ActionMethod::getProxies, Json::object(), true},
        {ActionMethod::getProxies, Json("{}"), false},
        {ActionMethod::getConfig, Result<Json>::success(Json::object()), true},
        {ActionMethod::getConfig, Json::object(), false},
        {ActionMethod::getIsInit, Result<Json>::success(Json(true)), false},
        {ActionMethod::startLog, Json(42), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(actionMethodName(c.method)));
        EXPECT_EQ(acceptsReply(expectedReplyKind(c.method), c.value), c.accepted);
    }
}

TEST(EngineProtocol, SplitsLinesAtEveryTerminatorAcrossChunks) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    // The first two chunks split one "\r\n" pair: "a\r" ends the line and the "\n" that opens the
    // next chunk must not add an empty line. The "\r" after c is followed by d, so it ends a line
    // alone. Only the doubled "\n" after e makes an empty line.
    for (std::string_view chunk : {"a\r", "\nb\nc\r", "d\r\n", "", "e\n\nf"}) {
        auto more = splitter.feed(chunk);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "e", ""}));
    EXPECT_EQ(splitter.finish(), "f") << "the last line of the stream needs no terminator";
    // The first finish() hands over the remainder, so a second has nothing left to return.
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(EngineProtocol, ValidatesUtf8) {
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80"));
    // In order: a byte that UTF-8 never uses, an overlong form, a cut-off sequence, a surrogate, a
    // code point above U+10FFFF and a stray continuation byte.
    for (std::string_view bad : {"\xff", "\xc0\xaf", "\xe4\xbd", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"})
        EXPECT_FALSE(isValidUtf8(bad)) << testing::PrintToString(std::string(bad));
}

TEST(EngineProtocol, EventObjectsAreRead) {
    auto event = CoreEvent::fromJson(Json::parse(R"({"type":"loaded","data":"rules"})"));
    EXPECT_EQ(event.type, CoreEventType::loaded);
    EXPECT_EQ(event.data, Json("rules"));
    EXPECT_EQ(event.toJson().dump(), R"({"type":"loaded","data":"rules"})");
    // Type names are case-sensitive, and an unknown or missing type raises the same error as a
    // malformed line.
    EXPECT_THROW(CoreEvent::fromJson(Json::parse(R"({"type":"Log","data":{}})")), MalformedLine);
    EXPECT_THROW(CoreEvent::fromJson(Json::parse(R"({"data":{}})")), MalformedLine);
}

TEST(EngineProtocol, LinesLongerThanTheBoundAreDroppedWithoutKeepingTheirBytes) {
    // The bound of 8 counts the bytes of a line without its terminator.
    LineSplitter splitter(8);
    std::vector<std::string> lines;
    auto feed = [&](std::string_view bytes) {
        for (auto &line : splitter.feed(bytes)) lines.push_back(std::move(line));
    };
    // The ten digits already exceed the bound before any terminator arrives.
    feed("short\n0123456789");
    feed(std::string(100000, 'x')); // a peer that never ends its line
    // However many chunks the long line spans, it counts once. Taking the count also resets it.
    EXPECT_EQ(splitter.takeDroppedLines(), 1u);
    // The text up to "\r\n" still belongs to the dropped line, so it is neither returned nor
    // counted again. After it, "12345678" fits the bound exactly and "123456789" is one byte over.
    feed("still the long line\r\nnext\n12345678\n123456789\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"short", "next", "12345678"}));
    EXPECT_EQ(splitter.takeDroppedLines(), 1u) << "the nine-byte line";
    EXPECT_EQ(splitter.takeDroppedLines(), 0u);
    feed("0123456789abc");
    EXPECT_FALSE(splitter.finish()) << "an over-long last line is dropped too";
    // After finish() has dropped an over-long remainder, the next bytes must start a new line and
    // not be taken as more of the old one.
    feed("tail");
    EXPECT_EQ(splitter.finish(), "tail");
}

} // namespace
} // namespace novarel
