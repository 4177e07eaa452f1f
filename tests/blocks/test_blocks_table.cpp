// The table reader of the block library against the library itself: the
// records of the library's scan, each with the name, the connection-table
// outcome and the data items that the library's readers give on the whole
// file, whatever the block size, the number of threads, plain or gzip; a
// record whose connection table fails keeps its name and items with the
// messages; ranges, limits, molblocks and the number classes of the values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "VyrPort.h"
#include "blocks_fixtures.hpp"

using namespace vyrtest;

namespace {

// Builds a record with one atom, ending in its delimiter line. The counts line is a parameter so
// that a test can spoil the connection table and leave the name and the data items as they are; it
// must bring its own line end.
std::string record(const std::string &name, const std::string &data = "",
                   const std::string &counts = "  1  0  0  0  0  0  0  0  0  0999 V2000\n") {
    return name + "\n  VyrTest\n\n" + counts +
           "    1.0000    2.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n" +
           data + "$$$$\n";
}

std::string many(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        std::string id = std::to_string(i);
        // Records whose number divides by 3 have no X item, so the tests meet fields that some
        // records lack: many(6) gives X in records 1, 2, 4 and 5.
        text += record("m" + id, "> <ID>\n" + id + "\n\n" + (i % 3 ? "> <X>\nx" + id + "\n\n" : ""));
    }
    return text;
}

