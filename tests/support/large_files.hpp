// Sparse SD files past 2 GiB, made at test time and removed afterwards: the
// records next to the boundaries are real; the gigabytes between them are
// value lines of filler records, left as holes of the file so that making
// the file costs nothing. The tests that use them carry the ctest label
// "large" and skip themselves with VYR_SKIP_LARGE_FILES=1 or less than 5 GiB
// free in the temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vyrtest {

constexpr std::uint64_t k2GiB = std::uint64_t{1} << 31;
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

inline std::string record(const std::string &name) {
    return name +
           "\n  VyrTest\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
           "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "M  END\n> <ID>\n" +
           name + "\n\n$$$$\n";
}

// A record whose one data value runs from `begin` to `end`: its head, a hole
// of NUL bytes, its tail with the delimiter.
inline const std::string kFillerHead =
    "filler\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n> <PAD>\nx";
inline const std::string kFillerTail = "\n\n$$$$\n";

struct Piece {
    std::uint64_t offset;
    std::string bytes;
};

class LargeFile {
   public:
    // The file holds `size` bytes: the pieces at their offsets, holes around.
    LargeFile(const TempDir &dir, std::uint64_t size, const std::vector<Piece> &pieces)
        : path_(dir.file("large.sdf")) {
        { std::ofstream create(path_, std::ios::binary); }
        std::filesystem::resize_file(path_, size);
        std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
        for (const Piece &piece : pieces) {
            out.seekp(static_cast<std::streamoff>(piece.offset));
            out.write(piece.bytes.data(), static_cast<std::streamsize>(piece.bytes.size()));
        }
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + path_);
    }
    ~LargeFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::string &path() const { return path_; }

   private:
    std::string path_;
};

// A filler record from begin to end.
inline void add_filler(std::vector<Piece> &pieces, std::uint64_t begin, std::uint64_t end) {
    pieces.push_back({begin, kFillerHead});
    pieces.push_back({end - kFillerTail.size(), kFillerTail});
}

// Named records with filler records of at most 256 MiB between them (the
// block library reads a record of up to 1 GiB whole), and the offset table
// that they make.
struct Layout {
    std::vector<Piece> pieces;
    std::vector<std::int64_t> offsets{0};
    std::vector<std::string> names;
    std::uint64_t size = 0;

    void add(const std::string &name) {
        std::string text = record(name);
        pieces.push_back({size, text});
        names.push_back(name);
        size += text.size();
        offsets.push_back(static_cast<std::int64_t>(size));
    }
    void fill_to(std::uint64_t end) {
        constexpr std::uint64_t kChunk = std::uint64_t{256} << 20;
        while (size < end) {
            std::uint64_t next = std::min(end, size + kChunk);
            add_filler(pieces, size, next);
            names.push_back("filler");
            size = next;
            offsets.push_back(static_cast<std::int64_t>(size));
        }
    }
};

// "first", filler records to just past 4 GiB, and "last".
inline Layout past_four_gib() {
    Layout layout;
    layout.add("first");
    layout.fill_to(k4GiB + 100);
    layout.add("last");
    return layout;
}

class LargeFiles : public ::testing::Test {
   protected:
    void SetUp() override {
        const char *skip = std::getenv("VYR_SKIP_LARGE_FILES");
        if (skip && *skip && std::strcmp(skip, "0") != 0) GTEST_SKIP() << "VYR_SKIP_LARGE_FILES";
        std::error_code error;
        std::filesystem::space_info space =
            std::filesystem::space(std::filesystem::temp_directory_path(), error);
        // The files are sparse where the file system allows; where it does not,
        // the largest needs its full 4 GiB.
        if (error || space.available < 5 * (std::uint64_t{1} << 30)) {
            GTEST_SKIP() << "less than 5 GiB free in " << std::filesystem::temp_directory_path();
        }
    }
    TempDir dir_;
};

}  // namespace vyrtest
