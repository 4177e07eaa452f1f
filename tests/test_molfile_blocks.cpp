// The header block, the connection table and its property lines: reading by
// columns, the written forms, round trips, and the malformed and truncated
// blocks that the readers must survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "internal.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// ---- Helpers ----------------------------------------------------------------

// Test names from the case descriptions of the tables.
template <class Info>
std::string case_name(const Info &info) {
    // The index goes first because GoogleTest refuses two cases of one suite with the same name,
    // and two descriptions can become equal once their punctuation is replaced. The case at index
    // 4 described as "CR LF" is named "c4_CR_LF".
    std::string name = "c" + std::to_string(info.index) + "_";
    // The conversion to std::string lets one template serve tables whose description is a const
    // char * and those that hold a std::string.
    for (char c : std::string(info.param.description)) {
        // A test name may hold letters, digits and underscores. The cast matters because isalnum
        // is undefined for a negative char, which a byte above 127 is where char is signed.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// A connection table that is released however the test ends.
struct Table {
    mdl_ctab_struc ctab;
    // Initialised at once, so that the destructor has a valid table to release even when the test
    // ends before any read, or the read fails halfway with some arrays allocated.
    Table() { mdl_init_ctab_struc(&ctab); }
    ~Table() { free_mdl_mol(&ctab, nullptr); }
    // A copy would share the arrays with its original, and both destructors would then release
    // them.
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;
};

// What the stream holds after a read: the next line without its line end, or
// "<end>" at the end of input.
std::string next_line(sfile *stream) {
    // The read takes up to 200 characters from wherever the stream stands, which need not be a
    // line start. After a failed field read it returns the remainder of that line, and the tables
    // below use this to pin down how far a reader got.
    char text[256];
    int eol = 0;
    if (!get_string_from_file(text, 200, stream, &eol)) return "<end>";
    // A line that did not end within the 200 characters is consumed to its end, so that a second
    // call would give the following line and not the tail of this one.
    if (!eol) vyr::skip_rest_of_line(stream, &eol);
    return text;
}

// Everything a writer puts on an sfile.
std::string written_by(const std::function<void(sfile *)> &write) {
    // The writer goes through a real file, not a buffer in memory, so the text compared is what a
    // reader of that file would find, byte for byte.
    TempDir dir;
    std::string path = dir.file("out.mol");
    {
        // The inner block destroys the stream before the file is read back. Without it, output
        // still waiting in a buffer could be missing from the returned text.
        SfilePtr out = open_sfile(path, "wb");
        write(out.get());
    }
    return read_file(path);
}

// Everything a FILE * twin writes, with its result.
std::string written_to_file(const std::function<int(FILE *)> &write, int *result) {
    TempDir dir;
    std::string path = dir.file("out.mol");
    // Binary mode keeps line feeds as they are on Windows, where text mode would turn each into CR
    // LF and break the byte comparisons.
    FILE *fp = std::fopen(path.c_str(), "wb");
    *result = write(fp);
    std::fputs("after\n", fp);  // the host's stream stays open and usable
    std::fclose(fp);
    return read_file(path);
}

// Expects text with bare line feeds: a "\r\n" already present would become "\r\r\n". "a\nb\n"
// gives "a\r\nb\r\n".
std::string with_crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A realistic molfile: chloroacetate with a 13C label and a superatom Sgroup
// for the carboxylate. Its counts line gives the true property count plus one,
// so that the written table equals it byte for byte.
const std::string kMolfile = R"(Chloroacetate 13C
  SketchV101012612002D 1   1.00000     0.00000     0
Comment line of the record
  5  4  0  0  1  0  0  0  0  0  7 V2000
   -1.2990   -0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990   -0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000    1.5000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0
   -2.5980    0.0000    0.0000 Cl  0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
  2  4  1  0  0  0  0
  1  5  1  0  0  0  0
M  CHG  1   4  -1
M  ISO  1   1  13
M  STY  1   1 SUP
M  SLB  1   1   1
M  SAL   1  3   2   3   4
M  SMT   1 CO2-
M  END
)";

// ---- Header block -----------------------------------------------------------

TEST(HeaderBlock, ReadsTheColumnsAndWritesThemBackUnchanged) {
    // The line of the column table: blank initials, 8-character program,
    // 10-digit date, 2D and the numbers right-aligned in their columns.
    const std::string exact = "Name\n  SketchV101012612002D 1   1.00000     0.00000     0\n\n";
    TempDir dir;
    // The extra line after the block shows that the reader consumes exactly three lines, the empty
    // comment line included.
    SfilePtr stream = open_sfile(dir.write("exact.mol", exact + "counts\n"));
    mdl_header_struc header;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &header), 1);
    EXPECT_EQ(next_line(stream.get()), "counts");
    EXPECT_STREQ(header.molname, "Name");
    // Blanks inside the columns are kept, not trimmed. The writer depends on that to give back the
    // same line.
    EXPECT_STREQ(header.initials, "  ");
    EXPECT_STREQ(header.program, "SketchV1");
    EXPECT_STREQ(header.date, "0101261200");
    EXPECT_STREQ(header.dimension, "2D");
    EXPECT_EQ(header.scale1, 1);
    EXPECT_EQ(header.scale2, 1.0);
    EXPECT_EQ(header.energy, 0.0);
    EXPECT_EQ(header.registry, 0);
    EXPECT_STREQ(header.comment, "");
    EXPECT_EQ(
        written_by([&](sfile *out) { EXPECT_EQ(s_write_mdl_header_to_file(&header, out), 1); }),
        exact);
}

// One header block and what reading it must leave behind: the result, the fields, the messages and
// the stream position. The fields are compared after a failure too, since whatever was read before
// the failing step stays in the record.
struct HeaderCase {
    const char *description;
    std::string input;
    // Handed to read_mdl_header_block_S. With 1, control characters such as a tab or a carriage
    // return in the name become blanks; with 0 they stay.
    int sanitize;
    int result;
    const char *molname;
    const char *program;
    int scale1;
    double scale2;
    double energy;
    int registry;
    const char *comment;
    const char *messages;
    const char *next;  // what follows the block
};

// Energy and registry differ from zero here, so a field that was read cannot be confused with one
// that was merely cleared. This string has to stay above the table: both are built at program
// start in the order of their definitions, and the table copies it.
const std::string kLine2 = "  SketchV101012612002D 1   1.00000    -2.50000    42";

// Texts are cut to 80 characters, but the line is consumed whole. That explains the CR LF cases:
// after a 79-character name the carriage return is character 80, so it is still inside the width
// that is kept. A number cut short by the line end is read from what is there, as "   1.0" for
// scale2 gives 1.0, and the fields after it keep their zeros.
const HeaderCase kHeaderCases[] = {
    {"all three lines", "N\n" + kLine2 + "\nC\nnext\n", 1, 1, "N", "SketchV1", 1, 1.0, -2.5, 42,
     "C", "", "next"},
    {"empty line 2 leaves the fields cleared", "N\n\nC\nnext\n", 1, 1, "N", "", 0, 0, 0, 0, "C", "",
     "next"},
    {"line 2 ending after column 22", "N\n  SketchV101012612002D\nC\nnext\n", 1, 1, "N", "SketchV1",
     0, 0, 0, 0, "C", "", "next"},
    {"line 2 ending inside scale2", "N\n  SketchV101012612002D 1   1.0\nC\n", 1, 1, "N", "SketchV1",
     1, 1.0, 0, 0, "C", "", "<end>"},
    {"line 2 beyond column 52 is ignored", "N\n" + kLine2 + "xyz\nC\n", 1, 1, "N", "SketchV1", 1,
     1.0, -2.5, 42, "C", "", "<end>"},
    {"name of 100 characters keeps 80", std::string(100, 'n') + "\n" + kLine2 + "\nC\n", 1, 1,
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "SketchV1",
     1, 1.0, -2.5, 42, "C", "", "<end>"},
    {"name longer than a line buffer", std::string(7000, 'n') + "\n" + kLine2 + "\nC\nnext\n", 1, 1,
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "SketchV1",
     1, 1.0, -2.5, 42, "C", "", "next"},
    {"CR LF: a 79-character name keeps the CR unsanitised",
     std::string(79, 'n') + "\r\n" + kLine2 + "\r\nC\r\n", 0, 1,
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\r",
     "SketchV1", 1, 1.0, -2.5, 42, "C", "", "<end>"},
    {"CR LF: sanitised, the CR becomes a blank",
     std::string(79, 'n') + "\r\n" + kLine2 + "\r\nC\r\n", 1, 1,
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn ", "SketchV1",
     1, 1.0, -2.5, 42, "C", "", "<end>"},
    {"sanitize flag 0 keeps a tab", "a\tb\n\nC\n", 0, 1, "a\tb", "", 0, 0, 0, 0, "C", "", "<end>"},
    {"sanitize flag 1 blanks a tab", "a\tb\n\nC\n", 1, 1, "a b", "", 0, 0, 0, 0, "C", "", "<end>"},
    {"empty input", "", 1, 0, "", "", 0, 0, 0, 0, "", "", "<end>"},
    {"name without line end", "N", 1, 0, "N", "", 0, 0, 0, 0, "", "", "<end>"},
    {"input ends after line 1: the scale1 read meets it", "N\n", 1, 0, "N", "", 0, 0, 0, 0, "",
     "eof end-of-file found\n", "<end>"},
    {"input ends after line 2", "N\n" + kLine2 + "\n", 1, 0, "N", "SketchV1", 1, 1.0, -2.5, 42, "",
     "", "<end>"},
    {"line 3 without line end", "N\n" + kLine2 + "\nC", 1, 0, "N", "SketchV1", 1, 1.0, -2.5, 42,
     "C", "", "<end>"},
    {"line 3 longer than 80 without line end", "N\n" + kLine2 + "\n" + std::string(90, 'c'), 1, 1,
     "N", "SketchV1", 1, 1.0, -2.5, 42,
     "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc", "",
     "<end>"},
    {"energy holding letters", "N\n  SketchV101012612002D 1   1.00000      energy     0\nC\n", 1, 0,
     "N", "SketchV1", 1, 1.0, 0, 0, "", "\"      energy\" is not a number\n", "     0"},
    {"scale1 not a number", "N\n  SketchV101012612002Dx1   1.00000\nC\n", 1, 0, "N", "SketchV1", 0,
     0, 0, 0, "", "\"x1\" is not a number\n", "   1.00000"},
};

