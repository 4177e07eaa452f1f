// The block readers' fast line path against the field-by-field reference:
// tables of tricky lines for each reader (the header block, the counts line,
// atom and bond lines, property lines), each read both ways; the results, the
// records, the messages in their order and the stream positions must be the
// same. The differential fuzz target does the same on any input; these are
// the lines known to need care.
//
// Each case also says whether a number of it is left to the field readers:
// they leave the field's text in field_buffer, which the cut of a line in
// memory never touches, so that an ordinary line that stopped taking the fast
// path is seen too.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../fuzz/record_trace.hpp"
#include "internal.hpp"
#include "test_support.hpp"

using namespace std::string_literals;
using namespace vyrtest;

namespace {

enum class Numbers { cut, by_field_readers };
constexpr Numbers cut = Numbers::cut;
constexpr Numbers by_field_readers = Numbers::by_field_readers;

struct Case {
    const char *description;
    std::string line;  // the tricky line with its line end, if it has one
    Numbers numbers;
};

// Reads the file with the fast path on and with it off, each time into a
// trace of its own, and compares the traces.
void expect_same_both_ways(const std::string &file, const std::function<void(sfile *)> &read,
                           Numbers numbers) {
    TempDir dir;
    std::string path = dir.write("in.sdf", file);
    vyrtrace::Trace traces[2];  // reference, fast
    bool numbers_left_to_readers = false;
    for (int fast = 1; fast >= 0; --fast) {
        struct Restore {
            ~Restore() {
                vyr::fast_path::enabled = true;
                vyrtrace::g_trace = nullptr;
                textport_set_sink(nullptr, nullptr);
            }
        } restore;
        vyr::fast_path::enabled = fast == 1;
        vyrtrace::g_trace = &traces[fast];
        textport_set_sink(&vyrtrace::record_message, nullptr);
        const std::string untouched(sizeof vyr::field_buffer - 1, '#');
        std::memcpy(vyr::field_buffer, untouched.c_str(), untouched.size() + 1);
        SfilePtr stream = open_sfile(path);
        ASSERT_TRUE(stream);
        read(stream.get());
        if (fast) numbers_left_to_readers = vyr::field_buffer != untouched;
    }
    EXPECT_EQ(vyrtrace::first_difference(traces[1], traces[0]), "");
    EXPECT_EQ(numbers_left_to_readers, numbers == by_field_readers);
}

// The header block read twice from the same start, without and with
// sanitising the name.
void read_header_with_and_without_sanitising(sfile *stream) {
    for (int sanitize = 0; sanitize <= 1; ++sanitize) {
        ASSERT_EQ(sfseek(stream, 0, 0), 0);
        mdl_header_struc header;
        std::memset(&header, 'Z', sizeof header);
        int result = read_mdl_header_block_S(stream, &header, sanitize);
        vyrtrace::record_header(result, header, stream);
    }
}

void read_table(sfile *stream) {
    mdl_ctab_struc ctab;
    std::memset(&ctab, 'Z', sizeof ctab);
    int result = read_mdl_ctab_block(stream, &ctab);
    vyrtrace::record_table(result, ctab, stream);
    free_mdl_mol(&ctab, nullptr);
}

std::string repeated(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// ---- Header block -----------------------------------------------------------

const std::string kProgramLine = "  VyrTest 01012612002D 1   1.00000     0.00000     0";

// The tricky line stands in for one of the three lines; the counts line
// follows unless the input ends without a line end.
std::string header_with(int which, const std::string &line) {
    std::string lines[3] = {"ethanol\n", kProgramLine + "\n", "a comment\n"};
    lines[which] = line;
    std::string file = lines[0] + lines[1] + lines[2];
    if (file.back() == '\n') file += "  0  0  0  0  0  0  0  0  0  0999 V2000\n";
    return file;
}

struct HeaderCase {
    Case line;
    int which;  // 0 the name, 1 the program line, 2 the comment
};

const HeaderCase kHeaderCases[] = {
    {{"ordinary lines", kProgramLine + "\n", cut}, 1},
    {{"CR LF", kProgramLine + "\r\n", cut}, 1},
    {{"name in CR LF", "ethanol\r\n", cut}, 0},
    {{"empty name", "\n", cut}, 0},
    {{"CR alone as the name line", "\r\n", cut}, 0},
    {{"CR in the last column of a text field", "A\r\n", cut}, 1},
    {{"CR in the last column of the name", std::string(79, 'n') + "\r\n", cut}, 0},
    {{"CR in the last column of a number", "  VyrTest 01012612002D \r\n", by_field_readers}, 1},
    {{"CR as a number's second-to-last byte",
      "  VyrTest 01012612002D 1  1.0000\rx     0.00000     0\n", by_field_readers},
     1},
    {{"CR inside the name, lines going on", std::string(78, 'n') + "\rxx more\n", cut}, 0},
    {{"short program line", "  VyrTest 0101\n", cut}, 1},
    {{"program line of blanks", std::string(52, ' ') + "\n", cut}, 1},
    {{"long program line", kProgramLine + "      123 and more\n", cut}, 1},
    {{"NUL in the name", "eth\0anol\n"s, cut}, 0},
    {{"NUL in the program line", "  VyrTest 0101261200\0D 1   1.00000\n"s, by_field_readers}, 1},
    {{"NUL in a number", "  VyrTest 01012612002D 1   1.0\0000     0.00000     0\n"s,
      by_field_readers},
     1},
    {{"control characters in the name", "eth\tan\x01ol\n", cut}, 0},
    {{"name of 80 columns", std::string(80, 'n') + "\n", cut}, 0},
    {{"name longer than 80 columns", std::string(200, 'n') + "\n", cut}, 0},
    {{"name longer than a line read whole", std::string(600, 'n') + "\n", cut}, 0},
    {{"name past 6000 bytes", std::string(7000, 'n') + "\n", cut}, 0},
    {{"tab in a number", "  VyrTest 01012612002D\t1   1.00000     0.00000     0\n",
      by_field_readers},
     1},
    {{"exponent", "  VyrTest 01012612002D 1   1.5e+00     0.00000     0\n", by_field_readers}, 1},
    {{"signs and blanks", "  VyrTest 01012612002D-1  +1.00000   -12.50000    -7\n", cut}, 1},
    {{"number wider than its field", "  VyrTest 01012612002D 1 123.4567890     0.00000     0\n",
      by_field_readers},
     1},
    {{"not a number", "  VyrTest 01012612002D x   1.00000     0.00000     0\n", by_field_readers},
     1},
    {{"comment without line end at the end of input", "a comment", cut}, 2},
    {{"line ends of CR alone", "ethanol\r  VyrTest\rcomment\r", cut}, 0},
};

TEST(FastPath, HeaderBlock) {
    for (const HeaderCase &c : kHeaderCases) {
        SCOPED_TRACE(c.line.description);
        expect_same_both_ways(header_with(c.which, c.line.line),
                              read_header_with_and_without_sanitising, c.line.numbers);
    }
    // The end of input after the name line and after nothing at all.
    expect_same_both_ways("ethanol\n", read_header_with_and_without_sanitising, cut);
    expect_same_both_ways("", read_header_with_and_without_sanitising, cut);
}

// ---- Connection table: counts, atom and bond lines ---------------------------

// A table of two atoms and one bond; each tricky line stands in for one of its
// lines. The counts line gives the property count that the writers give.
const std::string kCountsLine = "  2  1  0  0  0  0  0  0  0  0  2 V2000";
const std::string kAtomLine =
    "    1.5000   -2.2500    0.0000 N   1  3  0  1  0  0  0  0  0  4  0  1";
const std::string kSecondAtom =
    "   -0.7500    0.1250   10.0000 Cl  0  0  0  0  0  0  0  0  0  0  0  0";
const std::string kBondLine = "  1  2  1  0  0  0  0";

struct TableCase {
    Case line;
    int which;  // 0 the counts line, 1 the first atom line, 2 the bond line
};

std::string table_with(int which, const std::string &line) {
    std::string lines[3] = {kCountsLine + "\n", kAtomLine + "\n", kBondLine + "\n"};
    lines[which] = line;
    return lines[0] + lines[1] + kSecondAtom + "\n" + lines[2] +
           "M  CHG  1   2  -1\nM  END\n$$$$\n";
}

std::string atom_columns(size_t columns) { return kAtomLine.substr(0, columns); }

const TableCase kTableCases[] = {
    {{"ordinary lines", kCountsLine + "\n", cut}, 0},
    {{"counts in CR LF", kCountsLine + "\r\n", cut}, 0},
    {{"short counts line", "  2  1\n", cut}, 0},
    {{"counts line of blanks", "   \n", cut}, 0},
    {{"V3000 counts", "  0  0  0  0  0  0  0  0  0  0999 V3000\n", cut}, 0},
    {{"V3000 on the left", "  0  0  0  0  0  0  0  0  0  0999V3000 \n", cut}, 0},
    {{"CR in the version's last column", "  2  1  0  0  0  0  0  0  0  0  2 V200\r\n", cut}, 0},
    {{"CR in the last column of a count", "  2  1  0  0  0  0  0  0  0  0 2\r\n", by_field_readers},
     0},
    {{"more atoms than lines", "  5  0  0  0  0  0  0  0  0  0  0 V2000\n", by_field_readers}, 0},
    {{"negative counts", " -1 -1  0  0  0  0  0  0  0  0  0 V2000\n", cut}, 0},
    {{"tab in a count", "\t 2  1  0  0  0  0  0  0  0  0  2 V2000\n", by_field_readers}, 0},
    {{"NUL in the counts line", "  2  1  0\0  0  0  0  0  0  0  2 V2000\n"s, by_field_readers}, 0},
    {{"atom line of 69 columns", kAtomLine + "\n", cut}, 1},
    {{"atom line of 69 columns in CR LF", kAtomLine + "\r\n", cut}, 1},
    {{"atom line of 70 columns", kAtomLine + " \n", cut}, 1},
    {{"atom line of 72 columns", kAtomLine + "  0\n", cut}, 1},
    {{"atom line of 72 columns in CR LF", kAtomLine + "  0\r\n", cut}, 1},
    {{"atom line of 80 columns and more", kAtomLine + "  0  0  0 and more\n", cut}, 1},
    {{"atom line of 51 columns", atom_columns(51) + "\n", cut}, 1},
    {{"atom line of 51 columns in CR LF", atom_columns(51) + "\r\n", cut}, 1},
    {{"atom line of 50 columns", atom_columns(50) + "\n", cut}, 1},
    {{"atom line up to the symbol", atom_columns(34) + "\n", cut}, 1},
    {{"atom line of the coordinates", atom_columns(30) + "\n", cut}, 1},
    {{"atom line of one number", atom_columns(10) + "\n", cut}, 1},
    {{"empty atom line", "\n", cut}, 1},
    {{"symbol ending in CR LF", atom_columns(32) + "\r\n", cut}, 1},
    {{"CR inside the symbol", atom_columns(32) + "\rX" + kAtomLine.substr(34) + "\n",
      by_field_readers},
     1},
    {{"CR in the last column of a number", atom_columns(68) + "\r\n", by_field_readers}, 1},
    {{"CR in the last column of a coordinate", atom_columns(9) + "\r\n", by_field_readers}, 1},
    {{"NUL in an atom line", atom_columns(12) + "\0"s + kAtomLine.substr(13) + "\n",
      by_field_readers},
     1},
    {{"tab in a number", atom_columns(36) + "\t3" + kAtomLine.substr(39) + "\n", by_field_readers},
     1},
    {{"exponent in a coordinate", "   1.5e+00" + kAtomLine.substr(10) + "\n", by_field_readers}, 1},
    {{"coordinate wider than its field", "12345.678901" + kAtomLine.substr(10) + "\n",
      by_field_readers},
     1},
    {{"coordinate of ten digits", "1234567890" + kAtomLine.substr(10) + "\n", cut}, 1},
    {{"digits running across the fields", atom_columns(34) + repeated("9", 35) + "\n", cut}, 1},
    {{"charge codes out of range", atom_columns(36) + "  8" + kAtomLine.substr(39) + "\n", cut}, 1},
    {{"atom line longer than a line read whole", kAtomLine + std::string(600, ' ') + "\n",
      by_field_readers},
     1},
    {{"atom line past 6000 bytes", kAtomLine + std::string(7000, ' ') + "\n", by_field_readers}, 1},
    {{"bond line of 12 columns", "  1  2  1  0\n", cut}, 2},
    {{"bond line of 21 columns in CR LF", kBondLine + "\r\n", cut}, 2},
    {{"bond line of 9 columns", "  1  2  1\n", cut}, 2},
    {{"bond line longer than its columns", kBondLine + "  0 rest\n", cut}, 2},
    {{"CR in the last column of a bond number", "  1  2  1 0\r\n", by_field_readers}, 2},
    {{"dropped column not a number", "  1  2  1  0  x  0  0\n", by_field_readers}, 2},
    {{"NUL in a bond line", "  1  2\0 1  0\n"s, by_field_readers}, 2},
    {{"bond line without line end at the end of input", "  1  2  1  0", by_field_readers}, 2},
};

TEST(FastPath, ConnectionTableLines) {
    for (const TableCase &c : kTableCases) {
        SCOPED_TRACE(c.line.description);
        std::string file = table_with(c.which, c.line.line);
        // A bond line without a line end ends the input.
        if (c.line.line.back() != '\n')
            file = file.substr(0, file.find(c.line.line) + c.line.line.size());
        expect_same_both_ways(file, read_table, c.line.numbers);
    }
}

// ---- Property lines ------------------------------------------------------------

// A table of three atoms whose property block holds the tricky line.
std::string properties_with(const std::string &line) {
    return "  3  0  0  0  0  0  0  0  0  0  2 V2000\n" + repeated(kAtomLine + "\n", 3) + line +
           "M  END\n$$$$\n";
}

// The property line read by itself into a table of three atoms, whose charges
// "M  CHG" sets; then what the reader left of the input.
void read_property(sfile *stream) {
    mdl_atom_structure atoms[3];
    mdl_property property;
    for (auto &atom : atoms) init_mdl_atom_structure(&atom);
    mdl_ctab_struc ctab;
    // Stale bytes behind the version's terminator, as in a host's reused
    // record, where the trace compares the whole field.
    std::memset(&ctab, 'Z', sizeof ctab);
    mdl_init_ctab_struc(&ctab);
    ctab.n_atoms = 3;
    ctab.atoms = atoms;
    ctab.n_properties = 1;
    ctab.properties = &property;
    int advance = -1;
    int result = mdl_get_property(&ctab, 0, stream, &advance);
    vyrtrace::Event("mdl_get_property").number(result).number(advance).at(stream);
    vyrtrace::record_table(1, ctab, stream);
}

const Case kPropertyCases[] = {
    {"charges", "M  CHG  2   1   1   3  -1\n", cut},
    {"charges in CR LF", "M  CHG  2   1   1   3  -1\r\n", cut},
    {"charges of atoms not in the table", "M  CHG  2   0   1   9  -1\n", cut},
    {"count beyond the pairs of the line", "M  CHG  3   1   1   3  -1\n", by_field_readers},
    {"count beyond the entries of a record", "M  CHG 25" + repeated("   1  -1", 25) + "\n", cut},
    {"count of blanks", "M  RAD   \n", cut},
    {"isotopes and radicals", "M  ISO  1   1  13\nM  RAD  1   2   2\n", cut},
    {"unparsed tag", "M  ALS   1  2 F C   N   \n", cut},
    {"unknown tag", "M  ZZZ  1   1   1\n", cut},
    {"tag alone", "M  CHG\n", cut},
    {"short tag", "M\n", cut},
    {"line not starting with M", "A  1   2\n", cut},
    {"Sgroup types", "M  STY  2   1 SUP   2 DAT\n", cut},
    {"Sgroup atoms", "M  SAL   1  3   1   2   3\n", cut},
    {"Sgroup text", "M  SMT   1 CH3 and more text\n", cut},
    {"Sgroup data", "M  SED   1 a value of the data\n", cut},
    {"data Sgroup field", "M  SDT   1 FIELD NAME OF MORE THAN TWENTYF units               =\n",
     cut},
    {"short data Sgroup field", "M  SDT   1 NAME\n", cut},
    {"crossing bonds", "M  CRS   1  1   1   2   3\n", cut},
    {"R-group logic", "M  LOG  1   1   2   3  RGP\n", cut},
    {"atom alias list", "M  AAL  1  2   2   3   3   4\n", cut},
    {"property line of 80 columns", "M  CHG  1   1   1" + std::string(63, ' ') + "\n", cut},
    {"CR in the 80th column", "M  SMT   1 " + std::string(68, 't') + "\r\n", cut},
    {"property line longer than 80 columns", "M  SMT   1 " + std::string(120, 't') + "\n", cut},
    {"property line longer than a line read whole",
     "M  CHG  1   1   1" + std::string(600, ' ') + "\n", by_field_readers},
    {"CR inside the tag", "M  C\rX  1   1   1\n", cut},
    {"CR in the last column of a number", "M  CHG  1   1  1\r\n", by_field_readers},
    {"NUL in a property line", "M  CHG  1   1\0  1\n"s, by_field_readers},
    {"tab in a number", "M  CHG  1   1\t  1\n", by_field_readers},
    {"exponent in a number", "M  CHG  1   1 1e0\n", by_field_readers},
    {"property line without line end at the end of input", "M  CHG  1   1   1", cut},
};

TEST(FastPath, PropertyLines) {
    for (const Case &c : kPropertyCases) {
        SCOPED_TRACE(c.description);
        // By itself, then as a table's property line.
        expect_same_both_ways(c.line + "M  END\n", read_property, c.numbers);
        std::string table = properties_with(c.line);
        if (c.line.back() != '\n') table = table.substr(0, table.find(c.line) + c.line.size());
        expect_same_both_ways(table, read_table, c.numbers);
    }
}

}  // namespace
