// The SD file scans that hand out offset tables: splitting a file into
// molecules, the table and its growth, status reports and interrupts, files
// that cannot be scanned and offsets past 2 GiB. The field names that the
// scans collect are tested in test_field_names.cpp, their allocation failures
// in test_alloc_failures.cpp.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scan_runs.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// The same SD texts go through the counting scan, the index and name scan, the field scan and the
// position store, and results, offsets and messages are compared. Tables are plain int arrays
// without a length, so each test states how many entries it expects. A StatusRecorder or
// MessageCapture has to exist before the scan it observes. The last tests bring about failures:
// files that cannot be opened, texts without molecules and offsets too large for an int.
const std::string kMissingDelimiters =
    "Error. Found \"M  END\" lines but not molecule delimiter lines (\"$$$$\")\n"
    "Please insert molecule delimiter lines (\"$$$$\") in the SD file\n";
const std::string kZeroMolecules =
    "Error: zero molecules in file \n"
    "Molecule delimiter lines (\"$$$$\") might be missing\n";
const std::string kOffsetTooLarge =
    "Error: SD file offset beyond 2 GB does not fit in file indices\n";

// ---- Splitting rules -------------------------------------------------------

struct RuleCase {
    const char *description;
    std::string text;
    // Can exceed the number of delimiter lines: a text without delimiters counts as one molecule
    // if it has at least four lines and at most one end line. An unterminated last line counts as
    // a line.
    int molecules;             // count_molecules_in_file
    // Begins with 0 and gains the position after each delimiter line, so it has one entry more
    // than there are such lines. Text behind the last delimiter adds no entry.
    std::vector<int> offsets;  // the table's entries
    bool missing_delimiters;   // the two messages of end lines without delimiters
};

// The dollars stand in the middle of a line of 6260 bytes, so they do not delimit. A scan that
// reads long lines in pieces must not take the start of a piece for the start of a line.
const std::string kLongLine = std::string(6255, 'A') + "$$$$\n";

// Offsets count bytes, carriage returns included: "a\r\n" is 3 and "$$$$\r\n" is 6, which gives 9
// and then 18. In the long-line case 2 + 6260 + 5 gives 6267.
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

    // The expected size tells the helper how many entries to compare.
    CountRun count = run_count(path, c.offsets.size());
    EXPECT_EQ(count.result, c.molecules);
    EXPECT_EQ(count.table, c.offsets);
    EXPECT_EQ(count.messages, missing);

    IndicesRun indices = run_indices(path, c.offsets.size());
    // This scan returns a flag and hands the count out through n_mols, whereas the counting scan
    // returns the count itself.
    EXPECT_EQ(indices.result, c.molecules > 0 ? 1 : 0);
    EXPECT_EQ(indices.n_mols, c.molecules);
    EXPECT_EQ(indices.table, c.offsets);
    // With zero molecules this scan adds its own message after the one about delimiters; the
    // counting scan above stays silent about the zero.
    EXPECT_EQ(indices.messages, c.molecules > 0 ? "" : missing + kZeroMolecules);
    // None of the texts has a field header line, so the list of names is this set phrase and the
    // number of fields is 0.
    EXPECT_EQ(indices.names, "no data fields");
    EXPECT_EQ(indices.n_fields, 0);

    // Delimiter lines only: no one-molecule rule, no messages.
    MessageCapture capture;
    OffsetTable table;
    int stored = -1;
    EXPECT_EQ(store_sd_file_positions(path.c_str(), &stored, &table.entries), 1);
    // "four lines of any text" counts as 1 molecule above and as 0 here, because no delimiter line
    // was found.
    EXPECT_EQ(stored, static_cast<int>(c.offsets.size()) - 1);
    EXPECT_EQ(table.first(c.offsets.size()), c.offsets);
    EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Texts, SplittingRules, ::testing::ValuesIn(kRuleCases), described);