// GoogleTest finds this by argument type when it prints a parameter, so it has to live in the
// namespace of the case type. Without it a failure would show the raw bytes of the struct.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.description; }

class HeaderBlocks : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBlocks, Read) {
    const HeaderCase &c = GetParam();
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("h.mol", c.input));
    // Has to exist before the read, because it collects the messages sent while it is alive.
    MessageCapture capture;
    mdl_header_struc header;
    // Fills the record with a non-zero pattern, so that a field the reader forgets to clear shows
    // up as garbage. On fresh memory that happened to be zero, the cases that expect "" and 0
    // would pass by luck.
    std::memset(&header, 0x5a, sizeof header);
    EXPECT_EQ(read_mdl_header_block_S(stream.get(), &header, c.sanitize), c.result);
    EXPECT_STREQ(header.molname, c.molname);
    EXPECT_STREQ(header.program, c.program);
    EXPECT_EQ(header.scale1, c.scale1);
    EXPECT_EQ(header.scale2, c.scale2);
    EXPECT_EQ(header.energy, c.energy);
    EXPECT_EQ(header.registry, c.registry);
    EXPECT_STREQ(header.comment, c.comment);
    EXPECT_EQ(capture.text(), c.messages);
    // Comes after the message check, since it reads from the same stream while messages are still
    // being captured.
    EXPECT_EQ(next_line(stream.get()), c.next);
}

// The case names appear after the suite and the test, as in
// "Table/HeaderBlocks.Read/c0_all_three_lines", and can be used as a filter to run a single row.
INSTANTIATE_TEST_SUITE_P(Table, HeaderBlocks, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &info) { return case_name(info); });

TEST(HeaderBlock, WrittenForms) {
    // The blank line that follows from an empty record has 23 blanks before its first digit: 22
    // for the four text fields (2 + 8 + 10 + 2) and one because scale1 is right-aligned in two
    // columns.
    mdl_header_struc header;
    mdl_init_header_struc(&header);
    // An empty record: blanks for the texts, then the numbers in their columns.
    EXPECT_EQ(written_by([&](sfile *out) { s_write_mdl_header_to_file(&header, out); }),
              "\n" + std::string(23, ' ') + "0   0.00000     0.00000     0\n\n");

    // The widths are minimum widths: longer values move the columns after them.
    std::strcpy(header.molname, "name");
    // One character more than the two columns of the initials, so the whole text is written and
    // everything after it moves right by one.
    std::strcpy(header.initials, "ABC");
    std::strcpy(header.program, "P");
    std::strcpy(header.date, "d");
    std::strcpy(header.dimension, "3D");
    header.scale1 = 123;
    header.scale2 = 12345.678;
    header.energy = -1.5;
    header.registry = 1234567;
    std::strcpy(header.comment, "comment");
    // "P" is right-aligned in 8 columns and "d" in 10, hence the 7 and 9 blanks. 123 takes three
    // columns instead of two, 12345.67800 takes 11 instead of 10, and 1234567 takes 7 instead of
    // 6, so these run into their neighbours. The energy still fits and keeps its 4 leading blanks.
    // A reader that goes by columns could not split such a line correctly.
    const std::string expected = "name\nABC" + std::string(7, ' ') + "P" + std::string(9, ' ') +
                                 "d3D12312345.67800    -1.500001234567\ncomment\n";
    EXPECT_EQ(written_by([&](sfile *out) { s_write_mdl_header_to_file(&header, out); }), expected);

    // Starts at a value that the writer does not return in this test, so the check below proves
    // that the result came from the call.
    int result = -1;
    EXPECT_EQ(
        written_to_file([&](FILE *fp) { return write_mdl_header_to_file(&header, fp); }, &result),
        expected + "after\n");
    EXPECT_EQ(result, 1);

    // A null record writes nothing and succeeds; a stream that cannot be
    // wrapped fails.
    EXPECT_EQ(
        written_by([&](sfile *out) { EXPECT_EQ(s_write_mdl_header_to_file(nullptr, out), 1); }),
        "");
    EXPECT_EQ(
        written_to_file([&](FILE *fp) { return write_mdl_header_to_file(nullptr, fp); }, &result),
        "after\n");
    EXPECT_EQ(result, 1);
    // There is no stream to wrap here, so the call reports failure through its result.
    EXPECT_EQ(write_mdl_header_to_file(&header, nullptr), 0);
}

// ---- Connection table: whole molfiles -----------------------------------------

