/*
 * Derives encoding, decoding, size, hash and equality of each record from a single field list. The
 * record macro turns that list into tie(), and the templates in bridge_wire walk the resulting
 * tuple, choosing a branch by field type and recursing into options, lists and nested records. The
 * order of the macro's arguments is therefore the wire order, and a field left out of it is
 * neither sent, hashed nor compared. To send, encode measures the record, reserves that size and
 * writes; decode reads one record and insists that the input is used up. A new field kind needs a
 * matching branch in writeValue, readValue and encodedSize, and in hashValue unless one there
 * already fits.
 */
#pragma once
// The records of every signal that crosses the native library bridge, in wire order.
// Each record is an immutable value with value equality, a hash over all its fields, a
// text form that is its type name, and both directions of the byte format: the app encodes
// the outgoing ones and decodes the incoming ones; the stand-in library does the reverse.
//
// Fields whose meaning belongs to the library and that the app never reads still have a
// fixed position and kind; their names here are ours.
#include "binary_codec.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace novarel {

namespace bridge_wire {

// These traits pick out options and lists, so that the last branch of the templates below is left
// with records. A type of no known kind lands there too and fails to compile for want of tie().
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};

// Mixing in shifted copies of the old seed makes the result depend on order, so two fields with
// swapped values generally hash differently.
inline void hashCombine(std::size_t &seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Writes one value in its kind's encoding. `int` is the one u16 the app fills from an
// integer of its own (a port), so it goes through the checked 16-bit write.
template <typename T> void writeValue(BinarySerializer &s, const T &v) {
    if constexpr (std::is_same_v<T, bool>) s.serializeBool(v);
    else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::uint16_t>) s.serializeUint16(v);
    else if constexpr (std::is_same_v<T, std::uint32_t>) s.serializeUint32(v);
    else if constexpr (std::is_same_v<T, Uint64>) s.serializeUint64(v);
    else if constexpr (std::is_same_v<T, std::string>) s.serializeString(v);
    else if constexpr (IsOptional<T>::value) {
        // An absent option is the single byte 0. A present one is 1 and then the value: "ab" takes
        // 1 + 8 + 2 = 11 bytes.
        s.serializeOptionTag(v.has_value());
        if (v) writeValue(s, *v);
    } else if constexpr (IsVector<T>::value) {
        s.serializeLength(v.size());
        for (const auto &element : v) writeValue(s, element);
    } else {
        // Only records count towards the depth, not options or lists. The comma fold runs left to
        // right, which is what puts the fields out in tie() order; the record itself adds no
        // bytes.
        s.increaseContainerDepth();
        std::apply([&s](const auto &...field) { (writeValue(s, field), ...); }, v.tie());
        s.decreaseContainerDepth();
    }
}

template <typename T> T readValue(BinaryDeserializer &d) {
    // Mirrors writeValue branch by branch. An int is read back as a u16, so it lies in 0..65535
    // and needs no check here.
    if constexpr (std::is_same_v<T, bool>) return d.deserializeBool();
    else if constexpr (std::is_same_v<T, int>) return d.deserializeUint16();
    else if constexpr (std::is_same_v<T, std::uint16_t>) return d.deserializeUint16();
    else if constexpr (std::is_same_v<T, std::uint32_t>) return d.deserializeUint32();
    else if constexpr (std::is_same_v<T, Uint64>) return d.deserializeUint64();
    else if constexpr (std::is_same_v<T, std::string>) return d.deserializeString();
    else if constexpr (IsOptional<T>::value) {
        // Tag 0 ends the option with nothing more consumed; a tag above 1 throws in
        // deserializeBool.
        if (!d.deserializeOptionTag()) return std::nullopt;
        return readValue<typename T::value_type>(d);
    } else if constexpr (IsVector<T>::value) {
        // No space is reserved from the announced count: every element takes at least one
        // byte, so a count larger than the input can hold ends in a range error instead.
        T out;
        // A count of 0 gives an empty list. With a count of 5 and input for two elements, the
        // third readValue throws and the partial list is dropped.
        auto count = d.deserializeLength();
        for (std::int64_t i = 0; i < count; ++i) out.push_back(readValue<typename T::value_type>(d));
        return out;
    } else {
        d.increaseContainerDepth();
        // The record is default-constructed and then filled through the references of the
        // non-const tie(), so each record type needs a default constructor. Assignments must stay
        // in list order, since each one moves the read position.
        T record{};
        std::apply([&d](auto &...field) { ((field = readValue<std::remove_cvref_t<decltype(field)>>(d)), ...); },
                   record.tie());
        d.decreaseContainerDepth();
        return record;
    }
}

