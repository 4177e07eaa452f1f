// The fixed-column field readers: the end-of-line protocol, numbers and their
// failures, and the rest-of-line readers; the text helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "internal.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// Drives the field readers and text helpers with small inputs and compares result, stored value,
// messages and bytes left unread. In the table tests an input is written to a temporary file, one
// field is read from it, and a second, wide text read shows where the first one stopped. The line
// tests chain several reads on one stream, so each depends on how much the previous one consumed,
// and get_eol leaves its text in the shared vyr::line_buffer. The helper tests fill buffers with
// '#' where the extent of a write matters, so that a stray byte shows up.
enum class Kind { integer, real, text };

struct FieldCase {
    const char *description;
    const char *input;
    Kind kind;
    int width;
    int result;
    // For the end-of-input cases this is -99, the value the variable held before the call, because
    // the readers leave it alone there. Text that is not a number stores 0 instead.
    double value;      // numbers
    const char *text;  // text fields; for numbers the expected message, or ""
    int eol;
    // Shows how much input the field consumed. A line feed is written out here: "\n" means that
    // the field stopped just before the line end, "x" that it took the line end in.
    const char *next;  // what a following 80-column text read gets, or null at end of input
};

// The carriage return cases depend on the column. In "12\r\nx" at width 3 the CR fills the last
// column, so it counts as data, the number is refused and the LF stays unread. In "1\rXY" at width
// 3 a column is left after the CR: the line ends, the value is 1, and the X is swallowed in the
// place of the LF, which leaves "Y".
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
    // Starts at -1, which no case expects, so a reader that fails to set the flag is caught, at
    // end of input too.
    int eol = -1;
    if (c.kind == Kind::integer) {
        int value = -99;
        EXPECT_EQ(get_int_from_file(&value, c.width, stream.get(), &eol), c.result);
        EXPECT_EQ(value, static_cast<int>(c.value));
        EXPECT_EQ(capture.text(), c.text);
    } else if (c.kind == Kind::real) {
        double value = -99;
        EXPECT_EQ(get_real_from_file(&value, c.width, stream.get(), &eol), c.result);
        // Exact comparison is fine here because 1.25, 250, 0 and -99 all have exact binary forms.
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(capture.text(), c.text);
    } else {
        char buffer[128] = "untouched";
        EXPECT_EQ(get_string_from_file(buffer, c.width, stream.get(), &eol), c.result);
        EXPECT_STREQ(buffer, c.text);
        // The text reader reports nothing, not even at end of input, whereas the integer reader
        // prints an end-of-file message there.
        EXPECT_EQ(capture.text(), "");
    }
    EXPECT_EQ(eol, c.eol);
    char rest[128] = "";
    int rest_eol = 0;
    // The 80 columns are wider than what any case leaves on its line, so this read ends at the
    // line end or at the end of the input, not at its width.
    int more = get_string_from_file(rest, 80, stream.get(), &rest_eol);
    if (c.next) {
        EXPECT_EQ(more, 1);
        // The text reader drops the LF it took in; compare what it consumed.
        std::string consumed = rest;
        // After "  5" of "  5\nx" this read gets an empty string with the flag set, which becomes
        // "\n". Without this step it would look the same as a read that consumed nothing.
        if (rest_eol) consumed += "\n";
        EXPECT_EQ(consumed, c.next);
    } else {
        EXPECT_EQ(more, 0);
    }
}

// GoogleTest names each case through the fourth argument and requires these names to be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Table, FieldReaders, ::testing::ValuesIn(kFieldCases), described);

// A short line yields zeros for its missing columns: once a field has met the line end, the caller
// must look at eol and stop, or it would read numbers from the next line.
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
    // Checks three values at once: 3, 2 and 0 give 300 + 20 + 0. Since c started at -1, the 0
    // proves that the blank field was stored; otherwise the sum would be 319.
    EXPECT_EQ(a * 100 + b * 10 + c, 320);
    // Gets "  1" whole only because the field before consumed both CR and LF.
    ASSERT_EQ(get_int_from_file(&a, 3, stream.get(), &eol), 1);
    EXPECT_EQ(a, 1);
}

// The line has 7000 characters and an LF. The first call takes 5999 and leaves the flag at 0, the
// second takes the other 1001 and the LF, hence 1002. A caller that wants the whole line gone has
// to repeat the call until the flag is set or the result is 0.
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
    // The previous read ended in an LF, so the 0 shows that a call at end of input also resets the
    // flag.
    EXPECT_EQ(eol, 0);
}