TEST(Molfile, ReadsEndToEndAndWritesBackByteForByte) {
    TempDir dir;
    // A data header follows the table, to show that the reader stops at the right line and leaves
    // the data block for its own reader.
    SfilePtr stream = open_sfile(dir.write("m.mol", kMolfile + "> <DATA>\n"));
    MessageCapture capture;
    mdl_header_struc header;
    Table table;
    mdl_ctab_struc &ctab = table.ctab;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &header), 1);
    ASSERT_EQ(read_mdl_ctab_block(stream.get(), &ctab), 1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(next_line(stream.get()), "> <DATA>");  // "M  END" was consumed

    EXPECT_STREQ(header.molname, "Chloroacetate 13C");
    EXPECT_STREQ(header.comment, "Comment line of the record");
    EXPECT_EQ(ctab.n_atoms, 5);
    EXPECT_EQ(ctab.n_bonds, 4);
    EXPECT_EQ(ctab.chiral_flag, 1);
    // Counted from the lines themselves: CHG, ISO, STY, SLB, SAL and SMT. The 7 in the counts line
    // is not kept; the writer arrives at it again as 6 + 1, the extra one being the end line.
    EXPECT_EQ(ctab.n_properties, 6);
    EXPECT_STREQ(ctab.version, " V2000");

    ASSERT_NE(ctab.atoms, nullptr);
    // Exact comparison is intended. The ten columns "   -1.2990" must convert to the same double
    // as the literal, with no rounding step between them.
    EXPECT_EQ(ctab.atoms[0].x, -1.299);
    EXPECT_EQ(ctab.atoms[0].y, -0.75);
    // The symbol keeps its three columns, trailing blanks included. That is what lets the writer
    // put a one-letter symbol back in the same column.
    EXPECT_STREQ(ctab.atoms[0].symbol, "C  ");
    EXPECT_STREQ(ctab.atoms[4].symbol, "Cl ");
    EXPECT_EQ(ctab.atoms[4].x, -2.598);
    EXPECT_EQ(ctab.atoms[3].mdl_charge, 5);
    // Both sources agree for this atom: the charge code 5 means -1, and the "M  CHG" line says -1
    // as well. ChargeCodeAndChgLine covers an atom for which they differ.
    EXPECT_EQ(ctab.atoms[3].charge2, -1.0f);
    EXPECT_EQ(ctab.atoms[0].mass_diff, 0);  // "M  ISO" is kept as a property only
    ASSERT_NE(ctab.bonds, nullptr);
    EXPECT_EQ(ctab.bonds[1].atom1, 2);
    EXPECT_EQ(ctab.bonds[1].atom2, 3);
    EXPECT_EQ(ctab.bonds[1].type, 2);
    EXPECT_EQ(ctab.bonds[3].atom2, 5);

    ASSERT_NE(ctab.properties, nullptr);
    const mdl_property *p = ctab.properties;
    EXPECT_STREQ(p[0].tag, "M  CHG");
    EXPECT_EQ(p[0].ids[0], 4);
    EXPECT_EQ(p[0].values[0], -1);
    EXPECT_STREQ(p[1].tag, "M  ISO");
    EXPECT_EQ(p[1].values[0], 13);
    EXPECT_STREQ(p[2].texts[0], "SUP");
    EXPECT_STREQ(p[3].tag, "M  SLB");
    EXPECT_EQ(p[4].n_entries, 3);
    EXPECT_EQ(p[4].values[2], 4);
    // The text begins right after the four columns of the Sgroup number, so the separating blank
    // belongs to it.
    EXPECT_STREQ(p[5].sgroup_text, " CO2-");
    EXPECT_STREQ(p[5].line, "M  SMT   1 CO2-");

    // The last two arguments are the switch that writes R-group atoms as hydrogen and the one that
    // adds a "$$$$" line. The first makes no difference here, as the molecule has no "R#" atom.
    EXPECT_EQ(written_by([&](sfile *out) {
                  s_write_mdl_header_to_file(&header, out);
                  EXPECT_EQ(s_write_mdl_ctab_to_file(&ctab, out, 1, 0), 1);
              }),
              kMolfile);
    int result = -1;
    // The same record through the FILE * functions, this time with the delimiter line. "after" at
    // the end shows that the header and the table were written in order and that the stream is
    // still usable.
    EXPECT_EQ(written_to_file(
                  [&](FILE *fp) {
                      write_mdl_header_to_file(&header, fp);
                      return write_mdl_ctab_to_file(&ctab, fp, 0, 1);
                  },
                  &result),
              kMolfile + "$$$$\nafter\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(write_mdl_ctab_to_file(&ctab, nullptr, 1, 1), 0);
}

TEST(Molfile, CrLfLineEndsReadAsLf) {
    TempDir dir;
    // Each line of the file ends in CR LF, the delimiter included. A carriage return left in a
    // field would show in the version, in the stored property line or in the rewritten text.
    SfilePtr stream = open_sfile(dir.write("crlf.mol", with_crlf(kMolfile + "$$$$\n")));
    MessageCapture capture;
    mdl_header_struc header;
    Table table;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &header), 1);
    ASSERT_EQ(read_mdl_ctab_block(stream.get(), &table.ctab), 1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(next_line(stream.get()), "$$$$");
    EXPECT_EQ(table.ctab.n_properties, 6);
    EXPECT_STREQ(table.ctab.version, " V2000");
    EXPECT_STREQ(table.ctab.properties[5].line, "M  SMT   1 CO2-");
    // Output lines end in a line feed alone.
    EXPECT_EQ(written_by([&](sfile *out) {
                  s_write_mdl_header_to_file(&header, out);
                  s_write_mdl_ctab_to_file(&table.ctab, out, 1, 0);
              }),
              kMolfile);
}

// Cutting the small molfile below after each of its lines, or inside each line
// (just before its line end), gives these results.
const std::vector<std::string> kSmallMolfile = {
    "small",
    "  SketchV101012612002D 1   1.00000     0.00000     0",
    "",
    "  2  1  0  0  0  0  0  0  0  0999 V2000",
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0",
    "    1.5000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0",
    "  1  2  1  0  0  0  0",
    "M  CHG  1   2   1",
    "M  ISO  1   1  13",
    "M  END",
};

// What one shortened file must give. The messages cover the header read and the table read
// together.
struct Truncation {
    int header;
    int ctab;  // -1: not read (the header failed)
    // 999 is the figure from the counts line. It is still there when the read fails before the
    // property lines are counted, and the true count replaces it afterwards. It is 0 when the
    // counts line itself was missing.
    int n_properties;
    const char *messages;
};

// Index k: the file holds lines 0 to k-1 whole.
const Truncation kCutAfterLine[] = {
    {0, -1, 0, ""},  {0, -1, 0, "eof end-of-file found\n"},
    {0, -1, 0, ""},  {1, 0, 0, "eof end-of-file found\n"},  // no counts line
    {1, 0, 999, ""},  // the first atom's x meets the end: silent
    {1, 0, 999, ""}, {1, 0, 999, "eof end-of-file found\n"},  // no bond line
    {1, 1, 0, ""},                                            // no property lines and no "M  END"
    {1, 1, 1, ""},   {1, 1, 2, ""},
    {1, 1, 2, ""},
};

// Index k: the file holds lines 0 to k, line k without its line end.
const Truncation kCutInsideLine[] = {
    {0, -1, 0, ""},
    {0, -1, 0, ""},
    {0, -1, 0, ""},
    {1, 0, 999, ""},
    {1, 0, 999, ""},
    {1, 0, 999, ""},
    {1, 1, 0, ""},  // the end of input in the rest of a bond line
                    // is no failure
    {1, 0, 1, ""},  // a last property line without line end
    {1, 0, 2, ""},
    {1, 1, 2, ""},  // nor in the closing "M  END"
};

void expect_truncation(const std::string &text, const Truncation &expected) {
    // Declared before the stream, so it is destroyed after it: the file is closed by the time its
    // directory goes. Windows would not delete a file that is still open.
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("cut.mol", text));
    MessageCapture capture;
    mdl_header_struc header;
    Table table;
    int header_result = read_mdl_header_block(stream.get(), &header);
    EXPECT_EQ(header_result, expected.header);
    // After a failed header the table is not read, which is how a host would proceed. The ctab and
    // property figures of such a row are not compared.
    if (header_result) {
        EXPECT_EQ(read_mdl_ctab_block(stream.get(), &table.ctab), expected.ctab);
        EXPECT_EQ(table.ctab.n_properties, expected.n_properties);
    }
    EXPECT_EQ(capture.text(), expected.messages);
}

TEST(Molfile, TruncatedAfterEachLine) {
    std::string text;
    // Runs one step beyond the last line, because k counts the lines kept: from 0, an empty file,
    // to 10, the whole molfile. The expectation table therefore has 11 rows for 10 lines.
    for (size_t k = 0; k <= kSmallMolfile.size(); ++k) {
        SCOPED_TRACE("lines kept: " + std::to_string(k));
        expect_truncation(text, kCutAfterLine[k]);
        if (k < kSmallMolfile.size()) text += kSmallMolfile[k] + "\n";
    }
}

TEST(Molfile, TruncatedInsideEachLine) {
    std::string text;
    for (size_t k = 0; k < kSmallMolfile.size(); ++k) {
        SCOPED_TRACE("line without its end: " + std::to_string(k));
        if (kSmallMolfile[k].empty()) {
            expect_truncation(text, kCutAfterLine[k]);  // nothing to cut from an empty line
        } else {
            // The line is added without its line end for this check alone; the next statement then
            // adds it whole for the following steps. A missing line end counts as a failure in
            // some places and not in others, so the rows do not follow from those of the other
            // table.
            expect_truncation(text + kSmallMolfile[k], kCutInsideLine[k]);
        }
        text += kSmallMolfile[k] + "\n";
    }
}

// ---- Connection table: single behaviours --------------------------------------

struct CtabRead {
    int result;
    std::string messages;
    std::string next;
};

// Reads one connection table from text that begins at the counts line. The caller owns the table,
// so its arrays can still be examined after the temporary file and the stream are gone.
CtabRead read_table(const std::string &text, Table &table) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("ctab.mol", text));
    MessageCapture capture;
    CtabRead read;
    read.result = read_mdl_ctab_block(stream.get(), &table.ctab);
    // Taken before the following line is read, so that the text holds the messages of the table
    // read and nothing else.
    read.messages = capture.text();
    read.next = next_line(stream.get());
    return read;
}

// Writes without the "$$$$" line. By default an "R#" atom is written as hydrogen; pass 0 to keep
// the symbol.
std::string written_table(const mdl_ctab_struc &ctab, int rgroup_as_h = 1) {
    return written_by([&](sfile *out) { s_write_mdl_ctab_to_file(&ctab, out, rgroup_as_h, 0); });
}