TEST(CountMolecules, EndsWithDelimiterLastEntryIsFileSize) {
    TempDir dir;
    std::string text = record({"A"}) + record() + record({"B", "C"});
    // Three records need four entries, the three starts and the end of the last one.
    CountRun run = run_count(dir.write("three.sdf", text), 4);
    EXPECT_EQ(run.result, 3);
    EXPECT_EQ(run.table.back(), static_cast<int>(text.size()));
    // Each entry is where a record starts.
    for (size_t k = 0; k + 1 < run.table.size(); ++k) {
        // Finding the first line of a record at the offset shows that it points behind the
        // delimiter and not at it. The last entry is left out, as nothing follows it.
        EXPECT_EQ(text.compare(static_cast<size_t>(run.table[k]), 5, "name\n"), 0) << k;
    }
}

TEST(CountMolecules, StreamPositionedInsideFile) {
    TempDir dir;
    std::string first = record({"A"});
    std::string text = first + record({"B"}) + record({"C"});
    std::string path = dir.write("inside.sdf", text);
    // The records differ in one letter of a field name and so have equal lengths, which makes the
    // expected starts multiples of this number.
    int start = static_cast<int>(first.size());

    SfilePtr stream = open_sfile(path);
    sfseek(stream.get(), start, 0);
    OffsetTable table;
    EXPECT_EQ(count_molecules_in_file(stream.get(), &table.entries, 1), 2);
    // The offsets are positions in the file, not distances from where the scan began, and entry 0
    // is the starting position instead of 0.
    EXPECT_EQ(table.first(3), (std::vector<int>{start, start + start, 3 * start}));

    // Opened anew because the scan before has read this stream to its end.
    stream = open_sfile(path);
    sfseek(stream.get(), start, 0);
    IndicesRun run = run_indices(stream.get(), 3);
    EXPECT_EQ(run.n_mols, 2);
    EXPECT_EQ(run.table, (std::vector<int>{start, 2 * start, 3 * start}));
    // "A" is missing because its record lies before the position where the scan started.
    EXPECT_EQ(run.names, "B,C");

    FieldsRun fields = run_fields(path, start);
    EXPECT_EQ(fields.names, "B,C");
    EXPECT_EQ(fields.n_fields, 2);
}

TEST(CountMolecules, ReleasesTheCallersTable) {
    TempDir dir;
    std::string path = dir.write("one.sdf", record());
    OffsetTable table;
    table.entries = static_cast<int *>(std::malloc(16));  // a table of an earlier scan
    SfilePtr stream = open_sfile(path);
    EXPECT_EQ(count_molecules_in_file(stream.get(), &table.entries, 1), 1);
    ASSERT_NE(table.entries, nullptr);
    EXPECT_EQ(table.first(2), (std::vector<int>{0, static_cast<int>(record().size())}));

    // The index scan releases it the same way; the sanitizer build sees a leak
    // or a double release.
    int *earlier = table.entries;
    // Taken out of the OffsetTable so that the array has a single holder while the scan releases
    // it and puts a new one in its place.
    table.entries = nullptr;
    stream = open_sfile(path);
    int n_mols = 0, n_fields = 0;
    char names[32];
    EXPECT_EQ(
        sdfile_indices_and_properties_fp(stream.get(), &n_mols, &earlier, 0, names, &n_fields, 1),
        1);
    // Hands the new array back to the OffsetTable, which holds it from here on.
    table.entries = earlier;
}

// ---- Table growth ----------------------------------------------------------

TEST(OffsetTable, ThousandthDelimiterDoublesTheRoom) {
    TempDir dir;
    // Together with entry 0, 999 delimiters fill 1000 entries. The 1000th delimiter needs one
    // more, and there the number of allocations goes from 1 to 2.
    std::string below = dir.write("999.sdf", repeat("$$$$\n", 999));
    std::string at = dir.write("1000.sdf", repeat("$$$$\n", 1000));
    auto count_in = [](const std::string &path) {
        return count_allocations([&] {
            SfilePtr stream = open_sfile(path);
            OffsetTable table;
            count_molecules_in_file(stream.get(), &table.entries, 1);
        });
    };
    EXPECT_EQ(count_in(below), 1);
    EXPECT_EQ(count_in(at), 2);

    // Entries survive the growths: 4500 delimiters take three doublings.
    std::string many = dir.write("4500.sdf", repeat("x\n$$$$\n", 4500));
    // Room for 1000 entries doubles to 2000, 4000 and 8000, which is enough for the 4501 entries
    // needed.
    CountRun run = run_count(many, 4501);
    EXPECT_EQ(run.result, 4500);
    // A record is 7 bytes long, so entry k must be 7 * k, up to 31500. ASSERT stops at the first
    // wrong entry instead of reporting thousands.
    for (int k = 0; k <= 4500; ++k) ASSERT_EQ(run.table[static_cast<size_t>(k)], 7 * k) << k;
}

