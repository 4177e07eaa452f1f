// A deterministic generator of realistic SD files for benchmarks: records of
// 12 to 70 atoms with coordinates, bonds, charge lines and a dozen data items
// (one of them multi-line, now and then a long one), closed by "$$$$".
#pragma once

#include <cstdint>
#include <string>

namespace vyrbench {

struct GeneratedSdf {
    std::uint64_t bytes = 0;
    std::uint64_t molecules = 0;
    std::uint64_t lines = 0;
};

// Writes whole records to `path` until at least `target_bytes` are written.
// The same target and seed always give the same bytes. Throws
// std::runtime_error when the file cannot be written.
GeneratedSdf generate_sdf(const std::string &path, std::uint64_t target_bytes,
                          std::uint64_t seed = 1);

// The data-field names that every generated record carries, joined by ","
// in the order in which they occur: what a field-name scan must list.
std::string generated_field_names();

}  // namespace vyrbench
