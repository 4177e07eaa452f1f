// A whole SD file read record by record with the block readers, as a host
// reads it: header block, connection table and data block of each record, and
// the same file with its data blocks skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// Read by fixed columns: 2 for the initials, 8 for the program, 10 for the date and 2 for the
// dimension, then the scales, the energy and the registry number.
const char kLine2[] = "  VyrDraw 12222602252D 1   1.00000     0.00000     0";

// Four records as a drawing program writes them: charges, an isotope in a
// record with CR LF line ends, Sgroups in a record without data items, and a
// value that runs into "$$$$" without its blank line, so that the fifth
// record's first lines join it and its data items land in the fourth's block.
std::string sd_file() {
    // A std::string, so that + can join it to the literals around it.
    std::string line2 = kLine2;
    const std::string record2 = with_crlf(R"(methanol-13C
  VyrDraw 12222602252D

  2  1  0  0  0  0  0  0  0  0  1 V2000
    0.0000    0.0000    0.0000 C   1  0  0  0  0  0  0  0  0  0  0  0
    1.4000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
M  ISO  1   1  13
M  END
> <NAME>
methanol
wood alcohol
carbinol

> <ID>
MOL-2

$$$$
)");
    return "acetate\n" + line2 + R"(
methyl carboxylate anion
  4  3  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990    2.2500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
  2  4  1  0  0  0  0
M  CHG  1   4  -1
M  END
> <ID> (1)
MOL-1

> <COMMENT>
drawn by hand
twice

> <NAME>
acetate
ion

> <MW>
59.04

$$$$
)" + record2 +
           "polymer unit\n" + line2 + R"(
three atoms in a superatom
  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    3.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  1  0
M  STY  1   1 SUP
M  SAL   1  2   2   3
M  SMT   1 EtN
M  END
$$$$
ethane
)" + line2 +
           R"(
no blank line after its name
  2  1  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
M  END
> <NAME>
ethane
$$$$
propane
)" + line2 +
           R"(

  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    3.0800    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
M  END
> <ID>
MOL-5

$$$$
)";
}

// The expected atom fields that differ between records; expect_ctab checks the remaining ones
// against 0. The charge in charge2 comes either from a CHG line or from the code in mdl_charge, as
// with code 3, which gives 1.0.
struct Atom {
    double x, y;
    const char *symbol;
    int mass_diff, mdl_charge;
    float charge2;
};
struct Bond {
    int atom1, atom2, type, topology;
};
// The vectors list the leading slots, and expect_ctab wants 0 or " " in the rest of the 20.
struct Property {
    const char *line, *tag;
    int n_entries;
    std::vector<int> ids, values;
    std::vector<const char *> texts;
    const char *sgroup_text;
};
struct Record {
    const char *molname;
    bool full_line2;  // line 2 as kLine2, or ending after the dimension
    const char *comment;
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::vector<Property> properties;
    int data_result;
    // The items whose names are among the slots given to the reader. COMMENT of the first record
    // is not, so it is missing here.
    std::vector<Item> items;
};

const std::vector<Record> &expected_records() {
    static const std::vector<Record> records = {
        {"acetate",
         true,
         "methyl carboxylate anion",
         {{0, 0, "C  ", 0, 0, 0.0f},
          {1.299, 0.75, "C  ", 0, 0, 0.0f},
          {2.5981, 0, "O  ", 0, 0, 0.0f},
          {1.299, 2.25, "O  ", 0, 0, -1.0f}},
         {{1, 2, 1, 0}, {2, 3, 2, 0}, {2, 4, 1, 0}},
         {{"M  CHG  1   4  -1", "M  CHG", 1, {4}, {-1}, {}, " "}},
         1,
         {{"> <ID> (1)", "ID", "1", "MOL-1"},
          {"> <NAME>", "NAME", "", "acetate\nion"},
          {"> <MW>", "MW", "", "59.04"}}},
        {"methanol-13C",
         false,
         "",
         {{0, 0, "C  ", 1, 0, 0.0f}, {1.4, 0, "O  ", 0, 0, 0.0f}},
         {{1, 2, 1, 0}},
         {{"M  ISO  1   1  13", "M  ISO", 1, {1}, {13}, {}, " "}},
         1,
         {{"> <NAME>", "NAME", "", "methanol\nwood alcohol\ncarbinol"},
          {"> <ID>", "ID", "", "MOL-2"}}},
        {"polymer unit",
         true,
         "three atoms in a superatom",
         {{0, 0, "C  ", 0, 0, 0.0f}, {1.5, 0, "C  ", 0, 0, 0.0f}, {3, 0, "N  ", 0, 3, 1.0f}},
         {{1, 2, 1, 0}, {2, 3, 1, 1}},
         {{"M  STY  1   1 SUP", "M  STY", 1, {1}, {0}, {"SUP"}, " "},
          {"M  SAL   1  2   2   3", "M  SAL", 2, {1}, {2, 3}, {}, " "},
          {"M  SMT   1 EtN", "M  SMT", 0, {1}, {}, {}, " EtN"}},
         1,
         {}},
        {"ethane",
         true,
         "no blank line after its name",
         {{0, 0, "C  ", 0, 0, 0.0f}, {1.54, 0, "C  ", 0, 0, 0.0f}},
         {{1, 2, 1, 0}},
         {},
         1,
         {{"> <NAME>", "NAME", "", std::string("ethane\n$$$$\npropane\n") + kLine2},
          {"> <ID>", "ID", "", "MOL-5"}}},
    };
    return records;
}

