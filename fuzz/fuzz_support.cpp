/*
 * Turns a raw fuzz input into what a target needs: flags, an allocation index and file bytes,
 * which can go to disk through the scratch file. It also computes independently which lines a scan
 * should give, for comparison. A failed check, including one on the scratch file's own I/O, ends
 * the process.
 */
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "VyrPort.h"

namespace vyrfuzz {

void invariant_failed(const char *file, int line, const char *condition) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::fflush(stderr);
    // abort runs no destructors, so a live ScratchFile stays on disk after a failed check.
    std::abort();
}

namespace {
void VYR_CALL drop_message(const char *, void *) {}
}  // namespace

void silence_messages() { textport_set_sink(&drop_message, nullptr); }

ScratchFile::ScratchFile(const char *suffix) {
    // A random name rather than a process id, which has no portable spelling;
    // parallel fuzzing jobs are separate processes and need separate files.
    std::random_device random;
    std::string name = "vyrfuzz-" + std::to_string(random()) + std::to_string(random()) + suffix;
    path_ = (std::filesystem::temp_directory_path() / name).string();
}

ScratchFile::~ScratchFile() { std::remove(path_.c_str()); }

void ScratchFile::write(const uint8_t *data, size_t size) const {
    std::FILE *fp = std::fopen(path_.c_str(), "wb");
    // "wb" truncates, so a shorter input keeps no tail of the one before.
    VYR_FUZZ_CHECK(fp != nullptr);
    VYR_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, fp) == size);
    // Buffered bytes may reach the disk only here, so a full disk can first show in fclose.
    VYR_FUZZ_CHECK(std::fclose(fp) == 0);
}

bool read_road_input(const uint8_t *data, size_t size, RoadInput *input) {
    if (size == 0) return false;
    input->flags = data[0];
    size_t skip = 1;
    input->fail_at = -1;
    if (input->flags & kFailAllocation) {
        if (size < 2) return false;
        input->fail_at = data[1];
        skip = 2;
    }
    // A view into data, not a copy: it must not outlive the input. It may be empty.
    input->file = std::string_view(reinterpret_cast<const char *>(data + skip), size - skip);
    return true;
}

bool terminated_within(const char *buffer, size_t size) {
    return std::memchr(buffer, '\0', size) != nullptr;
}

// width must be at least 1, since piece[n - 1] is read. With width 4, "abcdef\nX\n" gives "abcd"
// with end 7, then "X" with end 9.
std::vector<ScanLine> scan_lines(std::string_view file, size_t width) {
    std::vector<ScanLine> lines;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t lf = file.find('\n', pos);
        size_t through_lf = lf == std::string_view::npos ? file.size() : lf + 1;
        size_t n = std::min(width, through_lf - pos);
        std::string_view piece = file.substr(pos, n);
        pos += n;
        size_t cut = n;
        bool ended = false;
        // The character after the CR is consumed whatever it is: with width 4, "ab\rcdef\n" gives
        // "ab", and the next line starts at "def".
        if (n >= 2 && piece[n - 2] == '\r') {
            cut = n - 2;
            ended = true;
        } else if (piece[n - 1] == '\n') {
            cut = n - 1;
            ended = true;
        }
        if (!ended) pos = through_lf;  // the rest of the line is dropped, however long
        std::string_view text = piece.substr(0, cut);
        // Without a NUL, find returns npos and min keeps the whole text; a NUL shortens the text
        // but not end.
        text = text.substr(0, std::min(text.size(), text.find('\0')));
        lines.push_back({std::string(text), pos});
    }
    return lines;
}

}  // namespace vyrfuzz
