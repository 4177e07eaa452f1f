// The property lines of the connection table: one line read into one record
// by mdl_get_property, tag by tag, with the charges it sets, its counts above
// a record's capacity, and lines cut short, over long or malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// The int whose four bytes are 0x5a, the byte that Read fills the records with. An aal_atom still
// equal to it shows that the call did not write the field.
constexpr int kUntouched = 0x5a5a5a5a;
// 0.25 is exact in a float and equals no whole charge, so an atom left alone can be told from one
// set to 0, 1 or -1 with a plain comparison.
constexpr float kAtomCharge = 0.25f;

// One row of the table. The defaults describe a line that was taken but gave no entries, so a row
// states just what differs from that.
struct PropertyCase {
    std::string description;
    std::string input;  // the line and whatever follows it
    int result = 1;
    // 1 when the line took up the record, even if reading its fields then failed (result 0), and 0
    // when the record stays blank.
    int advance = 1;
    std::string tag = " ";
    std::string line;  // defaults to the first line of input, 80 columns at most
    int n_entries = 0;
    std::vector<int> ids, values;    // the leading entries; the others stay 0
    std::vector<std::string> texts;  // the leading texts; the others stay " "
    int aal_atom = kUntouched;
    std::string sdt_name = " ", sdt_units = " ", sgroup_text = " ";
    std::string messages;
    std::string next = "next";  // the line after the call
    // One expected charge2 for each of the three atoms that Read sets up.
    std::vector<float> charges{kAtomCharge, kAtomCharge, kAtomCharge};

