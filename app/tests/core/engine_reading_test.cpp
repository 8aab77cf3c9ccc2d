// The reading path of the engine channel, as rebuilt for speed: lines split at every chunk
// boundary, UTF-8 checked past the ASCII fast path, events delivered in passes that a
// listener cannot hold open, and the command entries removed by deadline under one timer.
#include "core/incoming.h"
#include "core/line_json.h"
#include "engine_fixture.h"
#include "models/connection.h"
#include "models/log_payload.h"

#include <QTimer>

namespace novarel::test {
namespace {

TEST(EngineReading, EverySplitOfTheStreamGivesTheSameLines) {
    const std::string stream = "one\r\ntwo\rthree\n\nfour\r\r\nfive\n\r\nsix";
    const std::vector<std::string> expected = {"one", "two", "three", "", "four", "", "five", ""};
    // Every way to cut the stream into three chunks, terminators and CR LF pairs included.
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        for (std::size_t b = a; b <= stream.size(); ++b) {
            LineSplitter splitter;
            std::vector<std::string> lines;
            for (auto chunk : {stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}) {
                auto more = splitter.feed(chunk);
                lines.insert(lines.end(), more.begin(), more.end());
            }
            ASSERT_EQ(lines, expected) << "cut at " << a << " and " << b;
            ASSERT_EQ(splitter.finish(), "six") << "cut at " << a << " and " << b;
        }
    }
}

TEST(EngineReading, Utf8ErrorsAreFoundAtEveryOffsetPastTheAsciiRun) {
    for (std::size_t ascii = 0; ascii <= 17; ++ascii) {
        const std::string run(ascii, 'a');
        SCOPED_TRACE(ascii);
        EXPECT_TRUE(isValidUtf8(run));
        EXPECT_TRUE(isValidUtf8(run + "\xe4\xbd\xa0" + run));
        for (std::string_view bad : {"\xff", "\xe4\xbd", "\xed\xa0\x80", "\x80"}) {
            EXPECT_FALSE(isValidUtf8(run + std::string(bad)));
            EXPECT_FALSE(isValidUtf8(run + std::string(bad) + run));
        }
    }
}

TEST(EngineReading, DecodedLinesKeepTheirDataAndTrimmingKeepsTheText) {
    const auto result = decodeLine(R"(  {"method":"message","data":{"type":"loaded","data":"rules"},"id":""} )");
    ASSERT_TRUE(result.data);
    EXPECT_EQ(CoreEvent::fromJson(*result.data), (CoreEvent{CoreEventType::loaded, Json("rules")}));
    Json moved = Json::parse(R"({"type":"log","data":{"Payload":"p"}})");
    EXPECT_EQ(CoreEvent::fromJson(std::move(moved)).data, Json::parse(R"({"Payload":"p"})"));
    EXPECT_EQ(takeTrimmedLine(std::string(" \tx y\r ")), "x y");
    EXPECT_EQ(takeTrimmedLine(std::string("x")), "x");
    EXPECT_THROW(takeTrimmedLine(std::string(" \t ")), MalformedLine);
}

// A log event's text is cut to the kept bound as the line is read, whatever the order of its
// members; the same long text anywhere else in a line (a reply, another event, another
// member) is read whole.
TEST(EngineReading, ALogEventsLongTextIsCutAsItIsReadAndNothingElseIs) {
    const std::string longText = "你" + std::string(kMaxLogPayloadBytes, 'a') + "好"; // 16,390 bytes
    const struct {
        const char *name;
        std::string line;
    } cut[] = {
        {"as the engine writes it",
         R"({"method":"message","data":{"type":"log","data":{"LogLevel":"info","Payload":")" + longText + R"("}},"id":""})"},
        {"the type after the data, the id first",
         R"({"id":"","data":{"data":{"Payload":")" + longText + R"(","LogLevel":"error"},"type":"log"},"method":"message"})"},
    };
    for (const auto &c : cut) {
        SCOPED_TRACE(c.name);
        const auto read = decodeLine(c.line);
        ASSERT_TRUE(read.data);
        const std::string payload = CoreEvent::fromJson(*read.data).data["Payload"].get<std::string>();
        EXPECT_LE(payload.size(), kMaxLogPayloadBytes);
        EXPECT_TRUE(payload.starts_with("你aaa"));
        EXPECT_TRUE(payload.ends_with("a… (16,390 bytes)")) << payload.substr(payload.size() - 30);
    }
    const std::string whole[] = {
        R"({"method":"getConfig","data":{"Payload":")" + longText + R"("},"id":"7","code":0})",
        R"({"method":"message","data":{"type":"log","data":{"LogLevel":")" + longText + R"("}},"id":""})",
        R"({"method":"message","data":{"type":"crash","data":")" + longText + R"("},"id":""})",
        R"({"method":"message","data":{"type":"log","data":[{"Payload":")" + longText + R"("}]},"id":""})",
    };
    for (const auto &line : whole) {
        SCOPED_TRACE(line.substr(0, 60));
        const std::string read = decodeLine(line).toJson().dump();
        EXPECT_EQ(read.find("bytes)"), std::string::npos);
        EXPECT_NE(read.find(longText), std::string::npos) << "the text whole";
    }
}

// The kept form of a text: as it is up to the bound, and past it the start cut at a character
// with the whole length said, never longer than the bound and the same when bounded again.
TEST(EngineReading, AKeptLogTextIsBoundedAtACharacterWithItsLengthSaid) {
    const std::string atBound(kMaxLogPayloadBytes, 'b');
    EXPECT_EQ(boundedLogPayload(atBound), atBound);
    EXPECT_EQ(boundedLogPayload(""), "");
    EXPECT_EQ(boundedLogPayload(std::string(kMaxLogPayloadBytes + 1, 'd')).substr(kMaxLogPayloadBytes - 20),
              "dd… (16,385 bytes)");
    const std::string said = "… (4,194,304 bytes)";
    constexpr std::size_t kWhole = 4 * 1024 * 1024;
    for (std::size_t lead = 0; lead < 3; ++lead) {
        // Three-byte characters, shifted so the cut falls on each of their bytes in turn.
        SCOPED_TRACE(lead);
        std::string text(lead, 'c');
        while (text.size() + 3 <= kWhole) text += "好";
        text.resize(kWhole, 'c');
        const std::string kept = boundedLogPayload(text);
        EXPECT_LE(kept.size(), kMaxLogPayloadBytes);
        EXPECT_GE(kept.size(), kMaxLogPayloadBytes - 2) << "no more than a character's start is dropped";
        EXPECT_TRUE(kept.ends_with(said)) << kept.substr(kept.size() - 30);
        EXPECT_TRUE(isValidUtf8(kept));
        EXPECT_EQ(text.compare(0, kept.size() - said.size(), kept, 0, kept.size() - said.size()), 0) << "the start as it was";
        EXPECT_EQ(boundedLogPayload(kept), kept);
    }
    // The app's own lines keep the bound too.
    EXPECT_EQ(Log::app(std::string(20000, 'f')).payload().size(), kMaxLogPayloadBytes);
    EXPECT_EQ(Log::app("short").payload(), "short");
}

TEST(EngineReading, TheLineReaderBuildsTheDocumentNlohmannBuilds) {
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i % 25) + "\":" + std::to_string(i);
    many += "}";
    const std::string documents[] = {
        R"({"method":"message","data":{"type":"log","data":{"LogLevel":"info","Payload":"p"}},"id":""})",
        R"({"b":1,"a":[true,false,null,-1,18446744073709551615,-9223372036854775808,1.5e-300,"\u00e9\ud83d\ude00"],"c":{}})",
        R"([[],{},[[{"x":[{}]}]],"",0])",
        R"({"dup":1,"other":2,"dup":{"nested":true}})", // the last value, at the first place
        R"(  "text"  )",
        R"(42)",
        many, // more members than the direct search covers, with repeats
    };
    for (const auto &text : documents) {
        SCOPED_TRACE(text);
        const Json ours = parseLineJson(text);
        const Json theirs = Json::parse(text);
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(ours.dump(), theirs.dump()) << "member order";
    }
}