// A plain pointer, so two of these cannot be added to each other. An expression that joins them
// has to begin with a std::string, which is why the first literal is wrapped in one.
const char *const kAtomC =
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";

TEST(ConnectionTable, PropertyCountIsReplacedByTheLinesCounted) {
    const std::string text = std::string("  3  2  0  0  0  0  0  0  0  0999 V2000\n") + kAtomC +
                             kAtomC + kAtomC + "  1  2  1  0\n  2  3  1  0\n" +
                             "M  CHG  1   1   1\nM  ISO  1   2  13\nM  END\nnext\n";
    Table table;
    CtabRead read = read_table(text, table);
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(read.next, "next");
    EXPECT_EQ(table.ctab.n_atoms, 3);
    EXPECT_EQ(table.ctab.n_bonds, 2);
    EXPECT_EQ(table.ctab.n_properties, 2);
    EXPECT_STREQ(table.ctab.version, " V2000");
    // Bond lines that end early leave their later fields 0.
    EXPECT_EQ(table.ctab.bonds[0].topology, 0);
    EXPECT_EQ(written_table(table.ctab), std::string("  3  2  0  0  0  0  0  0  0  0  3 V2000\n") +
                                             kAtomC + kAtomC + kAtomC +
                                             "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\n" +
                                             "M  CHG  1   1   1\nM  ISO  1   2  13\nM  END\n");
}

TEST(ConnectionTable, CountsLineEndingAfterTheBondCount) {
    Table table;
    // Counts missing from a short line are 0, and the version is filled in as " V2000", with the
    // leading blank that it has when read from a full line.
    CtabRead read = read_table(std::string("  1  0\n") + kAtomC + "M  END\n", table);
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(table.ctab.n_atoms, 1);
    EXPECT_EQ(table.ctab.n_bonds, 0);
    EXPECT_EQ(table.ctab.n_properties, 0);
    EXPECT_STREQ(table.ctab.version, " V2000");
    EXPECT_STREQ(table.ctab.atoms[0].symbol, "C  ");
    EXPECT_EQ(table.ctab.bonds, nullptr);
    EXPECT_EQ(table.ctab.properties, nullptr);
    EXPECT_EQ(read.next, "<end>");
}

TEST(ConnectionTable, V3000IsRefused) {
    // The version takes six columns after the first 33, so the name can stand at either end of
    // them, and both forms are refused. At a line end, with no sixth character, the field is just
    // "V3000" and matches neither.
    for (const char *version : {" V3000", "V3000 "}) {
        SCOPED_TRACE(version);
        Table table;
        CtabRead read = read_table(
            std::string("  0  0  0     0  0            999") + version + "\nM  V30 BEGIN CTAB\n",
            table);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.messages,
                  std::string("Error. Cannot read Ctab block version ") + version + "\n");
        // The counts line announced 999 properties. The count has to be taken back along with the
        // refusal, or a caller would trust a number that has no array behind it.
        EXPECT_EQ(table.ctab.n_properties, 0);
        EXPECT_EQ(table.ctab.atoms, nullptr);
        EXPECT_EQ(table.ctab.properties, nullptr);
    }
    // "V3000" at the line end, without a blank after it, is neither form.
    Table table;
    CtabRead read = read_table("  0  0  0     0  0            999V3000\nM  END\n", table);
    EXPECT_EQ(read.result, 1);
    EXPECT_STREQ(table.ctab.version, "V3000");
    EXPECT_EQ(read.messages, "");
}

TEST(ConnectionTable, ChargeCodeAndChgLine) {
    Table table;
    // Atom 1 carries the code 3, which means +1, while the "M  CHG" line gives it -1. Atom 2 has
    // neither and must stay at 0.
    CtabRead read =
        read_table(std::string("  2  0  0  0  0  0  0  0  0  0999 V2000\n") +
                       "    0.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  "
                       "0  0\n" +
                       kAtomC + "M  CHG  1   1  -1\nM  END\n",
                   table);
    ASSERT_EQ(read.result, 1);
    const mdl_atom_structure &atom = table.ctab.atoms[0];
    EXPECT_EQ(atom.mdl_charge, 3);
    EXPECT_EQ(atom.charge2, -1.0f);  // "M  CHG" wins over the code
    EXPECT_EQ(table.ctab.atoms[1].charge2, 0.0f);
    // The writer writes the code; the charge goes out through the property line.
    EXPECT_EQ(written_table(table.ctab),
              std::string("  2  0  0  0  0  0  0  0  0  0  2 V2000\n") +
                  "    0.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0\n" +
                  kAtomC + "M  CHG  1   1  -1\nM  END\n");

    Table coded;
    ASSERT_EQ(read_table(std::string("  1  0\n") +
                             "    0.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  "
                             "0\nM  END\n",
                         coded)
                  .result,
              1);
    // With no "M  CHG" line the charge comes from the code: 3 gives +1.
    EXPECT_EQ(coded.ctab.atoms[0].charge2, 1.0f);
}

TEST(ConnectionTable, AtomLineEndingAfterItsSymbol) {
    Table table;
    // The line stops straight after the "N", so the symbol has one character and no padding,
    // unlike the "C  " of a full line. The columns that were never reached read as 0.
    CtabRead read = read_table("  1  0\n    1.0000    2.0000    3.0000 N\nM  END\n", table);
    ASSERT_EQ(read.result, 1);
    const mdl_atom_structure &atom = table.ctab.atoms[0];
    EXPECT_EQ(atom.z, 3.0);
    EXPECT_STREQ(atom.symbol, "N");
    EXPECT_EQ(atom.mass_diff, 0);
    EXPECT_EQ(atom.mdl_charge, 0);
    EXPECT_EQ(atom.exact_change, 0);
    EXPECT_EQ(atom.charge2, 0.0f);
    // Written, the short symbol is padded on the left.
    EXPECT_EQ(written_table(table.ctab),
              "  1  0  0  0  0  0  0  0  0  0  1 V2000\n"
              "    1.0000    2.0000    3.0000   N 0  0  0  0  0  0  0  0  0  0  0  0\n"
              "M  END\n");
}

TEST(ConnectionTable, BlockWithoutEndLine) {
    Table table;
    // The counting of property lines stops at the delimiter, and the closing read must notice that
    // this is no end line. If it consumed the "$$$$", a host would miss the border between two
    // molecules.
    CtabRead read = read_table("  0  0\nM  CHG  1   1   1\nM  ISO  1   1  13\n$$$$\nnext\n", table);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(table.ctab.n_properties, 2);
    EXPECT_EQ(read.next, "$$$$");  // nothing consumed for the end line

    Table data;
    // A data header ends the block in the same way and has to stay for the data block reader,
    // otherwise the first field would lose its name.
    read = read_table("  0  0\nM  CHG  1   1   1\n> <NAME>\n", data);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(data.ctab.n_properties, 1);
    EXPECT_EQ(read.next, "> <NAME>");

    Table short_end;
    // "M END" with one blank does not begin with "M  ", so it is not counted as a property. The
    // closing read still takes it, and the stream moves on to the next line.
    read = read_table("  0  0\nM  CHG  1   1   1\nM END\nnext\n", short_end);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(short_end.ctab.n_properties, 1);
    EXPECT_EQ(read.next, "next");
}

TEST(ConnectionTable, LinesNotBeginningWithM) {
    // An atom alias pair before the first "M  " line: both lines reported and
    // consumed, the records go to the "M  " lines.
    Table table;
    // Two lines begin with "M  ", so there are two records to fill. A skipped line uses no record:
    // the loop tries the same record again with the following line, and CHG ends up in record 0
    // and ISO in record 1.
    CtabRead read =
        read_table(std::string("  1  0\n") + kAtomC +
                       "A    1\nalias\nM  CHG  1   1   1\nM  ISO  1   1  13\nM  END\nnext\n",
                   table);
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(read.messages,
              "\"A    1\". Property line not starting with M, skipped\n"
              "\"alias\". Property line not starting with M, skipped\n");
    EXPECT_EQ(table.ctab.n_properties, 2);
    EXPECT_STREQ(table.ctab.properties[0].tag, "M  CHG");
    EXPECT_STREQ(table.ctab.properties[1].tag, "M  ISO");
    EXPECT_EQ(read.next, "next");

    // After the last counted line the loop ends: the closing read takes the
    // alias line, and "M  END" stays in the stream.
    Table after;
    // One "M  " line is counted and read, and then one more line is taken as the closing one
    // without looking for "M  END" further on. That is why the alias line goes without a message.
    read = read_table("  0  0\nM  CHG  1   1   1\nA    1\nM  END\n", after);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.messages, "");
    EXPECT_EQ(read.next, "M  END");
}

