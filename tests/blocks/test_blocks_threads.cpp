// The block library on several threads: the scan and the work over the
// blocks give on 4 threads, and on one per core, what they give on one, in
// file order, also when done stops the reading halfway. Small enough to run
// under ThreadSanitizer (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks_fixtures.hpp"

using namespace vyrtest;

namespace {

// Builds n V2000 records of one carbon atom each, named r1 to rn. Every seventh record has a
// charge line and every third a two-line EXTRA field, so r7 has only the first, r3 only the second
// and r21 both. Record lengths therefore differ, and a record lost, doubled or out of order shows
// in the names.
std::string records(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        std::string name = "r" + std::to_string(i);
        text += name + "\n  VyrTest\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n" +
                "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n" +
                (i % 7 == 0 ? "M  CHG  1   1   1\n" : "") + "M  END\n> <ID>\n" + name + "\n\n" +
                (i % 3 == 0 ? "> <EXTRA>\nx\ny\n\n" : "") + "$$$$\n";
    }
    return text;
}

// What the work gives for a block: each record's name, atoms and values, read
// by the library from the block's stream through the block's own scan.
struct BlockRead {
    std::int64_t start = 0;
    std::vector<std::string> records;
};

// Returns a BlockRead from the heap; whichever of collect and discard receives it deletes it. It
// touches no state shared with other blocks. A block whose scan fails still gives a result, with
// no records, so the loss shows in the comparisons of the tests.
void *VYR_CALL read_block(const vyrb_block *block, void *) {
    auto *read = new BlockRead;
    read->start = block->start;
    vyrb_scan scan{};
    if (vyrb_scan_block(block, 1, &scan)) {
        // One slot of 81 bytes for each field name; the extra byte keeps the buffer from being
        // empty when the block has no fields.
        std::vector<char> slots(static_cast<size_t>(scan.n_fields) * 81 + 1, '\0');
        parse_data_fields(scan.field_names, slots.data());
        for (std::int64_t k = 0; k < scan.molecules; ++k) {
            OwnedMol mol;
            // Record offsets count from the start of the whole text, as block->start does, while
            // the block's stream counts from 0. A record at 5200 in a block starting at 5000 is
            // found at 200.
            sfseek(block->stream, static_cast<int>(scan.offsets[k] - block->start), 0);
            std::string text;
            if (read_mdl_header_block(block->stream, &mol.header) &&
                read_mdl_ctab_block(block->stream, &mol.ctab)) {
                read_mdl_data_block(block->stream, &mol.data, static_cast<int>(scan.n_fields),
                                    slots.data());
                text = std::string(mol.header.molname) + " " + std::to_string(mol.ctab.n_atoms);
                for (int i = 0; i < mol.data.n_data; ++i) {
                    text += std::string(" ") + mol.data.items[i].field_name + "=" +
                            mdl_process_data_value(mol.data.items[i].value);
                }
            }
            // A record that cannot be read is added as an empty text, which keeps the later
            // records at their places.
            read->records.push_back(text);
        }
    }
    vyrb_free_scan(&scan);
    return read;
}

struct Collected {
    std::vector<std::string> records;
    std::vector<std::int64_t> starts;
    // collect compares this after adding a block, when the count is at least 1, so 0 never
    // matches.
    size_t stop_after = 0;  // blocks; 0: none
};

int VYR_CALL collect(const vyrb_block *block, void *result, void *user) {
    auto *collected = static_cast<Collected *>(user);
    // Takes ownership first, so the result is freed on return whether the reading goes on or
    // stops.
    std::unique_ptr<BlockRead> read(static_cast<BlockRead *>(result));
    EXPECT_EQ(read->start, block->start);
    collected->starts.push_back(block->start);
    collected->records.insert(collected->records.end(), read->records.begin(),
                              read->records.end());
    // Nonzero asks for the next block. With stop_after 3 the third call returns 0, and
    // vyrb_each_block then returns 0 as well.
    return collected->starts.size() != collected->stop_after;
}

void VYR_CALL discard(void *result, void *) { delete static_cast<BlockRead *>(result); }

class BlocksOnThreads : public ::testing::Test {
   protected:
    void SetUp() override {
        text_ = records(3000);
        paths_ = {dir_.write("in.sdf", text_), dir_.write("in.sdf.gz", gzip(text_, {1000}))};
    }
    TempDir dir_;
    std::string text_;
    std::vector<std::string> paths_;
};

TEST_F(BlocksOnThreads, ScanAsOnOneThread) {
    // The plain file scanned by the library is the reference for the gzip file too, since both
    // hold the same text.
    ScanResult library = library_scan(paths_[0]);
    for (const std::string &path : paths_) {
        // A record takes about 150 bytes, so 700 asks for blocks of only a few records and gives
        // many hand-overs between threads.
        for (std::int64_t size : {700, 20000}) {
            for (int jobs : {4, 0}) {
                SCOPED_TRACE(path + ", block size " + std::to_string(size) + ", jobs " +
                             std::to_string(jobs));
                InputPtr input = open_input(path, size);
                ScanResult blocks = blocks_scan(input.get(), 1, jobs);
                EXPECT_EQ(blocks.result, 1);
                expect_same_scan(library, blocks);
            }
        }
    }
}

TEST_F(BlocksOnThreads, WorkInFileOrder) {
    for (const std::string &path : paths_) {
        Collected one;
        {
            InputPtr input = open_input(path, 5000);
            ASSERT_EQ(vyrb_each_block(input.get(), 1, read_block, collect, discard, &one), 1);
        }
        // Must stop the test on failure, because records[2] is read next.
        ASSERT_EQ(one.records.size(), 3000u);
        EXPECT_EQ(one.records[2], "r3 1 ID=r3 EXTRA=x | y");
        for (int jobs : {4, 0}) {
            SCOPED_TRACE(path + ", jobs " + std::to_string(jobs));
            Collected many;
            InputPtr input = open_input(path, 5000);
            EXPECT_EQ(vyrb_each_block(input.get(), jobs, read_block, collect, discard, &many), 1);
            EXPECT_EQ(many.records, one.records);
            EXPECT_EQ(many.starts, one.starts);
            // Stopped after three blocks: the blocks read ahead are given up.
            Collected stopped;
            stopped.stop_after = 3;
            // The same input is walked a second time and begins again at the first block, as the
            // expected starts show. The text is over 400,000 bytes, so blocks of 5000 leave far
            // more than the three needed here.
            EXPECT_EQ(vyrb_each_block(input.get(), jobs, read_block, collect, discard, &stopped),
                      0);
            EXPECT_EQ(stopped.starts,
                      std::vector<std::int64_t>(one.starts.begin(), one.starts.begin() + 3));
        }
    }
}

}  // namespace
