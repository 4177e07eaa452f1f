// The SD file scans: splitting a file into molecules, offset tables, status
// reports and interrupts, data-field names, and their failures.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

const std::string kMissingDelimiters =
    "Error. Found \"M  END\" lines but not molecule delimiter lines (\"$$$$\")\n"
    "Please insert molecule delimiter lines (\"$$$$\") in the SD file\n";
const std::string kZeroMolecules =
    "Error: zero molecules in file \n"
    "Molecule delimiter lines (\"$$$$\") might be missing\n";
const std::string kNoMemoryForIndices = "error allocating memory for file indices\n";
const std::string kNoMemoryForNames = "error allocating memory for data field names\n";
const std::string kOffsetTooLarge =
    "Error: SD file offset beyond 2 GB does not fit in file indices\n";

// One record: a header block, a one-atom connection table, the data items
// named by `fields` (value "v" each) and the delimiter.
std::string record(const std::vector<std::string> &fields = {}) {
    std::string text =
        "name\n  program\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n";
    for (const auto &field : fields) text += "> <" + field + ">\nv\n\n";
    return text + "$$$$\n";
}

std::string repeat(const std::string &text, int times) {
    std::string all;
    all.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Frees an offset table handed over by a scan.
struct Table {
    int *entries = nullptr;
    ~Table() { std::free(entries); }
    std::vector<int> first(size_t n) const {
        return entries ? std::vector<int>(entries, entries + n) : std::vector<int>{};
    }
};

// Makes allocation `index` (from 0) of the library fail while it lives.
struct FailingAllocation {
    explicit FailingAllocation(long index) { fail_allocation(index); }
    ~FailingAllocation() { reset_allocation_hook(); }
};

// Results of the three offset scans over one text.
struct CountRun {
    int result;
    std::vector<int> table;
    std::string messages;
};

CountRun run_count(const std::string &path, size_t entries) {
    SfilePtr stream = open_sfile(path);
    MessageCapture capture;
    Table table;
    int result = count_molecules_in_file(stream.get(), &table.entries, 1);
    return {result, table.first(entries), capture.text()};
}

struct IndicesRun {
    int result;
    int n_mols;
    std::vector<int> table;
    std::string names;
    int n_fields;
    std::string messages;
};

IndicesRun run_indices(sfile *stream, size_t entries, int collect = 1, int quiet = 1) {
    MessageCapture capture;
    Table table;
    int n_mols = -1, n_fields = -1;
    std::vector<char> names(64 * 1024, 'u');
    names.back() = '\0';
    int result = sdfile_indices_and_properties_fp(stream, &n_mols, &table.entries, collect,
                                                  names.data(), &n_fields, quiet);
    return {result, n_mols, table.first(entries), names.data(), n_fields, capture.text()};
}

IndicesRun run_indices(const std::string &path, size_t entries, int collect = 1) {
    SfilePtr stream = open_sfile(path);
    return run_indices(stream.get(), entries, collect);
}

struct FieldsRun {
    int result;
    std::string names;
    int n_fields;
    std::string messages;
};

// read_mdl_data_fields closes the file under the handle, so the handle only
// goes back with free_sfile.
FieldsRun run_fields(const std::string &path, long offset = 0, int quiet = 1) {
    FILE *fp = std::fopen(path.c_str(), "rb");
    std::fseek(fp, offset, SEEK_SET);
    sfile *stream = fp2sfile(fp);
    MessageCapture capture;
    int n_fields = -1;
    std::vector<char> names(64 * 1024, 'u');
    names.back() = '\0';
    int result = read_mdl_data_fields(stream, names.data(), 0, &n_fields, quiet);
    free_sfile(stream);
    return {result, names.data(), n_fields, capture.text()};
}

// Test names from the cases' descriptions.
template <class Case>
std::string described(const ::testing::TestParamInfo<Case> &info) {
    std::string name = info.param.description;
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// ---- Splitting rules -------------------------------------------------------

struct RuleCase {
    const char *description;
    std::string text;
    int molecules;             // count_molecules_in_file
    std::vector<int> offsets;  // the table's entries
    bool missing_delimiters;   // the two messages of end lines without delimiters
};

const std::string kLongLine = std::string(6255, 'A') + "$$$$\n";

const RuleCase kRuleCases[] = {
    {"empty text", "", 0, {0}, false},
    {"molfile without delimiter", "n\np\n\nM  END\n", 1, {0}, false},
    {"four lines of any text", "a\nb\nc\nd\n", 1, {0}, false},
    {"three lines of text", "a\nb\nc\n", 0, {0}, false},
    {"three lines with an end line", "a\nb\nM  END\n", 0, {0}, true},
    {"four lines with an end line", "a\nb\nc\nM  END\n", 1, {0}, false},
    {"two molecules without delimiters", "a\nb\nM  END\nc\nd\nM  END\n", 0, {0}, true},
    {"short end line", "a\nb\nM END\n", 0, {0}, true},
    {"three blanks in the end line", "a\nb\nM   END\n", 0, {0}, false},
    {"two records", "a\n$$$$\nb\n$$$$\n", 2, {0, 7, 14}, false},
    {"last molecule without delimiter", "a\n$$$$\nb\nc\n", 1, {0, 7}, false},
    {"blanks before the dollar", "a\n  $$$$\nb\n", 0, {0}, false},
    {"any line beginning with a dollar", "a\n$x\n$\n", 2, {0, 5, 7}, false},
    {"CR LF line ends", "a\r\n$$$$\r\nb\r\n$$$$\r\n", 2, {0, 9, 18}, false},
    {"CR LF molfile", "a\r\nb\r\n\r\nM  END\r\n", 1, {0}, false},
    {"CR LF end lines", "a\r\nb\r\nM  END\r\n", 0, {0}, true},
    {"last line without line end", "a\nb\nc\nd", 1, {0}, false},
    {"last delimiter without line end", "a\n$$$$", 1, {0, 6}, false},
    {"a dollar deep inside a long line", "x\n" + kLongLine + "$$$$\n", 1, {0, 6267}, false},
    {"end line deep inside a long line", std::string(6255, 'B') + "M  END\na\nb\n", 0, {0}, false},
};

class SplittingRules : public ::testing::TestWithParam<RuleCase> {};

// The counting scan, the index and name scan and the position store apply
// the same rules.
TEST_P(SplittingRules, AllScansAgree) {
    const RuleCase &c = GetParam();
    TempDir dir;
    std::string path = dir.write("rules.sdf", c.text);
    std::string missing = c.missing_delimiters ? kMissingDelimiters : "";

    CountRun count = run_count(path, c.offsets.size());
    EXPECT_EQ(count.result, c.molecules);
    EXPECT_EQ(count.table, c.offsets);
    EXPECT_EQ(count.messages, missing);

    IndicesRun indices = run_indices(path, c.offsets.size());
    EXPECT_EQ(indices.result, c.molecules > 0 ? 1 : 0);
    EXPECT_EQ(indices.n_mols, c.molecules);
    EXPECT_EQ(indices.table, c.offsets);
    EXPECT_EQ(indices.messages, c.molecules > 0 ? "" : missing + kZeroMolecules);
    EXPECT_EQ(indices.names, "no data fields");
    EXPECT_EQ(indices.n_fields, 0);

    // Delimiter lines only: no one-molecule rule, no messages.
    MessageCapture capture;
    Table table;
    int stored = -1;
    EXPECT_EQ(store_sd_file_positions(path.c_str(), &stored, &table.entries), 1);
    EXPECT_EQ(stored, static_cast<int>(c.offsets.size()) - 1);
    EXPECT_EQ(table.first(c.offsets.size()), c.offsets);
    EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Texts, SplittingRules, ::testing::ValuesIn(kRuleCases),
                         described<RuleCase>);

TEST(CountMolecules, EndsWithDelimiterLastEntryIsFileSize) {
    TempDir dir;
    std::string text = record({"A"}) + record() + record({"B", "C"});
    CountRun run = run_count(dir.write("three.sdf", text), 4);
    EXPECT_EQ(run.result, 3);
    EXPECT_EQ(run.table.back(), static_cast<int>(text.size()));
    // Each entry is where a record starts.
    for (size_t k = 0; k + 1 < run.table.size(); ++k) {
        EXPECT_EQ(text.compare(static_cast<size_t>(run.table[k]), 5, "name\n"), 0) << k;
    }
}

TEST(CountMolecules, StreamPositionedInsideFile) {
    TempDir dir;
    std::string first = record({"A"});
    std::string text = first + record({"B"}) + record({"C"});
    std::string path = dir.write("inside.sdf", text);
    int start = static_cast<int>(first.size());

    SfilePtr stream = open_sfile(path);
    sfseek(stream.get(), start, 0);
    Table table;
    EXPECT_EQ(count_molecules_in_file(stream.get(), &table.entries, 1), 2);
    EXPECT_EQ(table.first(3), (std::vector<int>{start, start + start, 3 * start}));

    stream = open_sfile(path);
    sfseek(stream.get(), start, 0);
    IndicesRun run = run_indices(stream.get(), 3);
    EXPECT_EQ(run.n_mols, 2);
    EXPECT_EQ(run.table, (std::vector<int>{start, 2 * start, 3 * start}));
    EXPECT_EQ(run.names, "B,C");

    FieldsRun fields = run_fields(path, start);
    EXPECT_EQ(fields.names, "B,C");
    EXPECT_EQ(fields.n_fields, 2);
}

TEST(CountMolecules, ReleasesTheCallersTable) {
    TempDir dir;
    std::string path = dir.write("one.sdf", record());
    Table table;
    table.entries = static_cast<int *>(std::malloc(16));  // a table of an earlier scan
    SfilePtr stream = open_sfile(path);
    EXPECT_EQ(count_molecules_in_file(stream.get(), &table.entries, 1), 1);
    ASSERT_NE(table.entries, nullptr);
    EXPECT_EQ(table.first(2), (std::vector<int>{0, static_cast<int>(record().size())}));

    // The index scan releases it the same way; the sanitizer build sees a leak
    // or a double release.
    int *earlier = table.entries;
    table.entries = nullptr;
    stream = open_sfile(path);
    int n_mols = 0, n_fields = 0;
    char names[32];
    EXPECT_EQ(
        sdfile_indices_and_properties_fp(stream.get(), &n_mols, &earlier, 0, names, &n_fields, 1),
        1);
    table.entries = earlier;
}

// ---- Table growth ----------------------------------------------------------

TEST(OffsetTable, ThousandthDelimiterDoublesTheRoom) {
    TempDir dir;
    std::string below = dir.write("999.sdf", repeat("$$$$\n", 999));
    std::string at = dir.write("1000.sdf", repeat("$$$$\n", 1000));
    auto count_in = [](const std::string &path) {
        return count_allocations([&] {
            SfilePtr stream = open_sfile(path);
            Table table;
            count_molecules_in_file(stream.get(), &table.entries, 1);
        });
    };
    EXPECT_EQ(count_in(below), 1);
    EXPECT_EQ(count_in(at), 2);

    // Entries survive the growths: 4500 delimiters take three doublings.
    std::string many = dir.write("4500.sdf", repeat("x\n$$$$\n", 4500));
    CountRun run = run_count(many, 4501);
    EXPECT_EQ(run.result, 4500);
    for (int k = 0; k <= 4500; ++k) ASSERT_EQ(run.table[static_cast<size_t>(k)], 7 * k) << k;
}

// Allocation 0 is the first table, allocation 1 its growth at the 1000th
// delimiter line.
TEST(OffsetTable, FailedAllocationOrGrowth) {
    TempDir dir;
    std::string path = dir.write("1000.sdf", repeat("$$$$\n", 1000));
    for (long failing : {0L, 1L}) {
        SCOPED_TRACE(failing);
        {
            StatusRecorder status;
            MessageCapture capture;
            SfilePtr stream = open_sfile(path);
            Table table;
            table.entries = static_cast<int *>(std::malloc(16));
            FailingAllocation fail(failing);
            EXPECT_EQ(count_molecules_in_file(stream.get(), &table.entries, 0),
                      failing == 0 ? 0 : 1000);
            EXPECT_EQ(table.entries, nullptr);
            EXPECT_EQ(capture.text(), kNoMemoryForIndices);
            // No done report after a failed growth.
            EXPECT_EQ(status.reports().size(), failing == 0 ? 0u : 1u);
        }
        {
            MessageCapture capture;
            FailingAllocation fail(failing);
            Table table;
            EXPECT_EQ(sdfile_count_mols(path.c_str(), &table.entries, 1), failing == 0 ? 0 : 1000);
            EXPECT_EQ(table.entries, nullptr);
            EXPECT_EQ(capture.text(),
                      failing == 0 ? kNoMemoryForIndices + "Error: zero molecules in file " + path +
                                         "\nMolecule delimiter lines (\"$$$$\") might be missing\n"
                                   : kNoMemoryForIndices);
        }
        {
            MessageCapture capture;
            FailingAllocation fail(failing);
            Table table;
            table.entries = reinterpret_cast<int *>(&capture);  // overwritten, not released
            int count = -1;
            EXPECT_EQ(store_sd_file_positions(path.c_str(), &count, &table.entries), 0);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(table.entries, nullptr);
            EXPECT_EQ(capture.text(), kNoMemoryForIndices);
        }
        {
            // Allocation 0 of the index scan is the name table.
            StatusRecorder status;
            SfilePtr stream = open_sfile(path);
            Table table;
            int n_mols = -1, n_fields = -1;
            char names[64] = "untouched";
            MessageCapture capture;
            FailingAllocation fail(failing + 1);
            EXPECT_EQ(sdfile_indices_and_properties_fp(stream.get(), &n_mols, &table.entries, 1,
                                                       names, &n_fields, 0),
                      0);
            EXPECT_EQ(n_mols, 0);
            EXPECT_EQ(n_fields, 0);
            EXPECT_STREQ(names, "");
            EXPECT_EQ(table.entries, nullptr);
            EXPECT_EQ(capture.text(), kNoMemoryForIndices);
            EXPECT_EQ(status.reports().size(), failing == 0 ? 0u : 1u);
        }
    }
}

// ---- Status reports and interrupts ----------------------------------------

struct StatusCase {
    int delimiters;
    int quiet;
    int interrupt_at;  // poll that asks to stop, 0 for none
};

std::string status_case_name(const ::testing::TestParamInfo<StatusCase> &info) {
    return std::to_string(info.param.delimiters) + (info.param.quiet ? "_quiet" : "_reporting") +
           (info.param.interrupt_at ? "_interrupted" : "");
}

class StatusProtocol : public ::testing::TestWithParam<StatusCase> {
   protected:
    // Every record carries field A; record 5001 brings field B.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        std::string small = "> <A>\n1\n\n$$$$\n";
        for (int n : {5000, 10000}) {
            std::string text = repeat(small, 5000);
            if (n > 5000) text += "> <B>\n1\n\n$$$$\n" + repeat(small, n - 5001);
            dir_->write(std::to_string(n) + ".sdf", text);
        }
    }
    static void TearDownTestSuite() { delete dir_; }
    std::string path() const { return dir_->file(std::to_string(GetParam().delimiters) + ".sdf"); }

    // The reports that one scan must make, in order.
    std::vector<std::pair<std::string, int>> expected(const char *start, const char *progress,
                                                      const char *done) const {
        const StatusCase &c = GetParam();
        if (c.quiet) return {};
        std::vector<std::pair<std::string, int>> reports{{start, 1}};
        for (int n = 5000; n <= c.delimiters; n += 5000) {
            reports.push_back({progress, 2});
            if (c.interrupt_at == n / 5000) break;
        }
        reports.push_back({done, 1});
        reports.push_back({"(null)", 2});
        return reports;
    }
    int molecules() const {
        const StatusCase &c = GetParam();
        return c.interrupt_at && !c.quiet ? 5000 * c.interrupt_at : c.delimiters;
    }

    static void check(const StatusRecorder &status,
                      const std::vector<std::pair<std::string, int>> &expected) {
        std::vector<std::pair<std::string, int>> got;
        int progress = 0;
        for (const auto &report : status.reports()) {
            got.push_back({report.key, report.mode});
            // Each progress report shows the delimiter lines found so far.
            if (report.mode == 2 && report.key != "(null)") {
                EXPECT_EQ(report.number, 5000 * ++progress);
            }
            EXPECT_NE(report.context, nullptr);
            EXPECT_EQ(report.context, status.reports().front().context);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(status.polls(), progress);
    }

    static TempDir *dir_;
};
TempDir *StatusProtocol::dir_ = nullptr;

TEST_P(StatusProtocol, CountMolecules) {
    StatusRecorder status(GetParam().interrupt_at);
    SfilePtr stream = open_sfile(path());
    Table table;
    EXPECT_EQ(count_molecules_in_file(stream.get(), &table.entries, GetParam().quiet), molecules());
    check(status,
          expected("SDFILE_CHECKING_NMOLS", "SDFILE_MOL_NUMBER", "SDFILE_CHECKING_NMOLS_DONE"));
    // An interrupt hands over the table up to the delimiter where it came.
    ASSERT_NE(table.entries, nullptr);
    EXPECT_EQ(table.entries[molecules()], 14 * molecules());
}

TEST_P(StatusProtocol, IndicesAndProperties) {
    StatusRecorder status(GetParam().interrupt_at);
    SfilePtr stream = open_sfile(path());
    IndicesRun run =
        run_indices(stream.get(), static_cast<size_t>(molecules()) + 1, 1, GetParam().quiet);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.n_mols, molecules());
    EXPECT_EQ(run.table.back(), 14 * molecules());
    EXPECT_EQ(run.names, molecules() > 5000 ? "A,B" : "A");
    check(status,
          expected("SDFILE_CHECKING_NMOLS", "SDFILE_MOL_NUMBER", "SDFILE_CHECKING_NMOLS_DONE"));
}

TEST_P(StatusProtocol, DataFields) {
    StatusRecorder status(GetParam().interrupt_at);
    FieldsRun run = run_fields(path(), 0, GetParam().quiet);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.names, molecules() > 5000 ? "A,B" : "A");
    check(status,
          expected("SDFILE_CHECKING_DATA", "SDFILE_DATA_NUMBER", "SDFILE_CHECKING_DATA_DONE"));
}

