// Shared by the fuzz targets: invariant checks that abort (so that libFuzzer and
// the corpus replay both see a failure), a scratch file per process, and the
// line model of the scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyrfuzz {

[[noreturn]] void invariant_failed(const char *file, int line, const char *condition);

// Never compiled out: the targets are built in release builds too.
#define VYR_FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::vyrfuzz::invariant_failed(__FILE__, __LINE__, #condition))

// Sends the library's messages nowhere: a fuzzer produces millions of them.
void silence_messages();

// A file under the temporary directory with a name of its own for this process,
// rewritten for every input and removed when the process ends normally.
class ScratchFile {
   public:
    explicit ScratchFile(const char *suffix);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const char *path() const { return path_.c_str(); }
    void write(const uint8_t *data, size_t size) const;

   private:
    std::string path_;
};

// The inputs of the targets that follow a host's road (fuzz_sdfile and
// fuzz_differential): the first byte holds flags; with kFailAllocation among
// them, the second byte is the index of the library allocation that fails;
// the rest is the file. False for an input too short for them.
constexpr unsigned kFailAllocation = 1u << 7;
struct RoadInput {
    unsigned flags;
    long fail_at;  // -1: none fails
    std::string_view file;
};
bool read_road_input(const uint8_t *data, size_t size, RoadInput *input);

// True when a NUL stands among the first size bytes of the buffer.
bool terminated_within(const char *buffer, size_t size);

// One line as the scans read it: a field of width 256, then the rest of the
// line dropped unless the field read ended it (LF, or CR as the second-to-last
// character read).
struct ScanLine {
    std::string text;  // the line's first characters as a C string sees them
    size_t end;        // offset just after everything the scan consumed
};
std::vector<ScanLine> scan_lines(std::string_view file, size_t width = 256);

}  // namespace vyrfuzz
