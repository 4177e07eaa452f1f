// The data block of SD records: reading items by wanted name, value buffers
// that grow, header lines, skipping the rest of a record, writing items back,
// and flattening values for display.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "internal.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// Releases what the reader allocated, as a host does.
void release(mdl_data_block &block) {
    // The null first argument stands for the connection table, so this call gets the data block
    // alone. The init call after it leaves the block ready for another use instead of keeping
    // pointers to released memory.
    free_mdl_mol(nullptr, &block);
    init_mdl_data_block(&block);
}

// Holds copies of what one read produced, so the checks can run after read_block has released the
// block and closed the stream.
struct BlockRead {
    int result;
    std::vector<Item> items;
    // Kept apart from items because an empty vector alone cannot tell a null array from an
    // allocated one with no filled slot.
    bool items_null;
    std::string rest;  // the file from where the stream stands afterwards
    std::string messages;
};

// Writes the text to a temporary file, reads one data block from its start and copies the outcome.
// The capture is set up before the read so that messages printed during it are collected. With no
// names the reader gets a count of 0 and a null pointer instead of an empty slot buffer.
BlockRead read_block(const std::string &text, const std::vector<std::string> &names) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("record.sdf", text));
    std::string slots = name_slots(names);
    MessageCapture capture;
    mdl_data_block block{99, nullptr};  // what it held is not looked at
    BlockRead read{};
    read.result = read_mdl_data_block(stream.get(), &block, static_cast<int>(names.size()),
                                      names.empty() ? nullptr : slots.data());
    read.items = items_of(block);
    read.items_null = block.items == nullptr;
    // The stream position serves as a byte offset into the text that was written. A position
    // beyond the text, or a negative one, makes substr throw, so a wrong position cannot pass
    // unnoticed.
    read.rest = text.substr(static_cast<size_t>(sftell(stream.get())));
    read.messages = capture.text();
    // Must come after items_of and the null check, which both still look into the block.
    release(block);
    return read;
}

// A line of 20000 columns with a "$" wherever a rest-of-line read of 5999
// characters would stop after the first 256 (or 255) columns, once or more:
// a reader that does not consume the whole line sees a phantom record end.
std::string dollar_trap_line() {
    std::string line(20000, 'a');
    // For start 256 the marks land at offsets 6255, 12254 and 18253, for start 255 at 6254, 12253
    // and 18252; the next step would pass 20000. The first 256 columns stay plain "a", which is
    // why the cases below expect exactly 256 of them as the value.
    for (size_t start : {256u, 255u}) {
        for (size_t at = start + 5999; at < line.size(); at += 5999) line[at] = '$';
    }
    return line;
}

// ---- Reading ---------------------------------------------------------------

struct ReadCase {
    const char *description;
    std::string text;  // from just after the connection table's "M  END"
    std::vector<std::string> names;
    // 1 when a line beginning with "$" ended the block, 0 when the input ended first. Items found
    // before the end of input are still expected in the second case.
    int result;
    // Each entry lists the header line, field name, registry number and value, in this order.
    std::vector<Item> items;
    std::string rest;
};