INSTANTIATE_TEST_SUITE_P(Cadence, StatusProtocol,
                         ::testing::Values(StatusCase{5000, 0, 0}, StatusCase{5000, 1, 0},
                                           StatusCase{5000, 0, 1}, StatusCase{5000, 1, 1},
                                           StatusCase{10000, 0, 0}, StatusCase{10000, 1, 0},
                                           StatusCase{10000, 0, 1}, StatusCase{10000, 1, 1}),
                         status_case_name);

TEST(StatusProtocol, PositionStoreNeverReports) {
    TempDir dir;
    std::string path = dir.write("5000.sdf", repeat("$$$$\n", 5000));
    StatusRecorder status(1);
    Table table;
    int count = 0;
    EXPECT_EQ(store_sd_file_positions(path.c_str(), &count, &table.entries), 1);
    EXPECT_EQ(count, 5000);
    EXPECT_TRUE(status.reports().empty());
    EXPECT_EQ(status.polls(), 0);
}

// ---- Data-field names ------------------------------------------------------

struct NamesCase {
    const char *description;
    std::string text;
    const char *names;
    int n_fields;
};

const std::string kLongName(100, 'n');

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

INSTANTIATE_TEST_SUITE_P(Texts, FieldNames, ::testing::ValuesIn(kNamesCases), described<NamesCase>);

