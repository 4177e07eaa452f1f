// SD files past the 2 GiB that a 32-bit offset can hold, made at test time
// and removed afterwards. The records next to the boundaries are real; the
// gigabytes between them are one value line of a filler record, left as a
// hole of the file so that making the file costs nothing.
//
// Offsets below 2^31 must be exact, up to INT_MAX itself; an offset beyond
// must end the scan with a message and never come back wrapped, also past
// 4 GiB, where a wrapped offset would point into the file and look right.
//
// Set VYR_SKIP_LARGE_FILES=1 to skip them (ctest label "large"); they skip
// themselves when the temporary directory has less than 5 GiB free.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "large_files.hpp"
#include "test_support.hpp"

using namespace vyrtest;
namespace fs = std::filesystem;

namespace {

const char kOffsetMessage[] = "Error: SD file offset beyond 2 GB does not fit in file indices\n";

struct Scans {
    int count_result, count_entries_null;
    std::vector<int> count_indices;
    int store_result, store_count;
    std::vector<int> store_indices;
    int names_result, n_mols, n_fields;
    std::vector<int> names_indices;
    std::string field_names;
    std::vector<std::string> messages;
};

// The three scans that hand out offset tables, over one file.
Scans scan_all(const std::string &path) {
    Scans s{};
    MessageCapture capture;
    OffsetTable counted;
    s.count_result = sdfile_count_mols(path.c_str(), &counted.entries, 1);
    s.count_entries_null = counted.entries == nullptr;
    s.count_indices = counted.first(static_cast<size_t>(s.count_result + 1));

    OffsetTable stored;
    s.store_result = store_sd_file_positions(path.c_str(), &s.store_count, &stored.entries);
    s.store_indices = stored.first(static_cast<size_t>(s.store_count + 1));

    OffsetTable indexed;
    std::vector<char> names(256, '\0');
    s.names_result = sdfile_indices_and_properties(path.c_str(), &s.n_mols, &indexed.entries, 1,
                                                   names.data(), &s.n_fields, 1);
    s.names_indices = indexed.first(static_cast<size_t>(s.n_mols + 1));
    s.field_names = names.data();
    s.messages = capture.messages();
    return s;
}

// Every offset fits: the three scans give the same exact table, and the
// names of the records on both sides of the hole.
void expect_indexed(const Scans &s, const std::vector<int> &expected) {
    const int molecules = static_cast<int>(expected.size()) - 1;
    EXPECT_EQ(s.count_result, molecules);
    EXPECT_EQ(s.count_indices, expected);
    EXPECT_EQ(s.store_result, 1);
    EXPECT_EQ(s.store_indices, expected);
    EXPECT_EQ(s.names_result, 1);
    EXPECT_EQ(s.n_mols, molecules);
    EXPECT_EQ(s.names_indices, expected);
    EXPECT_EQ(s.field_names, "ID,PAD");
    EXPECT_EQ(s.messages, std::vector<std::string>{});
}

// Ends of the records around a boundary, from the delimiter line's end.
std::uint64_t start_of(const std::string &text, std::uint64_t end) { return end - text.size(); }

TEST_F(LargeFiles, UpToTheLastOffsetThatFits) {
    // The last delimiter line ends at INT_MAX, the largest offset there is.
    const std::string first = record("first"), last = record("last");
    const std::uint64_t end = static_cast<std::uint64_t>(INT_MAX);
    std::vector<Piece> pieces{{0, first}, {start_of(last, end), last}};
    add_filler(pieces, first.size(), start_of(last, end));
    LargeFile file(dir_, end, pieces);

    const std::vector<int> expected{0, static_cast<int>(first.size()),
                                    static_cast<int>(start_of(last, end)), INT_MAX};
    expect_indexed(scan_all(file.path()), expected);

    // The record at the last entry is read from its offset.
    SfilePtr stream = open_sfile(file.path());
    ASSERT_EQ(sfseek(stream.get(), expected[2], 0), 0);
    mdl_header_struc header;
    mdl_ctab_struc ctab;
    mdl_data_block data;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &header), 1);
    EXPECT_STREQ(header.molname, "last");
    ASSERT_EQ(read_mdl_ctab_block(stream.get(), &ctab), 1);
    EXPECT_EQ(ctab.n_atoms, 1);
    char wanted[81] = "ID";
    EXPECT_EQ(read_mdl_data_block(stream.get(), &data, 1, wanted), 1);
    ASSERT_EQ(data.n_data, 1);
    EXPECT_STREQ(data.items[0].value, "last");
    free_mdl_mol(&ctab, &data);
}

