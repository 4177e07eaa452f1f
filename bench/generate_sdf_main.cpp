// vyr_generate_sdf [--crlf] OUTPUT [MEGABYTES] [SEED]: writes a deterministic
// SD file of at least MEGABYTES (default 128) million bytes, its lines ended
// by LF, or by CR LF with --crlf, and prints its size, molecules and lines and
// its data-field names in the order of their first occurrence.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "generate_sdf.hpp"

int main(int argc, char **argv) {
    vyrbench::GeneratorOptions options;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--crlf") == 0) {
        options.crlf = true;
        first = 2;
    }
    int rest = argc - first;
    if (rest < 1 || rest > 3) {
        std::fprintf(stderr, "usage: %s [--crlf] OUTPUT [MEGABYTES] [SEED]\n", argv[0]);
        return 2;
    }
    const char *output = argv[first];
    options.target_bytes =
        (rest > 1 ? std::strtoull(argv[first + 1], nullptr, 10) : 128) * 1000000ULL;
    if (rest > 2) options.seed = std::strtoull(argv[first + 2], nullptr, 10);
    try {
        vyrbench::GeneratedSdf sdf = vyrbench::generate_sdf(output, options);
        std::printf("%s: %llu bytes, %llu molecules, %llu lines\nfields: %s\n", output,
                    static_cast<unsigned long long>(sdf.bytes),
                    static_cast<unsigned long long>(sdf.molecules),
                    static_cast<unsigned long long>(sdf.lines), sdf.field_names.c_str());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