TEST(ConnectionTable, AtomListAndStextLinesAreSkipped) {
    // Longer than a single buffered read, so a skip that stopped early would leave a tail that is
    // then taken for a line of its own.
    const std::string long_stext(7000, 's');
    Table table;
    // The counts line announces 2 atom lists and 1 stext entry. An stext entry occupies two lines,
    // so four lines must be skipped before the property lines begin.
    CtabRead read = read_table(std::string("  1  0  2  0  0  1  0  0  0  0999 V2000\n") + kAtomC +
                                   "    1 F    2   8   7\n    1 T    1   6\n" + long_stext + "\n" +
                                   long_stext + "\nM  CHG  1   1   1\nM  END\nnext\n",
                               table);
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(read.messages, "");
    EXPECT_EQ(table.ctab.n_atom_lists, 2);
    EXPECT_EQ(table.ctab.n_stext, 1);
    EXPECT_EQ(table.ctab.n_properties, 1);
    EXPECT_EQ(read.next, "next");
    // Written back with the counts, but without the atom-list lines.
    EXPECT_EQ(written_table(table.ctab), std::string("  1  0  2  0  0  1  0  0  0  0  2 V2000\n") +
                                             kAtomC + "M  CHG  1   1   1\nM  END\n");
}

TEST(ConnectionTable, OverLongPropertyLinesAreConsumedWhole) {
    const std::string tail(7000, 'x');
    Table table;
    // The tail follows a complete pair on the CHG line. The count of 1 ends the parsing there, and
    // the rest of the line is dropped unread. The end line is recognised by its first characters,
    // however long it is.
    CtabRead read = read_table(
        "  0  0\nM  ZZZ" + tail + "\nM  CHG  1   1   1" + tail + "\nM  END" + tail + "\nnext\n",
        table);
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(table.ctab.n_properties, 2);
    // The record keeps the first 80 columns of the line: the 6 of the tag and 74 of the tail.
    EXPECT_EQ(std::strlen(table.ctab.properties[0].line), 80u);
    EXPECT_STREQ(table.ctab.properties[1].tag, "M  CHG");
    EXPECT_EQ(read.messages, "property \"M  ZZZ\" (unknown) skipped \n");
    EXPECT_EQ(read.next, "next");
}

TEST(ConnectionTable, CountsNotBackedByTheFile) {
    // 999 atoms announced, three present: the fourth "atom" is a bond line.
    Table many;
    CtabRead read = read_table(std::string("999  2\n") + kAtomC + kAtomC + kAtomC +
                                   "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\nM  END\n",
                               many);
    EXPECT_EQ(read.result, 0);
    // The first field of an atom line is the x coordinate, ten columns wide, so the message quotes
    // the first ten characters of the bond line.
    EXPECT_EQ(read.messages, "\"  1  2  1 \" is not a number\n");
    // The announced count stays in the record after the failure, although only three atoms were
    // read. The result has to be checked before the count is used.
    EXPECT_EQ(many.ctab.n_atoms, 999);
    EXPECT_NE(many.ctab.atoms, nullptr);  // released by free_mdl_mol

    Table at_end;
    // The input ends where the second atom should begin. That fails without a message, unlike a
    // field holding text that is no number.
    read = read_table(std::string("999  0\n") + kAtomC, at_end);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.messages, "");

    // Negative counts read no lines.
    Table negative;
    // Atoms, bonds, atom lists and stext are all negative. If any of them were taken for an
    // unsigned number, the reader would try to skip or allocate a huge amount; instead the
    // property line comes directly after the counts.
    read = read_table(" -1 -2 -3  0  0 -4\nM  CHG  1   1   1\nM  END\nnext\n", negative);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(negative.ctab.n_atoms, -1);
    EXPECT_EQ(negative.ctab.atoms, nullptr);
    EXPECT_EQ(negative.ctab.bonds, nullptr);
    EXPECT_EQ(negative.ctab.n_properties, 1);
    EXPECT_EQ(read.next, "next");
    EXPECT_EQ(written_table(negative.ctab),
              " -1 -2 -3  0  0 -4  0  0  0  0  2 V2000\nM  CHG  1   1   1\nM  END\n");
}

struct NotANumberCase {
    const char *description;
    // Some inputs stop in the middle of a line. Reading ends at the faulty field, so nothing after
    // it is needed.
    std::string input;
    const char *message;
};

// The message quotes the field with its blanks, so its length shows which columns were read: three
// for "  a", ten for "    0.0O00", one for "x". The rows called "dropped" are columns whose value
// is not kept but which must still be numeric or blank.
const NotANumberCase kNotANumber[] = {
    {"counts line", "  1  a\n", "\"  a\" is not a number\n"},
    {"dropped counts column", "  0  0  0  x\n", "\"  x\" is not a number\n"},
    {"atom coordinate", "  1  0\n    0.0000    0.0O00", "\"    0.0O00\" is not a number\n"},
    {"dropped atom column", "  1  0\n    0.0000    0.0000    0.0000xC  ",
     "\"x\" is not a number\n"},
    {"atom charge code", "  1  0\n    0.0000    0.0000    0.0000 C   0 +-\n",
     "\" +-\" is not a number\n"},
    {"bond type", std::string("  1  1\n") + kAtomC + "  1  1 x \n", "\" x \" is not a number\n"},
    {"property count", "  0  0\nM  CHG  a\nM  END\n", "\"  a\" is not a number\n"},
};

void PrintTo(const NotANumberCase &c, std::ostream *os) { *os << c.description; }

class CtabNotANumber : public ::testing::TestWithParam<NotANumberCase> {};

TEST_P(CtabNotANumber, FailsWithTheFieldText) {
    Table table;
    CtabRead read = read_table(GetParam().input, table);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.messages, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, CtabNotANumber, ::testing::ValuesIn(kNotANumber),
                         [](const auto &info) { return case_name(info); });

TEST(ConnectionTable, AllocationFailures) {
    const std::string text =
        std::string("  1  1\n") + kAtomC + "  1  1  1  0\nM  CHG  1   1   1\nM  END\n";
    // A first run without failures counts the allocations, so the loop below cannot miss one that
    // is added later.
    long allocations = count_allocations([&] {
        Table table;
        EXPECT_EQ(read_table(text, table).result, 1);
    });
    // Stops the test on any other number, as the loop uses the count to index three messages. The
    // order is atoms, bonds, properties.
    ASSERT_EQ(allocations, 3);
    const char *const messages[] = {"error allocating memory for atoms \n",
                                    "error allocating memory for bonds \n",
                                    "error allocating memory for properties \n"};
    for (long i = 0; i < allocations; ++i) {
        SCOPED_TRACE(i);
        Table table;
        // Counts from 0, so i = 1 lets the atoms through and refuses the bonds. The table's
        // destructor must then release the part that was allocated.
        fail_allocation(i);
        CtabRead read = read_table(text, table);
        // Reset straight after the read, so that the checks and the next round allocate normally.
        reset_allocation_hook();
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.messages, messages[i]);
    }
    // The property count is already set when its array cannot be had.
    Table table;
    // Allocation 2 is the property array, the last of the three.
    fail_allocation(2);
    read_table(text, table);
    reset_allocation_hook();
    EXPECT_EQ(table.ctab.n_properties, 1);
    EXPECT_EQ(table.ctab.properties, nullptr);
}