TEST_F(LargeFiles, TextPastTheBoundaryWithoutDelimiter) {
    // Every delimiter line ends below 2^31; what follows runs past it without
    // one and is no molecule. Nothing needs an offset that does not fit.
    const std::string first = record("first"), second = record("second");
    const std::uint64_t second_end = k2GiB - 100;
    std::vector<Piece> pieces{{0, first},
                              {start_of(second, second_end), second},
                              {second_end, "tail\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\n"}};
    add_filler(pieces, first.size(), start_of(second, second_end));
    LargeFile file(dir_, k2GiB + 4096, pieces);

    const std::vector<int> expected{0, static_cast<int>(first.size()),
                                    static_cast<int>(start_of(second, second_end)),
                                    static_cast<int>(second_end)};
    expect_indexed(scan_all(file.path()), expected);
}

// A delimiter line ending past the boundary: no table is handed over, and
// every scan says why. The count scan gives the molecules found before it, as
// after a table that could not grow.
void expect_refused(const Scans &s, int found_before) {
    EXPECT_EQ(s.count_result, found_before);
    EXPECT_TRUE(s.count_entries_null);
    EXPECT_EQ(s.store_result, 0);
    EXPECT_EQ(s.store_count, 0);
    EXPECT_TRUE(s.store_indices.empty());
    EXPECT_EQ(s.names_result, 1);  // the file was opened and scanned
    EXPECT_EQ(s.n_mols, 0);
    EXPECT_TRUE(s.names_indices.empty());
    EXPECT_EQ(s.messages,
              (std::vector<std::string>{kOffsetMessage, kOffsetMessage, kOffsetMessage}));
}

TEST_F(LargeFiles, JustPastTheBoundary) {
    const std::string first = record("first"), across = record("across"), after = record("after");
    const std::uint64_t across_start = k2GiB - across.size() / 2;
    std::vector<Piece> pieces{
        {0, first}, {across_start, across}, {across_start + across.size(), after}};
    add_filler(pieces, first.size(), across_start);
    LargeFile file(dir_, across_start + across.size() + after.size(), pieces);
    // first, the filler, and the record across the boundary whose end has no offset
    expect_refused(scan_all(file.path()), 3);
}

TEST_F(LargeFiles, PastFourGiBWhereAWrappedOffsetLooksRight) {
    // Wrapped to 32 bits, the offset after the last record would equal the
    // second entry of the table.
    const std::string first = record("first"), last = record("last");
    const std::uint64_t end = k4GiB + first.size();
    std::vector<Piece> pieces{{0, first}, {start_of(last, end), last}};
    add_filler(pieces, first.size(), start_of(last, end));
    LargeFile file(dir_, end, pieces);
    // first, and the filler whose end already lies past 2 GiB
    expect_refused(scan_all(file.path()), 2);

    // The scan for names alone needs no offsets: it lists the names of the
    // whole file.
    sfile *stream = sfopen(file.path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    char names[64];
    int n_fields = 0;
    EXPECT_EQ(read_mdl_data_fields(stream, names, 0, &n_fields, 1), 1);
    free_sfile(stream);
    EXPECT_STREQ(names, "ID,PAD");
    EXPECT_EQ(n_fields, 2);
}

}  // namespace