// ---- Status reports and interrupts ----------------------------------------

struct StatusCase {
    int delimiters;
    int quiet;
    int interrupt_at;  // poll that asks to stop, 0 for none
};

// Googletest wants unique names of letters, digits and underscores. The three parts keep the eight
// cases apart, as in "10000_quiet_interrupted".
std::string status_case_name(const ::testing::TestParamInfo<StatusCase> &info) {
    return std::to_string(info.param.delimiters) + (info.param.quiet ? "_quiet" : "_reporting") +
           (info.param.interrupt_at ? "_interrupted" : "");
}

// Runs one scan per test and compares the recorded reports with those that `expected` derives from
// the parameters. `molecules` gives the count to expect, and `check` compares keys, modes,
// numbers, context and polls.
class StatusProtocol : public ::testing::TestWithParam<StatusCase> {
   protected:
    // Every record carries field A; record 5001 brings field B.
    static void SetUpTestSuite() {
        // Built once for the whole suite, since the tests just read the two files;
        // TearDownTestSuite deletes it.
        dir_ = new TempDir;
        // Each record is 6 + 2 + 1 + 5 = 14 bytes, and the record with field B is just as long.
        // Every offset is therefore a multiple of 14.
        std::string small = "> <A>\n1\n\n$$$$\n";
        for (int n : {5000, 10000}) {
            std::string text = repeat(small, 5000);
            // 5000 records, the one with B and another 4999 make 10000. B comes after the first
            // poll, so its name shows whether the scan went on.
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
        // A quiet scan reports nothing and never polls, so interrupt_at has no effect on it.
        if (c.quiet) return {};
        std::vector<std::pair<std::string, int>> reports{{start, 1}};
        for (int n = 5000; n <= c.delimiters; n += 5000) {
            reports.push_back({progress, 2});
            // The poll follows its progress report, so the report at the interrupt is still
            // expected. The two closing reports come after an interrupt as well.
            if (c.interrupt_at == n / 5000) break;
        }
        reports.push_back({done, 1});
        reports.push_back({"(null)", 2});
        return reports;
    }
    int molecules() const {
        const StatusCase &c = GetParam();
        // With an interrupt at poll 1 the scan of 10000 records ends with 5000; a quiet one runs
        // through to 10000.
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
                // The counter numbers the progress reports as it checks them: the first must show
                // 5000 and the second 10000.
                EXPECT_EQ(report.number, 5000 * ++progress);
            }
            EXPECT_NE(report.context, nullptr);
            // One scan must pass the same non-null context with each of its reports.
            EXPECT_EQ(report.context, status.reports().front().context);
        }
        EXPECT_EQ(got, expected);
        // One poll belongs to each progress report, so an interrupted scan does not poll again.
        EXPECT_EQ(status.polls(), progress);
    }

    static TempDir *dir_;
};
TempDir *StatusProtocol::dir_ = nullptr;

TEST_P(StatusProtocol, CountMolecules) {
    StatusRecorder status(GetParam().interrupt_at);
    SfilePtr stream = open_sfile(path());
    OffsetTable table;
    EXPECT_EQ(count_molecules_in_file(stream.get(), &table.entries, GetParam().quiet), molecules());
    check(status,
          expected("SDFILE_CHECKING_NMOLS", "SDFILE_MOL_NUMBER", "SDFILE_CHECKING_NMOLS_DONE"));
    // An interrupt hands over the table up to the delimiter where it came.
    ASSERT_NE(table.entries, nullptr);
    // The last entry is the end of the last counted record: 14 * 5000 = 70000 after an interrupt
    // at the first poll.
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
    // An interrupt at 5000 comes before the record with B has been read, so its name must be
    // missing.
    EXPECT_EQ(run.names, molecules() > 5000 ? "A,B" : "A");
    check(status,
          expected("SDFILE_CHECKING_NMOLS", "SDFILE_MOL_NUMBER", "SDFILE_CHECKING_NMOLS_DONE"));
}