void expect_header(const mdl_header_struc &header, const Record &r) {
    EXPECT_STREQ(header.molname, r.molname);
    EXPECT_STREQ(header.initials, "  ");
    EXPECT_STREQ(header.program, "VyrDraw ");
    EXPECT_STREQ(header.date, "1222260225");
    EXPECT_STREQ(header.dimension, "2D");
    EXPECT_EQ(header.scale1, r.full_line2 ? 1 : 0);
    EXPECT_EQ(header.scale2, r.full_line2 ? 1.0 : 0.0);
    EXPECT_EQ(header.energy, 0.0);
    EXPECT_EQ(header.registry, 0);
    EXPECT_STREQ(header.comment, r.comment);
}

void expect_ctab(const mdl_ctab_struc &ctab, const Record &r) {
    EXPECT_EQ(ctab.n_atoms, static_cast<int>(r.atoms.size()));
    EXPECT_EQ(ctab.n_bonds, static_cast<int>(r.bonds.size()));
    // The counts line says 999 in most records, so the expected number is that of the property
    // lines present, with "M  END" left out: 1 for acetate, 3 for the polymer unit, 0 for ethane.
    EXPECT_EQ(ctab.n_properties, static_cast<int>(r.properties.size()));
    for (int count : {ctab.n_atom_lists, ctab.chiral_flag, ctab.n_stext, ctab.n_rxn_comp,
                      ctab.n_rxn_react, ctab.n_rxn_prod, ctab.n_rxn_interm}) {
        EXPECT_EQ(count, 0);
    }
    EXPECT_STREQ(ctab.version, " V2000");
    // A failed ASSERT leaves just this helper, which is enough to avoid reading through a null
    // array; the calling test goes on.
    ASSERT_NE(ctab.atoms, nullptr);
    for (size_t i = 0; i < r.atoms.size(); ++i) {
        SCOPED_TRACE("atom " + std::to_string(i + 1));
        const mdl_atom_structure &a = ctab.atoms[i];
        const Atom &e = r.atoms[i];
        // Allows a few units in the last place for numbers converted from text such as 2.5981.
        EXPECT_DOUBLE_EQ(a.x, e.x);
        EXPECT_DOUBLE_EQ(a.y, e.y);
        EXPECT_EQ(a.z, 0.0);
        EXPECT_STREQ(a.symbol, e.symbol);
        EXPECT_EQ(a.mass_diff, e.mass_diff);
        EXPECT_EQ(a.mdl_charge, e.mdl_charge);
        EXPECT_EQ(a.charge2, e.charge2);
        for (int field :
             {a.stereo_parity, a.hcount, a.stereo_care, a.valence, a.h0, a.rxn_comp_type,
              a.rxn_comp_number, a.map_number, a.inversion, a.exact_change}) {
            EXPECT_EQ(field, 0);
        }
    }
    ASSERT_NE(ctab.bonds, nullptr);
    for (size_t i = 0; i < r.bonds.size(); ++i) {
        SCOPED_TRACE("bond " + std::to_string(i + 1));
        const mdl_bond_structure &b = ctab.bonds[i];
        const Bond &e = r.bonds[i];
        EXPECT_EQ(b.atom1, e.atom1);
        EXPECT_EQ(b.atom2, e.atom2);
        EXPECT_EQ(b.type, e.type);
        EXPECT_EQ(b.stereo, 0);
        EXPECT_EQ(b.topology, e.topology);
        EXPECT_EQ(b.rc_status, 0);
    }
    // Without property lines no array is expected, as for ethane, so there is nothing further to
    // compare.
    if (r.properties.empty()) {
        EXPECT_EQ(ctab.properties, nullptr);
        return;
    }
    ASSERT_NE(ctab.properties, nullptr);
    for (size_t i = 0; i < r.properties.size(); ++i) {
        SCOPED_TRACE(r.properties[i].line);
        const mdl_property &p = ctab.properties[i];
        const Property &e = r.properties[i];
        EXPECT_STREQ(p.line, e.line);
        EXPECT_STREQ(p.tag, e.tag);
        EXPECT_EQ(p.n_entries, e.n_entries);
        for (size_t k = 0; k < 20; ++k) {
            EXPECT_EQ(p.ids[k], k < e.ids.size() ? e.ids[k] : 0);
            EXPECT_EQ(p.values[k], k < e.values.size() ? e.values[k] : 0);
            EXPECT_STREQ(p.texts[k], k < e.texts.size() ? e.texts[k] : " ");
        }
        EXPECT_STREQ(p.sgroup_text, e.sgroup_text);
    }
}