TEST(EngineReading, TheLineReaderRefusesDeepNestingAndReportsParseErrors) {
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_NO_THROW(parseLineJson(nested(kMaxJsonDepth)));
    EXPECT_THROW(parseLineJson(nested(kMaxJsonDepth + 1)), JsonTooDeepError);
    EXPECT_THROW(parseLineJson(std::string(100000, '[')), JsonTooDeepError) << "refused before the end";
    EXPECT_THROW(decodeLine(R"({"method":"message","data":)" + nested(200) + "}"), MalformedLine);
    for (std::string_view bad : {"", "{", R"({"a":})", "[1,]", "nul", "1 2", R"("\ud800")"}) {
        SCOPED_TRACE(std::string(bad));
        std::string expected;
        try {
            [[maybe_unused]] const Json parsed = Json::parse(bad);
        } catch (const Json::exception &e) {
            expected = e.what();
        }
        try {
            (void)parseLineJson(bad);
            ADD_FAILURE() << "accepted";
        } catch (const LineJsonError &e) {
            EXPECT_EQ(std::string(e.what()), expected) << "the parser's own message";
        }
    }
}

struct Resender : CoreEventListener {
    int seen = 0;
    bool stop = false;
    void onCrash(const std::string &) override {
        ++seen;
        if (!stop) coreEventManager().sendEvent(CoreEvent{CoreEventType::crash, "again"});
    }
};

TEST(EngineReading, AListenerThatKeepsSendingDoesNotHoldTheLoop) {
    Resender resender;
    coreEventManager().addListener(&resender);
    coreEventManager().sendEvent(CoreEvent{CoreEventType::crash, "first"});
    // Runs only when the event loop gets a turn between delivery passes.
    QTimer::singleShot(0, [&] { resender.stop = true; });
    EXPECT_TRUE(waitUntil([&] { return resender.stop; }, 2s));
    const int atStop = resender.seen;
    spin(20ms);
    EXPECT_LE(resender.seen, atStop + 1) << "at most the one event already queued follows";
    coreEventManager().removeListener(&resender);
}

using EngineEntries = EngineTest;

TEST_F(EngineEntries, EntriesGoInOrderOfTheirDeadlineNotOfTheirSending) {
    setSwitch("NOVAREL_ENGINE_LATE", "getIsInit");
    setSwitch("NOVAREL_ENGINE_LATE_MS", "3000");
    startEngine();
    const auto before = coreService().pendingCommandCount();
    // The long one first: its entry must outlive the short one's by its own deadline.
    auto slow = coreService()._invoke(ActionMethod::getIsInit, Json(), 1500ms);
    auto quick = coreService()._invoke(ActionMethod::getIsInit, Json(), 100ms);
    EXPECT_TRUE(waitUntil([&] { return coreService().pendingCommandCount() == before + 2; }, 1s));
    EXPECT_FALSE(await(std::move(quick))) << "no reply within the time-out";
    EXPECT_TRUE(waitUntil([&] { return coreService().pendingCommandCount() == before + 1; }, 1s))
        << "the short one's entry goes 300 ms after its time-out";
    EXPECT_FALSE(await(std::move(slow)));
    EXPECT_TRUE(waitUntil([&] { return coreService().pendingCommandCount() == before; }, 2s));
}

} // namespace
} // namespace novarel::test
