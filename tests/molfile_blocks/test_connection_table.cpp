// The connection table: the counts, atom and bond lines, the property lines
// counted before they are read, the closing end line, the written forms, and
// the malformed blocks that the reader must survive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "block_fixtures.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// What one read gave: the reader's result, the messages it sent, and the line at which it left the
// stream.
struct CtabRead {
    int result;
    std::string messages;
    std::string next;
};

// Reads the text through a real file into the caller's table, which the caller keeps also when the
// read fails. The messages are copied before next_line reads further, so that nothing reported by
// that extra read is mixed in.
CtabRead read_table(const std::string &text, OwnedMol &table) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("ctab.mol", text));
    MessageCapture capture;
    CtabRead read;
    read.result = read_mdl_ctab_block(stream.get(), &table.ctab);
    read.messages = capture.text();
    read.next = next_line(stream.get());
    return read;
}

// With rgroup_as_h at 1, the default, the symbol "R# " goes out as "H  ". The last argument, 0
// here, leaves out the closing "$$$$" line.
std::string written_table(const mdl_ctab_struc &ctab, int rgroup_as_h = 1) {
    return written_by([&](sfile *out) { s_write_mdl_ctab_to_file(&ctab, out, rgroup_as_h, 0); });
}

const char *const kAtomC =
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";

TEST(ConnectionTable, PropertyCountIsReplacedByTheLinesCounted) {
    const std::string text = std::string("  3  2  0  0  0  0  0  0  0  0999 V2000\n") + kAtomC +
                             kAtomC + kAtomC + "  1  2  1  0\n  2  3  1  0\n" +
                             "M  CHG  1   1   1\nM  ISO  1   2  13\nM  END\nnext\n";
    OwnedMol table;
    CtabRead read = read_table(text, table);
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(read.next, "next");
    EXPECT_EQ(table.ctab.n_atoms, 3);
    EXPECT_EQ(table.ctab.n_bonds, 2);
    // The 999 of the counts line is not kept: the two lines before "M  END" are counted instead.
    EXPECT_EQ(table.ctab.n_properties, 2);
    EXPECT_STREQ(table.ctab.version, " V2000");
    // Bond lines that end early leave their later fields 0.
    EXPECT_EQ(table.ctab.bonds[0].topology, 0);
    // The written count includes "M  END", so two property lines give 3. The bond lines, read with
    // four fields, are written with all seven.
    EXPECT_EQ(written_table(table.ctab), std::string("  3  2  0  0  0  0  0  0  0  0  3 V2000\n") +
                                             kAtomC + kAtomC + kAtomC +
                                             "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\n" +
                                             "M  CHG  1   1   1\nM  ISO  1   2  13\nM  END\n");
}

TEST(ConnectionTable, CountsLineEndingAfterTheBondCount) {
    OwnedMol table;
    CtabRead read = read_table(std::string("  1  0\n") + kAtomC + "M  END\n", table);
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(table.ctab.n_atoms, 1);
    EXPECT_EQ(table.ctab.n_bonds, 0);
    EXPECT_EQ(table.ctab.n_properties, 0);
    // The line ends before the version field, and the version gets its default.
    EXPECT_STREQ(table.ctab.version, " V2000");
    EXPECT_STREQ(table.ctab.atoms[0].symbol, "C  ");
    // A count of zero allocates nothing, so code that walks these arrays must go by the counts and
    // not expect a pointer.
    EXPECT_EQ(table.ctab.bonds, nullptr);
    EXPECT_EQ(table.ctab.properties, nullptr);
    EXPECT_EQ(read.next, "<end>");
}

