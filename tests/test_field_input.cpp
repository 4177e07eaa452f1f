// The fixed-column field readers: the end-of-line protocol, numbers and their
// failures, and the rest-of-line readers.
#include <gtest/gtest.h>

#include <cstring>

#include "internal.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

enum class Kind { integer, real, text };

struct FieldCase {
    const char *description;
    const char *input;
    Kind kind;
    int width;
    int result;
    double value;      // numbers
    const char *text;  // text fields; for numbers the expected message, or ""
    int eol;
    const char *next;  // what a following 80-column text read gets, or null at end of input
};

const FieldCase kFieldCases[] = {
    {"int: two blanks and 5, LF after", "  5\nx", Kind::integer, 3, 1, 5, "", 0, "\n"},
    {"int: blank and 5 then LF inside the width", " 5\nx", Kind::integer, 3, 1, 5, "", 1, "x"},
    {"int: negative", " -12", Kind::integer, 4, 1, -12, "", 0, nullptr},
    {"int: plus sign", " +7", Kind::integer, 3, 1, 7, "", 0, nullptr},
    {"int: plain", " 12", Kind::integer, 3, 1, 12, "", 0, nullptr},
    {"int: trailing blank", "12 ", Kind::integer, 3, 0, 0, "\"12 \" is not a number\n", 0, nullptr},
    {"int: a real", "1.5", Kind::integer, 3, 0, 0, "\"1.5\" is not a number\n", 0, nullptr},
    {"int: a lone tab", "\t", Kind::integer, 1, 0, 0, "\"\t\" is not a number\n", 0, nullptr},
    {"int: three blanks", "   ", Kind::integer, 3, 1, 0, "", 0, nullptr},
    {"int: CR LF at the first column", "\r\nx", Kind::integer, 3, 1, 0, "", 1, "x"},
    {"int: CR admitted, LF not", "12\r\nx", Kind::integer, 3, 0, 0, "\"12\r\" is not a number\n", 0,
     "\n"},
    {"int: CR second to last ends the line", "1\rXY", Kind::integer, 3, 1, 1, "", 1, "Y"},
    {"int: beyond 32 bits", "9999999999", Kind::integer, 10, 0, 0,
     "\"9999999999\" is not a number\n", 0, nullptr},
    {"int: below 32 bits", "-2147483649", Kind::integer, 11, 0, 0,
     "\"-2147483649\" is not a number\n", 0, nullptr},
    {"int: 32-bit limit", "-2147483648", Kind::integer, 11, 1, -2147483648.0, "", 0, nullptr},
    {"int: end of input", "", Kind::integer, 3, 0, -99, "eof end-of-file found\n", 0, nullptr},
    {"real: four blanks and 1.2500", "    1.2500", Kind::real, 10, 1, 1.25, "", 0, nullptr},
    {"real: exponent", "2.5e2", Kind::real, 5, 1, 250, "", 0, nullptr},
    {"real: a letter after", "1.5x", Kind::real, 4, 0, 0, "\"1.5x\" is not a number\n", 0, nullptr},
    {"real: blank", "          \n", Kind::real, 10, 1, 0, "", 0, "\n"},
    {"real: end of input, silent", "", Kind::real, 10, 0, -99, "", 0, nullptr},
    {"text: kept with blanks", " C  x", Kind::text, 3, 1, 0, " C ", 0, " x"},
    {"text: cut by LF", "ab\ncd", Kind::text, 5, 1, 0, "ab", 1, "cd"},
    {"text: CR LF at the first column", "\r\ncd", Kind::text, 4, 1, 0, "", 1, "cd"},
    {"text: CR admitted, LF not", "ab\r\ncd", Kind::text, 3, 1, 0, "ab\r", 0, "\n"},
    {"text: end of input", "", Kind::text, 3, 0, 0, "untouched", 0, nullptr},
};

