// The header block: reading its three lines by columns, the written forms,
// and short, long and malformed header lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "block_fixtures.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

TEST(HeaderBlock, ReadsTheColumnsAndWritesThemBackUnchanged) {
    // The line of the column table: blank initials, 8-character program,
    // 10-digit date, 2D and the numbers right-aligned in their columns.
    const std::string exact = "Name\n  SketchV101012612002D 1   1.00000     0.00000     0\n\n";
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("exact.mol", exact + "counts\n"));
    mdl_header_struc header;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &header), 1);
    // Shows that the empty third line was consumed as the comment and not left for the counts line
    // reader.
    EXPECT_EQ(next_line(stream.get()), "counts");
    EXPECT_STREQ(header.molname, "Name");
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

// One input and all that reading it must leave behind. On a failed read the fields already read
// keep their values and the rest are expected empty or zero.
struct HeaderCase {
    const char *description;
    std::string input;
    // 1 turns control characters in the name, such as a tab or a CR, into blanks; 0 keeps them.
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

// Fills all 52 columns, with a non-zero value in each number, so that a field read from the wrong
// columns cannot match by chance. It has to stay above the table, whose initialisers use it.
const std::string kLine2 = "  SketchV101012612002D 1   1.00000    -2.50000    42";

// Long lines are cut to 80 characters but consumed whole, so the next field starts in the right
// place. A number that cannot be read stops the reader right after its columns: with "x1" as
// scale1 the stream stands at the 10 columns of scale2. A third line without line end fails when
// it is short, but succeeds with 90 characters. In the CR LF rows the 79 letters and the CR fill
// the 80 places exactly, which makes the CR visible.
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

// Lets GoogleTest print the description for a failing row instead of the bytes of the struct.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.description; }

class HeaderBlocks : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBlocks, Read) {
    const HeaderCase &c = GetParam();
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("h.mol", c.input));
    MessageCapture capture;
    mdl_header_struc header;
    // Fills the record with non-zero bytes, so a field that the reader forgets to clear cannot
    // look like a zero or an empty string.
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
    // Comes last because it moves the stream on. It proves where the reader stopped, after
    // failures too; "<end>" stands for no more input.
    EXPECT_EQ(next_line(stream.get()), c.next);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderBlocks, ::testing::ValuesIn(kHeaderCases), described);

// Pins the written layout from both ends: an empty record, where padding alone makes up the line,
// and values too wide for their columns. In the empty record the four texts give 22 blanks, and
// the 23rd belongs to the two columns of scale1.
TEST(HeaderBlock, WrittenForms) {
    mdl_header_struc header;
    mdl_init_header_struc(&header);
    // An empty record: blanks for the texts, then the numbers in their columns.
    EXPECT_EQ(written_by([&](sfile *out) { s_write_mdl_header_to_file(&header, out); }),
              "\n" + std::string(23, ' ') + "0   0.00000     0.00000     0\n\n");

    // The widths are minimum widths: longer values move the columns after them.
    std::strcpy(header.molname, "name");
    std::strcpy(header.initials, "ABC");
    std::strcpy(header.program, "P");
    std::strcpy(header.date, "d");
    std::strcpy(header.dimension, "3D");
    header.scale1 = 123;
    header.scale2 = 12345.678;
    header.energy = -1.5;
    header.registry = 1234567;
    std::strcpy(header.comment, "comment");
    const std::string expected = "name\nABC" + std::string(7, ' ') + "P" + std::string(9, ' ') +
                                 "d3D12312345.67800    -1.500001234567\ncomment\n";
    EXPECT_EQ(written_by([&](sfile *out) { s_write_mdl_header_to_file(&header, out); }), expected);

    // Starts at a value that the writer does not return, so the check below fails if the result is
    // never stored.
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
    EXPECT_EQ(write_mdl_header_to_file(&header, nullptr), 0);
}

}  // namespace