// A record as the table tells it and as the library's readers read it.
struct Row {
    long long offset = 0;
    std::string name;
    bool failed = false;
    // Field name and value in the order read. The comparison below takes the order into account,
    // so two rows with the same items in another order differ.
    std::vector<std::pair<std::string, std::string>> items;
    bool operator==(const Row &o) const {
        return offset == o.offset && name == o.name && failed == o.failed && items == o.items;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Values are cut to 20 characters to keep a failure on a long value readable.
void PrintTo(const Row &row, std::ostream *out) {
    *out << "{" << row.offset << " \"" << row.name << "\"" << (row.failed ? " failed" : "");
    for (const auto &item : row.items) *out << " " << item.first << "=" << item.second.substr(0, 20);
    *out << "}";
}

// Splits a pool of zero-terminated texts that lie one after another. The size counts the
// terminators and alone ends the loop, so empty texts keep their place and the index of a text
// stays the index of its record, field or item: "ab\0\0c\0" with size 6 is read at 0, 3 and 4 and
// gives "ab", "" and "c".
std::vector<std::string> split_pool(const char *pool, std::int64_t size) {
    std::vector<std::string> texts;
    for (std::int64_t at = 0; at < size;) {
        texts.emplace_back(pool + at);
        at += static_cast<std::int64_t>(texts.back().size()) + 1;
    }
    return texts;
}

// Two steps, because vyrb_free_table releases what the table holds and not the struct itself:
// read_table makes the struct with new, while other tests keep one on the stack.
struct TableCloser {
    void operator()(vyrb_table *table) const {
        vyrb_free_table(table);
        delete table;
    }
};
using TablePtr = std::unique_ptr<vyrb_table, TableCloser>;

// Reads with no list of fields, which takes in every field, and by default from the start to the
// end of the input without a limit on the records. A result other than the expected one is
// recorded with the input's error text, and the table is handed back all the same, since a fatal
// assertion cannot be used in a function that returns a value.
TablePtr read_table(vyrb_input *input, std::int64_t start = 0, std::int64_t end = -1,
                    int jobs = 1, int flags = 0, std::int64_t max_records = -1,
                    int expected = 1) {
    TablePtr table(new vyrb_table{});
    EXPECT_EQ(vyrb_read_table(input, start, end, jobs, nullptr, 0, max_records, flags, nullptr,
                              nullptr, table.get()),
              expected)
        << vyrb_error(input);
    return table;
}

std::vector<Row> rows_of(const vyrb_table &table) {
    std::vector<std::string> names = split_pool(table.names, table.names_size);
    std::vector<std::string> fields = split_pool(table.field_names, table.field_names_size);
    std::vector<std::string> values = split_pool(table.values, table.values_size);
    EXPECT_EQ(names.size(), static_cast<size_t>(table.records));
    EXPECT_EQ(values.size(), static_cast<size_t>(table.items));
    std::vector<Row> rows(static_cast<size_t>(table.records));
    for (size_t r = 0; r < rows.size(); ++r) {
        rows[r].offset = table.offsets[r];
        rows[r].name = names[r];
        rows[r].failed = table.failed[r] != 0;
    }
    for (std::int64_t i = 0; i < table.items; ++i) {
        // Items lie in one flat list for all records: item i has the i-th text of the value pool,
        // and two index arrays tell its record and its field. An item with record 2 and field 0 is
        // added to rows[2] under the first field name.
        rows[static_cast<size_t>(table.item_records[i])].items.emplace_back(
            fields[static_cast<size_t>(table.item_fields[i])], values[static_cast<size_t>(i)]);
    }
    return rows;
}

// The library's own reading of each record of the scan, each record alone in
// a file of its own: the header, the connection table and, from where it
// ends, the data items of every field the scan lists.
std::vector<Row> library_rows(const std::string &path, const TempDir &dir) {
    ScanResult scan = library_scan(path);
    std::vector<char> slots;
    // Turns the comma-separated names into slots of 81 bytes filled up with zeros, the form
    // read_mdl_data_block is given below. For "ID,X" the loop takes "ID" at 0 and "X" at 3, then
    // stops at 5. The test of n_fields is needed because an empty list would otherwise give one
    // slot with an empty name.
    for (size_t at = 0; scan.n_fields > 0 && at <= scan.field_names.size();) {
        size_t comma = std::min(scan.field_names.find(',', at), scan.field_names.size());
        std::string name = scan.field_names.substr(at, comma - at);
        name.resize(81, '\0');
        slots.insert(slots.end(), name.begin(), name.end());
        at = comma + 1;
    }
    int count = static_cast<int>(slots.size() / 81);
    MessageCapture quiet;
    std::string text = read_file(path);
    std::vector<Row> rows;
    for (long long k = 0; k < scan.molecules; ++k) {
        Row row;
        row.offset = scan.offsets[static_cast<size_t>(k)];
        // The scan has one offset more than it has molecules, so the end of the last record can be
        // looked up like the others.
        size_t end = static_cast<size_t>(scan.offsets[static_cast<size_t>(k) + 1]);
        SfilePtr stream = open_sfile(dir.write(
            "record.sdf", text.substr(static_cast<size_t>(row.offset), end - static_cast<size_t>(row.offset))));
        mdl_header_struc header;
        bool read = read_mdl_header_block(stream.get(), &header) != 0;
        row.name = header.molname;
        OwnedMol mol;
        // The readers take the stream on from where the one before stopped, so the connection
        // table is tried only after a header that could be read, and a failure of either marks the
        // row as failed.
        read = read && read_mdl_ctab_block(stream.get(), &mol.ctab) != 0;
        row.failed = !read;
        // After a failed connection table the stream does not stand at the data items, so such a
        // row gets none here. The table reader does keep them, so a text with a broken connection
        // table and data items cannot be compared through this function;
        // BrokenConnectionTableKeepsNameItemsAndMessages writes out its expected items instead.
        if (read && count > 0) {
            read_mdl_data_block(stream.get(), &mol.data, count, slots.data());
            for (int i = 0; i < mol.data.n_data; ++i) {
                const mdl_data_item &item = mol.data.items[i];
                // An item without a value may have a null pointer, from which no std::string can
                // be made; it counts as an empty text.
                row.items.emplace_back(item.field_name, item.value ? item.value : "");
            }
        }
        rows.push_back(row);
    }
    return rows;
}

struct TextCase {
    const char *description;
    std::string text;
};

// The lone molfile is a usual record less its last 5 characters, "$$$$" and the line feed, so its
// data items are followed by the end of the file.
const std::vector<TextCase> kTexts = {
    {"example file", read_file(VYR_EXAMPLE_SDF)},
    {"many records", many(60)},
    {"text after the last delimiter line", many(3) + "x\ny\nz\nM  END\n> <LATE>\nv\n"},
    {"a lone molfile", record("lone", "> <A>\n1\n\n").substr(0, record("lone", "> <A>\n1\n\n").size() - 5)},
    {"empty records", "$$$$\n$$$$\n" + many(2)},
    {"a long value", record("long", "> <L>\n" + std::string(5000, 'x') + "\n\n") + many(2)},
    {"empty file", ""},
};

class EveryBlockSize : public ::testing::TestWithParam<TextCase> {
   protected:
    TempDir dir_;
};

TEST_P(EveryBlockSize, TableIsTheLibrarysReading) {
    const std::string &text = GetParam().text;
    std::string path = dir_.write("t.sdf", text);
    std::string gz = dir_.write("t.sdf.gz", gzip(text, {text.size() / 3}));
    // Worked out once, outside the loops: the library's reading knows nothing of blocks, threads
    // or compression, so each combination below has to give these same rows.
    std::vector<Row> expected = library_rows(path, dir_);
    for (std::int64_t block_size : {1, 100, 700, 0}) {
        for (const std::string &input_path : {path, gz}) {
            for (int jobs : {1, 4}) {
                SCOPED_TRACE(input_path + " block size " + std::to_string(block_size) + " jobs " +
                             std::to_string(jobs));
                InputPtr input = open_input(input_path, block_size);
                TablePtr table = read_table(input.get(), 0, -1, jobs);
                EXPECT_EQ(rows_of(*table), expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, EveryBlockSize, ::testing::ValuesIn(kTexts), described);

// The block library's sink, which catches the messages of each record.
struct CatchingSink {
    // The sink is set for the whole process and lasts as long as this object. The destructor sets
    // none rather than the one before, so objects of this kind must not be nested.
    CatchingSink() { textport_set_sink(vyrb_message_sink, nullptr); }
    ~CatchingSink() { textport_set_sink(nullptr, nullptr); }
};

class Table : public ::testing::Test {
   protected:
    TempDir dir_;
    CatchingSink sink_;
};

TEST_F(Table, BrokenConnectionTableKeepsNameItemsAndMessages) {
    std::string good = record("good", "> <ID>\n1\n\n");
    // The "x" stands where the count of atoms belongs, so the header still reads and the
    // connection table fails at its first line.
    std::string bad = record("bad", "> <ID>\n2\n\n> <N>\nsecond\nline\n\n",
                             "  x  0  0  0  0  0  0  0  0  0999 V2000\n");
    InputPtr input = open_input(dir_.write("t.sdf", good + bad + good));
    TablePtr table = read_table(input.get());
    std::vector<Row> rows = rows_of(*table);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].failed);
    EXPECT_TRUE(rows[1].failed);
    EXPECT_EQ(rows[1].name, "bad");
    std::vector<std::pair<std::string, std::string>> items = {{"ID", "2"}, {"N", "second\nline"}};
    EXPECT_EQ(rows[1].items, items);
    std::vector<std::string> messages = split_pool(table->messages, table->messages_size);
    // The message pool has a text for each record, empty for one that read without trouble, so
    // messages[1] belongs to the bad record.
    EXPECT_EQ(messages[0], "");
    EXPECT_NE(messages[1].find("is not a number"), std::string::npos) << messages[1];
    EXPECT_EQ(split_pool(table->names, table->names_size)[1], "bad");
    EXPECT_EQ(table->offsets[1], static_cast<std::int64_t>(good.size()));
    // The length of a record takes in its data items and its delimiter line. The molblock length
    // stops after the "M  END" line, 6 characters and a line feed, hence the 7; it is known even
    // though the connection table failed.
    EXPECT_EQ(table->lengths[1], static_cast<std::int64_t>(bad.size()));
    EXPECT_EQ(table->molblock_lengths[1], static_cast<std::int64_t>(bad.find("M  END") + 7));
}

TEST_F(Table, RangesLimitsAndMolblocks) {
    std::string text = many(6);
    InputPtr input = open_input(dir_.write("t.sdf", text));
    TablePtr whole = read_table(input.get(), 0, -1, 1, VYRB_TABLE_MOLBLOCKS);
    std::vector<Row> all = rows_of(*whole);
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::string> molblocks = split_pool(whole->molblocks, whole->molblocks_size);
    ASSERT_EQ(molblocks.size(), 6u);
    EXPECT_EQ(molblocks[0], text.substr(0, text.find("M  END") + 7));
    // A range between record starts: its records, with offsets in the input.
    TablePtr range = read_table(input.get(), all[2].offset, all[4].offset);
    EXPECT_EQ(rows_of(*range), std::vector<Row>(all.begin() + 2, all.begin() + 4));
    // A range that ends inside a record leaves that record out.
    TablePtr cut = read_table(input.get(), all[2].offset, all[4].offset + 10);
    EXPECT_EQ(rows_of(*cut), std::vector<Row>(all.begin() + 2, all.begin() + 4));
    TablePtr first = read_table(input.get(), 0, -1, 1, 0, 4);
    EXPECT_EQ(rows_of(*first), std::vector<Row>(all.begin(), all.begin() + 4));
    InputPtr blocks = open_input(dir_.file("t.sdf"), 100);
    // The records are longer than the block size of 100, so the limit of 3 has to hold across
    // several blocks shared by two threads, and the records kept must still be the first ones in
    // file order.
    TablePtr limited = read_table(blocks.get(), 0, -1, 2, 0, 3);
    EXPECT_EQ(rows_of(*limited), std::vector<Row>(all.begin(), all.begin() + 3));
    // Fields asked for are read alone, numbered in the order asked.
    const char *wanted[] = {"X", "NONE"};
    vyrb_table only{};
    ASSERT_EQ(vyrb_read_table(input.get(), 0, -1, 1, wanted, 2, -1, 0, nullptr, nullptr, &only), 1);
    EXPECT_EQ(split_pool(only.field_names, only.field_names_size),
              (std::vector<std::string>{"X", "NONE"}));
    // X was asked for first and so has index 0. NONE is in no record, yet keeps its place in the
    // field names. The 4 items are the X of records 1, 2, 4 and 5; the ID items are not read.
    for (std::int64_t i = 0; i < only.items; ++i) EXPECT_EQ(only.item_fields[i], 0);
    EXPECT_EQ(only.items, 4);
    vyrb_free_table(&only);
}

std::string with_crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The offsets of the records of the range [start, end), from the whole
// reading: those that start in it and whose delimiter line begins in it.
std::vector<long long> offsets_in(const vyrb_table &whole, const std::string &text,
                                  std::int64_t start, std::int64_t end) {
    std::vector<long long> in;
    for (std::int64_t k = 0; k < whole.records; ++k) {
        auto first = static_cast<size_t>(whole.offsets[k]);
        auto stop = first + static_cast<size_t>(whole.lengths[k]);
        // Looks for the line feed before the last line, starting at stop - 2 to pass over the one
        // that ends the record. For "a\n$$$$\n" at 0, stop is 7, the line feed is at 1 and the
        // delimiter line begins at 2: a range ending at 2 leaves the record out, one ending at 3
        // has it. With no line feed inside the record, as in an empty one, the delimiter line is
        // its first line.
        size_t lf = stop >= first + 2 ? text.rfind('\n', stop - 2) : std::string::npos;
        size_t delimiter = lf == std::string::npos || lf < first ? first : lf + 1;
        if (whole.offsets[k] >= start && static_cast<std::int64_t>(delimiter) < end) {
            in.push_back(whole.offsets[k]);
        }
    }
    return in;
}

std::vector<long long> offsets_of(const std::vector<Row> &rows) {
    std::vector<long long> offsets;
    for (const Row &row : rows) offsets.push_back(row.offset);
    return offsets;
}

// Each text needs at least four records, since the test starts ranges at offsets[3].
const std::vector<TextCase> kRangeTexts = {
    {"LF", many(7)},
    {"CR LF", with_crlf(many(7))},
    {"text after the last delimiter line", many(4) + "x\ny\nM  END\n> <LATE>\nv\n"},
    {"empty records and a long value",
     "$$$$\n" + many(2) + "$$$$\n" + record("long", "> <L>\n" + std::string(900, 'x') + "\n\n") +
         many(2)},
};

// A class of its own, so that it can be given kRangeTexts; the tests written for EveryBlockSize
// are not run again for it.
class EveryRange : public EveryBlockSize {};

// A range is cut into blocks as the whole input is: whatever the block size
// and the threads, it gives the table of the range read as one block: the
// records that start in it and whose delimiter line begins in it (a record
// whose delimiter line the end cuts has the text up to the end), with the
// end on every byte around each delimiter line.
TEST_P(EveryRange, SameTableWhateverTheBlocks) {
    const std::string &text = GetParam().text;
    std::string path = dir_.write("t.sdf", text);
    std::string gz = dir_.write("t.sdf.gz", gzip(text, {text.size() / 2}));
    InputPtr reference = open_input(path);
    TablePtr whole = read_table(reference.get());
    ASSERT_GT(whole->records, 3);
    std::vector<std::int64_t> ends{static_cast<std::int64_t>(text.size())};
    for (std::int64_t k = 0; k < whole->records; ++k) {
        std::int64_t stop = whole->offsets[k] + whole->lengths[k];
        // From 8 bytes before the end of the record to one past it, which covers "$$$$" with
        // either line end. With a plain line feed the delimiter line begins at stop - 5, so ends
        // up to there leave the record out and ends from stop - 4 on take it in. The lower bound
        // keeps short, empty records from reaching back before their start.
        for (std::int64_t e = std::max<std::int64_t>(whole->offsets[k], stop - 8);
             e <= stop + 1 && e <= static_cast<std::int64_t>(text.size()); ++e) {
            ends.push_back(e);
        }
    }
    for (std::int64_t start : {std::int64_t{0}, whole->offsets[1], whole->offsets[3]}) {
        for (std::int64_t end : ends) {
            // An end equal to the start is kept: an empty range has to give a table without
            // records.
            if (end < start) continue;
            TablePtr one_block = read_table(reference.get(), start, end);
            std::vector<Row> expected = rows_of(*one_block);
            // The reference is itself checked against the offsets worked out from the text, and
            // the test stops here if it is wrong, as the comparisons below would then mean
            // nothing.
            ASSERT_EQ(offsets_of(expected), offsets_in(*whole, text, start, end))
                << "[" << start << ", " << end << ")";
            for (std::int64_t block_size : {1, 40, 300}) {
                for (const std::string &input_path : {path, gz}) {
                    // One input serves both thread counts, so the second reading also shows that a
                    // range does not depend on where the reading before it left off.
                    InputPtr input = open_input(input_path, block_size);
                    for (int jobs : {1, 3}) {
                        SCOPED_TRACE(input_path + " [" + std::to_string(start) + ", " +
                                     std::to_string(end) + ") block size " +
                                     std::to_string(block_size) + " jobs " + std::to_string(jobs));
                        TablePtr range = read_table(input.get(), start, end, jobs);
                        EXPECT_EQ(rows_of(*range), expected);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, EveryRange, ::testing::ValuesIn(kRangeTexts), described);

TEST_F(Table, ProgressStopsTheReadingAfterABlock) {
    InputPtr input = open_input(dir_.write("t.sdf", many(30)), 200);
    std::vector<std::int64_t> seen;
    // Without captures, so that it converts to a plain function pointer; the list of calls comes
    // in through the user pointer. It gets the count of records so far and asks to stop, by
    // returning 0, at its second call.
    auto progress = [](std::int64_t records, const vyrb_progress *, void *user) -> int {
        auto *calls = static_cast<std::vector<std::int64_t> *>(user);
        calls->push_back(records);
        return calls->size() < 2 ? 1 : 0;
    };
    vyrb_table table{};
    // A reading stopped by the callback gives 0, apart from the -1 of a failure, and the table
    // keeps the records read up to then, as many as the last call was told.
    EXPECT_EQ(vyrb_read_table(input.get(), 0, -1, 2, nullptr, 0, -1, 0, progress, &seen, &table), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_LT(seen[0], seen[1]);
    EXPECT_EQ(table.records, seen[1]);
    vyrb_free_table(&table);
}

TEST_F(Table, FailuresAreReported) {
    InputPtr input = open_input(dir_.write("t.sdf", many(2)));
    vyrb_table table{};
    EXPECT_EQ(vyrb_read_table(input.get(), 10, 5, 1, nullptr, 0, -1, 0, nullptr, nullptr, &table), -1);
    EXPECT_STRNE(vyrb_error(input.get()), "");
    EXPECT_EQ(table.records, 0);
    // A range past the end of the input, plain or gzip, cut into blocks or not.
    std::string two = many(2);
    for (const std::string &path : {dir_.write("two.sdf", two), dir_.write("two.gz", gzip(two))}) {
        // With size 1 the range is cut into blocks and the missing byte shows only at the last
        // one; the records of the blocks before it must not be left in the table.
        for (std::int64_t block_size : {1, 0}) {
            InputPtr short_input = open_input(path, block_size);
            EXPECT_EQ(
                vyrb_read_table(short_input.get(), 0, static_cast<std::int64_t>(two.size()) + 1, 2,
                                nullptr, 0, -1, 0, nullptr, nullptr, &table),
                -1)
                << path;
            EXPECT_NE(std::string(vyrb_error(short_input.get())).find("past the end"),
                      std::string::npos)
                << vyrb_error(short_input.get());
            EXPECT_EQ(table.records, 0);
        }
    }
    std::string text = many(40);
    std::string packed = gzip(text);
    InputPtr truncated = open_input(dir_.write("t.gz", packed.substr(0, packed.size() / 2)));
    EXPECT_EQ(vyrb_read_table(truncated.get(), 0, -1, 2, nullptr, 0, -1, 0, nullptr, nullptr, &table), -1);
    EXPECT_NE(std::string(vyrb_error(truncated.get())).find("gzip"), std::string::npos);
    vyrb_free_table(&table);
}

// The expected kind and what both outputs must hold: an integer fills both, a real number leaves
// the integer at 0, and the other two kinds leave both at 0.
struct Value {
    const char *text;
    int kind;
    std::int64_t integer;
    double real;
};

// Spaces around a number are allowed, inside it not. A zero followed by another digit makes a
// class of its own, while "0" and "0.5" are numbers. 12345678901234567890 is over the largest
// 64-bit integer, 9223372036854775807, and so becomes a real number. "nan", "inf" and "0x10" are
// text, although strtod would take them.
const Value kValues[] = {
    {"0", VYRB_VALUE_INTEGER, 0, 0},        {" -12 ", VYRB_VALUE_INTEGER, -12, -12},
    {"+3", VYRB_VALUE_INTEGER, 3, 3},       {"0.5", VYRB_VALUE_REAL, 0, 0.5},
    {"-0.5", VYRB_VALUE_REAL, 0, -0.5},     {"1e3", VYRB_VALUE_REAL, 0, 1000},
    {".5", VYRB_VALUE_REAL, 0, 0.5},        {"5.", VYRB_VALUE_REAL, 0, 5},
    {"12345678901234567890", VYRB_VALUE_REAL, 0, 12345678901234567890.0},
    {"007", VYRB_VALUE_LEADING_ZERO, 0, 0}, {"00.5", VYRB_VALUE_LEADING_ZERO, 0, 0},
    {"", VYRB_VALUE_TEXT, 0, 0},            {"nan", VYRB_VALUE_TEXT, 0, 0},
    {"inf", VYRB_VALUE_TEXT, 0, 0},         {"1_000", VYRB_VALUE_TEXT, 0, 0},
    {"0x10", VYRB_VALUE_TEXT, 0, 0},        {"1e", VYRB_VALUE_TEXT, 0, 0},
    {"1 2", VYRB_VALUE_TEXT, 0, 0},         {"1\n2", VYRB_VALUE_TEXT, 0, 0},
};

TEST(TableValues, NumberClasses) {
    for (const Value &value : kValues) {
        SCOPED_TRACE(value.text);
        // Both start at -1, which no row expects, so an output left unwritten does not pass for a
        // 0.
        std::int64_t integer = -1;
        double real = -1;
        EXPECT_EQ(vyrb_classify_value(value.text, &integer, &real), value.kind);
        EXPECT_EQ(integer, value.integer);
        EXPECT_EQ(real, value.real);
    }
}

TEST(TableMessages, CaughtUntilAsked) {
    // This test does not use the Table fixture, so it has to set the sink itself before anything
    // is printed.
    CatchingSink sink;
    vyrb_catch_messages();
    textport("one %d\n", 1);
    textport("two\n");
    // Asking hands over the text and empties the store, so the second call gives an empty string
    // and not a null pointer. The caller owns both results and releases them with free.
    char *caught = vyrb_caught_messages();
    EXPECT_STREQ(caught, "one 1\ntwo\n");
    std::free(caught);
    caught = vyrb_caught_messages();
    EXPECT_STREQ(caught, "");
    std::free(caught);
}

}  // namespace
