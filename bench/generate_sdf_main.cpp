// vyr_generate_sdf OUTPUT [MEGABYTES] [SEED]: writes a deterministic SD file
// of at least MEGABYTES (default 128) million bytes.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "generate_sdf.hpp"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUTPUT [MEGABYTES] [SEED]\n", argv[0]);
        return 2;
    }
    unsigned long long megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 128;
    unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    try {
        vyrbench::GeneratedSdf sdf = vyrbench::generate_sdf(argv[1], megabytes * 1000000ULL, seed);
        std::printf("%s: %llu bytes, %llu molecules, %llu lines\n", argv[1],
                    static_cast<unsigned long long>(sdf.bytes),
                    static_cast<unsigned long long>(sdf.molecules),
                    static_cast<unsigned long long>(sdf.lines));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
