// check: the records that fail, with the line on which the reading stopped,
// and the warnings: what the library cuts, splits or cannot name.
#include <string>
#include <vector>

#include "vyrsd_fixture.hpp"

namespace vyrsdtest {
namespace {

// One record for each warning, and text after the last delimiter line.
const std::string kWarningsSdf =
    tiny_molecule(std::string(90, 'n'),
                  ">  <A,B>\n1\n\n>  <" + std::string(85, 'F') + ">\n2\n\n$$$$\n") +
    tiny_molecule("long", ">  <L>\n" + std::string(300, 'x') + "\r\n\n$$$$\n") +
    tiny_molecule("price", ">  <PRICE>\n$100\n\n$$$$\n") +
    tiny_molecule("no blank line", ">  <ID>\nW-4\n$$$$\n") +
    "v3000\n  VyrDraw 12222602302D\n\n  0  0  0     0  0            999 V3000\n"
    "M  V30 BEGIN CTAB\nM  V30 END CTAB\nM  END\n>  <ID>\nW-5\n\n$$$$\n" +
    tiny_molecule("fine",
                  ">  <" + std::string(80, 'G') + ">\n" + std::string(256, 'y') + "\n\n$$$$\n") +
    "\n  \nleft over\n";

// What check says of the first record of kWarningsSdf.
const std::string kFirstRecordWarnings =
    "molecule 1 at offset 0: read with warnings\n"
    "  warning: line 1: molecule name longer than 80 bytes (90): the library keeps the first 80\n"
    "  warning: line 6: field name <A,B> holds a comma: the comma-joined field list cannot name "
    "it\n"
    "  warning: line 9: field name longer than 80 bytes (85): the library keeps the first 80\n";

std::string dollar_line_warning(int line, const std::string &item) {
    return "  warning: line " + std::to_string(line) +
           ": line beginning with \"$\" before the blank line that ends data item <" + item +
           ">: the library ends the record here, its data block reader reads on\n";
}

TEST_F(Vyrsd, CheckListsAndCountsTheWarnings) {
    dir_.write("warnings.sdf", kWarningsSdf);
    // Warnings alone do not fail the check. A V3000 record is named as such,
    // not counted as a failure; the blank record that the "$" line split off
    // (molecule 4) reads without a word.
    expect(vyrsd({"check", "warnings.sdf"}),
           kFirstRecordWarnings + "molecule 2 at offset 251: read with warnings\n" +
               "  warning: line 7: data line longer than 256 bytes (300): the library keeps the "
               "first 256\n" +
               "molecule 3 at offset 620: read with warnings\n" + dollar_line_warning(7, "PRICE") +
               "molecule 5 at offset 697: read with warnings\n" + dollar_line_warning(8, "ID") +
               "molecule 6 at offset 777: not read\n"
               "  warning: line 4: V3000 record: the library reads V2000 connection tables only\n"
               "after molecule 7, offset 1309: warning: line 3: text after the last delimiter "
               "line, in no molecule\n"
               "7 molecules read: 0 failed, 0 with messages, 8 warnings\n",
           "", 0);
    // With a failure as well, the status is 1.
    dir_.write("both.sdf", kWarningsSdf.substr(0, 251) + kBadSdf);
    expect(vyrsd({"check", "both.sdf"}),
           kFirstRecordWarnings +
               "molecule 3 at offset 419: failed at line 5\n  \"    zzzzzz\" is not a number\n"
               "molecule 4 at offset 590: read with messages\n"
               "  property \"M  ZZZ\" (unknown) skipped \n"
               "molecule 5 at offset 772: failed at line 4\n  \"  x\" is not a number\n"
               "5 molecules read: 2 failed, 1 with messages, 3 warnings\n",
           "", 1);
    // Blank lines after the last delimiter line are no text.
    expect(vyrsd({"check", "two.sdf"}), "2 molecules read: 0 failed, 0 with messages, 0 warnings\n",
           "", 0);
}

// Where a molecule cannot be read, the messages say on which line of it the
// reading stopped, and why.
TEST_F(Vyrsd, FailuresSayTheLineAndWhy) {
    // The last field of line 2 ends early: its read takes in the line end.
    dir_.write("registry.sdf",
               "reg\n  VyrDraw 12222602302D 1   1.00000     0.00000  x\n\n"
               "  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n");
    // A molfile that ends in its atom block: no message tells why.
    dir_.write("cut.mol",
               "cut\n\n\n  2  0  0  0  0  0  0  0  0  0999 V2000\n"
               "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n");
    expect(vyrsd({"check", "registry.sdf"}),
           "molecule 1 at offset 0: failed at line 2\n  \"  x\" is not a number\n"
           "1 molecules read: 1 failed, 0 with messages, 0 warnings\n",
           "", 1);
    expect(vyrsd({"show", "registry.sdf", "1"}), "",
           "vyrsd: registry.sdf: molecule 1 at offset 0 cannot be read: line 2: \"  x\" is not a "
           "number\n",
           1);
    expect(vyrsd({"check", "cut.mol"}),
           "molecule 1 at offset 0: failed at line 5\n"
           "1 molecules read: 1 failed, 0 with messages, 0 warnings\n",
           "", 1);
    // count takes the file for what the library counts; the commands that
    // show or write molecules read it first.
    expect(vyrsd({"count", "cut.mol"}), "1\tcut.mol\n", "", 0);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"show", "cut.mol", "1"},
                                                 {"extract", "cut.mol", "1", "-o", "out.sdf"}}) {
        expect(vyrsd(args), "",
               "vyrsd: cut.mol: not an SD file or molfile: line 5: the record ends early\n", 1);
    }
    EXPECT_FALSE(exists("out.sdf"));
}

}  // namespace
}  // namespace vyrsdtest
