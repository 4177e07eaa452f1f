// An open input and the cutting of its text into blocks of whole records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "VyrSdBlocks.h"
#include "block_stream.hpp"
#include "sources.hpp"

namespace vyrb {

// Where a block begins and ends, and what kind of block it is.
struct Cut {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool delimited = false;
    bool lone = false;
    bool oversized = false;
};

// A reading of one text: the text and where the next block begins.
struct Reading {
    std::unique_ptr<ByteSource> source;
    std::unique_ptr<Inflater> inflater;
    std::unique_ptr<Text> text;
    std::int64_t next = 0;
    std::int64_t blocks = 0;
    bool finished = false;
    std::int64_t reached = 0;  // the end of the last block handed out
};

// The block that the C interface hands out, behind vyrb_block::owner.
struct Block {
    vyrb_block view{};
    char *memory = nullptr;  // malloc; null for a range of a plain file
    Bytes bytes;
    std::int64_t record_cap = 0;  // of the input, for the message of an oversized block
    std::unique_ptr<BlockStream> stream;
    ~Block();
};

// The next block of a reading as vyrb_next_block gives it: 1 with *block set,
// 0 at the end, -1 on failure (the input's error).
using NextBlock = std::function<int(vyrb_block **)>;

// vyrb_each_block over the blocks that next gives.
int each_block(const NextBlock &next, int jobs, vyrb_work_fn work, vyrb_done_fn done,
               vyrb_discard_fn discard, void *user);

}  // namespace vyrb

struct vyrb_input {
    std::int64_t block_size;
    std::int64_t record_cap;
    std::string error;
    int fd = -1;  // a path's, or -1
    FILE *host = nullptr;
    bool owns_host = false;  // a FIFO opened by path
    std::string head;        // a stream's first bytes, read to tell gzip from plain text
    bool gzip = false;
    std::int64_t stored_size = -1;
    bool started = false;  // a stream has been read from
    vyrb::Checkpoints points;
    vyrb::Reading reading;

    // The reading from the start, or for a range from the checkpoint before
    // start_text; the text ends at end_text when it is not -1.
    vyrb::Reading open_reading(std::int64_t start_text, vyrb::Checkpoints *points,
                               std::int64_t end_text = -1);
    // The reading of the text [start, end) of a path, cut into blocks as a
    // whole reading is cut. Throws Failure.
    vyrb::Reading open_range(std::int64_t start, std::int64_t end);
    // The next block of such a reading, as vyrb_next_block; none is lone, and
    // a range that runs past the end of the input fails at its end.
    int next_range_block(vyrb::Reading &range, std::int64_t end, vyrb_block **block);
    // The next cut of the reading; false at its end. Throws Failure.
    bool next_cut(vyrb::Reading &reading, vyrb::Cut &cut) const;
    // The block of a cut, its bytes taken from the reading.
    vyrb::Block *make_block(vyrb::Reading &reading, const vyrb::Cut &cut) const;
};