TEST(ConnectionTable, V3000IsRefused) {
    // The version field is six characters wide, and the blank may stand on either side of the
    // name. The message quotes the field as read, blank included.
    for (const char *version : {" V3000", "V3000 "}) {
        SCOPED_TRACE(version);
        OwnedMol table;
        CtabRead read = read_table(
            std::string("  0  0  0     0  0            999") + version + "\nM  V30 BEGIN CTAB\n",
            table);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.messages,
                  std::string("Error. Cannot read Ctab block version ") + version + "\n");
        // The refusal comes before any line after the counts line is used: the 999 is not left in
        // the table and no array is allocated.
        EXPECT_EQ(table.ctab.n_properties, 0);
        EXPECT_EQ(table.ctab.atoms, nullptr);
        EXPECT_EQ(table.ctab.properties, nullptr);
    }
    // "V3000" at the line end, without a blank after it, is neither form.
    OwnedMol table;
    CtabRead read = read_table("  0  0  0     0  0            999V3000\nM  END\n", table);
    // Only five characters are left on this line, so the field matches neither six-character form
    // and the block is read as an ordinary empty table.
    EXPECT_EQ(read.result, 1);
    EXPECT_STREQ(table.ctab.version, "V3000");
    EXPECT_EQ(read.messages, "");
}

TEST(ConnectionTable, ChargeCodeAndChgLine) {
    OwnedMol table;
    CtabRead read =
        read_table(std::string("  2  0  0  0  0  0  0  0  0  0999 V2000\n") +
                       "    0.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  "
                       "0  0\n" +
                       kAtomC + "M  CHG  1   1  -1\nM  END\n",
                   table);
    ASSERT_EQ(read.result, 1);
    const mdl_atom_structure &atom = table.ctab.atoms[0];
    // The code and the charge are kept apart: code 3 stands for +1, yet the "M  CHG" line sets
    // charge2 to -1 and leaves the code at 3. Both must survive, as the writer puts out the code
    // from one field and the property line from its own record.
    EXPECT_EQ(atom.mdl_charge, 3);
    EXPECT_EQ(atom.charge2, -1.0f);  // "M  CHG" wins over the code
    EXPECT_EQ(table.ctab.atoms[1].charge2, 0.0f);
    // The writer writes the code; the charge goes out through the property line.
    EXPECT_EQ(written_table(table.ctab),
              std::string("  2  0  0  0  0  0  0  0  0  0  2 V2000\n") +
                  "    0.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0\n" +
                  kAtomC + "M  CHG  1   1  -1\nM  END\n");

    OwnedMol coded;
    ASSERT_EQ(read_table(std::string("  1  0\n") +
                             "    0.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  "
                             "0\nM  END\n",
                         coded)
                  .result,
              1);
    // Without a "M  CHG" line the code decides: 3 gives +1.
    EXPECT_EQ(coded.ctab.atoms[0].charge2, 1.0f);
}

TEST(ConnectionTable, AtomLineEndingAfterItsSymbol) {
    OwnedMol table;
    CtabRead read = read_table("  1  0\n    1.0000    2.0000    3.0000 N\nM  END\n", table);
    ASSERT_EQ(read.result, 1);
    const mdl_atom_structure &atom = table.ctab.atoms[0];
    EXPECT_EQ(atom.z, 3.0);
    // Only one character was left on the line, so the symbol is "N" and not "N  " as from a full
    // line. The fields after it are 0.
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
    OwnedMol table;
    // Counting stops at "$$$$", so the two lines before it are the properties. The delimiter must
    // stay in the stream, or the caller would run on into the next record.
    CtabRead read = read_table("  0  0\nM  CHG  1   1   1\nM  ISO  1   1  13\n$$$$\nnext\n", table);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(table.ctab.n_properties, 2);
    EXPECT_EQ(read.next, "$$$$");  // nothing consumed for the end line

    OwnedMol data;
    // A data header ends the table in the same way and is left for the reader of the data block.
    read = read_table("  0  0\nM  CHG  1   1   1\n> <NAME>\n", data);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(data.ctab.n_properties, 1);
    EXPECT_EQ(read.next, "> <NAME>");

    OwnedMol short_end;
    // With one blank "M END" is not a property line, so it is not counted, but the closing read
    // still consumes it.
    read = read_table("  0  0\nM  CHG  1   1   1\nM END\nnext\n", short_end);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(short_end.ctab.n_properties, 1);
    EXPECT_EQ(read.next, "next");
}