TEST_P(StatusProtocol, DataFields) {
    StatusRecorder status(GetParam().interrupt_at);
    FieldsRun run = run_fields(path(), 0, GetParam().quiet);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.names, molecules() > 5000 ? "A,B" : "A");
    // The field scan has its own keys but the same rhythm. Its progress numbers count records, not
    // fields.
    check(status,
          expected("SDFILE_CHECKING_DATA", "SDFILE_DATA_NUMBER", "SDFILE_CHECKING_DATA_DONE"));
}

// Covers both sizes, reporting and quiet, with and without an interrupt. With 5000 delimiters the
// interrupt comes at the last line, so the count is the same and just the way to it differs.
INSTANTIATE_TEST_SUITE_P(Cadence, StatusProtocol,
                         ::testing::Values(StatusCase{5000, 0, 0}, StatusCase{5000, 1, 0},
                                           StatusCase{5000, 0, 1}, StatusCase{5000, 1, 1},
                                           StatusCase{10000, 0, 0}, StatusCase{10000, 1, 0},
                                           StatusCase{10000, 0, 1}, StatusCase{10000, 1, 1}),
                         status_case_name);

TEST(StatusProtocol, PositionStoreNeverReports) {
    TempDir dir;
    std::string path = dir.write("5000.sdf", repeat("$$$$\n", 5000));
    // Would ask to stop at the first poll, so a full count and zero polls show that the store does
    // not ask.
    StatusRecorder status(1);
    OffsetTable table;
    int count = 0;
    EXPECT_EQ(store_sd_file_positions(path.c_str(), &count, &table.entries), 1);
    EXPECT_EQ(count, 5000);
    EXPECT_TRUE(status.reports().empty());
    EXPECT_EQ(status.polls(), 0);
}

// ---- Files that cannot be scanned ------------------------------------------

// Lowers the limit of open files so that the next fopen fails, which makes a
// file that exists impossible to open even for root.
#if !defined(_WIN32)
class NoFreeDescriptor {
   public:
    NoFreeDescriptor() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // dup returns the lowest unused descriptor, which is the one the next open would get.
        // Closing it again leaves that number free.
        int lowest_free = dup(0);
        close(lowest_free);
        rlimit lowered = saved_;
        // Descriptors must stay below the limit, so this value shuts out the lowest free one.
        // Lowering just the soft limit lets the destructor raise it again without privileges.
        lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    // The limit holds for the whole process, so an object of this class should live no longer than
    // the call under test.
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
    // Lies on the stack, so a scan that tried to free it would fail, and its address shows whether
    // the pointer was replaced.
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
                // Lives in the inner block, so the limit is back to normal before the checks run.
                // The capture is set up before it, as nothing can open a file while the limit is
                // low.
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
            // Unlike the counting scan, the store resets both outputs even when it fails. It drops
            // the old table without releasing it, so a caller who owned one still has to free it.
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
            // Each message goes to one stream and the other must stay empty: a missing file is
            // reported on standard output, a failed open on stderr.
            EXPECT_EQ(out, exists ? "" : message);
            EXPECT_EQ(capture.text(), exists ? message : "");
            EXPECT_EQ(table, sentinel_table);
            // A failed call writes none of the outputs, so a caller must go by the return value
            // before reading them.
            EXPECT_EQ(n_mols, -1);
            EXPECT_EQ(n_fields, -1);
            EXPECT_STREQ(names, "untouched");
        }
    }
}

