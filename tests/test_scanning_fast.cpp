// The scans' two ways of reading lines: the fast path (one sfgets per line,
// the byte count kept by the scan) and the reference path (an sftell after
// every line). Both must give the same counts, offset tables, field names,
// messages, status reports and stream positions, also when an allocation
// fails or the host interrupts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "internal.hpp"
#include "path_switch.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

std::string repeated(size_t n, char c) { return std::string(n, c); }

std::string record(const std::string &name, const std::vector<std::string> &fields) {
    std::string text = name +
                       "\n  program\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                       "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                       "M  END\n";
    for (const std::string &field : fields) text += "> <" + field + ">\nv\n\n";
    return text + "$$$$\n";
}

std::string delimiter_lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "$$$$\n";
    return text;
}

struct Case {
    const char *description;
    std::string text;
    // Lines beginning with "$" as the stream scans (256 columns, from
    // `start`) see them, and as store_sd_file_positions (1023 columns, from
    // the start of the file) does.
    int delimiters;
    int delimiters_1023;
    size_t start = 0;  // where the stream stands when a stream scan is called
    int interrupt_at = 0;
};
void PrintTo(const Case &c, std::ostream *out) { *out << c.description; }

// What one scan leaves that a host can see.
struct Scan {
    int result = -1, n_mols = -1, count = -1, n_fields = -1;
    std::vector<int> table;
    bool table_null = true;
    std::string field_names;
    std::string messages;
    std::vector<std::string> reports;  // key, mode and number of each
    int position = -1;                 // sftell afterwards, where the stream stays open
    long allocations = 0;
    bool operator==(const Scan &o) const {
        return result == o.result && n_mols == o.n_mols && count == o.count &&
               n_fields == o.n_fields && table == o.table && table_null == o.table_null &&
               field_names == o.field_names && messages == o.messages && reports == o.reports &&
               position == o.position && allocations == o.allocations;
    }
};

void PrintTo(const Scan &s, std::ostream *out) {
    *out << "{result " << s.result << ", n_mols " << s.n_mols << ", count " << s.count
         << ", n_fields " << s.n_fields << ", table " << ::testing::PrintToString(s.table)
         << ", names " << ::testing::PrintToString(s.field_names) << ", messages "
         << ::testing::PrintToString(s.messages) << ", reports " << s.reports.size()
         << ", position " << s.position << ", allocations " << s.allocations << "}";
    for (const std::string &report : s.reports) *out << "\n  " << report;
}

enum class Operation { count, positions, indices_and_names, data_fields };
constexpr Operation kOperations[] = {Operation::count, Operation::positions,
                                     Operation::indices_and_names, Operation::data_fields};
const char *name_of(Operation operation) {
    switch (operation) {
        case Operation::count:
            return "count_molecules_in_file";
        case Operation::positions:
            return "store_sd_file_positions";
        case Operation::indices_and_names:
            return "sdfile_indices_and_properties_fp";
        case Operation::data_fields:
            return "read_mdl_data_fields";
    }
    return "";
}

// The first entries of a table handed over, then the table released.
std::vector<int> take(int *table, int entries) {
    std::vector<int> copy;
    if (table && entries > 0) copy.assign(table, table + entries);
    std::free(table);
    return copy;
}