// Covers the same fields as recordEquals, so equal records hash alike. It builds on std::hash,
// whose results are only dependable within one run of the program: do not store or send them.
template <typename T> std::size_t hashValue(const T &v) {
    if constexpr (std::is_same_v<T, Uint64>) return v.hash();
    else if constexpr (std::is_same_v<T, std::string>) return std::hash<std::string>{}(v);
    else if constexpr (std::is_arithmetic_v<T>) return std::hash<T>{}(v);
    else if constexpr (IsOptional<T>::value) return v ? hashValue(*v) * 31 + 1 : 0;
    else if constexpr (IsVector<T>::value) {
        // Starting from the size lets the length count as well as the elements; an empty list
        // hashes to 0.
        std::size_t seed = v.size();
        for (const auto &element : v) hashCombine(seed, hashValue(element));
        return seed;
    } else {
        // The type name as seed separates records with the same layout, such as
        // NativeConfigErrorOutput and BuiltinProxyErrorOutput with equal fields.
        std::size_t seed = std::hash<std::string_view>{}(T::typeName);
        std::apply([&seed](const auto &...field) { (hashCombine(seed, hashValue(field)), ...); }, v.tie());
        return seed;
    }
}

// Lists go to listEquals, whose elements come back through operator== when they are records. For
// options, == treats two absent values as equal and an absent one as different from any present
// one.
template <typename T> bool fieldEquals(const T &a, const T &b) {
    if constexpr (IsVector<T>::value) return listEquals(a, b);
    else return a == b;
}

// The outer apply unpacks a's fields and the inner one b's, so that both packs can be expanded
// side by side. They have equal length because both come from the same type.
template <typename T> bool recordEquals(const T &a, const T &b) {
    return std::apply(
        [&b](const auto &...left) {
            // The && fold stops at the first differing pair.
            return std::apply([&left...](const auto &...right) { return (fieldEquals(left, right) && ...); }, b.tie());
        },
        a.tie());
}

// The number of bytes writeValue produces for a value, without writing them.
template <typename T> std::size_t encodedSize(const T &v) {
    // Must agree with writeValue: too small a figure brings back reallocation, too large a one
    // wastes memory. An int counts as 2 bytes even if its value is out of range, because the
    // refusal comes later, in the write.
    if constexpr (std::is_same_v<T, bool>) return 1;
    else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::uint16_t>) return 2;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return 4;
    else if constexpr (std::is_same_v<T, Uint64>) return 8;
    else if constexpr (std::is_same_v<T, std::string>) return 8 + v.size();
    else if constexpr (IsOptional<T>::value) return 1 + (v ? encodedSize(*v) : 0);
    else if constexpr (IsVector<T>::value) {
        // The 8 is the count prefix. One header {"a", "bc"} in a list gives 8 + (8 + 1) + (8 + 2)
        // = 27.
        std::size_t size = 8;
        for (const auto &element : v) size += encodedSize(element);
        return size;
    } else {
        return std::apply([](const auto &...field) { return (std::size_t{0} + ... + encodedSize(field)); }, v.tie());
    }
}

// One buffer of the exact size, filled once: a record carrying a large body is copied once
// instead of once per growth of the output.
template <typename T> ByteString encode(const T &record) {
    // A fresh serializer per call starts with the full depth budget, and if a field is refused its
    // partial output is dropped with it.
    BincodeSerializer s;
    s.reserve(encodedSize(record));
    writeValue(s, record);
    return s.takeBytes();
}

// The record owns copies of its texts and lists, so the input buffer may be released after the
// call.
template <typename T> T decode(std::span<const std::uint8_t> bytes) {
    BincodeDeserializer d(bytes);
    T record = readValue<T>(d);
    // Leftover bytes mean that the two sides disagree on the layout, so the record is refused
    // although every field could be read. Input that is too short has already thrown inside
    // readValue.
    if (d.remaining() != 0) throw BincodeError("Some input bytes were not read");
    return record;
}

} // namespace bridge_wire