// Builds the table for ReadDataBlock. A "$" line ends the block only between items; within an item
// it is one more value line, or one more skipped line. Wanted and skipped items also end
// differently: blanks and tabs close a wanted item, while a skipped one runs on to a truly empty
// line and can swallow the header of a wanted field. The last group of cases meets the end of the
// input instead of a "$" line.
std::vector<ReadCase> read_cases() {
    const std::string long_line = dollar_trap_line();
    // Longer than the 80 characters that the expected registry numbers keep, while the stored
    // header line still holds all 100.
    const std::string long_reg = std::string(100, 'r');
    // A header line of 256 columns: the ")" at column 256 does not fit the field.
    const std::string header256 = ">  <A> (" + std::string(247, 'r') + ")";
    // In header256 the 8 characters up to "(", the 247 of the number and the ")" make 256 columns.
    // The expected header keeps 255 and so loses the ")", yet the name and the first 80 characters
    // of the number must still come out.
    return {
        {"record without data items", "$$$$\nnext\n", {"A"}, 1, {}, "next\n"},
        {"starting on M  END",
         "M  END\n> <A>\nv\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         "next\n"},
        {"starting on M END", "M END\n> <A>\nv\n\n$$$$\n", {"A"}, 1, {{"> <A>", "A", "", "v"}}, ""},
        {"starting on an empty line",
         "\n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"starting on a header line, which is read again",
         "> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"starting on another line, which is ignored",
         "M  ENX\n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"no wanted names: every item skipped",
         "> <A>\nv\n\n> <B>\nw\n\n$$$$\nnext\n",
         {},
         1,
         {},
         "next\n"},
        {"order of first occurrence, not of the names",
         "> <C>\nc\n\n> <X>\nx\n\n> <A>\na\n\n$$$$\n",
         {"A", "B", "C"},
         1,
         {{"> <C>", "C", "", "c"}, {"> <A>", "A", "", "a"}},
         ""},
        {"names match byte for byte", "> <a>\nv\n\n> <A >\nw\n\n$$$$\n", {"A"}, 1, {}, ""},
        {"a field twice: the later occurrence wins",
         "> <A> (1)\nfirst\nold\n\n> <A> (2)\nsecond\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A> (2)", "A", "2", "second"}},
         ""},
        {"a field twice, the later without value lines: the value stays",
         "> <A> (1)\nfirst\n\n> <A> (2)\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A> (2)", "A", "2", "first"}},
         ""},
        {"a name listed twice gives one item",
         "> <A>\nv\n\n> <A>\nw\n\n$$$$\n",
         {"A", "A"},
         1,
         {{"> <A>", "A", "", "w"}},
         ""},
        {"three value lines joined by LF",
         ">  <MP> (DT12)\n12\n 14 \n16\n\n$$$$\n",
         {"MP"},
         1,
         {{">  <MP> (DT12)", "MP", "DT12", "12\n 14 \n16"}},
         ""},
        {"an item without value lines", "> <A>\n\n$$$$\n", {"A"}, 1, {{"> <A>", "A", "", ""}}, ""},
        {"a value line of 300 columns keeps 256",
         "> <A>\n" + std::string(300, 'x') + "\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", std::string(256, 'x')}},
         ""},
        {"a long value line never gives a phantom record end",
         "> <A>\n" + long_line + "\nw\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", std::string(256, 'a') + "\nw"}},
         "next\n"},
        {"the same for a line outside items",
         long_line + "\n> <A>\nv\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         "next\n"},
        {"the same inside a skipped item",
         "> <X>\n" + long_line + "\n\n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"a wanted item ends at a line of blanks and tabs",
         "> <A>\nv\n \t \n> <B>\nw\n\n$$$$\n",
         {"A", "B"},
         1,
         {{"> <A>", "A", "", "v"}, {"> <B>", "B", "", "w"}},
         ""},
        {"a skipped item ends only at an empty line",
         "> <X>\nx\n   \n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {},
         ""},
        {"a header right after value lines is a value line",
         "> <A>\nv\n> <B>\nw\n\n$$$$\n",
         {"A", "B"},
         1,
         {{"> <A>", "A", "", "v\n> <B>\nw"}},
         ""},
        {"a header right after a skipped item's lines is skipped",
         "> <X>\nx\n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {},
         ""},
        {"a wanted value runs into $$$$: the next record joins it",
         "> <A>\nv\n$$$$\nmol 2\n  line 2\n\n> <A>\nw\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "w"}},
         "next\n"},
        {"a wanted value runs into $$$$, later field unwanted",
         "> <A>\nv\n$$$$\nmol 2\n  line 2\n\n> <B>\nw\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v\n$$$$\nmol 2\n  line 2"}},
         "next\n"},
        {"a skipped value runs into $$$$: skipped up to an empty line",
         "> <X>\nv\n$$$$\nmol 2\n\n> <A>\nw\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "w"}},
         "next\n"},
        {"any line beginning with $ ends the block",
         "> <A>\nv\n\n$end\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         "next\n"},
        {"a registry number longer than the field is cut",
         ">  <A> (" + long_reg + ")\nv\n\n$$$$\n",
         {"A"},
         1,
         {{">  <A> (" + long_reg + ")", "A", std::string(80, 'r'), "v"}},
         ""},
        {"a header line of 256 columns is cut to 255",
         header256 + "\nv\n\n$$$$\n",
         {"A"},
         1,
         {{header256.substr(0, 255), "A", std::string(80, 'r'), "v"}},
         ""},
        {"CR LF line ends",
         "> <A> (7)\r\nv1\r\nv2\r\n\r\n$$$$\r\nnext\r\n",
         {"A"},
         1,
         {{"> <A> (7)", "A", "7", "v1\nv2"}},
         "next\r\n"},
        {"a line of 255 columns ended by CR LF keeps no CR",
         "> <A>\r\n" + std::string(255, 'y') + "\r\nz\r\n\r\n$$$$\r\n",
         {"A"},
         1,
         {{"> <A>", "A", "", std::string(255, 'y') + "\nz"}},
         ""},
        {"a line of 256 columns ended by CR LF",
         "> <A>\r\n" + std::string(256, 'y') + "\r\n\r\n$$$$\r\n",
         {"A"},
         1,
         {{"> <A>", "A", "", std::string(256, 'y')}},
         ""},
        // End of input before a line beginning with "$".
        {"an empty file", "", {"A"}, 0, {}, ""},
        {"only a final $$$$ without line end", "$$$$", {"A"}, 0, {}, ""},
        {"items kept at end of file", "> <A>\nv\n\n", {"A"}, 0, {{"> <A>", "A", "", "v"}}, ""},
        {"a final $$$$ without line end is never seen",
         "> <A>\nv\n\n$$$$",
         {"A"},
         0,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"a last value line without line end is never seen",
         "> <A>\nv1\nv2",
         {"A"},
         0,
         {{"> <A>", "A", "", "v1"}},
         ""},
        {"a long last line without line end is never seen",
         "> <A>\nv1\n" + std::string(300, 'x'),
         {"A"},
         0,
         {{"> <A>", "A", "", "v1"}},
         ""},
        {"end of file while skipping an item", "> <X>\nx\n", {"A"}, 0, {}, ""},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ReadCase &c, std::ostream *out) { *out << c.description; }