// Runs one scan over the case's file on the chosen path with allocation
// `fail_at` failing (-1: none).
Scan run(const Case &c, Operation operation, bool fast, long fail_at = -1) {
    TempDir dir;
    std::string path = dir.write("scan.sdf", c.text);
    Scan s;
    MessageCapture capture;
    StatusRecorder status(c.interrupt_at);
    // A report carries the number last passed to tqU_MSG_ArgI, by any scan.
    tqU_MSG_ArgI(0);
    int *table = nullptr;
    // A completed scan fills an entry per delimiter line and entry 0; an
    // interrupted one as many as it counted.
    auto entries = [&](int counted, int delimiters) {
        return (c.interrupt_at ? counted : delimiters) + 1;
    };
    {
        PathSwitch chosen(fast);
        sfile *stream = sfopen(path.c_str(), "rb");
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(sfseek(stream, static_cast<int>(c.start), 0), 0);
        std::vector<char> names(c.text.size() + 64, '\0');
        fail_allocation(fail_at);
        switch (operation) {
            case Operation::count:
                s.result = count_molecules_in_file(stream, &table, 0);
                s.position = sftell(stream);
                break;
            case Operation::positions:
                s.result = store_sd_file_positions(path.c_str(), &s.count, &table);
                break;
            case Operation::indices_and_names:
                s.result = sdfile_indices_and_properties_fp(stream, &s.n_mols, &table, 1,
                                                            names.data(), &s.n_fields, 0);
                s.position = sftell(stream);
                break;
            case Operation::data_fields:
                s.result = read_mdl_data_fields(stream, names.data(), 0, &s.n_fields, 0);
                break;
        }
        s.allocations = vyr::alloc_hook::count;
        reset_allocation_hook();
        s.field_names = names.data();
        if (operation == Operation::data_fields) {
            free_sfile(stream);  // the scan closed the file under the handle
        } else {
            sfclose(stream);
        }
    }
    s.table_null = table == nullptr;
    switch (operation) {
        case Operation::count:
            s.table = take(table, entries(s.result, c.delimiters));
            break;
        case Operation::positions:
            s.table = take(table, s.count + 1);
            break;
        case Operation::indices_and_names:
            s.table = take(table, entries(s.n_mols, c.delimiters));
            break;
        case Operation::data_fields:
            break;
    }
    s.messages = capture.text();
    for (const auto &report : status.reports()) {
        s.reports.push_back(report.key + " " + std::to_string(report.mode) + " " +
                            std::to_string(report.number));
    }
    return s;
}

std::vector<Case> cases() {
    const std::string nul(1, '\0');
    const std::string one = record("one", {"ID", "NAME"});
    const std::string two = record("two", {"NAME", "MW", ""});
    // A line of 20000 columns with a "$" wherever a rest-of-line read of 5999
    // characters would stop after the first 256 or 1023 columns.
    std::string trap = repeated(20000, 'a');
    for (size_t start : {256u, 1023u}) {
        for (size_t at = start + 5999; at < trap.size(); at += 5999) trap[at] = '$';
    }
    // Header lines with the marks in every order, "<" on each side of the
    // eight-byte steps in which the fast path looks for it, and lines whose
    // end falls on each side of its 32-byte blocks.
    std::string marks = one;
    for (size_t length : {30u, 31u, 32u, 33u, 62u, 63u, 64u, 65u, 95u, 96u}) {
        marks += "> <" + repeated(length - 4, 'b') + ">\nv\n\n";
        marks += "> <" + repeated(length - 6, 'c') + "> <\nv\n\n";
    }
    for (const char *line :
         {">", "> <", "> >", "><>", "> <A", "> A>", "> B> <A", "> <A> <B>", "> <A<B>", ">> <C>",
          "> <A> (1) >", "> <A> x <", "><D>", "< <E>", "> <F>>", "> <<G>", "> (x) <H> (y)"}) {
        marks += std::string(line) + "\nv\n\n";
    }
    for (size_t at = 1; at < 30; ++at) {
        std::string line = ">" + repeated(30, 'w') + ">";
        line[at] = '<';
        marks += line + "\nv\n\n";
    }
    marks += "$$$$\n";
    // Names of every length around the 8- and 16-byte steps of the lookup,
    // each found again in the second record.
    std::vector<std::string> lengths;
    for (size_t n = 1; n <= 80; ++n)
        lengths.push_back(repeated(n, static_cast<char>('a' + n % 26)));
    // More names than the first room of the table, seen again in another order.
    std::vector<std::string> many, reversed;
    for (int i = 0; i < 300; ++i) many.push_back("N" + std::to_string(i * 7919));
    reversed.assign(many.rbegin(), many.rend());
    std::string crlf;
    for (char ch : one + two) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return {
        {"records with data items", one + two + record("three", {"ID"}), 3, 3},
        {"CR LF line ends", crlf, 2, 2},
        {"the last record without delimiter", one + "last\n  p\n\nM  END\n> <X>\nx\n", 1, 1},
        {"a last line without line end", one + "$$$$", 2, 2},
        {"started inside the file", one + two, 1, 2, one.size()},
        {"lines around 256 and 1023 columns",
         repeated(255, 'a') + "\n" + repeated(256, 'b') + "\n" + repeated(257, 'c') + "\n" +
             repeated(255, 'd') + "\r\n" + repeated(1022, 'e') + "\n" + repeated(1023, 'f') + "\n" +
             repeated(1024, 'g') + "\n" + repeated(1022, 'h') + "\r\n$$$$\n",
         1, 1},
        {"a CR that ends the columns of the 256-column scans",
         repeated(254, 'x') + "\r$$$$\n" + one, 2, 1},
        {"a CR that ends the columns of the 1023-column scan",
         repeated(1021, 'x') + "\r$$$$\n" + one, 1, 2},
        {"a long line never gives a phantom line", trap + "\n" + one + trap + "\n$$$$\n", 2, 2},
        {"NUL bytes hiding the line feed",
         "ab" + nul + "\n$$$$\n" + nul + "$$$$\n$" + nul + "\n" + repeated(200, 'n') + nul + nul +
             "\n" + repeated(255, 'm') + nul + "\n" + repeated(300, 'k') + nul + "\n$$$$\n",
         3, 3},
        {"a NUL byte at the first column of a header line",
         nul + "> <A>\nv\n\n> <B" + nul + "C>\nv\n\n$$$$\n", 1, 1},
        {"NUL bytes before the end of input", one + "tail" + repeated(3, '\0'), 1, 1},
        // A CR before the last ">" of a header line ends the name where it
        // counts as the line end, which only the byte count tells.
        {"data header lines whose line end only the byte count shows",
         one + "> <A\r>" + nul + "\nv\n\n$$$$\n> <B\r>" + nul, 2, 2},
        {"such a header line after a long line and thousands of lines",
         repeated(300, 'z') + "\n" + delimiter_lines(5000) + "> <C\r>" + nul + "\nv\n" +
             delimiter_lines(3),
         5003, 5003},
        {"a run of NUL bytes longer than the rest-of-line buffer",
         one + repeated(7000, '\0') + "\n$$$$\n", 2, 2},
        {"an empty file", "", 0, 0},
        {"one molfile without delimiter", "m\n  p\n\n  0  0\nM  END\n", 0, 0},
        {"end lines but no delimiters", "m\nM  END\nM END\n", 0, 0},
        {"field names long, empty and repeated",
         record("r", {repeated(100, 'L'), "", "A", "a", "A"}) + record("s", {"", "B"}), 2, 2},
        {"data header lines with the marks anywhere", marks, 2, 2},
        {"names of every length", record("m", lengths) + record("r", lengths), 2, 2},
        {"a last header line whose CR before its last mark only the byte count shows",
         one + "> <A\r>", 1, 1},
        {"three hundred names, then again backwards", record("m", many) + record("r", reversed), 2,
         2},
        {"ten thousand molecules", delimiter_lines(10000), 10000, 10000},
        {"ten thousand molecules, interrupted at the first report", delimiter_lines(10000), 10000,
         10000, 0, 1},
    };
}

