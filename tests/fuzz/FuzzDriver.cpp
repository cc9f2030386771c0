// Runs a fuzz target without libFuzzer: pseudo-random inputs of many lengths from a fixed seed,
// so every test run exercises the parsers on inputs nobody wrote by hand.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::atol(argv[1]) : 20000;
    std::mt19937 rng(20261213);
    std::vector<std::uint8_t> input;
    for (long i = 0; i < runs; ++i) {
        input.resize(rng() % 64);
        for (auto& b : input) {
            b = static_cast<std::uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld inputs, no fault\n", runs);
    return 0;
}