TEST(ConnectionTable, WrittenForms) {
    mdl_atom_structure atoms[2];
    for (mdl_atom_structure &atom : atoms) init_mdl_atom_structure(&atom);
    std::strcpy(atoms[0].symbol, "R# ");
    // Four decimals are written, so this is rounded to 1.2346.
    atoms[0].x = 1.23456;
    atoms[0].map_number = 1234;  // four digits take four columns
    std::strcpy(atoms[1].symbol, "Cl");
    atoms[1].mdl_charge = 5;
    atoms[1].charge2 = 2.0f;  // not written
    mdl_bond_structure bond;
    init_mdl_bond_structure(&bond);
    bond.atom1 = 1;
    // Needs four columns where the format gives three. Next to atom1 the line reads "  11002", the
    // two numbers without a gap.
    bond.atom2 = 1002;
    bond.type = 1;
    bond.rc_status = 4;
    // Not a Table on purpose: the arrays belong to this function's stack, and free_mdl_mol would
    // pass them to the allocator.
    mdl_ctab_struc ctab;
    mdl_init_ctab_struc(&ctab);
    ctab.n_atoms = 2;
    ctab.n_bonds = 1;
    ctab.atoms = atoms;
    ctab.bonds = &bond;
    ctab.n_rxn_comp = 1000;

    const char *rgroup_as_h = R"(  2  1  0  0  0  01000  0  0  0  1 V2000
    1.2346    0.0000    0.0000 H   0  0  0  0  0  0  0  0  01234  0  0
    0.0000    0.0000    0.0000  Cl 0  5  0  0  0  0  0  0  0  0  0  0
  11002  1  0  0  0  4
M  END
)";
    EXPECT_EQ(written_table(ctab, 1), rgroup_as_h);
    std::string kept = rgroup_as_h;
    // "R# " and "H  " are equally long, so the symbol is the sole difference between the two
    // expected texts.
    kept.replace(kept.find("H  "), 3, "R# ");
    EXPECT_EQ(written_table(ctab, 0), kept);
    EXPECT_STREQ(atoms[0].symbol, "R# ");  // the record is not changed
    EXPECT_EQ(written_by([&](sfile *out) { s_write_mdl_ctab_to_file(&ctab, out, 1, 1); }),
              std::string(rgroup_as_h) + "$$$$\n");

    // An empty table: the counts line and "M  END".
    mdl_ctab_struc empty;
    mdl_init_ctab_struc(&empty);
    // No property lines, yet the written count is 1: the end line is always included.
    EXPECT_EQ(written_table(empty), "  0  0  0  0  0  0  0  0  0  0  1 V2000\nM  END\n");
}

// ---- Property lines ---------------------------------------------------------

constexpr int kUntouched = 0x5a5a5a5a;
// No charge in the table below has this value, so an atom that was touched by mistake can be told
// from one left alone. A quarter is exact in binary, which makes plain equality good enough.
constexpr float kAtomCharge = 0.25f;

// One property line and the state expected after the call. The defaults describe a record that was
// cleared and then left without any parsed field, so a case sets just what differs from that.
struct PropertyCase {
    std::string description;
    std::string input;  // the line and whatever follows it
    int result = 1;
    // 1 means that the line took up its record and the caller goes on to the next one; 0 means
    // that the record is still free for the following line.
    int advance = 1;
    std::string tag = " ";
    std::string line;  // defaults to the first line of input, 80 columns at most
    int n_entries = 0;
    std::vector<int> ids, values;    // the leading entries; the others stay 0
    std::vector<std::string> texts;  // the leading texts; the others stay " "
    // The exception among the members: the call does not reset it for other tags, so it still
    // holds the fill pattern of the test unless the line is an AAL line.
    int aal_atom = kUntouched;
    std::string sdt_name = " ", sdt_units = " ", sgroup_text = " ";
    std::string messages;
    std::string next = "next";  // the line after the call
    std::vector<float> charges{kAtomCharge, kAtomCharge, kAtomCharge};

    PropertyCase(std::string what, std::string text)
        : description(std::move(what)), input(std::move(text)) {
        // Searches the member, because the parameter has been moved from. With no line end in the
        // input, end is npos, min gives 80, and substr takes what there is.
        size_t end = input.find_first_of("\r\n");
        line = input.substr(0, std::min<size_t>(end, 80));
    }
    // For tags whose fields are parsed. Lines that are skipped keep " " as their tag, even though
    // their text is stored.
    PropertyCase &parsed(std::string t) {
        tag = std::move(t);
        return *this;
    }
};

// head followed by piece(1) to piece(n)
std::string with_entries(std::string head, int n, const std::function<std::string(int)> &piece) {
    for (int k = 1; k <= n; ++k) head += piece(k);
    return head;
}

std::string pad(const std::string &text, size_t width) {
    // The width must not be smaller than the text: the subtraction is unsigned and would wrap
    // round to an enormous length.
    return text + std::string(width - text.size(), ' ');
}

