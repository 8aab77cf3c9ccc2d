/*
 * Checks the binary form of the records that cross the bridge: exact bytes, rejected input, depth
 * limits, round trips and value equality. Expected bytes are written as hex text or built by hand
 * with a BinarySerializer, then compared with what a record's bincodeSerialize gives. Broken input
 * is made by encoding a good record or length and then damaging chosen bytes. Failures are
 * compared as message text, which errorOf obtains by running a callable and catching BincodeError.
 * The tests share no state, so they can run in any order.
 */
#include "bridge/wire/signals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace novarel {
namespace {

// Reads two hex digits at a time and skips spaces between the pairs, so "d2 1e" gives the bytes
// 0xd2 and 0x1e. A space inside a pair would shift the reading, so write both digits of each byte.
// Text that is not hex makes std::stoi throw.
ByteString hex(std::string_view text) {
    ByteString out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Gives a bare length prefix with no data behind it, so a test can announce more bytes than follow
// or append hand-made bytes after it.
ByteString lengthBytes(std::uint64_t n) {
    BinarySerializer s;
    s.serializeLength(n);
    return s.bytes();
}

// Catches BincodeError only; another exception type escapes and fails the test by itself. The
// marker returned on success equals none of the expected messages, so a call that wrongly succeeds
// shows up as a mismatch.
std::string errorOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const BincodeError &e) {
        return e.what();
    }
    return "<no error>";
}

