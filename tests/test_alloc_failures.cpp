// Every allocation of every allocating operation fails in turn: the operation
// counts its allocations on a clean run, then runs once per allocation with
// that one failing, then once more cleanly. Each run must give its result and
// message, leave records that free_mdl_mol releases exactly (the sanitizer and
// valgrind builds see a leak or a bad release), and never leave the caller a
// pointer to a released table. One table, a row per operation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace vyrtest;

namespace {

const char kTableMessages[][48] = {"error allocating memory for atoms \n",
                                   "error allocating memory for bonds \n",
                                   "error allocating memory for properties \n"};
const char kDataMessage[] = "error allocating memory in read_mdl_data_block\n";
const char kPreparedMessage[] = "error allocating memory in create_mdl_data_block\n";
const char kIndexMessage[] = "error allocating memory for file indices\n";
const char kNameMessage[] = "error allocating memory for data field names\n";

using Messages = std::vector<std::string>;

// The operations' files, in a directory that lasts the whole run.
std::string fixture(const std::string &name, const std::string &text) {
    static TempDir dir;
    return dir.write(name, text);
}

// The wanted names as the data block reader takes them.
std::vector<char> wanted(const char *names, int count) {
    std::vector<char> slots(81 * static_cast<size_t>(count), '\0');
    parse_data_fields(names, slots.data());
    return slots;
}

const char kAtomLine[] = "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";

std::string record(const std::string &name, const std::string &data) {
    return name + "\n  VyrTest\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n" + kAtomLine +
           kAtomLine + kAtomLine +
           "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\nM  CHG  1   1  -1\nM  ISO  1   2  13\n"
           "M  END\n" +
           data + "$$$$\n";
}

// What a read of records leaves: its result, its messages, the records, and
// the rest of the file from where the stream stands.
struct Read : OwnedMol {
    int result = -1;
    Messages messages;
    std::string rest;
};

// ---- Connection table -------------------------------------------------------

// A table with atoms, bonds and properties: one allocation each.
std::unique_ptr<Read> read_table() {
    std::string path = fixture("table.sdf", record("m", ""));
    auto read = std::make_unique<Read>();
    MessageCapture capture;
    SfilePtr stream = open_sfile(path);
    read_mdl_header_block(stream.get(), &read->header);
    read->result = read_mdl_ctab_block(stream.get(), &read->ctab);
    read->messages = capture.messages();
    return read;
}

void check_table(long failing, const std::unique_ptr<Read> &read) {
    if (failing < 0) {
        EXPECT_EQ(read->result, 1);
        EXPECT_EQ(read->messages, Messages{});
        return;
    }
    EXPECT_EQ(read->result, 0);
    EXPECT_EQ(read->messages, Messages{kTableMessages[failing]});
    const void *arrays[] = {read->ctab.atoms, read->ctab.bonds, read->ctab.properties};
    EXPECT_EQ(arrays[failing], nullptr);
    if (failing == 2) {
        EXPECT_EQ(read->ctab.n_properties, 2);  // the count is set before its array is had
    }
}

// ---- Data block ---------------------------------------------------------------

// Allocations of a data block read before any item is read: the slot table
// and the item array. An item's value buffer is taken when the item is first
// filled.
constexpr long kDataBlockSetUp = 2;

// Wanted A, B and C in a record holding C, X and A, A with a value long enough
// to make its buffer grow: the set-up, the value buffers of C and A as they
// are filled, then the growth.
const std::string kGrowingLine(200, 'v');
constexpr long kItemsBeforeGrowth = kDataBlockSetUp + 2;

std::unique_ptr<Read> read_items_before_growth() {
    std::string value;
    for (int i = 0; i < 8; ++i) value += kGrowingLine + "\n";
    std::string path = fixture("data.sdf", "> <C>\nc\n\n> <X>\nx\n\n> <A>\n" + value + "\n$$$$\n");
    std::vector<char> names = wanted("A,B,C", 3);
    auto read = std::make_unique<Read>();
    MessageCapture capture;
    SfilePtr stream = open_sfile(path);
    read->result = read_mdl_data_block(stream.get(), &read->data, 3, names.data());
    read->messages = capture.messages();
    return read;
}

void check_items_before_growth(long failing, const std::unique_ptr<Read> &read) {
    EXPECT_EQ(read->data.items == nullptr, read->data.n_data == 0);
    if (failing < 0) {
        EXPECT_EQ(read->result, 1);
        EXPECT_EQ(read->messages, Messages{});
        EXPECT_EQ(read->data.n_data, 2);
        return;
    }
    EXPECT_EQ(read->result, 0);
    EXPECT_EQ(read->messages, Messages{kDataMessage});
    if (failing < kItemsBeforeGrowth) {
        // The tables or a value buffer: nothing is kept.
        EXPECT_EQ(read->data.n_data, 0);
    } else {
        // A value that cannot grow: the items found so far stay, the value
        // keeps the lines it holds.
        ASSERT_EQ(read->data.n_data, 2);
        EXPECT_STREQ(read->data.items[0].value, "c");
        EXPECT_EQ(std::string(read->data.items[1].value).rfind(kGrowingLine, 0), 0u);
    }
}

// A of twelve lines of 250 characters makes its buffer grow three times; B
// follows it.
struct GrowingRecord {
    std::vector<std::string> lines;  // the value of A
    std::string after_a = "\n> <B>\nb\n\n$$$$\nnext\n";
    std::string text;  // from the connection table's "M  END" on
};

const GrowingRecord &growing_record() {
    static const GrowingRecord record = [] {
        GrowingRecord r;
        r.text = "M  END\n> <A> (9)\n";
        for (int i = 0; i < 12; ++i) {
            r.lines.push_back(std::string(250, static_cast<char>('a' + i)));
            r.text += r.lines.back() + "\n";
        }
        r.text += r.after_a;
        return r;
    }();
    return record;
}

std::unique_ptr<Read> read_growing_value() {
    const GrowingRecord &record = growing_record();
    std::string path = fixture("growing.sdf", record.text);
    std::vector<char> names = wanted("A,B,C", 3);
    auto read = std::make_unique<Read>();
    read->data = {99, nullptr};  // what it held is not looked at
    MessageCapture capture;
    SfilePtr stream = open_sfile(path);
    read->result = read_mdl_data_block(stream.get(), &read->data, 3, names.data());
    read->rest = record.text.substr(static_cast<size_t>(sftell(stream.get())));
    read->messages = capture.messages();
    return read;
}

// Allocations of the growing record: the set-up, the value buffer of A, three
// growths of it, the value buffer of B.
constexpr long kValueOfA = kDataBlockSetUp;
constexpr long kValueOfB = kValueOfA + 4;

// Failures of the slot table or the item array leave the block empty and the
// stream after "M  END"; a value buffer that cannot be had leaves it empty
// too, the stream after the header line of its item; a failed growth keeps
// what was read, and the stream stands just after the line that did not fit.
void check_growing_value(long failing, const std::unique_ptr<Read> &read) {
    const GrowingRecord &record = growing_record();
    const mdl_data_block &block = read->data;
    if (failing < 0) {
        EXPECT_EQ(read->result, 1);
        EXPECT_EQ(read->messages, Messages{});
        EXPECT_EQ(block.n_data, 2);
        return;
    }
    EXPECT_EQ(read->result, 0);
    EXPECT_EQ(read->messages, Messages{kDataMessage});
    if (failing < kDataBlockSetUp) {
        EXPECT_EQ(block.n_data, 0);
        EXPECT_EQ(block.items, nullptr);
        EXPECT_EQ(read->rest, record.text.substr(7));  // after "M  END"
        return;
    }
    if (failing == kValueOfA || failing == kValueOfB) {
        EXPECT_EQ(block.n_data, 0);
        EXPECT_EQ(block.items, nullptr);
        EXPECT_EQ(read->rest, failing == kValueOfA ? record.text.substr(17)  // after "> <A> (9)"
                                                   : "b\n\n$$$$\nnext\n");
        return;
    }
    ASSERT_EQ(block.n_data, 1);
    const mdl_data_item &a = block.items[0];
    EXPECT_STREQ(a.header, "> <A> (9)");
    EXPECT_STREQ(a.reg_num, "9");
    std::string kept = a.value;
    EXPECT_LT(kept.size(), static_cast<size_t>(a.value_size));
    size_t n = (kept.size() + 1) / 251;
    ASSERT_LT(n, record.lines.size());
    std::string expected_value, expected_rest;
    for (size_t k = 0; k < record.lines.size(); ++k) {
        if (k < n) expected_value += (k ? "\n" : "") + record.lines[k];
        if (k > n) expected_rest += record.lines[k] + "\n";
    }
    EXPECT_EQ(kept, expected_value);
    EXPECT_EQ(read->rest, expected_rest + record.after_a);
}

// A block prepared for three items: the item array and three value buffers.
std::unique_ptr<Read> prepare_block() {
    auto block = std::make_unique<Read>();
    block->data = {9,
                   reinterpret_cast<mdl_data_item *>(&block->data)};  // overwritten, not released
    testing::internal::CaptureStderr();
    block->result = create_mdl_data_block(&block->data, 3);
    block->messages = {testing::internal::GetCapturedStderr()};
    return block;
}

void check_prepared_block(long failing, const std::unique_ptr<Read> &block) {
    if (failing < 0) {
        EXPECT_EQ(block->result, 1);
        EXPECT_EQ(block->messages, Messages{""});
        EXPECT_EQ(block->data.n_data, 3);
        return;
    }
    EXPECT_EQ(block->result, 0);
    EXPECT_EQ(block->messages, Messages{kPreparedMessage});
    EXPECT_EQ(block->data.n_data, 0);
    EXPECT_EQ(block->data.items, nullptr);
}

// ---- Scans ------------------------------------------------------------------------

// What a scan hands over.
struct Scan {
    int result = -1;
    int n_mols = -1;
    int n_fields = -1;
    OffsetTable table;
    std::string field_names;
    Messages messages;
    std::vector<std::string> reports;
};

// 1000 delimiter lines make the offset table grow once; the caller's old
// table is released first and must not come back.
std::string thousand_molecules() { return fixture("count.sdf", repeat("$$$$\n", 1000)); }

// A count where no allocation failed: every molecule, a table, no message.
void expect_thousand_counted(const Scan &scan) {
    EXPECT_EQ(scan.result, 1000);
    EXPECT_NE(scan.table.entries, nullptr);
    EXPECT_EQ(scan.messages, Messages{});
}

std::unique_ptr<Scan> count_in_stream() {
    std::string path = thousand_molecules();
    auto scan = std::make_unique<Scan>();
    MessageCapture capture;
    StatusRecorder status;
    SfilePtr stream = open_sfile(path);
    scan->table.entries = static_cast<int *>(std::malloc(sizeof(int)));  // an earlier table
    scan->result = count_molecules_in_file(stream.get(), &scan->table.entries, 0);
    scan->messages = capture.messages();
    for (const auto &report : status.reports()) scan->reports.push_back(report.key);
    return scan;
}

void check_count_in_stream(long failing, const std::unique_ptr<Scan> &scan) {
    if (failing < 0) {
        expect_thousand_counted(*scan);
        return;
    }
    EXPECT_EQ(scan->table.entries, nullptr);
    EXPECT_EQ(scan->messages, Messages{kIndexMessage});
    if (failing == 0) {
        EXPECT_EQ(scan->result, 0);
        EXPECT_EQ(scan->reports, std::vector<std::string>{});
    } else {
        // Growth failed: the count includes the delimiter that needed the
        // room, and no end is reported.
        EXPECT_EQ(scan->result, 1000);
        EXPECT_EQ(scan->reports, std::vector<std::string>{"SDFILE_CHECKING_NMOLS"});
    }
}

std::unique_ptr<Scan> count_in_path() {
    std::string path = thousand_molecules();
    auto scan = std::make_unique<Scan>();
    MessageCapture capture;
    scan->result = sdfile_count_mols(path.c_str(), &scan->table.entries, 1);
    scan->messages = capture.messages();
    return scan;
}

// The path form adds its zero-molecule messages when nothing was counted.
void check_count_in_path(long failing, const std::unique_ptr<Scan> &scan) {
    if (failing < 0) {
        expect_thousand_counted(*scan);
        return;
    }
    EXPECT_EQ(scan->table.entries, nullptr);
    Messages expected{kIndexMessage};
    if (failing == 0) {
        expected.push_back("Error: zero molecules in file " + thousand_molecules() + "\n");
        expected.push_back("Molecule delimiter lines (\"$$$$\") might be missing\n");
    }
    EXPECT_EQ(scan->messages, expected);
    EXPECT_EQ(scan->result, failing == 0 ? 0 : 1000);
}

std::unique_ptr<Scan> store_positions() {
    std::string path = thousand_molecules();
    auto scan = std::make_unique<Scan>();
    MessageCapture capture;
    int not_a_table = 0;
    scan->table.entries = &not_a_table;  // overwritten at the start, never released
    scan->result = store_sd_file_positions(path.c_str(), &scan->n_mols, &scan->table.entries);
    if (scan->table.entries == &not_a_table) scan->table.entries = nullptr;
    scan->messages = capture.messages();
    return scan;
}

void check_stored_positions(long failing, const std::unique_ptr<Scan> &scan) {
    if (failing < 0) {
        EXPECT_EQ(scan->result, 1);
        EXPECT_EQ(scan->n_mols, 1000);
        EXPECT_NE(scan->table.entries, nullptr);
        EXPECT_EQ(scan->messages, Messages{});
        return;
    }
    EXPECT_EQ(scan->result, 0);
    EXPECT_EQ(scan->n_mols, 0);
    EXPECT_EQ(scan->table.entries, nullptr);
    EXPECT_EQ(scan->messages, Messages{kIndexMessage});
}

// 100 distinct names in the first 100 of 1000 records: the name table (room
// for 100, grown at the 99th name) and the offset table (grown at the 1000th
// delimiter) are allocated, then grown, in this order: the name table, the
// offset table, the name table's growth, the offset table's growth.
std::string hundred_names_text() {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        if (i < 100) text += "> <F" + std::to_string(i) + ">\nv\n\n";
        text += "$$$$\n";
    }
    return text;
}