TEST(WholeSdFile, ReadRecordByRecord) {
    TempDir dir;
    const std::string text = sd_file();
    SfilePtr stream = open_sfile(dir.write("four.sdf", text));
    // The three names match the count 3 passed to read_mdl_data_block below; the two have to
    // change together.
    std::string slots = name_slots({"ID", "NAME", "MW"});
    MessageCapture capture;
    // The calls must follow the order of the file, header, table, data, because a reader starts
    // where the one before it left the stream.
    for (const Record &r : expected_records()) {
        SCOPED_TRACE(r.molname);
        OwnedMol mol;
        // An ASSERT, since after a failed header the later blocks would be read from the wrong
        // place.
        ASSERT_EQ(read_mdl_header_block(stream.get(), &mol.header), 1);
        expect_header(mol.header, r);
        EXPECT_EQ(read_mdl_ctab_block(stream.get(), &mol.ctab), 1);
        expect_ctab(mol.ctab, r);
        EXPECT_EQ(read_mdl_data_block(stream.get(), &mol.data, 3, slots.data()), r.data_result);
        EXPECT_EQ(items_of(mol.data), r.items);
        // A record without matching items must have a null items pointer, not an empty array; the
        // polymer unit tests this.
        EXPECT_EQ(mol.data.items == nullptr, r.items.empty());
        // The value was compared with its line breaks by items_of above; here the same lines are
        // expected joined by " | ".
        if (r.molname == std::string("methanol-13C")) {
            EXPECT_STREQ(mdl_process_data_value(mol.data.items[0].value),
                         "methanol | wood alcohol | carbinol");
        }
    }
    mdl_header_struc header;
    // Result 0 right after the fourth record also confirms that its data block took in the whole
    // fifth one.
    EXPECT_EQ(read_mdl_header_block(stream.get(), &header), 0);  // the file ends there
    EXPECT_EQ(capture.text(), "");
}

// Skipping stops at the first line beginning with "$", so the value that runs
// into "$$$$" no longer swallows the fifth record.
TEST(WholeSdFile, SkipDataBlocks) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("four.sdf", sd_file()));
    std::vector<std::string> names;
    // One structure serves all records, so its table is initialised before each read and freed
    // after it.
    mdl_mol mol;
    while (read_mdl_header_block(stream.get(), &mol.header)) {
        // Copied into a std::string because the next header overwrites molname.
        names.push_back(mol.header.molname);
        mdl_init_ctab_struc(&mol.ctab);
        EXPECT_EQ(read_mdl_ctab_block(stream.get(), &mol.ctab), 1);
        // No data block was read, so null is passed in its place.
        free_mdl_mol(&mol.ctab, nullptr);
        EXPECT_EQ(skip_mdl_data_block(stream.get()), 0);
    }
    // Five names, against four records in the test above.
    EXPECT_EQ(names, (std::vector<std::string>{"acetate", "methanol-13C", "polymer unit", "ethane",
                                               "propane"}));
}

}  // namespace
