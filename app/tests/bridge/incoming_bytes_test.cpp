// The incoming native records read from bytes written by hand, field by field from the
// library's layout tables, never by our own writer: a field read in the wrong place, of the
// wrong width or kind, fails here. Every field gets a value of its own, so two swapped
// fields of the same kind show too.
#include "bridge/wire/signals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace novarel {
namespace {

// A message assembled from little-endian pieces.
struct Bytes {
    // Bytes are only ever appended, so the order of the calls is the order on the wire, and a
    // message must be written in exactly the field order the decoder expects.
    ByteString out;

    // Each appender returns the object itself, which lets a message be written as one chain.
    Bytes &u8(std::uint8_t v) {
        out.push_back(v);
        return *this;
    }
    // Lowest byte first: le(0x01f4, 2) appends f4, then 01. Bits above the width are dropped
    // without notice. The width must not exceed 8, because shifting a 64-bit value by 64 or more
    // bits is undefined.
    Bytes &le(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
        return *this;
    }
    Bytes &boolean(bool v) { return u8(v ? 1 : 0); }
    Bytes &u16(std::uint16_t v) { return le(v, 2); }
    Bytes &u32(std::uint32_t v) { return le(v, 4); }
    Bytes &u64(std::uint64_t v) { return le(v, 8); }
    // The length goes first as eight bytes and counts bytes, not characters; no terminator
    // follows. "H1" therefore takes ten bytes: 02, seven zeros, 48, 31.
    Bytes &text(std::string_view s) {
        u64(s.size());
        for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    // An absent value is this single zero byte. Nothing stands in for the value itself, so the
    // next field starts right behind it.
    Bytes &none() { return u8(0); }
    Bytes &some() { return u8(1); } // the value follows
    // The number of items as eight bytes, then each item with a length of its own. An empty list
    // is just eight zero bytes.
    Bytes &texts(std::initializer_list<std::string_view> items) {
        u64(items.size());
        for (auto item : items) text(item);
        return *this;
    }
};

TEST(IncomingBytes, HttpResponseWithDataAndError) {
    Bytes b;
    b.text("req-7").boolean(true);
    // 0x01f4 is 500 and has two different bytes, so a read in the wrong byte order would give
    // 0xf401, or 62465. The u64(2) is the header count; two name and value pairs follow, then the
    // body and the network mode.
    b.some().u16(0x01f4).u64(2).text("H1").text("v1").text("H2").text("v2").text("body!").text("proxy");
    // The network mode occurs in both the data and the error, so it is "proxy" in one and "direct"
    // in the other.
    b.some().text("HTTP_TIMEOUT").text("slow").boolean(true).text("direct");
    const auto r = HttpResponseOutput::bincodeDeserialize(b.out);
    EXPECT_EQ(r.requestId, "req-7");
    EXPECT_TRUE(r.ok);
    ASSERT_TRUE(r.data);
    EXPECT_EQ(r.data->status, 500);
    ASSERT_EQ(r.data->headers.size(), 2u);
    EXPECT_EQ(r.data->headers[1].name, "H2");
    EXPECT_EQ(r.data->headers[1].value, "v2");
    EXPECT_EQ(r.data->body, "body!");
    EXPECT_EQ(r.data->usedNetworkMode, "proxy");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "HTTP_TIMEOUT");
    EXPECT_EQ(r.error->message, "slow");
    EXPECT_TRUE(r.error->retryable);
    EXPECT_EQ(r.error->usedNetworkMode, "direct");