class ReadDataBlock : public ::testing::TestWithParam<ReadCase> {};

// Checks one table row from all sides: the result, the items, the null array, the stream position
// and the messages. The position matters as much as the items, because a host reads the next
// record from there.
TEST_P(ReadDataBlock, ResultItemsAndWhereTheStreamStands) {
    const ReadCase &c = GetParam();
    SCOPED_TRACE(c.description);
    BlockRead read = read_block(c.text, c.names);
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.items, c.items);
    // The array must be null exactly when no wanted field was found, also when names were asked
    // for.
    EXPECT_EQ(read.items_null, c.items.empty());
    EXPECT_EQ(read.rest, c.rest);
    // Holds for the rows that return 0 too: running out of input is reported by the result alone,
    // without a message.
    EXPECT_EQ(read.messages, "");
}

// The last argument makes the test name of each row. GoogleTest needs these names to be unique and
// free of blanks and punctuation, so the descriptions cannot serve as they are.
INSTANTIATE_TEST_SUITE_P(Cases, ReadDataBlock, ::testing::ValuesIn(read_cases()), described);

// A long value grows its buffer by x 1.4 + 20 whenever the text would come
// within 4 bytes of its end.
TEST(ReadDataBlockValues, GrowAndReleaseUnfilledSlots) {
    std::string text = "> <B>\n";
    std::string value;
    // Eight lines of 200 characters joined by 7 line feeds give a value of 1607 characters. Each
    // line has its own letter, "a" to "h", so a line lost, repeated or overwritten while the
    // buffer moves shows up in the comparison.
    for (int i = 0; i < 8; ++i) {
        std::string line = std::string(200, static_cast<char>('a' + i));
        text += line + "\n";
        value += (i ? "\n" : "") + line;
    }
    text += "\n$$$$\n";
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("record.sdf", text));
    // Only the second of the three names occurs in the file. Its item still lands in slot 0, since
    // slots are filled in the order of occurrence.
    std::string slots = name_slots({"A", "B", "C"});
    mdl_data_block block{0, nullptr};
    // These two checks are ASSERTs because the lines below index into items, which a failed read
    // may leave null.
    ASSERT_EQ(read_mdl_data_block(stream.get(), &block, 3, slots.data()), 1);
    ASSERT_EQ(block.n_data, 1);
    EXPECT_EQ(block.items[0].value, value);
    // 1004 + 200 characters reach the margin: 1204 x 1.4 + 20 = 1705.
    EXPECT_EQ(block.items[0].value_size, 1705);
    // The array keeps its three items; the two unfilled ones have no value.
    EXPECT_EQ(block.items[1].value, nullptr);
    EXPECT_EQ(block.items[1].value_size, 0);
    EXPECT_EQ(block.items[2].value, nullptr);
    // n_data is 1 here while the array has three slots, so the release runs over a block with
    // unfilled slots as well.
    release(block);
}

