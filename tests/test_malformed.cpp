// Broken and hostile SD files, one fixture per fault under data/bad/: each is
// read the way a host reads a file (one scan for the offsets and field names,
// then the first molecule block by block with the names the scan listed), and
// the results, every message and the records are compared with what the fault
// must give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

using namespace vyrtest;

namespace {

const std::string kZeroMolecules[] = {"Error: zero molecules in file \n",
                                      "Molecule delimiter lines (\"$$$$\") might be missing\n"};

std::string fixture_path(const std::string &name) {
    const char *data = std::getenv("VYR_TEST_DATA");
    return std::string(data ? data : "data") + "/bad/" + name;
}

// What a host gets from one file. Steps after a failed one are not taken:
// -1 marks a step that was not reached.
struct Road {
    int scan_result = -1;
    int n_mols = -1;
    int n_fields = -1;
    std::string field_names;
    std::vector<int> offsets;  // entries 0 .. n_mols (entry 0 alone for a lone molfile)
    int header_ok = -1, ctab_ok = -1, data_ok = -1;
    mdl_header_struc header{};
    mdl_ctab_struc ctab{};
    mdl_data_block data{};
    std::vector<std::string> messages;
    std::string file;

    Road() {
        mdl_init_ctab_struc(&ctab);
        init_mdl_data_block(&data);
    }
    ~Road() { free_mdl_mol(&ctab, &data); }
    Road(const Road &) = delete;
    Road &operator=(const Road &) = delete;

