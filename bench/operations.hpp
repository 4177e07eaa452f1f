// The operations that the benchmarks time, as a host would call the library,
// each a whole pass over one SD file, and what they are measured against: a
// plain fread + memchr line count, the floor of the scans, and the plain
// reader of plain_reader.h, the limit of reading.
#pragma once

#include <cstdint>
#include <string>

namespace vyrbench {

struct Workload {
    std::string path;         // the SD file
    std::string output_path;  // where the writing benchmark writes
    std::uint64_t molecules;  // records in the file, for the checks
    std::uint64_t lines;      // lines in the file, for the checks
    std::string field_names;  // what the field-name scan must list; empty: not checked
};

struct Outcome {
    std::uint64_t bytes = 0;      // bytes that the operation went through
    std::uint64_t molecules = 0;  // molecules that it went through
    std::string error;            // empty when the result was right
    double seconds = 0;           // of the timed part, without its preparation
    std::uint64_t failures = 0;   // records that did not read and were passed over
    std::uint64_t checksum = 0;   // of the plain reader's fields; 0 for the others
};

// Reads the file in 1 MiB blocks and counts its line feeds.
Outcome memchr_line_count(const Workload &work);
// One sfgets of at most 256 characters per line through the stream library,
// and nothing else: the floor of the library's scans, which may use no other
// way into the file.
Outcome sfgets_line_loop(const Workload &work);
// The plain reader: the file loaded whole, every field converted.
Outcome plain_c_reader(const Workload &work);
// sdfile_count_mols: the molecule count and offset table.
Outcome count_scan(const Workload &work);
// sdfile_indices_and_properties: offsets and the data-field names in one pass.
Outcome offsets_and_field_names_scan(const Workload &work);
// Every molecule front to back: header, connection table and every data item
// (the names from read_mdl_data_fields beforehand, not timed). A record that
// does not read is counted and passed over through its delimiter line, here
// and in the operations below.
Outcome read_every_molecule(const Workload &work);
// Every molecule read so and written to another file at once, data items and
// delimiter included.
Outcome read_and_write_every_molecule(const Workload &work);
// 1,000 molecules picked at random (the same ones every run), each reached by
// sfseek through the offset table of a count scan made beforehand, not timed.
Outcome random_access(const Workload &work);
// Writes as many molecules as the file holds: the first 1,000 records of the
// file, read beforehand (not timed), written over and over with their data
// items and delimiters.
Outcome write_every_molecule(const Workload &work);
// Every molecule read as read_every_molecule reads it, on `threads` threads at
// once: each reads a share of consecutive records with a stream of its own,
// from the record's offset in the table of a count scan made beforehand (not
// timed) to the next share's.
Outcome read_on_threads(const Workload &work, int threads);
template <int Threads>
Outcome read_every_molecule_on(const Workload &work) {
    return read_on_threads(work, Threads);
}

struct Operation {
    const char *name;
    Outcome (*run)(const Workload &);
};
inline constexpr Operation kOperations[] = {
    {"memchr_line_count", memchr_line_count},
    {"sfgets_line_loop", sfgets_line_loop},
    {"plain_c_reader", plain_c_reader},
    {"count_scan", count_scan},
    {"offsets_and_field_names_scan", offsets_and_field_names_scan},
    {"read_every_molecule", read_every_molecule},
    {"read_and_write_every_molecule", read_and_write_every_molecule},
    {"random_access_1000", random_access},
    {"write_every_molecule", write_every_molecule},
    {"read_every_molecule_1_thread", read_every_molecule_on<1>},
    {"read_every_molecule_2_threads", read_every_molecule_on<2>},
    {"read_every_molecule_4_threads", read_every_molecule_on<4>},
    {"read_every_molecule_8_threads", read_every_molecule_on<8>},
};

// True when the timed part of each operation marks itself for callgrind
// (built with valgrind's callgrind.h): run under
// `valgrind --tool=callgrind --instr-atstart=no`, only it is counted.
bool timed_part_marked_for_callgrind();

// Sends the library's messages nowhere (the property lines that it passes
// over unparsed are reported one by one) and counts them.
void silence_messages();
std::uint64_t messages_silenced();

// Counts the lines and the delimiter lines of a file, and collects its
// data-field names with the library, once before a run on a file that was not
// generated for it.
Workload describe_file(const std::string &path, const std::string &output_path);

}  // namespace vyrbench