std::vector<PropertyCase> property_cases() {
    std::vector<PropertyCase> cases;
    // Takes the case by value, lets the callback change the expectations, then stores it. The
    // callback runs before add returns, so it may capture loop variables by reference.
    auto add = [&](PropertyCase c, const std::function<void(PropertyCase &)> &set) {
        set(c);
        cases.push_back(std::move(c));
    };

    add({"CHG two pairs set two charges", "M  CHG  2   1  -1   3   1\nnext\n"}, [](auto &c) {
        c.parsed("M  CHG");
        c.n_entries = 2;
        c.ids = {1, 3};
        c.values = {-1, 1};
        c.charges = {-1.0f, kAtomCharge, 1.0f};
    });
    // The valid atom numbers are 1 to 3 here. 5, 0 and -1 are kept in the record as read, but none
    // may be used to index the atoms.
    add({"CHG atoms out of range change none", "M  CHG  3   5   2   0   1  -1   1\nnext\n"},
        [](auto &c) {
            c.parsed("M  CHG");
            c.n_entries = 3;
            c.ids = {5, 0, -1};
            c.values = {2, 1, 1};
        });
    // These lines have the same layout as CHG and name the existing atoms 1 and 3, so treating one
    // of them as a charge line would change a charge and fail.
    for (const char *tag : {"M  RAD", "M  ISO", "M  RBD", "M  SUB", "M  UNS", "M  APO", "M  RGP",
                            "M  SLB", "M  SPL", "M  SNC"}) {
        add({std::string(tag) + " pairs set no charge",
             std::string(tag) + "  2   1   2   3  13\nnext\n"},
            [&](auto &c) {
                c.parsed(tag);
                c.n_entries = 2;
                c.ids = {1, 3};
                c.values = {2, 13};
            });
    }
    // The atom number comes before the count, in three columns. The pairs follow as for CHG: 2
    // with 3, then 4 with 5.
    add({"AAL", "M  AAL  7  2   2   3   4   5\nnext\n"}, [](auto &c) {
        c.parsed("M  AAL");
        c.aal_atom = 7;
        c.n_entries = 2;
        c.ids = {2, 4};
        c.values = {3, 5};
    });
    add({"STY text pairs", "M  STY  2   1 SUP   2 MUL\nnext\n"}, [](auto &c) {
        c.parsed("M  STY");
        c.n_entries = 2;
        c.ids = {1, 2};
        c.texts = {"SUP", "MUL"};
    });
    add({"SST", "M  SST  1   3 ALT\nnext\n"}, [](auto &c) {
        c.parsed("M  SST");
        c.n_entries = 1;
        c.ids = {3};
        c.texts = {"ALT"};
    });
    // A text cut off by the line end is kept as it is, without padding to three characters.
    add({"SCN ending inside its text", "M  SCN  1   1 H\nnext\n"}, [](auto &c) {
        c.parsed("M  SCN");
        c.n_entries = 1;
        c.ids = {1};
        c.texts = {"H"};
    });
    // The Sgroup number goes to ids[0], and the count that follows it is the number of single
    // members, not of pairs.
    for (const char *tag : {"M  SAL", "M  SBL", "M  SPA"}) {
        add({std::string(tag) + " members", std::string(tag) + "   1  3   4   5   6\nnext\n"},
            [&](auto &c) {
                c.parsed(tag);
                c.n_entries = 3;
                c.ids = {1};
                c.values = {4, 5, 6};
            });
    }
    // n_entries counts triples, while the values lie flat, three to a triple: the second triple is
    // values[3] to values[5].
    add({"CRS triples", "M  CRS   2  2   1   2   3   4   5   6\nnext\n"}, [](auto &c) {
        c.parsed("M  CRS");
        c.ids = {2};
        c.n_entries = 2;
        c.values = {1, 2, 3, 4, 5, 6};
    });
    add({"LOG keeps three characters of its text", "M  LOG  1   1   2   3  1-3,5\nnext\n"},
        [](auto &c) {
            c.parsed("M  LOG");
            c.n_entries = 1;
            c.values = {1, 2, 3};
            c.texts = {"1-3"};
        });
    add({"SMT text begins with the blank", "M  SMT   1 Ph\nnext\n"}, [](auto &c) {
        c.parsed("M  SMT");
        c.ids = {1};
        c.sgroup_text = " Ph";
    });
    // Here the blank is read as a column of its own and dropped, unlike for SMT, where it becomes
    // part of the text.
    add({"SED text after the blank", "M  SED   1 Ph\nnext\n"}, [](auto &c) {
        c.parsed("M  SED");
        c.ids = {1};
        c.sgroup_text = "Ph";
    });
    // The text begins at column 11 and 80 of its 85 characters are kept. The stored line has room
    // for just 70 of them, so the text must come from the stream and not from the stored line.
    add({"SMT text of 80 columns", "M  SMT   1" + std::string(85, 't') + "\nnext\n"}, [](auto &c) {
        c.parsed("M  SMT");
        c.ids = {1};
        c.sgroup_text = std::string(80, 't');
    });
    add({"SDT whole line",
         "M  SDT   1 " + pad("MELTING_POINT", 30) + "N " + pad("DEG C", 20) + " =\nnext\n"},
        [](auto &c) {
            c.parsed("M  SDT");
            c.ids = {1};
            c.sdt_name = pad("MELTING_POINT", 20);
            c.texts = {"N ", " ="};
            c.sdt_units = pad("DEG C", 20);
        });
    // The name field is 30 columns wide and 20 are kept. The other 10 must still be read, or the
    // type, units and operator would be taken from the wrong columns.
    add({"SDT name of 30 keeps 20, later fields intact",
         "M  SDT   1 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123T " + pad("UNITS", 20) + "<=\nnext\n"},
        [](auto &c) {
            c.parsed("M  SDT");
            c.ids = {1};
            c.sdt_name = "ABCDEFGHIJKLMNOPQRST";
            c.texts = {"T ", "<="};
            c.sdt_units = pad("UNITS", 20);
        });
    add({"SDT ending after its name", "M  SDT   1 NAME\nnext\n"}, [](auto &c) {
        c.parsed("M  SDT");
        c.ids = {1};
        c.sdt_name = "NAME";
    });
    add({"SDT ending after its tag", "M  SDT\nnext\n"}, [](auto &c) { c.parsed("M  SDT"); });
    // A known tag that is not parsed still takes up a record, with its line stored. The message
    // differs from that for an unknown tag by the word "(unknown)".
    for (const char *tag : {"M  LIN", "M  ALS", "M  SDS", "M  SBV", "M  SDI", "M  SDD", "M  $3D"}) {
        add({std::string(tag) + " kept unparsed", std::string(tag) + "  1   1   2   3\nnext\n"},
            [&](auto &c) { c.messages = "property \"" + std::string(tag) + "\" skipped \n"; });
    }
    add({"unknown tag", "M  ZZZ  1   1   1\nnext\n"},
        [](auto &c) { c.messages = "property \"M  ZZZ\" (unknown) skipped \n"; });
    add({"tags are case-sensitive", "M  chg  1   1  -1\nnext\n"},
        [](auto &c) { c.messages = "property \"M  chg\" (unknown) skipped \n"; });
    add({"short tag shown right-aligned", "M\nnext\n"},
        [](auto &c) { c.messages = "property \"     M\" (unknown) skipped \n"; });
    add({"line not beginning with M", "A    1\nnext\n"}, [](auto &c) {
        c.advance = 0;
        c.line = " ";
        c.messages = "\"A    1\". Property line not starting with M, skipped\n";
    });
    add({"blank line", "\nnext\n"}, [](auto &c) {
        c.advance = 0;
        c.line = " ";
        c.messages = "\"\". Property line not starting with M, skipped\n";
    });
    add({"line of exactly 80 columns", "M  ZZZ" + std::string(74, 'z') + "\nnext\n"},
        [](auto &c) { c.messages = "property \"M  ZZZ\" (unknown) skipped \n"; });
    add({"line longer than a line buffer",
         "M  CHG  1   2   3" + std::string(9000, ' ') + "\nnext\n"},
        [](auto &c) {
            c.parsed("M  CHG");
            c.n_entries = 1;
            c.ids = {2};
            c.values = {3};
            c.charges = {kAtomCharge, 3.0f, kAtomCharge};
        });
    add({"CR LF", "M  CHG  1   1  -2\r\nnext\r\n"}, [](auto &c) {
        c.parsed("M  CHG");
        c.n_entries = 1;
        c.ids = {1};
        c.values = {-2};
        c.charges = {-2.0f, kAtomCharge, kAtomCharge};
    });
    // With 79 columns of text the carriage return would be character 80 and so within the stored
    // width. The line must end before it.
    add({"CR LF after 79 columns: the CR is not kept",
         "M  ZZZ" + std::string(73, 'z') + "\r\nnext\r\n"},
        [](auto &c) { c.messages = "property \"M  ZZZ\" (unknown) skipped \n"; });
    add({"tag only: count 0", "M  CHG\nnext\n"}, [](auto &c) { c.parsed("M  CHG"); });
    add({"blank count", "M  STY    \nnext\n"}, [](auto &c) { c.parsed("M  STY"); });
    // The negative count is stored as read. Code that loops over the entries has to compare with
    // "less than", or it would index the arrays with it.
    add({"negative count reads no entries", "M  CHG -1   1   1\nnext\n"}, [](auto &c) {
        c.parsed("M  CHG");
        c.n_entries = -1;
    });
    // The line ends after the first pair, and the four columns for the second atom number come
    // from the next line: "M  E". The first pair has already charged its atom by then, so a failed
    // call can leave changes behind.
    add({"count claims more pairs than the line holds", "M  CHG  2   1  -1\nM  END\n"},
        [](auto &c) {
            c.result = 0;
            c.parsed("M  CHG");
            c.n_entries = 2;
            c.ids = {1};
            c.values = {-1};
            c.charges = {-1.0f, kAtomCharge, kAtomCharge};
            c.messages = "\"M  E\" is not a number\n";
            c.next = "ND";  // the stream is left inside the following line
        });
    add({"count not a number", "M  CHG  x   1   1\nnext\n"}, [](auto &c) {
        c.result = 0;
        c.parsed("M  CHG");
        c.messages = "\"  x\" is not a number\n";
        c.next = "   1   1";
    });
    add({"dropped column not a number", "M  SED   1xPh\nnext\n"}, [](auto &c) {
        c.result = 0;
        c.parsed("M  SED");
        c.ids = {1};
        c.messages = "\"x\" is not a number\n";
        c.next = "Ph";
    });
    add({"end of input before the line", ""}, [](auto &c) {
        c.result = 0;
        c.advance = 0;
        c.line = " ";
        c.next = "<end>";
    });
    // An unterminated last line of at most 80 columns fails before it is parsed, and so without a
    // message, a used record or a changed charge.
    add({"last line without line end", "M  CHG  1   1   1"}, [](auto &c) {
        c.result = 0;
        c.advance = 0;
        c.line = " ";
        c.next = "<end>";
    });
    // Nine pairs run to column 81: parsed, then the finish meets the end of input.
    add({"last line of more than 80 columns without line end",
         with_entries("M  CHG  9", 9, [](int) { return "   1   1"; })},
        [](auto &c) {
            c.result = 0;
            c.parsed("M  CHG");
            c.n_entries = 9;
            c.ids.assign(9, 1);
            c.values.assign(9, 1);
            c.charges = {1.0f, kAtomCharge, kAtomCharge};
            c.next = "<end>";
        });

    // Counts above the capacity of a record: the entries beyond it are read
    // and dropped, so the whole line is consumed. Entry k holds the digit k % 10.
    auto digit = [](int k) { return "   " + std::to_string(k % 10); };
    // The digits restart after 9, so entry 20 is 0. A shift by one in the stored entries changes
    // the list and is caught.
    auto digits = [](int n) {
        std::vector<int> out;
        for (int k = 1; k <= n; ++k) out.push_back(k % 10);
        return out;
    };
    // Pairs 1 to 20 name an atom that does not exist; 21 to 25 name atom 2.
    add({"CHG count above 20",
         with_entries("M  CHG 25", 25,
                      [&](int k) { return (k <= 20 ? "   9" : "   2") + digit(k); }) +
             "\nnext\n"},
        [&](auto &c) {
            c.parsed("M  CHG");
            c.n_entries = 20;
            c.ids.assign(20, 9);
            c.values = digits(20);
            // Pairs 21 to 25 give atom 2 the charges 1 to 5 in turn, and the last one stays.
            c.charges = {kAtomCharge, 5.0f, kAtomCharge};  // entries beyond still charge atoms
        });
    add({"STY count above 20",
         with_entries("M  STY 22", 22, [&](int k) { return digit(k) + " DAT"; }) + "\nnext\n"},
        [&](auto &c) {
            c.parsed("M  STY");
            c.n_entries = 20;
            c.ids = digits(20);
            c.texts.assign(20, "DAT");
        });
    add({"SAL count above 20", with_entries("M  SAL   1 23", 23, digit) + "\nnext\n"},
        [&](auto &c) {
            c.parsed("M  SAL");
            c.ids = {1};
            c.n_entries = 20;
            c.values = digits(20);
        });
    // Eight triples are announced. The 20 values have room for six whole ones, which is 18;
    // values[18] and values[19] stay 0 instead of holding part of a seventh.
    add({"CRS count above six triples", with_entries("M  CRS   1  8", 24, digit) + "\nnext\n"},
        [&](auto &c) {
            c.parsed("M  CRS");
            c.ids = {1};
            c.n_entries = 6;
            c.values = digits(18);
        });
    add({"AAL count above 20",
         with_entries("M  AAL  1 21", 21, [](int) { return "   1   2"; }) + "\nnext\n"},
        [](auto &c) {
            c.parsed("M  AAL");
            c.aal_atom = 1;
            c.n_entries = 20;
            c.ids.assign(20, 1);
            c.values.assign(20, 2);
        });
    return cases;
}