std::string hundred_names() { return fixture("names.sdf", hundred_names_text()); }

std::string names_up_to(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? ",F" : "F") + std::to_string(i);
    return text;
}

// Where each record of the text starts, and its end.
std::vector<int> record_offsets(const std::string &text) {
    std::vector<int> offsets{0};
    for (size_t at = text.find("$$$$\n"); at != std::string::npos; at = text.find("$$$$\n", at)) {
        at += 5;
        offsets.push_back(static_cast<int>(at));
    }
    return offsets;
}

std::unique_ptr<Scan> index_with_names() {
    std::string path = hundred_names();
    auto scan = std::make_unique<Scan>();
    MessageCapture capture;
    StatusRecorder status;
    SfilePtr stream = open_sfile(path);
    std::vector<char> names(4096, 'x');
    scan->table.entries = static_cast<int *>(std::malloc(sizeof(int)));  // an earlier table
    scan->result = sdfile_indices_and_properties_fp(
        stream.get(), &scan->n_mols, &scan->table.entries, 1, names.data(), &scan->n_fields, 0);
    scan->field_names = names.data();
    scan->messages = capture.messages();
    for (const auto &report : status.reports()) scan->reports.push_back(report.key);
    return scan;
}

// When the name table cannot be had or grown, collecting stops with one
// message and the names found so far are handed over; the scan then fails,
// while its offsets are complete. When the offset table cannot be had or
// grown, nothing is handed over.
void check_index_with_names(long failing, const std::unique_ptr<Scan> &scan) {
    const std::vector<int> offsets = record_offsets(hundred_names_text());
    if (failing < 0) {
        EXPECT_EQ(scan->result, 1);
        EXPECT_EQ(scan->n_mols, 1000);
        EXPECT_EQ(scan->table.first(offsets.size()), offsets);
        EXPECT_EQ(scan->n_fields, 100);
        EXPECT_EQ(scan->field_names, names_up_to(100));
        EXPECT_EQ(scan->messages, Messages{});
        return;
    }
    EXPECT_EQ(scan->result, 0);
    switch (failing) {
        case 0:  // no name table: the offsets without the names
        case 2:  // the name table cannot grow: the names found so far
            EXPECT_EQ(scan->messages, Messages{kNameMessage});
            EXPECT_EQ(scan->n_mols, 1000);
            EXPECT_EQ(scan->table.first(offsets.size()), offsets);
            EXPECT_EQ(scan->n_fields, failing == 0 ? 0 : 99);
            EXPECT_EQ(scan->field_names, failing == 0 ? "no data fields" : names_up_to(99));
            // The start and the two end reports.
            EXPECT_EQ(scan->reports.size(), 3u);
            break;
        default:  // the offset table
            EXPECT_EQ(scan->messages, Messages{kIndexMessage});
            EXPECT_EQ(scan->n_mols, 0);
            EXPECT_EQ(scan->table.entries, nullptr);
            EXPECT_EQ(scan->n_fields, 0);
            EXPECT_EQ(scan->field_names, "");
            // No end report after a failed growth.
            EXPECT_EQ(scan->reports.size(), failing == 1 ? 0u : 1u);
            break;
    }
}