// Takes the record's own type and then its fields in wire order. tie() returns references into the
// record, so the tuple must not outlive it. serialize and deserialize work in the middle of a
// stream and leave the rest alone, while the bincode pair handles one whole message and rejects
// trailing bytes.
#define NOVAREL_BRIDGE_RECORD(Type, ...)                                                                             \
    static constexpr std::string_view typeName = #Type;                                                             \
    auto tie() { return std::tie(__VA_ARGS__); }                                                                    \
    auto tie() const { return std::tie(__VA_ARGS__); }                                                              \
    bool operator==(const Type &other) const { return bridge_wire::recordEquals(*this, other); }                  \
    std::size_t hash() const { return bridge_wire::hashValue(*this); }                                             \
    std::string toString() const { return std::string(typeName); }                                                \
    void serialize(BinarySerializer &s) const { bridge_wire::writeValue(s, *this); }                             \
    static Type deserialize(BinaryDeserializer &d) { return bridge_wire::readValue<Type>(d); }                    \
    ByteString bincodeSerialize() const { return bridge_wire::encode(*this); }                                     \
    static Type bincodeDeserialize(std::span<const std::uint8_t> bytes) { return bridge_wire::decode<Type>(bytes); }

// ---- records shared by both directions ----

struct HttpHeader {
    std::string name;
    std::string value;
    NOVAREL_BRIDGE_RECORD(HttpHeader, name, value)
};

// Nested in both CryptoRequestInput and CryptoResponseOutput, so changing its fields shifts the
// bytes in both directions.
struct CryptoAlgorithmParams {
    std::string algorithm;
    // Absent and empty differ on the wire: one 0 byte against a 1 followed by eight zero length
    // bytes.
    std::optional<std::string> option;
    NOVAREL_BRIDGE_RECORD(CryptoAlgorithmParams, algorithm, option)
};

// ---- outgoing: app to library ----

struct HttpProxyConfig {
    // A config left at its defaults encodes without an error, since port 0 is within the 16-bit
    // range.
    std::string host = "127.0.0.1";
    int port = 0; // written as a u16; a value outside 0..65535 fails the send
    std::optional<std::string> username;
    std::optional<std::string> password;
    NOVAREL_BRIDGE_RECORD(HttpProxyConfig, host, port, username, password)
};

// mode and proxy travel independently: the option tag alone tells a reader whether a proxy
// follows, whatever mode says.
struct HttpNetworkMode {
    std::string mode; // "direct", "proxy" or "auto"
    std::optional<HttpProxyConfig> proxy;
    NOVAREL_BRIDGE_RECORD(HttpNetworkMode, mode, proxy)
};

struct HttpRequestInput {
    std::string requestId;
    std::string method;
    std::string url;
    // A list rather than a map, so repeated names and their order survive the trip.
    std::vector<HttpHeader> headers;
    // Has to be UTF-8: writing does not check it, but reading it back runs checkUtf8 and throws on
    // other bytes.
    std::optional<std::string> body;
    std::optional<Uint64> timeoutMs;
    // Not an option, so it has no tag and is present in each request. Left at its defaults it
    // takes 9 zero bytes: 8 for the empty mode's length and 1 for the absent proxy.
    HttpNetworkMode networkMode;
    std::optional<std::string> label;
    NOVAREL_BRIDGE_RECORD(HttpRequestInput, requestId, method, url, headers, body, timeoutMs, networkMode, label)
};

// No field holds the data to work on; the bridge's send functions take extra bytes beside the
// message.
struct CryptoRequestInput {
    std::string requestId;
    std::string operation; // "encrypt" or "decrypt"
    std::string keyId;     // empty: the library's default key
    CryptoAlgorithmParams params;
    NOVAREL_BRIDGE_RECORD(CryptoRequestInput, requestId, operation, keyId, params)
};

// None of the fields is optional, so an unknown value can only go out as an empty text. With all
// four empty the message is 4 * 8 = 32 bytes.
struct ReportMetadataInput {
    std::string email;
    std::string systemVersion;
    std::string appVersion;
    std::string userAgent;
    NOVAREL_BRIDGE_RECORD(ReportMetadataInput, email, systemVersion, appVersion, userAgent)
};

// The message is just the id: "r1" encodes to 8 + 2 = 10 bytes.
struct NativeConfigEnvelopeInput {
    std::string requestId;
    NOVAREL_BRIDGE_RECORD(NativeConfigEnvelopeInput, requestId)
};