TEST(FieldNames, NotCollecting) {
    TempDir dir;
    std::string path = dir.write("a.sdf", record({"A"}) + record({"B"}));
    SfilePtr stream = open_sfile(path);
    Table table;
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
                  Table t;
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

std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const auto &name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

// The name table has room for 100 names and grows by 100 once 99, 199, ...
// names are stored.
TEST(FieldNames, TableGrowsAtNinetyNineAndHundredNinetyNine) {
    TempDir dir;
    auto allocations = [&](int names) {
        std::string path =
            dir.write("n" + std::to_string(names) + ".sdf", record(numbered_names(names)));
        long indices = count_allocations([&] { run_indices(path, 1); });
        long fields = count_allocations([&] { run_fields(path); });
        EXPECT_EQ(indices, fields + 1) << names;  // the index table
        return fields;
    };
    EXPECT_EQ(allocations(98), 1);
    EXPECT_EQ(allocations(99), 2);
    EXPECT_EQ(allocations(198), 2);
    EXPECT_EQ(allocations(199), 3);

    std::vector<std::string> many = numbered_names(450);
    std::string path = dir.write("many.sdf", record(many) + record(many));
    EXPECT_EQ(run_indices(path, 1).names, joined(many));
    FieldsRun fields = run_fields(path);
    EXPECT_EQ(fields.names, joined(many));
    EXPECT_EQ(fields.n_fields, 450);
}

// When the name table cannot be allocated or grown, collecting stops with one
// message; the names found so far are handed over; the index scan then
// fails, while its offsets are still complete.
TEST(FieldNames, TableCannotBeAllocatedOrGrown) {
    TempDir dir;
    std::vector<std::string> names = numbered_names(150);
    std::string path = dir.write("150.sdf", record(names) + record({"late"}));
    std::vector<std::string> first99(names.begin(), names.begin() + 99);
    int size = static_cast<int>(record(names).size());

    struct Case {
        long failing;  // allocation of the name-only scan
        std::string names;
        int n_fields;
    };
    for (const Case &c : {Case{0, "no data fields", 0}, Case{1, joined(first99), 99}}) {
        SCOPED_TRACE(c.failing);
        {
            // The index scan allocates the name table, then the index table,
            // then grows the name table.
            FailingAllocation fail(c.failing == 0 ? 0 : 2);
            StatusRecorder status;
            SfilePtr stream = open_sfile(path);
            IndicesRun run = run_indices(stream.get(), 3, 1, 0);
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.n_mols, 2);
            EXPECT_EQ(run.table, (std::vector<int>{
                                     0, size, size + static_cast<int>(record({"late"}).size())}));
            EXPECT_EQ(run.names, c.names);
            EXPECT_EQ(run.n_fields, c.n_fields);
            EXPECT_EQ(run.messages, kNoMemoryForNames);
            EXPECT_EQ(status.reports().size(), 3u);  // start and the two end reports
        }
        {
            FailingAllocation fail(c.failing);
            StatusRecorder status;
            FieldsRun run = run_fields(path, 0, 0);
            EXPECT_EQ(run.result, 1);
            EXPECT_EQ(run.names, c.names);
            EXPECT_EQ(run.n_fields, c.n_fields);
            EXPECT_EQ(run.messages, kNoMemoryForNames);
            EXPECT_EQ(status.reports().size(), 3u);
        }
    }
}

