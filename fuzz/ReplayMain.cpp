// Runs a fuzz target without the fuzzing engine, for the ordinary test build: every file of
// the target's seed corpus, then a fixed-seed batch of simple mutations of them. A crash or a
// sanitizer report fails the test; the same inputs come every run.
//
// Usage: <target> <corpus dir> [dictionary]

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

// Mutations stop at this many inputs, or sooner once this much time has gone by, so that
// a slow target does not hold up the test run.
constexpr int MaxMutations = 3000;
constexpr auto TimeBudget = std::chrono::seconds(2);
constexpr size_t MaxInputSize = 64 * 1024;

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The values of a libFuzzer dictionary: one "quoted" token a line, with \xNN escapes.
std::vector<Bytes> ReadDictionary(const std::filesystem::path& path) {
    std::vector<Bytes> tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
            continue;
        Bytes token;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 3 < close && line[i + 1] == 'x') {
                token.push_back(uint8_t(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                i += 3;
            } else if (line[i] == '\\' && i + 1 < close) {
                token.push_back(uint8_t(line[++i]));
            } else {
                token.push_back(uint8_t(line[i]));
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

class Mutator {
public:
    Mutator(const std::vector<Bytes>& seeds, const std::vector<Bytes>& dictionary)
        : FSeeds(seeds), FDictionary(dictionary) {}

    Bytes Next() {
        Bytes input = FSeeds[Below(FSeeds.size())];
        const size_t steps = 1 + Below(4);
        for (size_t i = 0; i < steps; ++i)
            MutateOnce(input);
        if (input.size() > MaxInputSize)
            input.resize(MaxInputSize);
        return input;
    }

private:
    size_t Below(size_t n) { return n == 0 ? 0 : size_t(FRandom() % n); }

    void MutateOnce(Bytes& input) {
        const size_t at = Below(input.size() + 1);
        switch (Below(7)) {
        case 0: // flip a bit
            if (!input.empty())
                input[Below(input.size())] ^= uint8_t(1u << Below(8));
            break;
        case 1: // an interesting byte
            if (!input.empty()) {
                static constexpr uint8_t values[] = {0, 1, 0x7F, 0x80, 0xFF, '"', '0', '\n'};
                input[Below(input.size())] = values[Below(sizeof values)];
            }
            break;
        case 2: // insert a random byte
            input.insert(input.begin() + std::ptrdiff_t(at), uint8_t(FRandom()));
            break;
        case 3: // erase a range
            if (!input.empty()) {
                const size_t n = 1 + Below(std::min<size_t>(16, input.size() - at + 1));
                const size_t from = std::min(at, input.size() - 1);
                input.erase(input.begin() + std::ptrdiff_t(from),
                            input.begin() + std::ptrdiff_t(std::min(input.size(), from + n)));
            }
            break;
        case 4: { // copy a range of the input elsewhere into it
            if (input.empty())
                break;
            const size_t from = Below(input.size());
            const size_t n = 1 + Below(std::min<size_t>(32, input.size() - from));
            const Bytes piece(input.begin() + std::ptrdiff_t(from),
                              input.begin() + std::ptrdiff_t(from + n));
            input.insert(input.begin() + std::ptrdiff_t(at), piece.begin(), piece.end());
            break;
        }
        case 5: { // a dictionary token, or the head of another seed
            const Bytes& piece = FDictionary.empty() ? FSeeds[Below(FSeeds.size())]
                                                     : FDictionary[Below(FDictionary.size())];
            input.insert(input.begin() + std::ptrdiff_t(at), piece.begin(),
                         piece.begin() + std::ptrdiff_t(std::min<size_t>(piece.size(), 64)));
            break;
        }
        default: // cut the tail
            input.resize(at);
            break;
        }
    }

    const std::vector<Bytes>& FSeeds;
    const std::vector<Bytes>& FDictionary;
    std::mt19937 FRandom{20260401};
};

void Run(const Bytes& input) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus dir> [dictionary]\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 1;
    }
    std::vector<Bytes> seeds;
    for (const auto& path : files) {
        seeds.push_back(ReadFile(path));
        Run(seeds.back());
    }
    const std::vector<Bytes> dictionary = argc > 2 ? ReadDictionary(argv[2]) : std::vector<Bytes>{};

    Mutator mutator(seeds, dictionary);
    const auto start = std::chrono::steady_clock::now();
    int mutations = 0;
    while (mutations < MaxMutations && std::chrono::steady_clock::now() - start < TimeBudget) {
        Run(mutator.Next());
        ++mutations;
    }
    std::printf("%zu seeds and %d mutations run\n", seeds.size(), mutations);
    return 0;
}