std::unique_ptr<Scan> list_names() {
    std::string path = hundred_names();
    auto scan = std::make_unique<Scan>();
    MessageCapture capture;
    StatusRecorder status;
    sfile *stream = sfopen(path.c_str(), "rb");
    std::vector<char> names(4096, 'x');
    scan->result = read_mdl_data_fields(stream, names.data(), 0, &scan->n_fields, 0);
    free_sfile(stream);  // the scan has closed the file under the handle
    scan->field_names = names.data();
    scan->messages = capture.messages();
    for (const auto &report : status.reports()) scan->reports.push_back(report.key);
    return scan;
}

void check_listed_names(long failing, const std::unique_ptr<Scan> &scan) {
    EXPECT_EQ(scan->result, 1);
    if (failing < 0) {
        EXPECT_EQ(scan->messages, Messages{});
        EXPECT_EQ(scan->n_fields, 100);
        EXPECT_EQ(scan->field_names, names_up_to(100));
        return;
    }
    EXPECT_EQ(scan->messages, Messages{kNameMessage});
    EXPECT_EQ(scan->n_fields, failing == 0 ? 0 : 99);
    EXPECT_EQ(scan->field_names, failing == 0 ? "no data fields" : names_up_to(99));
    EXPECT_EQ(scan->reports.size(), 3u);
}