// ---- The handle after read_mdl_data_fields ---------------------------------

TEST(DataFields, ClosesTheFileAndLeavesAHandleSafeToRelease) {
    TempDir dir;
    std::string path = dir.write("a.sdf", record({"A"}));
    FILE *fp = std::fopen(path.c_str(), "rb");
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
    struct Layout {
        std::int32_t first;
        FILE *fp;
    };
    EXPECT_EQ(reinterpret_cast<Layout *>(stream)->fp, nullptr);
    free_sfile(stream);
}

// ---- Files that cannot be scanned ------------------------------------------

// Lowers the limit of open files so that the next fopen fails, which makes a
// file that exists impossible to open even for root.
#if !defined(_WIN32)
class NoFreeDescriptor {
   public:
    NoFreeDescriptor() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int lowest_free = dup(0);
        close(lowest_free);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoFreeDescriptor() { setrlimit(RLIMIT_NOFILE, &saved_); }

   private:
    rlimit saved_{};
};
constexpr bool kExistingFileCases[] = {false, true};
#else
// Windows has no limit of open files to lower: only the missing file is tried.
struct NoFreeDescriptor {};
constexpr bool kExistingFileCases[] = {false};
#endif

TEST(PathScans, MissingOrUnopenableFile) {
    TempDir dir;
    std::string missing = dir.file("missing.sdf");
    std::string present = dir.write("present.sdf", record({"A"}));
    int sentinel_table[2] = {7, 7};

    for (bool exists : kExistingFileCases) {
        SCOPED_TRACE(exists);
        const std::string &path = exists ? present : missing;
        std::string message = exists ? "Error opening SD file: " + path + "\n"
                                     : "SD file " + path + " does not exist\n";
        {
            MessageCapture capture;
            int *table = sentinel_table;
            {
                std::unique_ptr<NoFreeDescriptor> limit(exists ? new NoFreeDescriptor : nullptr);
                EXPECT_EQ(sdfile_count_mols(path.c_str(), &table, 0), 0);
            }
            EXPECT_EQ(table, sentinel_table);  // neither released nor replaced
            EXPECT_EQ(capture.text(), message);
        }
        {
            MessageCapture capture;
            int *table = sentinel_table;
            int count = -1;
            {
                std::unique_ptr<NoFreeDescriptor> limit(exists ? new NoFreeDescriptor : nullptr);
                EXPECT_EQ(store_sd_file_positions(path.c_str(), &count, &table), 0);
            }
            EXPECT_EQ(count, 0);
            EXPECT_EQ(table, nullptr);
            EXPECT_EQ(capture.text(), message);
        }
        {
            // The index scan's missing-file message goes to standard output.
            MessageCapture capture;
            int *table = sentinel_table;
            int n_mols = -1, n_fields = -1;
            char names[16] = "untouched";
            testing::internal::CaptureStdout();
            {
                std::unique_ptr<NoFreeDescriptor> limit(exists ? new NoFreeDescriptor : nullptr);
                EXPECT_EQ(sdfile_indices_and_properties(path.c_str(), &n_mols, &table, 1, names,
                                                        &n_fields, 0),
                          0);
            }
            std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(out, exists ? "" : message);
            EXPECT_EQ(capture.text(), exists ? message : "");
            EXPECT_EQ(table, sentinel_table);
            EXPECT_EQ(n_mols, -1);
            EXPECT_EQ(n_fields, -1);
            EXPECT_STREQ(names, "untouched");
        }
    }
}