// The new size is the old one times 1.4 plus 20, with the fraction dropped: 1020 gives 1428 + 20 =
// 1448. A result of 0 means that no valid size exists; it cannot be mistaken for a size, as even
// an old size of 0 grows to 20.
TEST(ReadDataBlockValues, GrowthSizeCannotWrap) {
    EXPECT_EQ(vyr::grown_value_size(0), 20);
    EXPECT_EQ(vyr::grown_value_size(1020), 1448);
    EXPECT_EQ(vyr::grown_value_size(1000000000), 1400000020);
    // The last size that can still grow: 1533916877 x 1.4 + 20 = 2147483647.8, cut to INT_MAX. One
    // more gives 2147483649.2, which no int holds, hence the 0 on the next line.
    EXPECT_EQ(vyr::grown_value_size(1533916877), INT_MAX);
    EXPECT_EQ(vyr::grown_value_size(1533916878), 0);  // beyond what value_size holds
    EXPECT_EQ(vyr::grown_value_size(INT_MAX), 0);
    EXPECT_EQ(vyr::grown_value_size(-1), 0);
}

// ---- Header lines ----------------------------------------------------------

struct HeaderCase {
    const char *line;
    const char *field_name;
    const char *reg_num;
};

// With two "<" in a line, the name starts after the last one, so both "<a<b>" and "<a> <b>" give
// "b". The name and the number are looked for independently of each other: parentheses inside the
// name also count, and "<Dose (mg)>" yields "mg" as its registry number.
const HeaderCase kHeaderCases[] = {
    {">  <MELT> (MFCD0012)", "MELT", "MFCD0012"},
    {"> 25 <ID>", "ID", ""},
    {">  (MFCD0012)", "", "MFCD0012"},
    {"> <NAME", "", ""},  // the ">" in column 1 never counts
    {">  <Dose (mg)>", "Dose (mg)", "mg"},
    {">  <a<b>", "b", ""},
    {">  <a> <b>", "b", ""},
    {">  >a< )b(", "", ""},  // closing before opening
    {">  <>", "", ""},
    {">", "", ""},
    {"", "", ""},
};

TEST(ParseMdlDataHeader, NameAndRegistryNumber) {
    for (const HeaderCase &c : kHeaderCases) {
        SCOPED_TRACE(c.line);
        // The start text shows whether the parser writes its outputs at all. A line without a name
        // or number must give empty strings, not leave behind what the caller's buffers held.
        char field_name[64] = "untouched";
        char reg_num[64] = "untouched";
        // The result is 1 for every row, even for the empty line, so it does not tell whether a
        // name was found. Callers have to look at the strings.
        EXPECT_EQ(parse_mdl_data_header(c.line, field_name, reg_num), 1);
        EXPECT_STREQ(field_name, c.field_name);
        EXPECT_STREQ(reg_num, c.reg_num);
    }
}