// ---- Values for display -----------------------------------------------------------

struct Flattened {
    const char *shown = nullptr;  // the library's buffer
    std::string expected;         // the value with its line breaks as " | "
};

// The flattened value's buffer is the calling thread's and only grows: each
// run takes a text longer than any before, so that the buffer must grow once.
Flattened flatten_longer_text() {
    static std::string text = [] {
        std::string first(1 << 20, 'a');
        first[10] = '\n';
        return first;
    }();
    text[0] = static_cast<char>(text[0] == 'a' ? 'b' : 'a');
    text += std::string(64, 'x');
    Flattened flat;
    flat.shown = mdl_process_data_value(text.c_str());
    flat.expected = text.substr(0, 10) + " | " + text.substr(11);
    return flat;
}

void check_flattened(long failing, const Flattened &flat) {
    ASSERT_NE(flat.shown, nullptr);
    if (failing >= 0) {
        EXPECT_STREQ(flat.shown, "");
        return;
    }
    EXPECT_EQ(flat.shown, flat.expected);
    EXPECT_STREQ(mdl_process_data_value("a\nb"), "a | b");
}

// ---- The table ----------------------------------------------------------------------

struct Operation {
    const char *description;
    long allocations;  // on a run where none fails
    std::function<long()> fail_each;
};