// ---- incoming: library to app ----

struct HttpResponseData {
    // Two bytes, low one first: 200 arrives as c8 00.
    std::uint16_t status = 0;
    std::vector<HttpHeader> headers;
    // Checked as UTF-8 while decoding, so other bytes here make the whole response fail to decode.
    std::string body;
    std::string usedNetworkMode;
    NOVAREL_BRIDGE_RECORD(HttpResponseData, status, headers, body, usedNetworkMode)
};

// Laid out differently from the other error records: retryable comes third, and a network mode
// stands where they have no field.
struct NativeHttpError {
    std::string code;
    std::string message;
    bool retryable = false;
    std::string usedNetworkMode;
    NOVAREL_BRIDGE_RECORD(NativeHttpError, code, message, retryable, usedNetworkMode)
};

// ok, data and error are decoded independently and any combination is accepted, so test each
// option before using it instead of relying on ok.
struct HttpResponseOutput {
    std::string requestId;
    bool ok = false;
    std::optional<HttpResponseData> data;
    std::optional<NativeHttpError> error;
    NOVAREL_BRIDGE_RECORD(HttpResponseOutput, requestId, ok, data, error)
};

// Shares its byte layout with NativeConfigErrorOutput and BuiltinProxyErrorOutput, but stays a
// type of its own with its own name and hash seed.
struct CryptoErrorOutput {
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    bool retryable = false;
    NOVAREL_BRIDGE_RECORD(CryptoErrorOutput, code, message, detail, retryable)
};

struct CryptoResponseOutput {
    std::string requestId;
    bool ok = false;
    std::string operation;
    CryptoAlgorithmParams params;
    // Comes after params here but before them in CryptoRequestInput, so the two field lists cannot
    // be copied from one another.
    std::string keyId;
    std::optional<CryptoErrorOutput> error;
    NOVAREL_BRIDGE_RECORD(CryptoResponseOutput, requestId, ok, operation, params, keyId, error)
};

struct NativeConfigErrorOutput {
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    bool retryable = false;
    NOVAREL_BRIDGE_RECORD(NativeConfigErrorOutput, code, message, detail, retryable)
};

struct BuiltinProxyErrorOutput {
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    bool retryable = false;
    NOVAREL_BRIDGE_RECORD(BuiltinProxyErrorOutput, code, message, detail, retryable)
};

// An element of NativeConfigApplyResultOutput::moduleResults; its error belongs to one module,
// apart from the error of the whole result.
struct NativeConfigModuleResult {
    std::string module;
    bool ok = false;
    std::string message;
    std::optional<NativeConfigErrorOutput> error;
    NOVAREL_BRIDGE_RECORD(NativeConfigModuleResult, module, ok, message, error)
};

struct NativeConfigApplyResultOutput {
    std::string requestId;
    // The four flags are adjacent single bytes. Swapping two of them in the macro's list would
    // still decode without an error and just exchange their values.
    bool ok = false;
    bool partialSuccess = false;
    bool decrypted = false;
    bool validated = false;
    // The three lists carry their own counts, and decoding does not compare them with each other.
    std::vector<std::string> appliedModules;
    std::vector<std::string> failedModules;
    std::vector<NativeConfigModuleResult> moduleResults;
    std::optional<NativeConfigErrorOutput> error;
    NOVAREL_BRIDGE_RECORD(NativeConfigApplyResultOutput, requestId, ok, partialSuccess, decrypted, validated,
                          appliedModules, failedModules, moduleResults, error)
};

struct BuiltinProxyStatusOutput {
    std::string state; // the app reacts to "failed"
    bool running = false;
    bool enabled = false;
    std::optional<std::string> listenHost;
    // The ports are already 16-bit types, so unlike HttpProxyConfig::port they cannot fail the
    // range check on writing.
    std::optional<std::uint16_t> localPort;
    std::optional<std::uint16_t> preferredPort;
    std::uint32_t upstreamCount = 0;
    bool authRequired = false;
    std::uint32_t restartCount = 0;
    std::optional<Uint64> startedAtMs;
    Uint64 generation;
    std::optional<BuiltinProxyErrorOutput> error;
    NOVAREL_BRIDGE_RECORD(BuiltinProxyStatusOutput, state, running, enabled, listenHost, localPort, preferredPort,
                          upstreamCount, authRequired, restartCount, startedAtMs, generation, error)
};