TEST(PathScans, ZeroMolecules) {
    TempDir dir;
    // Five lines would be enough for one molecule, but the second end line rules that out and the
    // count is 0.
    std::string path = dir.write("zero.sdf", "a\nb\nM  END\nc\nM  END\n");
    {
        MessageCapture capture;
        OffsetTable table;
        EXPECT_EQ(sdfile_count_mols(path.c_str(), &table.entries, 1), 0);
        // The path form names the file in its message, which the stream form cannot do.
        EXPECT_EQ(capture.text(), kMissingDelimiters + "Error: zero molecules in file " + path +
                                      "\nMolecule delimiter lines (\"$$$$\") might be missing\n");
        // The table is handed over even with zero molecules; it holds entry 0 and has to be
        // released.
        EXPECT_EQ(table.first(1), std::vector<int>{0});
    }
    {
        // The path form reports success for a file it could scan.
        MessageCapture capture;
        OffsetTable table;
        int n_mols = -1, n_fields = -1;
        char names[32];
        // A result of 1 does not mean that molecules were found; n_mols has to be checked as well.
        // The stream form returns 0 for such a text.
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
        OffsetTable table;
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
    // Equals 2^31, one more than the largest 32-bit int, 2147483647.
    static constexpr long long kBoundary = 2147483648LL;
    // Twenty lines of 5 bytes fill the 100 bytes before the boundary. The 19th ends at 2147483643
    // and still fits an int; the 20th does not.
    static constexpr long long kStart = kBoundary - 100;

    void SetUp() override {
        path_ = dir_.file("sparse.sdf");
        // Binary mode keeps each line at 5 bytes on Windows too, and the plus lets the scans read
        // through the same FILE.
        fp_ = std::fopen(path_.c_str(), "w+b");
        ASSERT_NE(fp_, nullptr);
        // Writing far behind the end leaves a hole that takes no disk space where the file system
        // supports it. The flush brings out a write error here, allows the change from writing to
        // reading and lets a scan that opens the path see the data.
        if (seek_far(fp_, kStart) != 0 || std::fputs(repeat("$$$$\n", 40).c_str(), fp_) < 0 ||
            std::fflush(fp_) != 0) {
            GTEST_SKIP() << "no sparse file past 2 GiB here";
        }
    }
    void TearDown() override {
        // Also runs after a skip or a failed open, hence the test for null.
        if (fp_) std::fclose(fp_);
    }
    sfile *wrap_at(long long position) {
        // The position is set before wrapping, as the scan begins where the FILE stands. Releasing
        // the wrapper must leave fp_ open, because the next block wraps it again and TearDown
        // closes it.
        seek_far(fp_, position);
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
        OffsetTable table;
        // The count includes the line whose end did not fit, while the table is null. A caller
        // must therefore check the table before using the count as an index.
        EXPECT_EQ(count_molecules_in_file(stream, &table.entries, 0), 20);
        EXPECT_EQ(table.entries, nullptr);
        EXPECT_EQ(capture.text(), kOffsetTooLarge);
        // Just the opening report is made: the scan breaks off without progress or closing
        // reports.
        EXPECT_EQ(status.reports().size(), 1u);  // as after a failed growth
        free_sfile(stream);
    }
    {
        MessageCapture capture;
        sfile *stream = wrap_at(kStart);
        IndicesRun run = run_indices(stream, 1);
        EXPECT_EQ(run.result, 0);
        // The index scan reports 0 molecules for the same failure where the counting scan returned
        // 20.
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
        OffsetTable table;
        EXPECT_EQ(count_molecules_in_file(stream, &table.entries, 0), 0);
        EXPECT_EQ(table.entries, nullptr);
        EXPECT_EQ(capture.text(), kOffsetTooLarge);
        // Entry 0, the starting position, is refused before the scan makes its opening report.
        EXPECT_TRUE(status.reports().empty());
        free_sfile(stream);
    }
    {
        // The whole file, through the path: the hole before the records is
        // one long line of NUL bytes.
        MessageCapture capture;
        OffsetTable table;
        int count = -1;
        // The first "$$$$" ends the long line of NUL bytes and so does not begin a line. The line
        // that ends at the boundary is still the one that fails, and no partial count or table is
        // handed out.
        EXPECT_EQ(store_sd_file_positions(path_.c_str(), &count, &table.entries), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(table.entries, nullptr);
        EXPECT_EQ(capture.text(), kOffsetTooLarge);
    }
}

}  // namespace
