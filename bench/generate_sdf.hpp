// A deterministic generator of realistic SD files for benchmarks. Each record
// is a V2000 molecule of 10 to 80 atoms laid out as a chain with branches and
// rings, half of them in 2D (heavy atoms), half in 3D (with explicit
// hydrogens); some atoms carry charges, isotopes or radicals, in the atom block
// and in "M  CHG", "M  ISO" and "M  RAD" lines, and one record in eight carries
// Sgroups (abbreviations and data Sgroups). After "M  END" come 5 to 10 data
// items whose header lines take the styles seen in files from the field
// (">  <NAME>", "> <NAME>", "> <NAME> (REG)", "> (REG) <NAME>", "> DTn <NAME>"),
// one value in ten spread over several lines; then "$$$$".
#pragma once

#include <cstdint>
#include <string>

namespace vyrbench {

struct GeneratorOptions {
    std::uint64_t target_bytes = 128000000;
    std::uint64_t seed = 1;
    bool crlf = false;  // lines end in CR LF instead of LF
};

struct GeneratedSdf {
    std::uint64_t bytes = 0;
    std::uint64_t molecules = 0;
    std::uint64_t lines = 0;
    // The distinct data-field names joined by "," in the order of their first
    // occurrence: what a field-name scan must list.
    std::string field_names;
};

// Writes whole records to `path` until at least `target_bytes` are written.
// The same options always give the same bytes. Throws std::runtime_error when
// the file cannot be written.
GeneratedSdf generate_sdf(const std::string &path, const GeneratorOptions &options);

}  // namespace vyrbench
