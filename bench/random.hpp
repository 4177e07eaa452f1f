// splitmix64: a small, fast generator that gives the same numbers on every
// platform, for the generated files and the random picks of the benchmarks.
#pragma once

#include <cstdint>

namespace vyrbench {

class Random {
   public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool one_in(int n) { return below(n) == 0; }
    int between(int low, int high) { return low + below(high - low + 1); }

   private:
    std::uint64_t state_;
};

}  // namespace vyrbench