TEST(ConnectionTable, LinesNotBeginningWithM) {
    // An atom alias pair before the first "M  " line: both lines reported and
    // consumed, the records go to the "M  " lines.
    OwnedMol table;
    CtabRead read =
        read_table(std::string("  1  0\n") + kAtomC +
                       "A    1\nalias\nM  CHG  1   1   1\nM  ISO  1   1  13\nM  END\nnext\n",
                   table);
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(read.messages,
              "\"A    1\". Property line not starting with M, skipped\n"
              "\"alias\". Property line not starting with M, skipped\n");
    // Skipped lines take no record: the count is 2 and the first record is the "M  CHG" line,
    // although two lines stood before it.
    EXPECT_EQ(table.ctab.n_properties, 2);
    EXPECT_STREQ(table.ctab.properties[0].tag, "M  CHG");
    EXPECT_STREQ(table.ctab.properties[1].tag, "M  ISO");
    EXPECT_EQ(read.next, "next");

    // After the last counted line the loop ends: the closing read takes the
    // alias line, and "M  END" stays in the stream.
    OwnedMol after;
    read = read_table("  0  0\nM  CHG  1   1   1\nA    1\nM  END\n", after);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.messages, "");
    EXPECT_EQ(read.next, "M  END");
}

TEST(ConnectionTable, AtomListAndStextLinesAreSkipped) {
    const std::string long_stext(7000, 's');
    OwnedMol table;
    // The third count announces two atom-list lines and the sixth one stext entry, which takes two
    // lines, so four lines are passed over before the properties. The long stext lines must be
    // consumed to their ends, or their remainders would be taken for the lines that follow.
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
    OwnedMol table;
    CtabRead read = read_table(
        "  0  0\nM  ZZZ" + tail + "\nM  CHG  1   1   1" + tail + "\nM  END" + tail + "\nnext\n",
        table);
    ASSERT_EQ(read.result, 1);
    // The unknown "M  ZZZ" line is reported as skipped but keeps its record, so "M  CHG" is the
    // second one.
    EXPECT_EQ(table.ctab.n_properties, 2);
    // Only 80 characters of a line are stored; the rest is read and dropped, so that it is not
    // taken for a line of its own.
    EXPECT_EQ(std::strlen(table.ctab.properties[0].line), 80u);
    EXPECT_STREQ(table.ctab.properties[1].tag, "M  CHG");
    EXPECT_EQ(read.messages, "property \"M  ZZZ\" (unknown) skipped \n");
    EXPECT_EQ(read.next, "next");
}

TEST(ConnectionTable, CountsNotBackedByTheFile) {
    // 999 atoms announced, three present: the fourth "atom" is a bond line.
    OwnedMol many;
    CtabRead read = read_table(std::string("999  2\n") + kAtomC + kAtomC + kAtomC +
                                   "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\nM  END\n",
                               many);
    EXPECT_EQ(read.result, 0);
    // The coordinate field is ten columns wide, so the message quotes the first ten characters of
    // the bond line.
    EXPECT_EQ(read.messages, "\"  1  2  1 \" is not a number\n");
    // After a failed read n_atoms still holds the announced number, though only three atoms were
    // read. The counts of a failed table say nothing about how many records are filled.
    EXPECT_EQ(many.ctab.n_atoms, 999);
    EXPECT_NE(many.ctab.atoms, nullptr);  // released by free_mdl_mol

    OwnedMol at_end;
    read = read_table(std::string("999  0\n") + kAtomC, at_end);
    EXPECT_EQ(read.result, 0);
    // Running out of input fails without a message, unlike a field that is not a number.
    EXPECT_EQ(read.messages, "");

    // Negative counts read no lines.
    OwnedMol negative;
    read = read_table(" -1 -2 -3  0  0 -4\nM  CHG  1   1   1\nM  END\nnext\n", negative);
    EXPECT_EQ(read.result, 1);
    // Negative counts are kept as read and written back unchanged, so loops and allocations must
    // treat them as none.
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
    std::string input;
    const char *message;
};