TEST(PathScans, ZeroMolecules) {
    TempDir dir;
    std::string path = dir.write("zero.sdf", "a\nb\nM  END\nc\nM  END\n");
    {
        MessageCapture capture;
        Table table;
        EXPECT_EQ(sdfile_count_mols(path.c_str(), &table.entries, 1), 0);
        EXPECT_EQ(capture.text(), kMissingDelimiters + "Error: zero molecules in file " + path +
                                      "\nMolecule delimiter lines (\"$$$$\") might be missing\n");
        EXPECT_EQ(table.first(1), std::vector<int>{0});
    }
    {
        // The path form reports success for a file it could scan.
        MessageCapture capture;
        Table table;
        int n_mols = -1, n_fields = -1;
        char names[32];
        EXPECT_EQ(sdfile_indices_and_properties(path.c_str(), &n_mols, &table.entries, 1, names,
                                                &n_fields, 1),
                  1);
        EXPECT_EQ(n_mols, 0);
        EXPECT_STREQ(names, "no data fields");
        EXPECT_EQ(capture.text(), kMissingDelimiters + kZeroMolecules);
        EXPECT_EQ(table.first(1), std::vector<int>{0});
    }
    {
        MessageCapture capture;
        Table table;
        int count = -1;
        EXPECT_EQ(store_sd_file_positions(path.c_str(), &count, &table.entries), 1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(capture.text(), "");
    }
}

// ---- Offsets past 2 GiB ----------------------------------------------------

// A sparse file with 40 delimiter lines around the 2 GiB mark, wrapped at a
// position near the boundary: the 20th delimiter line ends exactly at 2^31,
// an offset that a 32-bit table cannot hold.
class PastTwoGigabytes : public ::testing::Test {
   protected:
    static constexpr long long kBoundary = 2147483648LL;
    static constexpr long long kStart = kBoundary - 100;

    void SetUp() override {
        path_ = dir_.file("sparse.sdf");
        fp_ = std::fopen(path_.c_str(), "w+b");
        ASSERT_NE(fp_, nullptr);
        if (fseeko(fp_, kStart, SEEK_SET) != 0 ||
            std::fputs(repeat("$$$$\n", 40).c_str(), fp_) < 0 || std::fflush(fp_) != 0) {
            GTEST_SKIP() << "no sparse file past 2 GiB here";
        }
    }
    void TearDown() override {
        if (fp_) std::fclose(fp_);
    }
    sfile *wrap_at(long long position) {
        fseeko(fp_, position, SEEK_SET);
        return fp2sfile(fp_);
    }

    TempDir dir_;
    std::string path_;
    FILE *fp_ = nullptr;
};

TEST_F(PastTwoGigabytes, ScansStopRatherThanStoreAWrappedOffset) {
    {
        StatusRecorder status;
        MessageCapture capture;
        sfile *stream = wrap_at(kStart);
        Table table;
        EXPECT_EQ(count_molecules_in_file(stream, &table.entries, 0), 20);
        EXPECT_EQ(table.entries, nullptr);
        EXPECT_EQ(capture.text(), kOffsetTooLarge);
        EXPECT_EQ(status.reports().size(), 1u);  // as after a failed growth
        free_sfile(stream);
    }
    {
        MessageCapture capture;
        sfile *stream = wrap_at(kStart);
        IndicesRun run = run_indices(stream, 1);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.n_mols, 0);
        EXPECT_EQ(run.table, std::vector<int>{});
        EXPECT_EQ(run.names, "");
        EXPECT_EQ(run.messages, kOffsetTooLarge);
        free_sfile(stream);
    }
    {
        // Already past the boundary: not even entry 0 fits.
        StatusRecorder status;
        MessageCapture capture;
        sfile *stream = wrap_at(kBoundary + 10);
        Table table;
        EXPECT_EQ(count_molecules_in_file(stream, &table.entries, 0), 0);
        EXPECT_EQ(table.entries, nullptr);
        EXPECT_EQ(capture.text(), kOffsetTooLarge);
        EXPECT_TRUE(status.reports().empty());
        free_sfile(stream);
    }
    {
        // The whole file, through the path: the hole before the records is
        // one long line of NUL bytes.
        MessageCapture capture;
        Table table;
        int count = -1;
        EXPECT_EQ(store_sd_file_positions(path_.c_str(), &count, &table.entries), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(table.entries, nullptr);
        EXPECT_EQ(capture.text(), kOffsetTooLarge);
    }
}

}  // namespace