TEST(BridgeCodec, ByteExamples) {
    // Text is an eight-byte little-endian count followed by the raw bytes: 3 becomes 03 and seven
    // zeros, then 61 62 63.
    EXPECT_EQ(NativeConfigEnvelopeInput{"abc"}.bincodeSerialize(), hex("03 00 00 00 00 00 00 00 61 62 63"));
    // The final 00 is the option tag of the absent proxy. An absent option writes that one byte
    // and no payload.
    EXPECT_EQ((HttpNetworkMode{"direct", std::nullopt}.bincodeSerialize()),
              hex("06 00 00 00 00 00 00 00 64 69 72 65 63 74 00"));
    BinarySerializer s;
    // Integers have fixed width with the low byte first: 7890 is 0x1ed2 and gives d2 1e, 5000 is
    // 0x1388 and gives 88 13 plus six zeros. 65535 is the largest value the 16-bit writer accepts.
    s.serializeUint16(7890);
    s.serializeUint64(Uint64(5000));
    s.serializeUint16(65535);
    EXPECT_EQ(s.bytes(), hex("d2 1e 88 13 00 00 00 00 00 00 ff ff"));

    // Four empty texts, each an eight-byte zero count, make 4 * 8 = 32 zero bytes.
    EXPECT_EQ(ReportMetadataInput{}.bincodeSerialize(), ByteString(32, 0));
    BinarySerializer options;
    // Absent text is the single tag 00, while present but empty text is tag 01 plus a zero count.
    // The two must stay distinct, or a reader could not tell "not given" from "given as empty".
    TraitHelpers::serializeOptionStr(std::nullopt, options);
    TraitHelpers::serializeOptionStr(std::string(), options);
    EXPECT_EQ(options.bytes(), hex("00 01 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(CloudAppSettingsVisibilityView{}.bincodeSerialize(), ByteString(13, 0));
}

// Each call on the expected serializer stands for one step of the layout, in field order.
// Reordering the record's fields changes the wire format and breaks this comparison, even if round
// trips still pass.
TEST(BridgeCodec, HttpRequestLayoutFieldByField) {
    HttpRequestInput request{"r1", "GET", "http://h/", {{"A", "b"}}, std::nullopt, Uint64(10000),
                             HttpNetworkMode{"proxy", HttpProxyConfig{"127.0.0.1", 7890, "u", std::nullopt}},
                             "subscribeConfig"};
    BinarySerializer expected;
    expected.serializeString("r1");
    expected.serializeString("GET");
    expected.serializeString("http://h/");
    // A list is its element count followed by the elements, with no tag or size per element; a
    // header is just its two texts.
    expected.serializeLength(1);
    expected.serializeString("A");
    expected.serializeString("b");
    expected.serializeOptionTag(false);
    expected.serializeOptionTag(true);
    expected.serializeUint64(Uint64(10000));
    // The nested mode record is written inline, with no marker of where it starts or ends. Only
    // the proxy inside it has a tag, because it is optional.
    expected.serializeString("proxy");
    expected.serializeOptionTag(true);
    expected.serializeString("127.0.0.1");
    expected.serializeUint16(7890);
    expected.serializeOptionTag(true);
    expected.serializeString("u");
    expected.serializeOptionTag(false);
    expected.serializeOptionTag(true);
    expected.serializeString("subscribeConfig");
    EXPECT_EQ(request.bincodeSerialize(), expected.bytes());
}

TEST(BridgeCodec, WriteFailures) {
    // The valid range is 0 to 65535, so 65536 and -1 are the nearest values outside it on either
    // side. They are refused rather than cut down to 16 bits.
    EXPECT_EQ(errorOf([] { BinarySerializer().serializeUint16(65536); }),
              "The integer literal 65536 can't be represented in 16 bits.");
    EXPECT_EQ(errorOf([] { BinarySerializer().serializeUint16(-1); }),
              "The integer literal -1 can't be represented in 16 bits.");
    // The failure reaches the caller before any bytes exist.
    HttpNetworkMode mode{"proxy", HttpProxyConfig{"127.0.0.1", 70000, std::nullopt, std::nullopt}};
    // The record holds 70000 without complaint; the range is checked when the port is written, so
    // a bad port surfaces at encoding and not at construction.
    EXPECT_EQ(errorOf([&] { mode.bincodeSerialize(); }), "The integer literal 70000 can't be represented in 16 bits.");
}

TEST(BridgeCodec, DepthBudget) {
    // The second argument is the number of nested levels the reader may enter. With 1, the first
    // increase uses the budget up and the second must throw.
    BinaryDeserializer reader(ByteString{}, 1);
    reader.increaseContainerDepth();
    EXPECT_EQ(errorOf([&] { reader.increaseContainerDepth(); }), "exceeded maximum container depth");
    // The refused increase must not have used a unit itself: one decrease after it is enough to
    // make the next increase succeed.
    reader.decreaseContainerDepth();
    EXPECT_NO_THROW(reader.increaseContainerDepth());

    // Records nested three deep need three units.
    CloudUiConfigOutput nested{"v", CloudUpdaterView{std::nullopt, CloudUpdaterReleaseView{"1", {}, {}, true}, {}}, {}};
    // The config holds an updater view, which holds a release view: three records inside one
    // another. A budget of 2 therefore fails on entering the release view, and 3 is just enough.
    auto nestedBytes = nested.bincodeSerialize();
    BinaryDeserializer shallow(nestedBytes, 2);
    EXPECT_EQ(errorOf([&] { CloudUiConfigOutput::deserialize(shallow); }), "exceeded maximum container depth");
    BinaryDeserializer enough(nestedBytes, 3);
    EXPECT_EQ(CloudUiConfigOutput::deserialize(enough), nested);
}

// One row of the error table: the input, the reader to run on it and the message it must raise.
struct DecodeCase {
    const char *name;
    ByteString bytes;
    std::function<void(const ByteString &)> decode;
    std::string error; // a prefix of the expected message
};

TEST(BridgeCodec, DecodingErrors) {
    // The last field is present and not empty, so cutting the final byte leaves a text that
    // announces two bytes but has one.
    auto log = NativeLogOutput{"info", "http", "id", "e", "{}"}.bincodeSerialize();
    auto plusOne = log;
    plusOne.push_back(0);
    auto minusOne = ByteString(log.begin(), log.end() - 1);

    // BuiltinProxyAuthOutput starts with a bool; NativeLogOutput's third field is an option.
    ByteString badBool = {2};
    ByteString badTag = NativeLogOutput{"i", "m", {}, "e", {}}.bincodeSerialize();
    // Each one-byte text takes 8 + 1 = 9 bytes, so the tag sits at offset 18, which is 2 * 8 + 2.
    // Longer texts above would move it.
    badTag[2 * 8 + 2] = 2; // the requestId tag after two one-byte texts

    // The bound on text lengths is 2^32 inclusive, so 2^32 + 1 is the smallest length refused for
    // its size alone.
    auto hugeLength = lengthBytes(4294967297ULL);
    auto maxLength = hex("ff ff ff ff ff ff ff ff");
    ByteString exactLimit = lengthBytes(4294967296ULL); // passes the bound, then runs out of input

    // 0xc3 opens a two-byte character, but 0x28 is not a continuation byte.
    ByteString badUtf8 = lengthBytes(2);
    badUtf8.insert(badUtf8.end(), {0xc3, 0x28});
    ByteString surrogate = lengthBytes(3);
    // These bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
    surrogate.insert(surrogate.end(), {0xed, 0xa0, 0x80});
    ByteString overlong = lengthBytes(2);
    // c0 af spells "/" in two bytes although one is enough; UTF-8 forbids such longer forms.
    overlong.insert(overlong.end(), {0xc0, 0xaf});

    // A sequence announcing far more elements than the input holds.
    ByteString hugeSequence = NativeConfigApplyResultOutput{}.bincodeSerialize();
    // The empty id takes 8 bytes and the four bools 4, so the count of the first list starts at
    // offset 12.
    auto countAt = 8 + 4;
    // The count becomes 2^64 - 1. Unlike an oversized text length, it is expected to fail by
    // running out of input, not with the array length message.
    for (int i = 0; i < 8; ++i) hugeSequence[countAt + i] = 0xff;

    // bincodeDeserialize reads a whole message and refuses leftover bytes. The text and byte
    // string readers below take one value from a bare reader, so their input needs no record
    // around it.
    auto asLog = [](const ByteString &b) { NativeLogOutput::bincodeDeserialize(b); };
    auto asAuth = [](const ByteString &b) { BuiltinProxyAuthOutput::bincodeDeserialize(b); };
    auto asText = [](const ByteString &b) { BinaryDeserializer(b).deserializeString(); };
    auto asBytes = [](const ByteString &b) { BinaryDeserializer(b).deserializeUint8List(); };
    auto asApply = [](const ByteString &b) { NativeConfigApplyResultOutput::bincodeDeserialize(b); };
    const DecodeCase cases[] = {
        {"one byte more", plusOne, asLog, "Some input bytes were not read"},
        {"one byte less", minusOne, asLog, "Index out of range"},
        {"empty message", {}, asLog, "Index out of range"},
        {"bool of 2", badBool, asAuth, "Invalid boolean: expected 0 or 1, but got 2"},
        {"option tag of 2", badTag, asLog, "Invalid boolean: expected 0 or 1, but got 2"},
        {"text length 2^32+1", hugeLength, asText, "The length of an array cannot exceed MAXINT"},
        {"text length all ones", maxLength, asText, "The length of an array cannot exceed MAXINT"},
        {"byte string length all ones", maxLength, asBytes, "The length of an array cannot exceed MAXINT"},
        {"text length 2^32, input short", exactLimit, asText, "Index out of range"},
        {"malformed UTF-8", badUtf8, asText, "FormatError"},
        {"UTF-8 surrogate", surrogate, asText, "FormatError"},
        {"overlong UTF-8", overlong, asText, "FormatError"},
        {"sequence count beyond input", hugeSequence, asApply, "Index out of range"},
    };
    for (const auto &c : cases) {
        auto message = errorOf([&] { c.decode(c.bytes); });
        // Comparing only the start lets a row such as "FormatError" leave out the details that may
        // follow.
        EXPECT_TRUE(message.starts_with(c.error)) << c.name << ": " << message;
    }
}

TEST(BridgeCodec, ReadsLittleEndianAndSaturatesLengths) {
    // The 14 bytes are read as 2, then 4, then 8, which is why nothing remains at the end.
    auto bytes = hex("d2 1e 01 02 03 04 88 13 00 00 00 00 00 80");
    BinaryDeserializer d(bytes);
    EXPECT_EQ(d.deserializeUint16(), 7890);
    EXPECT_EQ(d.deserializeUint32(), 0x04030201u);
    auto big = d.deserializeUint64();
    EXPECT_EQ(big.value(), 0x8000000000001388ULL);
    // The top bit is set, so the value does not fit a signed 64-bit integer. toInt stops at the
    // maximum instead of turning negative, while value and toString keep the full number.
    EXPECT_EQ(big.toInt(), INT64_MAX);
    EXPECT_EQ(big.toString(), "9223372036854780808");
    EXPECT_EQ(Uint64(5000).toInt(), 5000);
    EXPECT_EQ(d.remaining(), 0u);
}

// Encodes, decodes and compares one record. T must offer both the one-call codec and the plain
// serialize, plus ==, hash, toString and typeName. The hash is checked as well as ==, since equal
// records must hash alike.
template <typename T> void expectRoundTrip(const T &record) {
    auto bytes = record.bincodeSerialize();
    // The size reserved up front is the size written, and reserving changes no byte.
    EXPECT_EQ(bridge_wire::encodedSize(record), bytes.size()) << T::typeName;
    BinarySerializer unreserved;
    record.serialize(unreserved);
    EXPECT_EQ(unreserved.bytes(), bytes) << T::typeName;
    EXPECT_EQ(T::bincodeDeserialize(bytes), record) << T::typeName;
    EXPECT_EQ(T::bincodeDeserialize(bytes).hash(), record.hash()) << T::typeName;
    EXPECT_EQ(record.toString(), std::string(T::typeName));
}

TEST(BridgeCodec, EveryRecordRoundTrips) {
    // The argument is used only for its type, so one lambda fills any error record with these four
    // fields. The escaped bytes are one three-byte UTF-8 character, which makes the text's byte
    // count differ from its character count.
    auto error = [](auto tag) {
        using E = decltype(tag);
        return E{"E_CODE", "message \xe4\xb8\xad", "detail", true};
    };
    expectRoundTrip(HttpRequestInput{"id", "POST", "https://x/y?z", {{"a", "1"}, {"b", ""}}, "{\"k\":1}", Uint64(7000),
                                     HttpNetworkMode{"auto", HttpProxyConfig{"127.0.0.1", 65535, "u", "p"}}, "login"});
    // Empty texts, an empty header list and absent options: the smallest form of the request.
    expectRoundTrip(HttpRequestInput{"", "GET", "", {}, {}, {}, HttpNetworkMode{"direct", {}}, {}});
    expectRoundTrip(CryptoRequestInput{"id", "encrypt", "cf-hbtimsy-csc", {"", std::nullopt}});
    expectRoundTrip(ReportMetadataInput{"a@b.c", "Windows | 10", "1.0.0", "Novarel/v1.0.0 Clash Platform/windows"});
    expectRoundTrip(NativeConfigEnvelopeInput{"id"});
    expectRoundTrip(HttpResponseOutput{"id", true, HttpResponseData{200, {{"Content-Type", "text/plain"}}, "body", "proxy"},
                                       std::nullopt});
    expectRoundTrip(HttpResponseOutput{"id", false, std::nullopt, NativeHttpError{"HTTP_TIMEOUT", "slow", true, "direct"}});
    // A failed response with neither data nor error is still encodable; the codec does not check
    // that the fields agree with one another.
    expectRoundTrip(HttpResponseOutput{"id", false, std::nullopt, std::nullopt});
    expectRoundTrip(CryptoResponseOutput{"id", false, "decrypt", {"aes", "o"}, "", error(CryptoErrorOutput{})});
    // Covers a list of records in which one element carries its own nested error and the other
    // does not.
    expectRoundTrip(NativeConfigApplyResultOutput{
        "id", true, false, true, true, {"builtinProxy", "ui"}, {"x"},
        {{"builtinProxy", true, "ok", std::nullopt}, {"x", false, "bad", error(NativeConfigErrorOutput{})}},
        error(NativeConfigErrorOutput{})});
    expectRoundTrip(BuiltinProxyStatusOutput{"running", true, true, "127.0.0.1", 40000, 0, 2, true, 1, Uint64(99),
                                             Uint64(3), error(BuiltinProxyErrorOutput{})});
    expectRoundTrip(BuiltinProxyAuthOutput{true, "user", "pass", Uint64(1)});
    CloudAppSettingsVisibilityView visibility;
    visibility.testUrl = false;
    visibility.toolsConnections = true;
    expectRoundTrip(CloudUiConfigOutput{
        "1",
        CloudUpdaterView{CloudUpdaterReleaseView{"2.0.0", "https://d", "n", false}, std::nullopt,
                         CloudUpdaterReleaseView{"3", {}, {}, true}},
        CloudAppSettingsView{1, "merge", CloudAppSettingsValuesView{"https://t"}, visibility}});
    expectRoundTrip(ReportStatusOutput{"s", true, true, {"email", "system"}, {}, "x", {}, true, Uint64(4), false, 7,
                                       Uint64(1), {}, "err"});
    expectRoundTrip(NativeLogOutput{"warn", "builtin_proxy", std::nullopt, "builtin_proxy_ready", "{\"local_port\":1}"});
    // Data and error are both present here, which the codec accepts too.
    expectRoundTrip(IpLookupResponseOutput{"id", true, PublicIpLookupData{"1.2.3.4", "CN", {}, {}, "s"},
                                           NativeLookupError{"c", "m", {}}});
}

TEST(BridgeCodec, ValueEquality) {
    std::vector<std::string> modules = {"builtinProxy"};
    NativeConfigApplyResultOutput a;
    a.appliedModules = modules;
    NativeConfigApplyResultOutput b;
    b.appliedModules = std::vector<std::string>(modules); // a distinct list with equal elements
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.appliedModules.push_back("ui");
    EXPECT_NE(a, b);
    // Hashes of unequal values may collide in general; these two must not, which shows that the
    // list's content enters the hash.
    EXPECT_NE(a.hash(), b.hash());
    // The same two texts in swapped fields are a different header.
    EXPECT_NE((HttpHeader{"a", "b"}), (HttpHeader{"b", "a"}));
    EXPECT_TRUE(listEquals(std::vector<std::vector<int>>{{1, 2}}, std::vector<std::vector<int>>{{1, 2}}));
    // Order counts in a list, and list elements that are lists themselves are compared by content.
    EXPECT_FALSE(listEquals(std::vector<int>{1, 2}, std::vector<int>{2, 1}));
    EXPECT_TRUE(mapEquals(std::map<std::string, int>{{"a", 1}}, std::map<std::string, int>{{"a", 1}}));
    EXPECT_FALSE(mapEquals(std::map<std::string, int>{{"a", 1}}, std::map<std::string, int>{{"b", 1}}));
}

} // namespace
} // namespace novarel