class BothPaths : public ::testing::TestWithParam<Case> {};

TEST_P(BothPaths, GiveTheSameScan) {
    for (Operation operation : kOperations) {
        SCOPED_TRACE(name_of(operation));
        Scan fast = run(GetParam(), operation, true);
        Scan reference = run(GetParam(), operation, false);
        EXPECT_EQ(fast, reference);
    }
}

TEST_P(BothPaths, FailTheSameWayAtEveryAllocation) {
    for (Operation operation : kOperations) {
        const long total = run(GetParam(), operation, false).allocations;
        for (long i = 0; i < total; ++i) {
            SCOPED_TRACE(std::string(name_of(operation)) + ", allocation " + std::to_string(i));
            Scan fast = run(GetParam(), operation, true, i);
            Scan reference = run(GetParam(), operation, false, i);
            EXPECT_EQ(fast, reference);
            EXPECT_NE(fast.messages, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, BothPaths, ::testing::ValuesIn(cases()));

// The counts that the cases promise, on the fast path: the table holds an
// entry per delimiter line.
TEST(FastPath, CountsTheDelimiterLines) {
    for (const Case &c : cases()) {
        if (c.interrupt_at) continue;
        SCOPED_TRACE(c.description);
        EXPECT_EQ(run(c, Operation::positions, true).count, c.delimiters_1023);
        Scan count = run(c, Operation::count, true);
        if (c.delimiters > 0) {
            EXPECT_EQ(count.result, c.delimiters);
        }
        EXPECT_EQ(count.table.size(), static_cast<size_t>(c.delimiters) + 1);
    }
}

}  // namespace