    const mdl_data_item &item(int i) const { return data.items[i]; }
};

void travel(const std::string &path, Road &road) {
    road.file = read_file(path);
    MessageCapture capture;
    SfilePtr stream = open_sfile(path);
    ASSERT_TRUE(stream);
    // The text holds every name and a comma after it at most: never longer
    // than the file, and at least the 15 bytes of "no data fields".
    std::vector<char> names(road.file.size() + 16, '\0');
    int *indices = nullptr;
    road.scan_result = sdfile_indices_and_properties_fp(stream.get(), &road.n_mols, &indices, 1,
                                                        names.data(), &road.n_fields, 1);
    road.field_names = names.data();
    if (indices) {
        bool delimited = road.file.rfind('$', 0) == 0 || road.file.find("\n$") != std::string::npos;
        int entries = road.n_mols > 0 && delimited ? road.n_mols + 1 : 1;
        road.offsets.assign(indices, indices + entries);
    }
    std::free(indices);

    std::vector<char> slots(81 * (road.field_names.size() + 1), '\0');
    parse_data_fields(road.field_names.c_str(), slots.data());
    int wanted = road.n_fields;

    if (road.n_mols > 0) {
        ASSERT_EQ(sfseek(stream.get(), road.offsets.at(0), 0), 0);
        road.header_ok = read_mdl_header_block(stream.get(), &road.header);
        if (road.header_ok) road.ctab_ok = read_mdl_ctab_block(stream.get(), &road.ctab);
        if (road.ctab_ok == 1) {
            road.data_ok = read_mdl_data_block(stream.get(), &road.data, wanted, slots.data());
        }
    }
    road.messages = capture.messages();
}

using Check = void (*)(const Road &);

// The result of one block read of the road.
enum class Step { not_reached = -1, failed = 0, read = 1 };

// The results of the road's steps: the scan and the molecules it found, then
// the header block, connection table and data block of the first molecule.
struct Steps {
    int scan_result;
    int n_mols;
    Step header, ctab, data;
};

// The scan finds one molecule; its blocks give these results.
constexpr Steps one_molecule(Step header, Step ctab, Step data) {
    return {1, 1, header, ctab, data};
}
constexpr Steps kEveryBlockRead = one_molecule(Step::read, Step::read, Step::read);
// The scan finds no molecule, so no block is read.
constexpr Steps kNoMolecule = {0, 0, Step::not_reached, Step::not_reached, Step::not_reached};

struct MalformedCase {
    const char *fixture;      // under data/bad/, named after its fault
    const char *fault_class;  // for the overview of what is covered
    Steps steps;
    std::vector<std::string> messages;
    Check check;  // the records, beyond the results
};

const MalformedCase kCases[] = {
    // ---- counts line
    {"count-line-too-short.sdf",
     "counts line",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         // The line ends after the bond count: every other count is 0.
         EXPECT_EQ(r.ctab.n_atoms, 3);
         EXPECT_EQ(r.ctab.n_bonds, 2);
         EXPECT_EQ(r.ctab.n_properties, 0);
         EXPECT_STREQ(r.ctab.version, " V2000");
         EXPECT_EQ(r.data.n_data, 1);
     }},
    {"count-line-not-a-number.sdf",
     "counts line",
     one_molecule(Step::read, Step::failed, Step::not_reached),
     {"\"  a\" is not a number\n"},
     [](const Road &r) { EXPECT_EQ(r.ctab.atoms, nullptr); }},
    {"count-line-negative.sdf",
     "counts line",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         // Read as it stands; no array is sized from it.
         EXPECT_EQ(r.ctab.n_atoms, -1);
         EXPECT_EQ(r.ctab.atoms, nullptr);
         EXPECT_EQ(r.data.n_data, 1);
     }},
    {"count-line-999-atoms-3-present.sdf",
     "counts line",
     one_molecule(Step::read, Step::failed, Step::not_reached),
     // The fourth atom line is the first bond line.
     {"\"  1  2  1 \" is not a number\n"},
     [](const Road &r) {
         EXPECT_EQ(r.ctab.n_atoms, 999);
         EXPECT_NE(r.ctab.atoms, nullptr);  // released by free_mdl_mol
     }},
    {"count-line-v3000.sdf",
     "counts line",
     one_molecule(Step::read, Step::failed, Step::not_reached),
     {"Error. Cannot read Ctab block version  V3000\n"},
     [](const Road &r) {
         EXPECT_EQ(r.ctab.n_properties, 0);
         EXPECT_EQ(r.ctab.atoms, nullptr);
         EXPECT_EQ(r.ctab.bonds, nullptr);
         EXPECT_EQ(r.ctab.properties, nullptr);
     }},
    // ---- bond block
    {"bond-atoms-0-999-minus-1.sdf",
     "bond block",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         // Kept as read: the table does not check atom numbers.
         ASSERT_EQ(r.ctab.n_bonds, 3);
         EXPECT_EQ(r.ctab.bonds[0].atom1, 0);
         EXPECT_EQ(r.ctab.bonds[1].atom2, 999);
         EXPECT_EQ(r.ctab.bonds[2].atom1, -1);
     }},
    // ---- property lines
    {"chg-count-24.sdf",
     "property lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         ASSERT_EQ(r.ctab.n_properties, 1);
         const mdl_property &p = r.ctab.properties[0];
         EXPECT_STREQ(p.tag, "M  CHG");
         EXPECT_EQ(p.n_entries, 20);  // the entries beyond the record's 20 are dropped
         EXPECT_EQ(p.ids[19], 20);
         EXPECT_EQ(p.values[19], 2);
         EXPECT_EQ(std::strlen(p.line), 80u);
         EXPECT_EQ(r.ctab.atoms[0].charge2, 1.0f);
         EXPECT_EQ(r.ctab.atoms[2].charge2, 3.0f);
         EXPECT_EQ(r.ctab.atoms[2].mdl_charge, 0);
     }},
    {"chg-count-999.sdf",
     "property lines",
     one_molecule(Step::read, Step::failed, Step::not_reached),
     // The count reads on into "M  END".
     {"\"M  E\" is not a number\n"},
     [](const Road &r) {
         ASSERT_EQ(r.ctab.n_properties, 1);
         EXPECT_EQ(r.ctab.properties[0].n_entries, 20);
         EXPECT_EQ(r.ctab.atoms[0].charge2, -1.0f);
     }},
    {"chg-count-beyond-line.sdf",
     "property lines",
     one_molecule(Step::read, Step::failed, Step::not_reached),
     {"\"M  E\" is not a number\n"},
     [](const Road &r) { EXPECT_EQ(r.ctab.properties[0].n_entries, 2); }},
    {"sal-25-members.sdf",
     "property lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         ASSERT_EQ(r.ctab.n_properties, 2);
         const mdl_property &p = r.ctab.properties[1];
         EXPECT_STREQ(p.tag, "M  SAL");
         EXPECT_EQ(p.ids[0], 1);
         EXPECT_EQ(p.n_entries, 20);
         EXPECT_EQ(p.values[19], 20);
     }},
    {"crs-7-triples.sdf",
     "property lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         ASSERT_EQ(r.ctab.n_properties, 1);
         const mdl_property &p = r.ctab.properties[0];
         EXPECT_EQ(p.n_entries, 6);  // six triples fill the 20 values
         EXPECT_EQ(p.values[17], 18);
         EXPECT_EQ(p.values[18], 0);
     }},
    {"sdt-30-char-name.sdf",
     "property lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         ASSERT_EQ(r.ctab.n_properties, 1);
         const mdl_property &p = r.ctab.properties[0];
         EXPECT_STREQ(p.sdt_name, "ABCDEFGHIJKLMNOPQRST");
         EXPECT_STREQ(p.texts[0], "F ");
         EXPECT_STREQ(p.sdt_units, "units or format     ");
         EXPECT_STREQ(p.texts[1], "= ");
     }},
    {"log-count-444.sdf",
     "property lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         ASSERT_EQ(r.ctab.n_properties, 1);
         const mdl_property &p = r.ctab.properties[0];
         EXPECT_EQ(p.n_entries, 1);  // the one entry that the line holds
         EXPECT_EQ(p.values[2], 3);
         EXPECT_STREQ(p.texts[0], "RRR");
     }},
    // ---- long lines
    {"header-lines-256.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_EQ(r.header.molname, std::string(80, 'A'));
         EXPECT_STREQ(r.header.program, " VyrTest");
         EXPECT_STREQ(r.header.dimension, "2D");
         EXPECT_EQ(r.header.registry, 0);  // the Z after column 52 are not read
         EXPECT_EQ(r.header.comment, std::string(80, 'c'));
         EXPECT_EQ(r.ctab.n_atoms, 3);
     }},
    {"header-lines-300.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_EQ(r.header.molname, std::string(80, 'A'));
         EXPECT_EQ(r.header.comment, std::string(80, 'c'));
         EXPECT_EQ(r.ctab.n_atoms, 3);
     }},
    {"data-header-256.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_EQ(r.field_names, "LONG");
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_EQ(std::strlen(r.item(0).header), 255u);  // what the header holds
         EXPECT_STREQ(r.item(0).field_name, "LONG");
         EXPECT_STREQ(r.item(0).value, "value");
     }},
    {"data-header-300.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_EQ(std::strlen(r.item(0).header), 255u);
         EXPECT_STREQ(r.item(0).reg_num, "7");
         EXPECT_STREQ(r.item(0).value, "value");
     }},
    {"registry-number-120.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_EQ(r.item(0).reg_num, std::string(80, 'R'));
         EXPECT_STREQ(r.item(0).field_name, "ID");
     }},
    {"field-name-81.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         // The scan lists the name cut to 80, and asking for that name finds
         // the item.
         EXPECT_EQ(r.field_names, std::string(80, 'F'));
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_EQ(r.item(0).field_name, std::string(80, 'F'));
         EXPECT_STREQ(r.item(0).value, "value");
     }},
    {"field-name-253.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_EQ(r.field_names, std::string(80, 'G'));
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_EQ(r.item(0).field_name, std::string(80, 'G'));
         EXPECT_EQ(std::strlen(r.item(0).header), 255u);
     }},
    // A rest-of-line read of 6000 characters after the first 256 would stop
    // before column 6256 and take the "$" or ">" there for a line of its own.
    {"molname-6300-dollar-at-6256.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_EQ(r.offsets, (std::vector<int>{0, static_cast<int>(r.file.size())}));
         EXPECT_EQ(r.header.molname, std::string(80, 'N'));
     }},
    {"molname-6300-gt-at-6256.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_EQ(r.field_names, "ID");
         EXPECT_EQ(r.n_fields, 1);
     }},
    {"value-6300-dollar-at-6256.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_EQ(r.offsets, (std::vector<int>{0, static_cast<int>(r.file.size())}));
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_EQ(r.item(0).value, std::string(256, 'v'));
     }},
    {"value-6300-gt-at-6256.sdf",
     "long lines",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_EQ(r.field_names, "ID");
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_EQ(r.item(0).value, std::string(256, 'v'));
     }},
    // ---- NUL bytes
    {"nul-in-count-line.sdf",
     "NUL bytes",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         // The field holding the NUL reads as blank: no bonds. The lines after
         // it stay in step.
         EXPECT_EQ(r.ctab.n_atoms, 3);
         EXPECT_EQ(r.ctab.n_bonds, 0);
         EXPECT_EQ(r.ctab.n_properties, 0);
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_STREQ(r.item(0).value, "record 1");
     }},
    {"nul-before-delimiter.sdf",
     "NUL bytes",
     one_molecule(Step::read, Step::read, Step::failed),
     {},
     [](const Road &r) {
         // A NUL in column 1 makes no delimiter line: one molfile without one.
         EXPECT_EQ(r.offsets, std::vector<int>{0});
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_STREQ(r.item(0).value, "ab");
     }},
    // ---- line ends
    {"cr-only-line-ends.sdf",
     "line ends",
     kNoMolecule,
     {kZeroMolecules[0], kZeroMolecules[1]},
     [](const Road &r) { EXPECT_EQ(r.offsets, std::vector<int>{0}); }},
    {"mixed-line-ends.sdf",
     "line ends",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         EXPECT_STREQ(r.header.molname, "bad");
         EXPECT_EQ(r.ctab.n_bonds, 2);
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_STREQ(r.item(0).value, "line one\nline two");
     }},
    {"byte-order-mark.sdf",
     "line ends",
     kEveryBlockRead,
     {},
     [](const Road &r) {
         // Not recognised: its bytes stay in the name, which is read whole.
         EXPECT_STREQ(r.header.molname,
                      "\xef\xbb\xbf"
                      "bom");
         EXPECT_EQ(r.ctab.n_atoms, 3);
     }},
    // ---- truncation
    {"truncated-in-atom-line.sdf",
     "truncation",
     one_molecule(Step::read, Step::failed, Step::not_reached),
     {},
     [](const Road &r) {
         EXPECT_EQ(r.offsets, std::vector<int>{0});
         EXPECT_EQ(r.ctab.n_atoms, 2);
     }},
    {"truncated-in-value.sdf",
     "truncation",
     one_molecule(Step::read, Step::read, Step::failed),
     {},
     [](const Road &r) {
         // The item found so far is kept, without the value that was cut.
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_STREQ(r.item(0).header, "> <ID>");
         EXPECT_STREQ(r.item(0).value, "");
     }},
    {"final-delimiter-without-line-end.sdf",
     "truncation",
     one_molecule(Step::read, Step::read, Step::failed),
     {},
     [](const Road &r) {
         // The scan counts the last line; the data block reader never looks
         // at a last line without a line end.
         EXPECT_EQ(r.offsets, (std::vector<int>{0, static_cast<int>(r.file.size())}));
         ASSERT_EQ(r.data.n_data, 1);
         EXPECT_STREQ(r.item(0).value, "record 1");
     }},
    // ---- no input
    {"empty.sdf",
     "empty input",
     kNoMolecule,
     {kZeroMolecules[0], kZeroMolecules[1]},
     [](const Road &r) {
         EXPECT_EQ(r.offsets, std::vector<int>{0});
         EXPECT_EQ(r.field_names, "no data fields");
     }},
};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.fixture; }

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, GivesItsResultMessagesAndRecords) {
    const MalformedCase &c = GetParam();
    Road road;
    travel(fixture_path(c.fixture), road);
    ASSERT_FALSE(road.file.empty() && std::string(c.fixture) != "empty.sdf") << "fixture missing";
    EXPECT_EQ(road.scan_result, c.steps.scan_result);
    EXPECT_EQ(road.n_mols, c.steps.n_mols);
    EXPECT_EQ(road.header_ok, static_cast<int>(c.steps.header));
    EXPECT_EQ(road.ctab_ok, static_cast<int>(c.steps.ctab));
    EXPECT_EQ(road.data_ok, static_cast<int>(c.steps.data));
    EXPECT_EQ(road.messages, c.messages);
    // Whatever the fault, the records hold terminated texts and the data
    // block keeps its invariant.
    EXPECT_NE(std::memchr(road.header.molname, '\0', sizeof road.header.molname), nullptr);
    EXPECT_EQ(road.data.items == nullptr, road.data.n_data == 0);
    c.check(road);
}

// Named after the fixture, without its extension.
std::string fixture_name(const ::testing::TestParamInfo<MalformedCase> &info) {
    std::string_view fixture = info.param.fixture;
    return test_name(fixture.substr(0, fixture.find('.')));
}

INSTANTIATE_TEST_SUITE_P(BadFiles, Malformed, ::testing::ValuesIn(kCases), fixture_name);

}  // namespace
