// Replay driver for fuzz targets in builds without libFuzzer: runs the target over every
// file of the given folders or files, then over a bounded number of deterministic
// mutations of them. A crash, a sanitizer report or an uncaught exception fails the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
// Weak, so a target may leave this hook out: its address is then null and main skips the call.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

using Bytes = std::vector<std::uint8_t>;

void run(const Bytes &input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

Bytes readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the input by value, so the caller's seed stays unchanged, and applies one to four random
// edits in a row.
Bytes mutate(Bytes input, std::mt19937 &rng) {
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int> byte(0, 255);
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        // An empty input gets position 0, which avoids a modulo by zero and is still a valid place
        // to insert. Otherwise pos is below the size, so the resize in case 3 always shortens.
        const std::size_t pos = input.empty() ? 0 : rng() % input.size();
        switch (kind(rng)) {
        case 0:
            if (!input.empty()) input[pos] = static_cast<std::uint8_t>(byte(rng));
            break;
        case 1:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<std::uint8_t>(byte(rng)));
            break;
        case 2:
            if (!input.empty()) input.erase(input.begin() + static_cast<std::ptrdiff_t>(pos));
            break;
        case 3:
            input.resize(pos);
            break;
        default:
            // Flips one bit: 0x41 with bit 5 chosen becomes 0x61.
            if (!input.empty()) input[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char **argv) {
    // Runs before the arguments are read, because the hook may change argc and argv.
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    // The empty input is always the first seed, so a run without arguments still makes 1 + 500
    // calls.
    std::vector<Bytes> seeds{Bytes{}};
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
            // Directory order is unspecified; sorting keeps each file paired with the same random
            // numbers.
            std::sort(files.begin(), files.end());
            for (const auto &file : files) seeds.push_back(readFile(file));
        } else if (std::filesystem::is_regular_file(path)) {
            seeds.push_back(readFile(path));
        }
    }
    for (const auto &seed : seeds) run(seed);

    // The fixed start value makes runs repeatable. All seeds share this one generator, so adding a
    // file changes the mutations of those after it.
    std::mt19937 rng(0x5eed);
    constexpr int kMutationsPerSeed = 500;
    for (const auto &seed : seeds)
        for (int i = 0; i < kMutationsPerSeed; ++i) run(mutate(seed, rng));

    std::printf("replayed %zu seeds and %d mutations each\n", seeds.size(), kMutationsPerSeed);
    return 0;
}