    // The body works on input, not on text, because text has already been moved from.
    PropertyCase(std::string what, std::string text)
        : description(std::move(what)), input(std::move(text)) {
        // Stopping at the CR keeps it out of the expected line. With no line end at all, end is
        // npos, the minimum gives 80 and substr stops at the end of the text.
        size_t end = input.find_first_of("\r\n");
        line = input.substr(0, std::min<size_t>(end, 80));
    }
    // Returns the row itself, and leaves the default blank tag to rows whose line is skipped
    // rather than parsed.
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

// The text must not be longer than width: the difference is unsigned and would wrap to a huge
// count.
std::string pad(const std::string &text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

std::vector<PropertyCase> property_cases() {
    std::vector<PropertyCase> cases;
    // The row is finished by set and stored before add returns, so the lambdas in the loops below
    // may hold the loop's tag by reference.
    auto add = [&](PropertyCase c, const std::function<void(PropertyCase &)> &set) {
        set(c);
        cases.push_back(std::move(c));
    };

    // After the tag come a count of three columns and numbers of four: "  2", then "   1", "  -1",
    // "   3", "   1". Atom 1 becomes -1 and atom 3 becomes 1, while atom 2 is not named and keeps
    // 0.25.
    add({"CHG two pairs set two charges", "M  CHG  2   1  -1   3   1\nnext\n"}, [](auto &c) {
        c.parsed("M  CHG");
        c.n_entries = 2;
        c.ids = {1, 3};
        c.values = {-1, 1};
        c.charges = {-1.0f, kAtomCharge, 1.0f};
    });
    // Atom numbers run from 1 to 3 here. 5 lies above and 0 and -1 lie below, yet the three pairs
    // are still stored in the record as read.
    add({"CHG atoms out of range change none", "M  CHG  3   5   2   0   1  -1   1\nnext\n"},
        [](auto &c) {
            c.parsed("M  CHG");
            c.n_entries = 3;
            c.ids = {5, 0, -1};
            c.values = {2, 1, 1};
        });
    // Both pairs name atoms that exist, 1 and 3, so a tag handled like CHG would show up as a
    // charge of 2 or 13 in place of 0.25.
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
    // The atom number 7 comes before the count and goes to aal_atom, the one field that holds
    // kUntouched in the other rows.
    add({"AAL", "M  AAL  7  2   2   3   4   5\nnext\n"}, [](auto &c) {
        c.parsed("M  AAL");
        c.aal_atom = 7;
        c.n_entries = 2;
        c.ids = {2, 4};
        c.values = {3, 5};
    });
    // Here an entry is a number of four columns, a blank and three characters. The numbers go to
    // ids, the characters to texts, and values stay 0.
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
    // The line end cuts the three-character text short, and what was there is kept as "H" without
    // padding.
    add({"SCN ending inside its text", "M  SCN  1   1 H\nnext\n"}, [](auto &c) {
        c.parsed("M  SCN");
        c.n_entries = 1;
        c.ids = {1};
        c.texts = {"H"};
    });
    // The leading number goes to ids[0] and the members to values, so n_entries counts values and
    // not ids.
    for (const char *tag : {"M  SAL", "M  SBL", "M  SPA"}) {
        add({std::string(tag) + " members", std::string(tag) + "   1  3   4   5   6\nnext\n"},
            [&](auto &c) {
                c.parsed(tag);
                c.n_entries = 3;
                c.ids = {1};
                c.values = {4, 5, 6};
            });
    }
    // The count is in triples: n_entries is 2 while 2 * 3 = 6 numbers land in values.
    add({"CRS triples", "M  CRS   2  2   1   2   3   4   5   6\nnext\n"}, [](auto &c) {
        c.parsed("M  CRS");
        c.ids = {2};
        c.n_entries = 2;
        c.values = {1, 2, 3, 4, 5, 6};
    });
    // The three numbers fill values[0] to values[2] and ids stay 0. Of "1-3,5" the record takes
    // "1-3", and the rest is consumed with the line.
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
    // The same columns as in the SMT row above, but SED drops the one before the text, so "Ph" has
    // no leading blank.
    add({"SED text after the blank", "M  SED   1 Ph\nnext\n"}, [](auto &c) {
        c.parsed("M  SED");
        c.ids = {1};
        c.sgroup_text = "Ph";
    });
    // The line has 10 + 85 = 95 columns. Its stored copy ends at column 80 and so holds 70 of the
    // letters, while sgroup_text holds 80: the text does not come from the shortened copy.
    add({"SMT text of 80 columns", "M  SMT   1" + std::string(85, 't') + "\nnext\n"}, [](auto &c) {
        c.parsed("M  SMT");
        c.ids = {1};
        c.sgroup_text = std::string(80, 't');
    });
    // After the number and a blank, the fields are 30, 2, 20 and 2 columns wide. The record keeps
    // the first 20 of the name, and the two short fields go to texts[0] and texts[1] with their
    // blanks.
    add({"SDT whole line",
         "M  SDT   1 " + pad("MELTING_POINT", 30) + "N " + pad("DEG C", 20) + " =\nnext\n"},
        [](auto &c) {
            c.parsed("M  SDT");
            c.ids = {1};
            c.sdt_name = pad("MELTING_POINT", 20);
            c.texts = {"N ", " ="};
            c.sdt_units = pad("DEG C", 20);
        });
    // The name fills its 30 columns. The ten beyond "T" have to be read and dropped, or "UV" would
    // turn up in texts[0] and shift the units.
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
    // These tags are recognised, so the message lacks "(unknown)". The line is still stored and
    // takes up a record, but the tag field stays blank.
    for (const char *tag : {"M  LIN", "M  ALS", "M  SDS", "M  SBV", "M  SDI", "M  SDD", "M  $3D"}) {
        add({std::string(tag) + " kept unparsed", std::string(tag) + "  1   1   2   3\nnext\n"},
            [&](auto &c) { c.messages = "property \"" + std::string(tag) + "\" skipped \n"; });
    }
    add({"unknown tag", "M  ZZZ  1   1   1\nnext\n"},
        [](auto &c) { c.messages = "property \"M  ZZZ\" (unknown) skipped \n"; });
    add({"tags are case-sensitive", "M  chg  1   1  -1\nnext\n"},
        [](auto &c) { c.messages = "property \"M  chg\" (unknown) skipped \n"; });
    // The message shows six columns for the tag, so a single "M" gets five blanks in front.
    add({"short tag shown right-aligned", "M\nnext\n"},
        [](auto &c) { c.messages = "property \"     M\" (unknown) skipped \n"; });
    // The line is consumed, since the next one read is "next", but advance 0 and the blank line
    // field show that no record was used up.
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
    // 6 + 74 = 80 columns, the longest line that is stored whole. Its line end must still be found
    // without swallowing the next line.
    add({"line of exactly 80 columns", "M  ZZZ" + std::string(74, 'z') + "\nnext\n"},
        [](auto &c) { c.messages = "property \"M  ZZZ\" (unknown) skipped \n"; });
    // 17 + 9000 columns. The blanks beyond the pair must be consumed to the line end, or the next
    // call would start in the middle of them.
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
    // 6 + 73 = 79 columns put the CR in column 80, the last one that would still fit into the
    // stored line.
    add({"CR LF after 79 columns: the CR is not kept",
         "M  ZZZ" + std::string(73, 'z') + "\r\nnext\r\n"},
        [](auto &c) { c.messages = "property \"M  ZZZ\" (unknown) skipped \n"; });
    add({"tag only: count 0", "M  CHG\nnext\n"}, [](auto &c) { c.parsed("M  CHG"); });
    add({"blank count", "M  STY    \nnext\n"}, [](auto &c) { c.parsed("M  STY"); });
    // The count is stored as read, -1. The pair after it is not applied, so atom 1 keeps 0.25, and
    // the rest of the line is consumed.
    add({"negative count reads no entries", "M  CHG -1   1   1\nnext\n"}, [](auto &c) {
        c.parsed("M  CHG");
        c.n_entries = -1;
    });
    // Reading the second pair runs past the line end and takes "M  E" as a number of four columns.
    // The first pair has been applied by then, so atom 1 holds -1 although the result is 0, and
    // n_entries keeps the claimed 2.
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
    // Reading stops right after the three columns of the count, which leaves the pair in the
    // stream.
    add({"count not a number", "M  CHG  x   1   1\nnext\n"}, [](auto &c) {
        c.result = 0;
        c.parsed("M  CHG");
        c.messages = "\"  x\" is not a number\n";
        c.next = "   1   1";
    });
    // The column dropped before the text is read as a number: a blank passes, an "x" fails. The
    // text is then left unread and sgroup_text stays blank.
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
    // Without a line end this short line is not parsed at all: the record stays blank and atom 1
    // keeps its charge.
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
            // The failure comes after the parse, so the record is filled and atom 1 is charged
            // although the result is 0.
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
    // Builds the expected values to match digit: the remainder keeps an entry four columns wide,
    // and digits(20) ends in 9, 0.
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
            // Pairs 21 to 25 set atom 2 to 1, 2, 3, 4 and 5 in turn, and the last one stays.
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
    // Eight triples are 24 numbers. Six triples are 18, the most whole ones that fit 20 values, so
    // values[18] and values[19] stay 0.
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

// GoogleTest finds this through the namespace of PropertyCase and prints the description of a
// failing row instead of its bytes.
void PrintTo(const PropertyCase &c, std::ostream *os) { *os << c.description; }

class PropertyLines : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyLines, Read) {
    const PropertyCase &c = GetParam();
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("p.mol", c.input));

    mdl_atom_structure atoms[3];
    for (mdl_atom_structure &atom : atoms) {
        init_mdl_atom_structure(&atom);
        // A charge code that no row expects to change: CHG must write charge2 and leave this field
        // at 3.
        atom.mdl_charge = 3;
        atom.charge2 = kAtomCharge;
    }
    // Three records filled with a pattern; the call fills the middle one and
    // must leave its neighbours alone.
    mdl_property records[3];
    std::memset(records, 0x5a, sizeof records);
    mdl_ctab_struc ctab;
    mdl_init_ctab_struc(&ctab);
    // The arrays are locals of the test, so this table must not be passed to a function that frees
    // them.
    ctab.n_atoms = 3;
    ctab.atoms = atoms;
    ctab.n_properties = 3;
    ctab.properties = records;

    MessageCapture capture;
    // Neither 0 nor 1, so a call that fails to set advance is noticed.
    int advance = -1;
    EXPECT_EQ(mdl_get_property(&ctab, 1, stream.get(), &advance), c.result);
    EXPECT_EQ(advance, c.advance);
    EXPECT_EQ(capture.text(), c.messages);
    // Reading on from the same stream shows where the call left it, which the record alone would
    // not tell.
    EXPECT_EQ(next_line(stream.get()), c.next);

    const mdl_property &p = records[1];
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.tag, c.tag);
    EXPECT_EQ(p.n_entries, c.n_entries);
    EXPECT_EQ(p.aal_atom, c.aal_atom);
    // All 20 slots are compared, so a stray write behind the expected entries fails too.
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        EXPECT_EQ(p.ids[k], k < static_cast<int>(c.ids.size()) ? c.ids[k] : 0);
        EXPECT_EQ(p.values[k], k < static_cast<int>(c.values.size()) ? c.values[k] : 0);
        EXPECT_EQ(p.texts[k], k < static_cast<int>(c.texts.size()) ? c.texts[k] : " ");
    }
    EXPECT_EQ(p.sdt_name, c.sdt_name);
    EXPECT_EQ(p.sdt_units, c.sdt_units);
    EXPECT_EQ(p.sgroup_text, c.sgroup_text);

    // Both sides were filled byte by byte, padding included, so memcmp is a fair comparison of
    // whole records.
    mdl_property pattern;
    std::memset(&pattern, 0x5a, sizeof pattern);
    EXPECT_EQ(std::memcmp(&records[0], &pattern, sizeof pattern), 0);
    EXPECT_EQ(std::memcmp(&records[2], &pattern, sizeof pattern), 0);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(atoms[a].charge2, c.charges[a]) << "atom " << a + 1;
        EXPECT_EQ(atoms[a].mdl_charge, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PropertyLines, ::testing::ValuesIn(property_cases()), described);

TEST(PropertyLine, ChgWithoutAtomsChangesNothing) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("p.mol", "M  CHG  1   1  -1\n"));
    // Left uninitialised: the call has to fill the record itself.
    mdl_property record;
    mdl_ctab_struc ctab;
    mdl_init_ctab_struc(&ctab);
    // Atom 1 is in range by this count, so the count alone does not keep the charge from being
    // written.
    ctab.n_atoms = 5;  // counts without an array
    ctab.n_properties = 1;
    ctab.properties = &record;
    int advance = 0;
    EXPECT_EQ(mdl_get_property(&ctab, 0, stream.get(), &advance), 1);
    EXPECT_EQ(record.values[0], -1);
}

}  // namespace