// A result of 1 only says that something was read. The final "last" gives 1 with the flag at 0, so
// the two must be checked separately.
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
    // A skip that stopped after 5999 characters, as get_eol does, would leave 256 of the v's and
    // then "$$$$" to be read as if they were a new line.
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
    // Takes "sh" and leaves "ort", a rest without a line end. Skipping it still succeeds, with the
    // flag at 0; only the call after that, with nothing left, returns 0.
    ASSERT_EQ(get_string_from_file(next, 2, stream.get(), &eol), 1);
    EXPECT_EQ(vyr::skip_rest_of_line(stream.get(), &eol), 1);  // the rest ends the input
    EXPECT_EQ(eol, 0);
    EXPECT_EQ(vyr::skip_rest_of_line(stream.get(), &eol), 0);
}

TEST(FieldInput, NulBytesDoNotHideTheLineEnd) {
    TempDir dir;
    // The length 6 is needed because a std::string built from the bare literal would stop at the
    // NUL. A line-end check that relied on strlen would see only "ab", miss the LF, and a caller
    // skipping on to the next line end would lose "$$$$".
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

// ---- Text helpers --------------------------------------------------------------

namespace {

// Copying stops at the first blank, so a leading blank gives an empty result: " C1" becomes "",
// not "C1".
TEST(TextHelpers, StripBlanksKeepsTheFirstWord) {
    const struct {
        const char *source, *expected;
    } cases[] = {{"C1  ", "C1"}, {" C1", ""}, {"C1", "C1"}, {"", ""}, {"a b c", "a"}};
    for (const auto &c : cases) {
        char destination[16];
        strip_blanks(c.source, destination);
        EXPECT_STREQ(destination, c.expected) << '"' << c.source << '"';
    }
    char in_place[] = "Cl  x";  // a host may strip a field into itself
    strip_blanks(in_place, in_place);
    EXPECT_STREQ(in_place, "Cl");
}

// Only a final LF goes. The CR of a CR LF pair stays, and "a\n\n" loses just one of its two.
TEST(TextHelpers, StripNewlineRemovesOneLineFeed) {
    const struct {
        const char *text, *expected;
    } cases[] = {{"ab\r\n", "ab\r"}, {"ab\n", "ab"},   {"a\n\n", "a\n"}, {"\n", ""},
                 {"ab", "ab"},       {"ab\r", "ab\r"}, {"", ""}};
    for (const auto &c : cases) {
        // The helper edits its argument in place, so it needs a writable copy of the literal.
        char text[16];
        std::strcpy(text, c.text);
        strip_newline(text);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(TextHelpers, BlankPadFillsUpToTheWidthOnly) {
    const struct {
        const char *text;  // what the 5-character field holds, then the marker at position 5
        int width;
        const char *expected;  // all 6 bytes afterwards
    } cases[] = {
        {"ab", 5, "ab   #"}, {"", 5, "     #"}, {"abcde", 5, "abcde#"},
        {"ab", 3, "ab "},    {"ab", 0, "ab"},   {"ab", -4, "ab"},
    };
    for (const auto &c : cases) {
        char field[6];
        std::memset(field, '#', sizeof field);
        // Texts shorter than 5 are copied with their terminator, while "abcde" fills the field and
        // has none; blank_pad must then rely on the width and not search for a NUL beyond it.
        std::memcpy(field, c.text, std::strlen(c.text) + (std::strlen(c.text) < 5 ? 1 : 0));
        std::string before(field, sizeof field);
        blank_pad(field, c.width);
        std::string expected = c.expected;
        // No terminator is added after the padding: "ab" at width 3 becomes "ab " followed
        // directly by the old '#' bytes. At width 0 or -4 all six bytes stay as they were,
        // including the NUL after "ab".
        expected += before.substr(expected.size());  // the rest is not touched
        EXPECT_EQ(std::string(field, sizeof field), expected)
            << '"' << c.text << "\" width " << c.width;
    }
}

// Blank means space, tab, CR and LF only, and an empty line counts as blank. Vertical tab and form
// feed do not, so isspace would be no substitute.
TEST(TextHelpers, LineIsBlank) {
    const struct {
        const char *text;
        int blank;
    } cases[] = {{"", 1}, {" \t\r\n", 1}, {"   ", 1}, {" x", 0}, {"x ", 0}, {"\v", 0}, {"\f", 0}};
    for (const auto &c : cases) EXPECT_EQ(line_is_blank(c.text), c.blank) << '"' << c.text << '"';
}

// A lone tab counts as a name here and is kept, although line_is_blank treats a tab as blank.
TEST(TextHelpers, FillBlankNameNamesOnlyEmptyOrSpaceNames) {
    const struct {
        const char *name;
        int number;
        const char *expected;
    } cases[] = {{"   ", 12, "sdmol_12"},
                 {"", 0, "sdmol_0"},
                 {"\t", 3, "\t"},
                 {" a", 3, " a"},
                 {"x", 3, "x"},
                 {" ", -7, "sdmol_-7"},
                 {"", INT_MIN, "sdmol_-2147483648"}};
    for (const auto &c : cases) {
        // "sdmol_" has 6 characters and -2147483648 has 11, which with the terminator makes 18
        // bytes; the nineteenth is the guard.
        char name[19];
        std::memset(name, '#', sizeof name);
        std::strcpy(name, c.name);
        fill_blank_name(name, c.number);
        EXPECT_STREQ(name, c.expected);
        EXPECT_EQ(name[18], '#');  // the longest name and its terminator take 18 bytes
    }
}

// Slots of parse_data_fields as strings; the slot after the last field must be
// untouched (still all '#').
std::vector<std::string> slots_of(const char *list, size_t slots_available = 6) {
    // Each slot is 81 bytes, 80 characters and a terminator. parse_data_fields is not told how
    // many slots there are, so the caller must provide enough.
    std::vector<char> slots(81 * slots_available, '#');
    parse_data_fields(list, slots.data());
    std::vector<std::string> fields;
    // An empty field starts with a NUL and is still counted; only an untouched slot starts with
    // '#'. The lists passed in must therefore have no field that begins with '#'.
    for (size_t k = 0; k < slots_available && slots[81 * k] != '#'; ++k) {
        fields.emplace_back(&slots[81 * k]);
    }
    return fields;
}

// There is one field more than there are commas, so an empty list gives one empty field and "a,"
// gives two. Blanks around a name are kept, and 80 characters still fit uncut.
TEST(TextHelpers, ParseDataFieldsSplitsAtCommas) {
    using Fields = std::vector<std::string>;
    EXPECT_EQ(slots_of("a,b,,c"), (Fields{"a", "b", "", "c"}));
    EXPECT_EQ(slots_of(""), (Fields{""}));
    EXPECT_EQ(slots_of("a,"), (Fields{"a", ""}));
    EXPECT_EQ(slots_of(" mol weight , ID"), (Fields{" mol weight ", " ID"}));
    std::string eighty(80, 'n');
    EXPECT_EQ(slots_of((eighty + ",x").c_str()), (Fields{eighty, "x"}));
}

// The excess is dropped up to the next comma, so "next" lands in the second slot and "OVERFLOW" in
// none. The last field of a list is cut the same way, without touching the byte behind its slot.
TEST(TextHelpers, ParseDataFieldsCutsAnOverlongFieldToItsSlot) {
    std::string eighty(80, 'n');
    std::string list = eighty + "OVERFLOW,next";
    EXPECT_EQ(slots_of(list.c_str()), (std::vector<std::string>{eighty, "next"}));
    std::vector<char> one_slot(81 + 1, '#');  // room for exactly one field
    parse_data_fields((eighty + "tail").c_str(), one_slot.data());
    EXPECT_EQ(std::string(one_slot.data()), eighty);
    EXPECT_EQ(one_slot[81], '#');
}

// An empty text has 0 tokens, any other has one more than its separators. The separator is
// compared as a byte, so 0xE9 (233) and -23 (233 - 256) mean the same character, whether or not
// char is signed.
TEST(TextHelpers, CountTokens) {
    const struct {
        const char *text;
        int separator, count;
    } cases[] = {
        {"", ',', 0},
        {"a", ',', 1},
        {"a,b", ',', 2},
        {",", ',', 2},
        {"a,,b,", ',', 4},
        {"a b", ',', 1},
        {"a,b", ',' + 256, 2},  // only the low 8 bits
        {"a\xE9"
         "b",
         0xE9, 2},
        {"a\xE9"
         "b",
         -23, 2},
    };
    for (const auto &c : cases) {
        int count = -1;
        count_tokens(c.text, c.separator, &count);
        EXPECT_EQ(count, c.count) << '"' << c.text << "\" separator " << c.separator;
    }
}

// Unlike count_tokens, which gives 0 for an empty text, parse_tokens returns 1 and writes an empty
// token, so a caller must supply at least one buffer even then.
TEST(TextHelpers, ParseTokens) {
    const struct {
        const char *text;
        int separator;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a b", ' ', {"a", "b"}},
        {"", ' ', {""}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}},
        {"x;y", ';' + 512, {"x", "y"}},
        {"a\xE9"
         "b",
         0xE9,
         {"a", "b"}},
    };
    for (const auto &c : cases) {
        // Four buffers for at most three tokens, so the buffer after the last token exists in each
        // case and can be checked for its '#'.
        char buffers[4][8];
        std::memset(buffers, '#', sizeof buffers);
        char *tokens[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
        ASSERT_EQ(parse_tokens(c.text, c.separator, tokens), static_cast<int>(c.tokens.size()))
            << '"' << c.text << '"';
        for (size_t k = 0; k < c.tokens.size(); ++k) EXPECT_STREQ(tokens[k], c.tokens[k].c_str());
        EXPECT_EQ(buffers[c.tokens.size()][0], '#');  // no buffer beyond the last token
    }
}

}  // namespace