class FieldReaders : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldReaders, ReadOneField) {
    const FieldCase &c = GetParam();
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("field", c.input));
    MessageCapture capture;
    int eol = -1;
    if (c.kind == Kind::integer) {
        int value = -99;
        EXPECT_EQ(get_int_from_file(&value, c.width, stream.get(), &eol), c.result);
        EXPECT_EQ(value, static_cast<int>(c.value));
        EXPECT_EQ(capture.text(), c.text);
    } else if (c.kind == Kind::real) {
        double value = -99;
        EXPECT_EQ(get_real_from_file(&value, c.width, stream.get(), &eol), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(capture.text(), c.text);
    } else {
        char buffer[128] = "untouched";
        EXPECT_EQ(get_string_from_file(buffer, c.width, stream.get(), &eol), c.result);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(capture.text(), "");
    }
    EXPECT_EQ(eol, c.eol);
    char rest[128] = "";
    int rest_eol = 0;
    int more = get_string_from_file(rest, 80, stream.get(), &rest_eol);
    if (c.next) {
        EXPECT_EQ(more, 1);
        // The text reader drops the LF it took in; compare what it consumed.
        std::string consumed = rest;
        if (rest_eol) consumed += "\n";
        EXPECT_EQ(consumed, c.next);
    } else {
        EXPECT_EQ(more, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FieldReaders, ::testing::ValuesIn(kFieldCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(FieldInput, LineProtocolOverAMolfileLineWithCrLf) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("line", "  3  2\r\n  1\n"));
    int eol = 0, a = -1, b = -1, c = -1;
    ASSERT_EQ(get_int_from_file(&a, 3, stream.get(), &eol), 1);
    EXPECT_EQ(eol, 0);
    ASSERT_EQ(get_int_from_file(&b, 3, stream.get(), &eol), 1);
    EXPECT_EQ(eol, 0);
    // The third field meets CR LF and ends the line: the next line is not used.
    ASSERT_EQ(get_int_from_file(&c, 3, stream.get(), &eol), 1);
    EXPECT_EQ(eol, 1);
    EXPECT_EQ(a * 100 + b * 10 + c, 320);
    ASSERT_EQ(get_int_from_file(&a, 3, stream.get(), &eol), 1);
    EXPECT_EQ(a, 1);
}

TEST(FieldInput, GetEolConsumesAtMost5999Characters) {
    TempDir dir;
    std::string long_line(7000, 'x');
    SfilePtr stream = open_sfile(dir.write("long", long_line + "\nnext\n"));
    int eol = -1;
    ASSERT_EQ(get_eol(stream.get(), &eol), 1);
    EXPECT_EQ(eol, 0);
    EXPECT_EQ(std::strlen(vyr::line_buffer), 5999u);
    ASSERT_EQ(get_eol(stream.get(), &eol), 1);
    EXPECT_EQ(eol, 1);
    EXPECT_EQ(std::strlen(vyr::line_buffer), 1002u);
    ASSERT_EQ(get_eol(stream.get(), &eol), 1);
    EXPECT_STREQ(vyr::line_buffer, "next\n");
    EXPECT_EQ(get_eol(stream.get(), &eol), 0);
    EXPECT_EQ(eol, 0);
}

TEST(FieldInput, GetEolSetsTheFlagOnLfOnly) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("ends", "a\r\nlast"));
    int eol = -1;
    ASSERT_EQ(get_eol(stream.get(), &eol), 1);
    EXPECT_EQ(eol, 1);
    ASSERT_EQ(get_eol(stream.get(), &eol), 1);  // text without line end at the end
    EXPECT_EQ(eol, 0);
}

TEST(FieldInput, SkipRestOfLineDropsLinesOfAnyLength) {
    TempDir dir;
    std::string long_line = std::string(6255, 'v') + "$$$$" + std::string(9000, 'w');
    SfilePtr stream = open_sfile(dir.write("long", "x" + long_line + "\nnext\nshort"));
    char head[2];
    int eol = 0;
    ASSERT_EQ(get_string_from_file(head, 1, stream.get(), &eol), 1);
    ASSERT_EQ(vyr::skip_rest_of_line(stream.get(), &eol), 1);
    EXPECT_EQ(eol, 1);
    char next[16];
    ASSERT_EQ(get_string_from_file(next, 10, stream.get(), &eol), 1);
    EXPECT_STREQ(next, "next");
    ASSERT_EQ(get_string_from_file(next, 2, stream.get(), &eol), 1);
    EXPECT_EQ(vyr::skip_rest_of_line(stream.get(), &eol), 1);  // the rest ends the input
    EXPECT_EQ(eol, 0);
    EXPECT_EQ(vyr::skip_rest_of_line(stream.get(), &eol), 0);
}

TEST(FieldInput, NulBytesDoNotHideTheLineEnd) {
    TempDir dir;
    std::string text = std::string("ab\0cd\n", 6) + "$$$$\n";
    SfilePtr stream = open_sfile(dir.write("nul_byte", text));
    char field[300];
    int eol = 0;
    ASSERT_EQ(get_string_from_file(field, 256, stream.get(), &eol), 1);
    EXPECT_STREQ(field, "ab");
    EXPECT_EQ(eol, 1);  // the line end behind the NUL was seen
    ASSERT_EQ(get_string_from_file(field, 256, stream.get(), &eol), 1);
    EXPECT_STREQ(field, "$$$$");

    SfilePtr again = open_sfile(dir.write("nul2", std::string("x\0y\nz\n", 6)));
    ASSERT_EQ(get_eol(again.get(), &eol), 1);
    EXPECT_EQ(eol, 1);
    ASSERT_EQ(get_eol(again.get(), &eol), 1);
    EXPECT_STREQ(vyr::line_buffer, "z\n");
}

}  // namespace