    // With both optional records absent, the message ends in two zero bytes after the flag.
    Bytes neither;
    neither.text("r").boolean(false).none().none();
    const auto empty = HttpResponseOutput::bincodeDeserialize(neither.out);
    EXPECT_FALSE(empty.data);
    EXPECT_FALSE(empty.error);
}

TEST(IncomingBytes, CryptoResponse) {
    Bytes b;
    // The params record is not optional, so no marker announces it: its algorithm and its optional
    // option lie directly between the operation and the key id.
    b.text("c1").boolean(false).text("encrypt").text("aes-gcm").some().text("opt").text("key-9");
    b.some().text("E_KEY").text("no such key").some().text("detail").boolean(true);
    const auto r = CryptoResponseOutput::bincodeDeserialize(b.out);
    EXPECT_EQ(r.requestId, "c1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.operation, "encrypt");
    EXPECT_EQ(r.params.algorithm, "aes-gcm");
    // Comparing an optional with a plain value also proves that it is present, since an empty one
    // is unequal to every value.
    EXPECT_EQ(r.params.option, "opt");
    EXPECT_EQ(r.keyId, "key-9");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "E_KEY");
    EXPECT_EQ(r.error->message, "no such key");
    EXPECT_EQ(r.error->detail, "detail");
    EXPECT_TRUE(r.error->retryable);
}

TEST(IncomingBytes, NativeConfigApplyResult) {
    Bytes b;
    // Four flags in a row can't all have different values, so they alternate: a swap of two
    // neighbours still changes the result.
    b.text("env-1").boolean(true).boolean(false).boolean(true).boolean(false);
    b.texts({"builtinProxy", "dns"}).texts({"rules"});
    // Two module results follow, each made of a name, a flag, a message and an optional error. The
    // first ends in an absent error and the second in a present one, so a wrong step over either
    // form shifts all that comes later.
    b.u64(2);
    b.text("builtinProxy").boolean(true).text("fine").none();
    // The last two zero bytes mean different things: the first says that the error has no detail,
    // the second is its retryable flag.
    b.text("rules").boolean(false).text("bad rules").some().text("E_R").text("rule 3").none().boolean(false);
    b.some().text("E_ALL").text("partly").some().text("more").boolean(true);
    const auto r = NativeConfigApplyResultOutput::bincodeDeserialize(b.out);
    EXPECT_EQ(r.requestId, "env-1");
    EXPECT_EQ((std::vector<bool>{r.ok, r.partialSuccess, r.decrypted, r.validated}),
              (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(r.appliedModules, (std::vector<std::string>{"builtinProxy", "dns"}));
    EXPECT_EQ(r.failedModules, std::vector<std::string>{"rules"});
    ASSERT_EQ(r.moduleResults.size(), 2u);
    EXPECT_EQ(r.moduleResults[0].module, "builtinProxy");
    EXPECT_TRUE(r.moduleResults[0].ok);
    EXPECT_EQ(r.moduleResults[0].message, "fine");
    EXPECT_FALSE(r.moduleResults[0].error);
    EXPECT_EQ(r.moduleResults[1].message, "bad rules");
    ASSERT_TRUE(r.moduleResults[1].error);
    EXPECT_EQ(r.moduleResults[1].error->message, "rule 3");
    EXPECT_FALSE(r.moduleResults[1].error->detail);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "E_ALL");
    EXPECT_EQ(r.error->message, "partly");
    EXPECT_EQ(r.error->detail, "more");
    EXPECT_TRUE(r.error->retryable);
}

TEST(IncomingBytes, BuiltinProxyStatusAndAuth) {
    Bytes b;
    b.text("failed").boolean(true).boolean(false).some().text("127.0.0.1");
    // Two optional ports with neighbouring values, then plain fields without a marker. 0x01020304
    // has four different bytes, so a wrong width or byte order can't give the same number.
    b.some().u16(7890).some().u16(7891).u32(3).boolean(true).u32(0x01020304);
    // The start time is optional and uses eight different bytes; the generation behind it is
    // always present and has no marker.
    b.some().u64(0x0a0b0c0d0e0f1011).u64(42);
    b.some().text("E_PORT").text("port taken").none().boolean(false);
    const auto s = BuiltinProxyStatusOutput::bincodeDeserialize(b.out);
    EXPECT_EQ(s.state, "failed");
    EXPECT_TRUE(s.running);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.listenHost, "127.0.0.1");
    EXPECT_EQ(s.localPort, 7890);
    EXPECT_EQ(s.preferredPort, 7891);
    EXPECT_EQ(s.upstreamCount, 3u);
    EXPECT_TRUE(s.authRequired);
    EXPECT_EQ(s.restartCount, 0x01020304u);
    ASSERT_TRUE(s.startedAtMs);
    EXPECT_EQ(s.startedAtMs->value(), 0x0a0b0c0d0e0f1011u);
    EXPECT_EQ(s.generation.value(), 42u);
    ASSERT_TRUE(s.error);
    EXPECT_EQ(s.error->message, "port taken");

    Bytes a;
    // The generation follows the optional texts directly, so a marker misread in either text would
    // spoil it as well.
    a.boolean(true).some().text("user").some().text("secret").u64(9);
    const auto auth = BuiltinProxyAuthOutput::bincodeDeserialize(a.out);
    EXPECT_TRUE(auth.ready);
    EXPECT_EQ(auth.username, "user");
    EXPECT_EQ(auth.password, "secret");
    EXPECT_EQ(auth.generation.value(), 9u);
}

TEST(IncomingBytes, ReportStatus) {
    Bytes b;
    b.text("idle").boolean(false).boolean(true).texts({"email", "user_agent"});
    // The first of three optional texts in a row is absent. A reader that gave the values out by
    // position among those present would put "t2" into the first field.
    b.none().some().text("t2").some().text("t3").boolean(true).u64(5).boolean(false).u32(6);
    // The same check for the two times: only the last send time is there, and the next retry must
    // stay empty.
    b.some().u64(7).none().some().text("boom");
    const auto r = ReportStatusOutput::bincodeDeserialize(b.out);
    EXPECT_EQ(r.state, "idle");
    EXPECT_FALSE(r.enabled);
    EXPECT_TRUE(r.metadataRequired);
    EXPECT_EQ(r.missingMetadata, (std::vector<std::string>{"email", "user_agent"}));
    EXPECT_FALSE(r.optionalText1);
    EXPECT_EQ(r.optionalText2, "t2");
    EXPECT_EQ(r.optionalText3, "t3");
    EXPECT_TRUE(r.pending);
    EXPECT_EQ(r.queuedCount.value(), 5u);
    EXPECT_FALSE(r.lastSendOk);
    EXPECT_EQ(r.attempt, 6u);
    ASSERT_TRUE(r.lastSentAtMs);
    EXPECT_EQ(r.lastSentAtMs->value(), 7u);
    EXPECT_FALSE(r.nextRetryAtMs);
    EXPECT_EQ(r.lastError, "boom");
}

TEST(IncomingBytes, NativeLogAndIpLookup) {
    Bytes b;
    // The last field is JSON, but it travels as ordinary text and must come back character for
    // character, not parsed.
    b.text("WARN").text("http").some().text("r-1").text("native_http_request_failed").some().text(R"({"a":1})");
    const auto log = NativeLogOutput::bincodeDeserialize(b.out);
    EXPECT_EQ(log.level, "WARN");
    EXPECT_EQ(log.module, "http");
    EXPECT_EQ(log.requestId, "r-1");
    EXPECT_EQ(log.event, "native_http_request_failed");
    EXPECT_EQ(log.kv, R"({"a":1})");

    Bytes ip;
    // The region is absent between two present texts, so "Ams" must end up as the city and not
    // move up one field.
    ip.text("ip-1").boolean(true).some().text("203.0.113.9").some().text("NL").none().some().text("Ams").text("src");
    ip.some().text("E").text("m").none();
    const auto lookup = IpLookupResponseOutput::bincodeDeserialize(ip.out);
    EXPECT_EQ(lookup.requestId, "ip-1");
    ASSERT_TRUE(lookup.data);
    EXPECT_EQ(lookup.data->ip, "203.0.113.9");
    EXPECT_EQ(lookup.data->country, "NL");
    EXPECT_FALSE(lookup.data->region);
    EXPECT_EQ(lookup.data->city, "Ams");
    EXPECT_EQ(lookup.data->source, "src");
    ASSERT_TRUE(lookup.error);
    EXPECT_EQ(lookup.error->code, "E");
    EXPECT_EQ(lookup.error->message, "m");
}

TEST(IncomingBytes, CloudUiConfig) {
    Bytes b;
    b.text("cfg-3");
    // A present record adds only its marker byte; its own fields follow at once, here the three
    // optional platforms of the updater.
    b.some();                                                               // updater
    b.none();                                                               // macos
    b.some().text("2.1.0").some().text("https://d/x.exe").none().boolean(true); // windows
    b.none();                                                               // android
    // The two markers in a row belong to different levels: the first says that the values record
    // exists, the second that the test URL inside it does.
    b.some().u32(1).text("merge").some().some().text("http://t/");           // appSettings, values
    b.some();                                                               // visibility: thirteen optional bools
    // Indexes 0, 3, 6, 9 and 12 are absent; the others are true when even and false when odd. The
    // row starts none, false, true, none, true, false, so no two neighbours are alike and a shift
    // by one field shows.
    for (int i = 0; i < 13; ++i) {
        if (i % 3 == 0) b.none();
        else b.some().boolean(i % 2 == 0);
    }
    const auto c = CloudUiConfigOutput::bincodeDeserialize(b.out);
    EXPECT_EQ(c.configVersion, "cfg-3");
    ASSERT_TRUE(c.updater);
    EXPECT_FALSE(c.updater->macos);
    EXPECT_FALSE(c.updater->android);
    ASSERT_TRUE(c.updater->windows);
    EXPECT_EQ(c.updater->windows->version, "2.1.0");
    EXPECT_EQ(c.updater->windows->downloadUrl, "https://d/x.exe");
    EXPECT_FALSE(c.updater->windows->notes);
    EXPECT_TRUE(c.updater->windows->forceUpdate);
    ASSERT_TRUE(c.appSettings);
    EXPECT_EQ(c.appSettings->version, 1u);
    EXPECT_EQ(c.appSettings->overrideMode, "merge");
    ASSERT_TRUE(c.appSettings->values);
    EXPECT_EQ(c.appSettings->values->testUrl, "http://t/");
    ASSERT_TRUE(c.appSettings->visibility);
    const auto &v = *c.appSettings->visibility;
    // The fields must stand here in wire order, because the loop below matches them to the written
    // values by index alone.
    const std::optional<bool> seen[] = {v.testUrl,         v.logLevel,      v.allowLan,          v.keepAliveInterval,
                                        v.hosts,           v.unifiedDelay,  v.appendSystemDns,   v.findProcessMode,
                                        v.tcpConcurrent,   v.geodataLoader, v.externalController, v.toolsLogs,
                                        v.toolsConnections};
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        // This must stay the same rule as in the writing loop above, or the comparison means
        // nothing.
        const std::optional<bool> written = i % 3 == 0 ? std::nullopt : std::optional<bool>(i % 2 == 0);
        EXPECT_EQ(seen[i], written);
    }
}

} // namespace
} // namespace novarel