// Each message quotes the exact columns of the field: three for counts and codes, ten for
// coordinates, one for the column after the coordinates. Columns whose values are not kept must be
// numbers too. Several inputs simply stop at the bad field, as nothing after it is needed.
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

// GoogleTest finds this by the argument's type and prints the description in place of the raw
// bytes of the case.
void PrintTo(const NotANumberCase &c, std::ostream *os) { *os << c.description; }

class CtabNotANumber : public ::testing::TestWithParam<NotANumberCase> {};

TEST_P(CtabNotANumber, FailsWithTheFieldText) {
    OwnedMol table;
    CtabRead read = read_table(GetParam().input, table);
    EXPECT_EQ(read.result, 0);
    // The comparison is with all the text captured, so a second message after the first error
    // would fail the test too.
    EXPECT_EQ(read.messages, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, CtabNotANumber, ::testing::ValuesIn(kNotANumber), described);

TEST(ConnectionTable, WrittenForms) {
    mdl_atom_structure atoms[2];
    // The records are filled by hand, so each needs its defaults first; the writer puts out fields
    // that this test never sets.
    for (mdl_atom_structure &atom : atoms) init_mdl_atom_structure(&atom);
    std::strcpy(atoms[0].symbol, "R# ");
    atoms[0].x = 1.23456;
    atoms[0].map_number = 1234;  // four digits take four columns
    std::strcpy(atoms[1].symbol, "Cl");
    atoms[1].mdl_charge = 5;
    atoms[1].charge2 = 2.0f;  // not written
    mdl_bond_structure bond;
    init_mdl_bond_structure(&bond);
    bond.atom1 = 1;
    bond.atom2 = 1002;
    bond.type = 1;
    bond.rc_status = 4;
    // A plain struct and not an OwnedMol: the atoms and the bond lie on the stack and must not be
    // freed with the table.
    mdl_ctab_struc ctab;
    mdl_init_ctab_struc(&ctab);
    ctab.n_atoms = 2;
    ctab.n_bonds = 1;
    ctab.atoms = atoms;
    ctab.bonds = &bond;
    ctab.n_rxn_comp = 1000;

    // Widths are minimums. The 1000 and 1234 take four columns and push the rest of the line to
    // the right, and atoms 1 and 1002 run together as "  11002". The x of 1.23456 is rounded to
    // 1.2346. With no property lines the count is 1, for "M  END" alone.
    const char *rgroup_as_h = R"(  2  1  0  0  0  01000  0  0  0  1 V2000
    1.2346    0.0000    0.0000 H   0  0  0  0  0  0  0  0  01234  0  0
    0.0000    0.0000    0.0000  Cl 0  5  0  0  0  0  0  0  0  0  0  0
  11002  1  0  0  0  4
M  END
)";
    EXPECT_EQ(written_table(ctab, 1), rgroup_as_h);
    std::string kept = rgroup_as_h;
    // Both symbols have three characters, so the replacement leaves every other column where it
    // was.
    kept.replace(kept.find("H  "), 3, "R# ");
    EXPECT_EQ(written_table(ctab, 0), kept);
    EXPECT_STREQ(atoms[0].symbol, "R# ");  // the record is not changed
    EXPECT_EQ(written_by([&](sfile *out) { s_write_mdl_ctab_to_file(&ctab, out, 1, 1); }),
              std::string(rgroup_as_h) + "$$$$\n");

    // An empty table: the counts line and "M  END".
    mdl_ctab_struc empty;
    mdl_init_ctab_struc(&empty);
    EXPECT_EQ(written_table(empty), "  0  0  0  0  0  0  0  0  0  0  1 V2000\nM  END\n");
}

}  // namespace
