// Throughput of the bridge's byte format on large payloads: a response body (text, checked
// as UTF-8 when read) and raw byte strings, for sizes from 1 KiB to 16 MiB.
#include "bridge/wire/signals.h"

#include <benchmark/benchmark.h>

namespace {

using namespace novarel;

// Builds a body of exactly `size` bytes. Whole lines are added while they fit and the rest is
// padded with ASCII, since cutting a line could split a three-byte character and make the text
// invalid UTF-8. A line has 64 bytes: 1 KiB takes 16 of them and no padding, 100 bytes would take
// one and 36 fillers.
HttpResponseOutput responseOf(std::size_t size) {
    std::string body;
    body.reserve(size);
    const std::string line = "proxies: - {name: \xe8\x8a\x82\xe7\x82\xb9, type: ss, server: 1.2.3.4, port: 443}\n";
    while (body.size() + line.size() <= size) body += line;
    body.resize(size, 'x');
    return {"id", true, HttpResponseData{200, {{"Content-Type", "text/yaml"}}, body, "direct"}, std::nullopt};
}

void encodeResponse(benchmark::State &state) {
    auto response = responseOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(response.bincodeSerialize());
    // Counts the payload only; the headers and other fields are encoded too but left out of the
    // figure.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void decodeResponse(benchmark::State &state) {
    // Encoded once, outside the loop, so only the decoding is timed.
    auto bytes = responseOf(static_cast<std::size_t>(state.range(0))).bincodeSerialize();
    for (auto _ : state) benchmark::DoNotOptimize(HttpResponseOutput::bincodeDeserialize(bytes));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void encodeBytes(benchmark::State &state) {
    ByteString payload(static_cast<std::size_t>(state.range(0)), 0xa5);
    for (auto _ : state) {
        BinarySerializer s;
        s.serializeUint8List(payload);
        benchmark::DoNotOptimize(s.takeBytes());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void decodeBytes(benchmark::State &state) {
    BinarySerializer s;
    s.serializeUint8List(ByteString(static_cast<std::size_t>(state.range(0)), 0xa5));
    auto bytes = s.takeBytes();
    for (auto _ : state) {
        // New in each pass, so that reading starts at the first byte again.
        BinaryDeserializer d(bytes);
        benchmark::DoNotOptimize(d.deserializeUint8List());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The sizes are both ends and the powers of 16 between them: 1 KiB, 4 KiB, 64 KiB, 1 MiB and 16
// MiB.
BENCHMARK(encodeResponse)->RangeMultiplier(16)->Range(1 << 10, 16 << 20);
BENCHMARK(decodeResponse)->RangeMultiplier(16)->Range(1 << 10, 16 << 20);
BENCHMARK(encodeBytes)->RangeMultiplier(16)->Range(1 << 10, 16 << 20);
BENCHMARK(decodeBytes)->RangeMultiplier(16)->Range(1 << 10, 16 << 20);

} // namespace

BENCHMARK_MAIN();