void PrintTo(const Operation &operation, std::ostream *os) { *os << operation.description; }

template <class Run, class Check>
Operation operation(const char *description, long allocations, Run run, Check check) {
    return {description, allocations, [run, check] { return each_failing_allocation(run, check); }};
}

const Operation kOperations[] = {
    operation("connection table", 3, read_table, check_table),
    operation("data block, items found before a value that cannot grow", 5,
              read_items_before_growth, check_items_before_growth),
    operation("data block, where the stream stands", 7, read_growing_value, check_growing_value),
    operation("prepared data block", 4, prepare_block, check_prepared_block),
    operation("molecule count of a stream", 2, count_in_stream, check_count_in_stream),
    operation("molecule count of a path", 2, count_in_path, check_count_in_path),
    operation("stored positions", 2, store_positions, check_stored_positions),
    operation("offsets and field names", 4, index_with_names, check_index_with_names),
    operation("field names alone", 2, list_names, check_listed_names),
    operation("flattened value", 1, flatten_longer_text, check_flattened),
};

class AllocationFailures : public ::testing::TestWithParam<Operation> {};

TEST_P(AllocationFailures, EachInTurn) {
    EXPECT_EQ(GetParam().fail_each(), GetParam().allocations);
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationFailures, ::testing::ValuesIn(kOperations),
                         described);

}  // namespace
