// Runs a fuzz target without libFuzzer: first every file of the seed folders named after the
// count (the hostile inputs found so far among them), then pseudo-random inputs of many lengths
// from a fixed seed, so every test run exercises the parsers on inputs nobody wrote by hand.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::atol(argv[1]) : 20000;
    long seeds = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++seeds;
        }
    }
    std::mt19937 rng(20261213);
    std::vector<std::uint8_t> input;
    for (long i = 0; i < runs; ++i) {
        input.resize(rng() % 64);
        for (auto& b : input) {
            b = static_cast<std::uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld seeds and %ld inputs, no fault\n", seeds, runs);
    return 0;
}