void PrintTo(const PropertyCase &c, std::ostream *os) { *os << c.description; }

class PropertyLines : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyLines, Read) {
    const PropertyCase &c = GetParam();
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("p.mol", c.input));

    mdl_atom_structure atoms[3];
    for (mdl_atom_structure &atom : atoms) {
        init_mdl_atom_structure(&atom);
        // A code that disagrees with charge2, to show at the end that a CHG line changes the
        // charge alone and leaves the code as it was.
        atom.mdl_charge = 3;
        atom.charge2 = kAtomCharge;
    }
    // Three records filled with a pattern; the call fills the middle one and
    // must leave its neighbours alone.
    mdl_property records[3];
    // Also stands in for uninitialised memory: the record that is passed must be cleared by the
    // call itself, as the checks on all 20 entries show.
    std::memset(records, 0x5a, sizeof records);
    mdl_ctab_struc ctab;
    mdl_init_ctab_struc(&ctab);
    ctab.n_atoms = 3;
    ctab.atoms = atoms;
    ctab.n_properties = 3;
    ctab.properties = records;

    MessageCapture capture;
    // Neither 0 nor 1, so a path that forgets to set it is noticed.
    int advance = -1;
    EXPECT_EQ(mdl_get_property(&ctab, 1, stream.get(), &advance), c.result);
    EXPECT_EQ(advance, c.advance);
    EXPECT_EQ(capture.text(), c.messages);
    EXPECT_EQ(next_line(stream.get()), c.next);

    const mdl_property &p = records[1];
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.tag, c.tag);
    EXPECT_EQ(p.n_entries, c.n_entries);
    EXPECT_EQ(p.aal_atom, c.aal_atom);
    // Goes through the whole capacity and not just the n_entries that are in use, so leftovers of
    // the fill pattern or a write beyond the count are found.
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        EXPECT_EQ(p.ids[k], k < static_cast<int>(c.ids.size()) ? c.ids[k] : 0);
        EXPECT_EQ(p.values[k], k < static_cast<int>(c.values.size()) ? c.values[k] : 0);
        EXPECT_EQ(p.texts[k], k < static_cast<int>(c.texts.size()) ? c.texts[k] : " ");
    }
    EXPECT_EQ(p.sdt_name, c.sdt_name);
    EXPECT_EQ(p.sdt_units, c.sdt_units);
    EXPECT_EQ(p.sgroup_text, c.sgroup_text);

    mdl_property pattern;
    // Built with the same memset as the records, so the padding bytes match and memcmp can compare
    // the whole struct. A write beyond either end of the middle record shows up here.
    std::memset(&pattern, 0x5a, sizeof pattern);
    EXPECT_EQ(std::memcmp(&records[0], &pattern, sizeof pattern), 0);
    EXPECT_EQ(std::memcmp(&records[2], &pattern, sizeof pattern), 0);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(atoms[a].charge2, c.charges[a]) << "atom " << a + 1;
        EXPECT_EQ(atoms[a].mdl_charge, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PropertyLines, ::testing::ValuesIn(property_cases()),
                         [](const auto &info) { return case_name(info); });

TEST(PropertyLine, ChgWithoutAtomsChangesNothing) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("p.mol", "M  CHG  1   1  -1\n"));
    mdl_property record;
    mdl_ctab_struc ctab;
    mdl_init_ctab_struc(&ctab);
    // The atom number 1 is within this count, but there is no array. The range check alone would
    // let the charge be written through a null pointer; the pair must still be stored in the
    // record.
    ctab.n_atoms = 5;  // counts without an array
    ctab.n_properties = 1;
    ctab.properties = &record;
    int advance = 0;
    EXPECT_EQ(mdl_get_property(&ctab, 0, stream.get(), &advance), 1);
    EXPECT_EQ(record.values[0], -1);
}

}  // namespace

// Past 2 GiB the stream cannot give a position that the readers could go back
// to: the connection table, a property line and the data block must fail with
// a message rather than parse the wrong lines.
TEST(BlocksPastTwoGibibytes, ReadersThatGoBackFailInsteadOfMisreading) {
    vyrtest::TempDir dir;
    std::string path = dir.file("far.sdf");
    const std::string record =
        "name\n  program     2D\n\n"
        "  1  0  0  0  0  0  0  0  0  0  1 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "M  CHG  1   1   1\n"
        "M  END\n"
        "> <NAME>\nvalue\n\n$$$$\n";
    // 3 GiB is 3221225472, beyond the 2147483647 that a signed 32-bit position can hold.
    const long long far = 3LL << 30;
    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
#if defined(_WIN32)
    ASSERT_EQ(_fseeki64(out, far, SEEK_SET), 0);
#else
    // The record is written far beyond the start without filling the gap. File systems with sparse
    // files store little more than the record itself. A plain fseek takes a long, which has 32
    // bits on Windows, hence the two variants.
    ASSERT_EQ(fseeko(out, static_cast<off_t>(far), SEEK_SET), 0);
#endif
    std::fputs(record.c_str(), out);
    std::fclose(out);

    // Opens the file with its position already skip bytes into the record, because the wrapped
    // stream could not be moved there by itself.
    auto open_far = [&](long long skip) {
        FILE *fp = std::fopen(path.c_str(), "rb");
#if defined(_WIN32)
        _fseeki64(fp, far + skip, SEEK_SET);
#else
        fseeko(fp, static_cast<off_t>(far + skip), SEEK_SET);
#endif
        return fp;
    };
    const std::string message = "Error: cannot go back to an earlier position of the SD file\n";

    FILE *fp = open_far(0);
    sfile *stream = fp2sfile(fp);
    mdl_header_struc header;
    EXPECT_EQ(read_mdl_header_block(stream, &header), 1);  // reads straight on
    {
        vyrtest::MessageCapture capture;
        mdl_ctab_struc ctab;
        // The stream now stands at the counts line, where the header read left it. To count the
        // property lines the reader has to look ahead and return, and it is this return that is
        // impossible here.
        EXPECT_EQ(read_mdl_ctab_block(stream, &ctab), 0);
        EXPECT_EQ(capture.text(), message);
        // The counts line said 1. No array exists, so the count has to be 0 for callers that loop
        // over it.
        EXPECT_EQ(ctab.n_properties, 0);
        EXPECT_EQ(ctab.properties, nullptr);
        free_mdl_mol(&ctab, nullptr);
    }
    // The wrapper is released first and the FILE it reads from is closed after it, as the host
    // remains the owner of that FILE.
    free_sfile(stream);
    std::fclose(fp);

    // The offset of the property line within the record, added to the 3 GiB, puts the stream at
    // the start of that line.
    fp = open_far(static_cast<long long>(record.find("M  CHG")));
    stream = fp2sfile(fp);
    {
        vyrtest::MessageCapture capture;
        mdl_ctab_struc ctab;
        // Needed here, since mdl_get_property works on an existing table, whereas
        // read_mdl_ctab_block above was given a fresh one. The record lies on the stack, so this
        // table is not passed to free_mdl_mol.
        mdl_init_ctab_struc(&ctab);
        mdl_property property;
        ctab.properties = &property;
        int advance = -1;
        EXPECT_EQ(mdl_get_property(&ctab, 0, stream, &advance), 0);
        EXPECT_EQ(advance, 0);
        EXPECT_EQ(capture.text(), message);
    }
    free_sfile(stream);
    std::fclose(fp);

    fp = open_far(static_cast<long long>(record.find("> <NAME>")));
    stream = fp2sfile(fp);
    {
        vyrtest::MessageCapture capture;
        mdl_data_block block;
        // One slot of 81 bytes, enough for an 80-character name and its terminator. The count of 1
        // passed with it must match the number of slots.
        char names[81] = "NAME";
        EXPECT_EQ(read_mdl_data_block(stream, &block, 1, names), 0);
        // After the failure the block is empty and consistent: no items and a null array, so
        // nothing has to be released.
        EXPECT_EQ(block.n_data, 0);
        EXPECT_EQ(block.items, nullptr);
        EXPECT_EQ(capture.text(), message);
    }
    free_sfile(stream);
    std::fclose(fp);
}