// Without credentials the record is 11 bytes: the flag, two absent tags and the 8-byte generation.
struct BuiltinProxyAuthOutput {
    bool ready = false;
    std::optional<std::string> username;
    std::optional<std::string> password;
    Uint64 generation;
    NOVAREL_BRIDGE_RECORD(BuiltinProxyAuthOutput, ready, username, password, generation)
};

struct CloudUpdaterReleaseView {
    std::string version;
    std::optional<std::string> downloadUrl;
    std::optional<std::string> notes;
    bool forceUpdate = false;
    NOVAREL_BRIDGE_RECORD(CloudUpdaterReleaseView, version, downloadUrl, notes, forceUpdate)
};

// With no release for any platform this is three 0 bytes. The three entries have the same type, so
// only their position tells the platforms apart.
struct CloudUpdaterView {
    std::optional<CloudUpdaterReleaseView> macos;
    std::optional<CloudUpdaterReleaseView> windows;
    std::optional<CloudUpdaterReleaseView> android;
    NOVAREL_BRIDGE_RECORD(CloudUpdaterView, macos, windows, android)
};

// Both this record and its field are optional where it is used, so "no values" and "values without
// a testUrl" remain distinct.
struct CloudAppSettingsValuesView {
    std::optional<std::string> testUrl;
    NOVAREL_BRIDGE_RECORD(CloudAppSettingsValuesView, testUrl)
};

// Each setting has three states: absent (00), false (01 00) and true (01 01). Testing the option
// itself only asks whether it is present; read its value to tell false from true. The 13 settings
// take between 13 and 26 bytes.
struct CloudAppSettingsVisibilityView {
    std::optional<bool> testUrl;
    std::optional<bool> logLevel;
    std::optional<bool> allowLan;
    std::optional<bool> keepAliveInterval;
    std::optional<bool> hosts;
    std::optional<bool> unifiedDelay;
    std::optional<bool> appendSystemDns;
    std::optional<bool> findProcessMode;
    std::optional<bool> tcpConcurrent;
    std::optional<bool> geodataLoader;
    std::optional<bool> externalController;
    std::optional<bool> toolsLogs;
    std::optional<bool> toolsConnections;
    NOVAREL_BRIDGE_RECORD(CloudAppSettingsVisibilityView, testUrl, logLevel, allowLan, keepAliveInterval, hosts,
                          unifiedDelay, appendSystemDns, findProcessMode, tcpConcurrent, geodataLoader,
                          externalController, toolsLogs, toolsConnections)
};

struct CloudAppSettingsView {
    // A number here, whereas CloudUpdaterReleaseView::version is a text.
    std::uint32_t version = 0;
    std::string overrideMode;
    std::optional<CloudAppSettingsValuesView> values;
    std::optional<CloudAppSettingsVisibilityView> visibility;
    NOVAREL_BRIDGE_RECORD(CloudAppSettingsView, version, overrideMode, values, visibility)
};

// Either section may be missing; with both absent only the version text and two 0 bytes are sent.
struct CloudUiConfigOutput {
    std::string configVersion;
    std::optional<CloudUpdaterView> updater;
    std::optional<CloudAppSettingsView> appSettings;
    NOVAREL_BRIDGE_RECORD(CloudUiConfigOutput, configVersion, updater, appSettings)
};

struct ReportStatusOutput {
    std::string state;
    bool enabled = false;
    bool metadataRequired = false;
    std::vector<std::string> missingMetadata;
    // These three must keep their place even if unread: dropping one would make the decoder take
    // its tag for the next field and misread what follows.
    std::optional<std::string> optionalText1;
    std::optional<std::string> optionalText2;
    std::optional<std::string> optionalText3;
    bool pending = false;
    Uint64 queuedCount;
    bool lastSendOk = false;
    std::uint32_t attempt = 0;
    std::optional<Uint64> lastSentAtMs;
    std::optional<Uint64> nextRetryAtMs;
    std::optional<std::string> lastError;
    NOVAREL_BRIDGE_RECORD(ReportStatusOutput, state, enabled, metadataRequired, missingMetadata, optionalText1,
                          optionalText2, optionalText3, pending, queuedCount, lastSendOk, attempt, lastSentAtMs,
                          nextRetryAtMs, lastError)
};