// ---- Skipping ----------------------------------------------------------------

struct SkipCase {
    const char *description;
    std::string text;
    std::string rest;
};

// Skipping knows nothing of items: the first line beginning with "$" ends it, even where
// read_mdl_data_block would take that line as part of a value. It also accepts a final "$$$$"
// without line end, which the reader never sees.
TEST(SkipMdlDataBlock, ConsumeThroughTheFirstDollarLine) {
    const std::string long_line = dollar_trap_line();
    const std::vector<SkipCase> cases = {
        {"items and the delimiter", "> <A>\nv\n\n$$$$\nnext\n", "next\n"},
        {"a value line beginning with $", "> <A>\n$5.00\nv\n\n$$$$\n", "v\n\n$$$$\n"},
        {"a long line never gives a phantom line", long_line + "\n$$$$\nnext\n", "next\n"},
        {"a long line beginning with $ is consumed whole", "$" + std::string(300, 'c') + "\nnext\n",
         "next\n"},
        {"CR LF line ends", "> <A>\r\nv\r\n\r\n$$$$\r\nnext\r\n", "next\r\n"},
        {"a final $$$$ without line end is consumed", "> <A>\nv\n\n$$$$", ""},
        {"end of file", "> <A>\nv\n", ""},
        {"an empty file", "", ""},
    };
    // Both functions have to meet the same table. The braced list compiles only as long as their
    // signatures are identical, since the loop deduces a single element type.
    for (auto skip : {skip_mdl_data_block, skip_to_next_mol}) {
        for (const SkipCase &c : cases) {
            SCOPED_TRACE(c.description);
            // A new file and stream for each pairing, because a skip leaves the stream further on.
            TempDir dir;
            SfilePtr stream = open_sfile(dir.write("record.sdf", c.text));
            // The result is 0 at a delimiter and at the end of the input alike, so only the
            // position tells the two apart.
            EXPECT_EQ(skip(stream.get()), 0);
            EXPECT_EQ(c.text.substr(static_cast<size_t>(sftell(stream.get()))), c.rest);
        }
    }
}

// ---- Writing -------------------------------------------------------------------

class DataBlockWriter : public ::testing::Test {
   protected:
    void SetUp() override {
        // A reallocation would move the strings, and short ones usually keep their characters
        // inside the string object, so value pointers taken earlier would dangle. Five are added;
        // raise the number before adding more than eight.
        values_.reserve(8);  // the items point into these
        // The five items cover name and number, name only, number only, neither, and a null value.
        // The fourth has a value but nothing to put in a header line, so it must leave no trace in
        // the output.
        add("A", "7", "v1\nv2");
        add("B", "", "");
        add("", "R9", "x");
        add("", "", "not written");
        add("C", "", nullptr);
        // Set after the last add, because items_ may reallocate while it grows and would leave
        // block_ pointing at the old array.
        block_ = {static_cast<int>(items_.size()), items_.data()};
    }
    // Appends one item whose header differs from anything the writer should produce, which shows
    // that header lines are built from the name and number. The strcpy calls do not check lengths,
    // so names and numbers must fit their fields.
    void add(const char *name, const char *reg, const char *value) {
        mdl_data_item item{};
        std::strcpy(item.header, "> <not used for writing>");
        std::strcpy(item.field_name, name);
        std::strcpy(item.reg_num, reg);
        // A null value still adds an empty string, but the item then gets a null pointer. An empty
        // value points at the string's terminator instead, so both kinds reach the writer.
        values_.emplace_back(value ? value : "");
        item.value = value ? &values_.back()[0] : nullptr;
        items_.push_back(item);
    }

    // An item without a number keeps the blank after its name, as in "<B> ". An empty or null
    // value gives one empty value line, and the empty line closing the item follows, hence two
    // empty lines after B and C.
    static constexpr const char *kWritten = R"(>  <A> (7)
v1
v2

>  <B> 


>  (R9)
x

>  <C> 


)";
    // Owns the characters that the items point to, so it has to live as long as block_ is in use.
    std::vector<std::string> values_;
    std::vector<mdl_data_item> items_;
    mdl_data_block block_{};
    TempDir dir_;
};

