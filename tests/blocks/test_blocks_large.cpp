// Files past 2 GiB and past 4 GiB through the block library: every offset
// exact in 64 bits, the field names of the whole file, and the records on
// both sides of the boundaries read back by the library from their ranges.
// Sparse files as in test_large_files; ctest label "large".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks_fixtures.hpp"
#include "large_files.hpp"

using namespace vyrtest;

namespace {

void expect_read_through(const std::string &path, const Layout &layout) {
    InputPtr input = open_input(path);
    ASSERT_TRUE(input);
    ScanResult scan = blocks_scan(input.get());
    ASSERT_EQ(scan.result, 1) << vyrb_error(input.get());
    EXPECT_EQ(scan.molecules, static_cast<long long>(layout.names.size()));
    EXPECT_EQ(scan.offsets, std::vector<long long>(layout.offsets.begin(), layout.offsets.end()));
    EXPECT_EQ(scan.field_names, "ID,PAD");
    EXPECT_EQ(scan.messages, std::vector<std::string>{});
    for (size_t k = 0; k < layout.names.size(); ++k) {
        if (layout.names[k] == "filler") continue;
        SCOPED_TRACE(layout.names[k]);
        BlockPtr block(vyrb_read_range(input.get(), layout.offsets[k], layout.offsets[k + 1]));
        ASSERT_TRUE(block) << vyrb_error(input.get());
        OwnedMol mol;
        ASSERT_EQ(read_mdl_header_block(block->stream, &mol.header), 1);
        EXPECT_EQ(std::string(mol.header.molname), layout.names[k]);
    }
}

TEST_F(LargeFiles, BlocksJustPastTwoGiB) {
    Layout layout;
    layout.add("first");
    layout.fill_to(k2GiB - record("across").size() / 2);
    layout.add("across");
    layout.add("last");
    LargeFile file(dir_, layout.size, layout.pieces);
    expect_read_through(file.path(), layout);
}

TEST_F(LargeFiles, BlocksPastFourGiB) {
    Layout layout = past_four_gib();
    LargeFile file(dir_, layout.size, layout.pieces);
    expect_read_through(file.path(), layout);
}

}  // namespace