struct NativeLogOutput {
    std::string level;
    std::string module;
    std::optional<std::string> requestId;
    std::string event;
    // Decoded as plain text: the UTF-8 is checked, the JSON is not, so a parser has to cope with
    // malformed content.
    std::optional<std::string> kv; // a JSON object with the event's details
    NOVAREL_BRIDGE_RECORD(NativeLogOutput, level, module, requestId, event, kv)
};

// ip and source are always sent, while the three place fields between them may each be absent.
struct PublicIpLookupData {
    std::string ip;
    std::optional<std::string> country;
    std::optional<std::string> region;
    std::optional<std::string> city;
    std::string source;
    NOVAREL_BRIDGE_RECORD(PublicIpLookupData, ip, country, region, city, source)
};

// Like CryptoErrorOutput but without retryable. Decoding that record's bytes as this type would
// leave one byte over and throw.
struct NativeLookupError {
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    NOVAREL_BRIDGE_RECORD(NativeLookupError, code, message, detail)
};

struct IpLookupResponseOutput {
    std::string requestId;
    bool ok = false;
    std::optional<PublicIpLookupData> data;
    std::optional<NativeLookupError> error;
    NOVAREL_BRIDGE_RECORD(IpLookupResponseOutput, requestId, ok, data, error)
};

#undef NOVAREL_BRIDGE_RECORD

// The option and sequence routines of the catalogue, by name. Each is the generic
// encoding of its kind; they exist so that callers and tests can name what they use.
struct TraitHelpers {
    // The serialize helpers append to a serializer the caller owns, without the up-front reserve
    // that encode does.
    static void serializeOptionStr(const std::optional<std::string> &v, BinarySerializer &s) { bridge_wire::writeValue(s, v); }
    static void serializeOptionU64(const std::optional<Uint64> &v, BinarySerializer &s) { bridge_wire::writeValue(s, v); }
    static void serializeOptionHttpProxyConfig(const std::optional<HttpProxyConfig> &v, BinarySerializer &s) { bridge_wire::writeValue(s, v); }
    static void serializeVectorHttpHeader(const std::vector<HttpHeader> &v, BinarySerializer &s) { bridge_wire::writeValue(s, v); }

    // T is the type inside the option and must be named by the caller, since no argument reveals
    // it. Reading starts at d's current position and stops after the value, with no check for
    // leftover bytes.
    template <typename T> static std::optional<T> deserializeOption(BinaryDeserializer &d) { return bridge_wire::readValue<std::optional<T>>(d); }
    template <typename T> static std::vector<T> deserializeVector(BinaryDeserializer &d) { return bridge_wire::readValue<std::vector<T>>(d); }

    static std::optional<std::string> deserializeOptionStr(BinaryDeserializer &d) { return deserializeOption<std::string>(d); }
    static std::optional<std::uint16_t> deserializeOptionU16(BinaryDeserializer &d) { return deserializeOption<std::uint16_t>(d); }
    static std::optional<Uint64> deserializeOptionU64(BinaryDeserializer &d) { return deserializeOption<Uint64>(d); }
    // The result separates "absent" from "present and false", so check has_value() before the
    // value.
    static std::optional<bool> deserializeOptionBool(BinaryDeserializer &d) { return deserializeOption<bool>(d); }
    static std::vector<std::string> deserializeVectorStr(BinaryDeserializer &d) { return deserializeVector<std::string>(d); }
    static std::vector<HttpHeader> deserializeVectorHttpHeader(BinaryDeserializer &d) { return deserializeVector<HttpHeader>(d); }
    static std::vector<NativeConfigModuleResult> deserializeVectorNativeConfigModuleResult(BinaryDeserializer &d) { return deserializeVector<NativeConfigModuleResult>(d); }
};

// The names of the nine incoming signals, as the library posts them.
inline constexpr std::array<std::string_view, 9> incomingSignalNames = {
    HttpResponseOutput::typeName,      CryptoResponseOutput::typeName,    NativeConfigApplyResultOutput::typeName,
    BuiltinProxyStatusOutput::typeName, BuiltinProxyAuthOutput::typeName, CloudUiConfigOutput::typeName,
    ReportStatusOutput::typeName,      NativeLogOutput::typeName,         IpLookupResponseOutput::typeName,
};

} // namespace novarel