TEST_F(DataBlockWriter, WritesEachItemWithANameOrNumber) {
    std::string path = dir_.file("items.sdf");
    {
        // The inner scope ends the stream before the file is read back; otherwise buffered output
        // could be missing from the comparison.
        SfilePtr stream = open_sfile(path, "wb");
        EXPECT_EQ(s_write_mdl_data_block_to_file(&block_, stream.get()), 1);
    }
    EXPECT_EQ(read_file(path), kWritten);
}

// The items must return in file order although the names are listed in another one, and the empty
// name must match the item that has only a number. The null value of C comes back as an empty
// string, so the difference between the two is lost in the file.
TEST_F(DataBlockWriter, ReadsBackWhatItWrote) {
    std::string path = dir_.file("items.sdf");
    {
        SfilePtr stream = open_sfile(path, "wb");
        s_write_mdl_data_block_to_file(&block_, stream.get());
        // The writer does not end the record itself. Without this line the read would meet the end
        // of the input and return 0.
        sfputs("$$$$\n", stream.get());
    }
    BlockRead read = read_block(read_file(path), {"C", "B", "A", ""});
    EXPECT_EQ(read.result, 1);
    std::vector<Item> expected = {{">  <A> (7)", "A", "7", "v1\nv2"},
                                  {">  <B> ", "B", "", ""},
                                  {">  (R9)", "", "R9", "x"},
                                  {">  <C> ", "C", "", ""}};
    EXPECT_EQ(read.items, expected);
}

// The text written before and after through the same FILE shows that the items go in at the
// current position and that the caller can go on using the stream. A null stream gives 0.
TEST_F(DataBlockWriter, FileStreamTwinLeavesTheHostStreamOpen) {
    std::string path = dir_.file("items.sdf");
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fputs("before\n", fp);
    EXPECT_EQ(write_mdl_data_block_to_file(&block_, fp), 1);
    std::fputs("after\n", fp);
    std::fclose(fp);
    EXPECT_EQ(read_file(path), std::string("before\n") + kWritten + "after\n");
    EXPECT_EQ(write_mdl_data_block_to_file(&block_, nullptr), 0);
}

// A count of 0 with a null array is a valid block: the writer succeeds without touching the items.
TEST_F(DataBlockWriter, EmptyBlockWritesNothing) {
    std::string path = dir_.file("items.sdf");
    mdl_data_block empty{0, nullptr};
    {
        SfilePtr stream = open_sfile(path, "wb");
        EXPECT_EQ(s_write_mdl_data_block_to_file(&empty, stream.get()), 1);
    }
    EXPECT_EQ(read_file(path), "");
}

// ---- Values for display ----------------------------------------------------------

TEST(MdlProcessDataValue, LineBreaksBecomeBars) {
    // Each line feed becomes three characters, so the shown text can be longer than the input:
    // "a\nb\nc" grows from 5 to 9. A carriage return is left as it is.
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"", ""},      {"one line", "one line"},      {"a\nb\nc", "a | b | c"},
        {"\n", " | "}, {"cr\r\nkept", "cr\r | kept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(mdl_process_data_value(c.text), c.shown);
    }
    EXPECT_STREQ(mdl_process_data_value(nullptr), "");
    // One buffer for all calls: a long text, then a short one.
    std::string long_text = std::string(5000, 'q') + "\n" + std::string(5000, 'r');
    // The buffer has to grow for 10003 characters. Copying the result into a string keeps it apart
    // from the next call, which reuses the buffer.
    EXPECT_EQ(std::string(mdl_process_data_value(long_text.c_str())),
              std::string(5000, 'q') + " | " + std::string(5000, 'r'));
    // Must end after its 5 characters, with nothing left over from the long text before it.
    EXPECT_STREQ(mdl_process_data_value("x\ny"), "x | y");
}

}  // namespace
