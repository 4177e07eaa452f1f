// The data-field names that the scans collect: which names, in which order,
// how many, the name table's growth, and the handle that read_mdl_data_fields
// leaves. Their allocation failures are tested in test_alloc_failures.cpp.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scan_runs.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// ---- Data-field names ------------------------------------------------------

struct NamesCase {
    const char *description;
    std::string text;
    // The expected names joined by commas. When there are none the scans give the text "no data
    // fields", while a single empty name gives "", so n_fields is needed to read the list
    // correctly.
    const char *names;
    int n_fields;
};

// Must stay above the table: both are initialized at run time in the order of their definitions,
// and the table copies from this string.
const std::string kLongName(100, 'n');

// Names are compared after the cut to 80 characters, so the names of 100 and 101 characters become
// one field. Headers without a name share a single empty entry: "> no name", then A, then "> (12)"
// give ",A" and a count of 2. A header counts only at the start of a line, which is why "> <X>"
// behind 6255 other characters is not listed.
const NamesCase kNamesCases[] = {
    {"no data items", record() + record(), "no data fields", 0},
    {"first occurrence order, listed once", record({"B", "A"}) + record({"A", "C", "B"}), "B,A,C",
     3},
    {"case counts", record({"name", "NAME", "Name", "name"}), "name,NAME,Name", 3},
    {"blanks count", record({"a b", "a  b", " a b"}), "a b,a  b, a b", 3},
    {"a header without a name", "> no name\nv\n\n" + record({"A"}) + "> (12)\n\n$$$$\n", ",A", 2},
    {"the empty name alone", ">\n\n$$$$\n", "", 1},
    {"empty name in brackets at the end", record({"A", ""}), "A,", 2},
    {"name with a registry number", "> 12 <ID> (MFCD1)\n1\n\n$$$$\n", "ID", 1},
    {"last pair of brackets", "> <a> <b>\n1\n\n$$$$\n", "b", 1},
    {"header lines anywhere", "a\nb\n> <X>\nc\n$$$$\n>  <Y>\n$$$$\n", "X,Y", 2},
    {"name longer than 80 cut to 80", record({kLongName, kLongName + "x"}),
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 1},
    {"header after 6000 characters of a line", std::string(6255, 'v') + "> <X>\n$$$$\n",
     "no data fields", 0},
    {"single molecule without delimiter", "a\nb\nc\nM  END\n> <A>\n1\n\n> <B>\n2\n\n", "A,B", 2},
};

class FieldNames : public ::testing::TestWithParam<NamesCase> {};

// Runs the index scan and the names-only scan over the same text and holds both to one
// expectation, so a change to how either finds names has to be made for both.
TEST_P(FieldNames, BothScansList) {
    const NamesCase &c = GetParam();
    TempDir dir;
    std::string path = dir.write("names.sdf", c.text);

    IndicesRun indices = run_indices(path, 1);
    EXPECT_EQ(indices.result, 1);
    EXPECT_EQ(indices.names, c.names);
    EXPECT_EQ(indices.n_fields, c.n_fields);

    FieldsRun fields = run_fields(path);
    EXPECT_EQ(fields.result, 1);
    EXPECT_EQ(fields.names, c.names);
    EXPECT_EQ(fields.n_fields, c.n_fields);
    EXPECT_EQ(fields.messages, "");
}

INSTANTIATE_TEST_SUITE_P(Texts, FieldNames, ::testing::ValuesIn(kNamesCases), described);

TEST(FieldNames, NotCollecting) {
    TempDir dir;
    std::string path = dir.write("a.sdf", record({"A"}) + record({"B"}));
    SfilePtr stream = open_sfile(path);
    OffsetTable table;
    // Start values that a correct scan cannot give: the count of fields must be set to 0 even when
    // names are not collected, while the names buffer must be left as it is.
    int n_mols = -1, n_fields = -1;
    char names[16] = "untouched";
    EXPECT_EQ(sdfile_indices_and_properties_fp(stream.get(), &n_mols, &table.entries, 0, names,
                                               &n_fields, 1),
              1);
    EXPECT_EQ(n_mols, 2);
    EXPECT_EQ(n_fields, 0);
    EXPECT_STREQ(names, "untouched");
    // No name table either.
    EXPECT_EQ(count_allocations([&] {
                  SfilePtr again = open_sfile(path);
                  OffsetTable t;
                  sdfile_indices_and_properties_fp(again.get(), &n_mols, &t.entries, 0, names,
                                                   &n_fields, 1);
              }),
              1);
}

std::vector<std::string> numbered_names(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("F" + std::to_string(i));
    return names;
}

// The comma depends on the text so far being non-empty, so a leading empty name would lose its
// separator. The names from numbered_names are not empty.
std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const auto &name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

// The name table has room for 100 names and grows by 100 once 99, 199, ...
// names are stored.
TEST(FieldNames, TableGrowsAtNinetyNineAndHundredNinetyNine) {
    TempDir dir;
    // Returns the allocations of the names-only scan for a record with that many distinct names,
    // after checking that the index scan needs exactly one more.
    auto allocations = [&](int names) {
        std::string path =
            dir.write("n" + std::to_string(names) + ".sdf", record(numbered_names(names)));
        long indices = count_allocations([&] { run_indices(path, 1); });
        long fields = count_allocations([&] { run_fields(path); });
        EXPECT_EQ(indices, fields + 1) << names;  // the index table
        return fields;
    };
    // With 98 names the first table is enough. Storing the 99th triggers growth although one place
    // is still free, so 99 names cost a second allocation; 198 still fit in the 200 places, and
    // the 199th brings the third.
    EXPECT_EQ(allocations(98), 1);
    EXPECT_EQ(allocations(99), 2);
    EXPECT_EQ(allocations(198), 2);
    EXPECT_EQ(allocations(199), 3);

    // 450 names pass the growth points 99, 199, 299 and 399, so the order must survive four
    // enlargements. The second record repeats them all and must add nothing.
    std::vector<std::string> many = numbered_names(450);
    std::string path = dir.write("many.sdf", record(many) + record(many));
    EXPECT_EQ(run_indices(path, 1).names, joined(many));
    FieldsRun fields = run_fields(path);
    EXPECT_EQ(fields.names, joined(many));
    EXPECT_EQ(fields.n_fields, 450);
}

// ---- The handle after read_mdl_data_fields ---------------------------------

TEST(DataFields, ClosesTheFileAndLeavesAHandleSafeToRelease) {
    TempDir dir;
    std::string path = dir.write("a.sdf", record({"A"}));
    FILE *fp = std::fopen(path.c_str(), "rb");
    // Taken before the scan, because fp may not be used once the scan has closed it; the bare
    // number can still be tested.
    int fd = fileno(fp);
    sfile *stream = fp2sfile(fp);
    char names[32];
    int n_fields = 0;
    EXPECT_EQ(read_mdl_data_fields(stream, names, 0, &n_fields, 1), 1);
    EXPECT_STREQ(names, "A");
    // The descriptor is gone, and the handle's FILE * is cleared.
#if !defined(_WIN32)
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
#else
    (void)fd;
#endif
    // Mirrors the start of sfile, a 32-bit integer followed by the FILE pointer, to look inside
    // the handle. If those members of sfile change, this struct must change with them.
    struct Layout {
        std::int32_t first;
        FILE *fp;
    };
    EXPECT_EQ(reinterpret_cast<Layout *>(stream)->fp, nullptr);
    // The scan closes the file but does not free the handle, which still belongs to the caller.
    free_sfile(stream);
}

}  // namespace
