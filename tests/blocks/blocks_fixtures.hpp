// Fixtures of the block library's tests: texts written plain or as gzip,
// inputs that close themselves, and the library's own scan of a text beside
// the block library's, for comparing the two.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VyrSdBlocks.h"
#include "test_support.hpp"

namespace vyrtest {

// text as gzip members, cut at the given offsets of the text (one member
// when none): what gzip, or cat of several .gz files, writes.
inline std::string gzip(const std::string &text, const std::vector<size_t> &cuts = {}) {
    std::string out;
    std::vector<size_t> bounds{0};
    bounds.insert(bounds.end(), cuts.begin(), cuts.end());
    bounds.push_back(text.size());
    for (size_t m = 0; m + 1 < bounds.size(); ++m) {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::string member(deflateBound(&z, bounds[m + 1] - bounds[m]) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data() + bounds[m]));
        z.avail_in = static_cast<uInt>(bounds[m + 1] - bounds[m]);
        z.next_out = reinterpret_cast<Bytef *>(member.data());
        z.avail_out = static_cast<uInt>(member.size());
        deflate(&z, Z_FINISH);
        member.resize(z.total_out);
        deflateEnd(&z);
        out += member;
    }
    return out;
}

struct InputCloser {
    void operator()(vyrb_input *input) const { vyrb_close(input); }
};
using InputPtr = std::unique_ptr<vyrb_input, InputCloser>;

inline InputPtr open_input(const std::string &path, std::int64_t block_size = 0,
                           std::int64_t record_cap = 0) {
    vyrb_settings settings{block_size, record_cap};
    const char *error = nullptr;
    InputPtr input(vyrb_open_path(path.c_str(), &settings, &error));
    EXPECT_TRUE(input) << path << ": " << (error ? error : "");
    return input;
}

struct BlockCloser {
    void operator()(vyrb_block *block) const { vyrb_free_block(block); }
};
using BlockPtr = std::unique_ptr<vyrb_block, BlockCloser>;

// The bytes of a block, read through the stream under it.
inline std::string block_bytes(const vyrb_block &block) {
    std::string bytes(static_cast<size_t>(block.length), '\0');
    std::fseek(block.file, 0, SEEK_SET);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), block.file);
    bytes.resize(got);
    return bytes;
}

// What a scan tells: the library's over the whole text, or the block
// library's, in one form for comparing.
struct ScanResult {
    int result = 0;
    long long molecules = 0;
    std::vector<long long> offsets;  // molecules + 1 entries (one when none)
    std::string field_names;
    long long n_fields = 0;
    std::vector<std::string> messages;
    bool partial = false;
};

inline ScanResult library_scan(const std::string &path) {
    ScanResult r;
    MessageCapture capture;
    SfilePtr stream = open_sfile(path);
    std::vector<char> names(read_file(path).size() + 16, '\0');
    int n_mols = 0, n_fields = 0;
    OffsetTable table;
    r.result = sdfile_indices_and_properties_fp(stream.get(), &n_mols, &table.entries, 1,
                                                names.data(), &n_fields, 1);
    r.molecules = n_mols;
    // A lone molfile's table holds its start only; the end of the text follows.
    int delimiters = 0;
    OffsetTable positions;
    store_sd_file_positions(path.c_str(), &delimiters, &positions.entries);
    for (int entry : table.first(static_cast<size_t>(delimiters + 1))) r.offsets.push_back(entry);
    if (delimiters == 0 && n_mols == 1) {
        r.offsets.push_back(static_cast<long long>(read_file(path).size()));
    }
    r.field_names = names.data();
    r.n_fields = n_fields;
    r.messages = capture.messages();
    return r;
}

inline ScanResult blocks_scan(vyrb_input *input, int quiet = 1, int jobs = 1) {
    ScanResult r;
    MessageCapture capture;
    vyrb_scan scan{};
    r.result = vyrb_scan_input(input, 1, jobs, quiet, &scan);
    r.molecules = scan.molecules;
    if (scan.offsets) r.offsets.assign(scan.offsets, scan.offsets + scan.molecules + 1);
    if (scan.field_names) r.field_names = scan.field_names;
    r.n_fields = scan.n_fields;
    r.partial = scan.partial != 0;
    vyrb_free_scan(&scan);
    r.messages = capture.messages();
    return r;
}

inline void expect_same_scan(const ScanResult &library, const ScanResult &blocks) {
    EXPECT_EQ(blocks.molecules, library.molecules);
    EXPECT_EQ(blocks.offsets, library.offsets);
    EXPECT_EQ(blocks.field_names, library.field_names);
    EXPECT_EQ(blocks.n_fields, library.n_fields);
    EXPECT_EQ(blocks.messages, library.messages);
}

}  // namespace vyrtest
