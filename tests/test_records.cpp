// Molecule records: initialisers, release and ownership, data block creation
// and sorting, charge codes and van der Waals radii. The allocation failures
// of data block creation are tested in test_alloc_failures.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace vyrtest;

namespace {

// Painting memory with a marker byte is how the initialiser tests see what a function wrote:
// `marked` fills a record and `holds_only` shows which bytes kept the marker. The release tests
// take heap arrays from FilledMolecule, which has no destructor, and pass them to free_mdl_mol or
// free_sd. The DataBlock fixture holds one block that its tests create, sort and release, with
// TearDown as the last release. Charges and radii are checked against tables of inputs and exact
// results.
constexpr unsigned char kMarker = 0x5A;

// A record filled with the marker byte, so that every byte an initialiser
// does not write can be seen afterwards.
template <class Record>
Record marked() {
    // Left uninitialised because the memset that follows gives a defined value to each byte,
    // padding included.
    Record record;
    std::memset(&record, kMarker, sizeof record);
    return record;
}

// True when text holds exactly prefix (its terminator included) followed by
// untouched marker bytes up to the end of the buffer.
template <size_t N, size_t M>
::testing::AssertionResult holds_only(const char (&text)[N], const char (&prefix)[M],
                                      unsigned char marker = kMarker) {
    // M counts the terminator of the literal: for " V2000" it is 7, so a missing terminator fails
    // here. N and M are not compared, so the prefix must fit into the buffer.
    if (std::memcmp(text, prefix, M) != 0) {
        // The length is passed because a buffer that fails the comparison may have no terminator.
        return ::testing::AssertionFailure() << "starts with \"" << std::string(text, M) << "\"";
    }
    // Starts after the terminator, so a function that clears or pads the whole buffer fails at the
    // first extra byte. Writing the marker value itself would go unnoticed.
    for (size_t i = M; i < N; ++i) {
        if (static_cast<unsigned char>(text[i]) != marker) {
            return ::testing::AssertionFailure() << "byte " << i << " was written";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- Initialisers --------------------------------------------------------------

TEST(Initialisers, HeaderEmptiesEachTextByItsFirstByte) {
    auto header = marked<mdl_header_struc>();
    EXPECT_EQ(mdl_init_header_struc(&header), 1);
    // For an empty literal M is 1: byte 0 must be the terminator and the bytes from 1 on must
    // still hold the marker.
    EXPECT_TRUE(holds_only(header.molname, ""));
    EXPECT_TRUE(holds_only(header.initials, ""));
    EXPECT_TRUE(holds_only(header.program, ""));
    EXPECT_TRUE(holds_only(header.date, ""));
    EXPECT_TRUE(holds_only(header.dimension, ""));
    EXPECT_TRUE(holds_only(header.comment, ""));
    EXPECT_EQ(header.scale1, 0);
    EXPECT_EQ(header.scale2, 0.0);
    EXPECT_EQ(header.energy, 0.0);
    EXPECT_EQ(header.registry, 0);
}

TEST(Initialisers, TableGetsV2000ZeroCountsAndNoArrays) {
    auto ctab = marked<mdl_ctab_struc>();
    EXPECT_EQ(mdl_init_ctab_struc(&ctab), 1);
    EXPECT_TRUE(holds_only(ctab.version, " V2000"));
    // Where int has 4 bytes, a count that the initialiser missed would read 0x5A5A5A5A, so it
    // cannot pass for 0.
    const int counts[] = {ctab.n_atoms,      ctab.n_bonds,     ctab.n_atom_lists, ctab.chiral_flag,
                          ctab.n_stext,      ctab.n_rxn_comp,  ctab.n_rxn_react,  ctab.n_rxn_prod,
                          ctab.n_rxn_interm, ctab.n_properties};
    for (int count : counts) EXPECT_EQ(count, 0);
    // The marker bytes make these pointers non-null beforehand, so null has to come from the
    // initialiser.
    EXPECT_EQ(ctab.atoms, nullptr);
    EXPECT_EQ(ctab.bonds, nullptr);
    EXPECT_EQ(ctab.properties, nullptr);
}

TEST(Initialisers, AtomGetsASingleBlankSymbolAndZeroes) {
    auto atom = marked<mdl_atom_structure>();
    EXPECT_EQ(init_mdl_atom_structure(&atom), 1);
    // Here M is 2, the blank and its terminator. The symbol is one blank, neither empty nor padded
    // to the width of the buffer.
    EXPECT_TRUE(holds_only(atom.symbol, " "));
    EXPECT_EQ(atom.x, 0.0);
    EXPECT_EQ(atom.y, 0.0);
    EXPECT_EQ(atom.z, 0.0);
    EXPECT_EQ(atom.charge2, 0.0f);
    const int fields[] = {atom.mass_diff,  atom.mdl_charge,    atom.stereo_parity,
                          atom.hcount,     atom.stereo_care,   atom.valence,
                          atom.h0,         atom.rxn_comp_type, atom.rxn_comp_number,
                          atom.map_number, atom.inversion,     atom.exact_change};
    for (int field : fields) EXPECT_EQ(field, 0);
}

TEST(Initialisers, BondAndDataBlockBecomeEmpty) {
    auto bond = marked<mdl_bond_structure>();
    EXPECT_EQ(init_mdl_bond_structure(&bond), 1);
    const int fields[] = {bond.atom1,  bond.atom2,    bond.type,
                          bond.stereo, bond.topology, bond.rc_status};
    for (int field : fields) EXPECT_EQ(field, 0);

    auto block = marked<mdl_data_block>();
    EXPECT_EQ(init_mdl_data_block(&block), 1);
    EXPECT_EQ(block.n_data, 0);
    EXPECT_EQ(block.items, nullptr);
}

TEST(Initialisers, PropertyResetsOneRecordAndKeepsItsAalAtom) {
    // Four records give the one under test, at index 2, neighbours on both sides that would show a
    // write out of place.
    std::vector<mdl_property> properties(4);
    std::memset(properties.data(), kMarker, properties.size() * sizeof(mdl_property));
    // Copied while the records hold nothing but the marker; the neighbours are compared with this
    // copy at the end.
    std::vector<mdl_property> before = properties;
    mdl_ctab_struc ctab;
    mdl_init_ctab_struc(&ctab);
    // The table borrows the vector's memory, so it must not go to free_mdl_mol. n_properties stays
    // 0, and the initialiser is still expected to accept index 2.
    ctab.properties = properties.data();

    // Twice, the second time over other bytes: a record that was filled is
    // reset in the same way.
    for (unsigned char fill : {kMarker, static_cast<unsigned char>(0x33)}) {
        std::memset(&properties[2], fill, sizeof(mdl_property));
        // Set after the fill and before the call. 17 is neither 0 nor a fill pattern, so the check
        // below passes if the call leaves the field alone.
        properties[2].aal_atom = 17;
        EXPECT_EQ(mdl_init_property(&ctab, 2), 1);
        const mdl_property &p = properties[2];
        // `fill` replaces the default marker, as the second round paints the record with 0x33.
        EXPECT_TRUE(holds_only(p.line, " ", fill));
        EXPECT_TRUE(holds_only(p.tag, " ", fill));
        EXPECT_TRUE(holds_only(p.sdt_name, " ", fill));
        EXPECT_TRUE(holds_only(p.sdt_units, " ", fill));
        EXPECT_TRUE(holds_only(p.sgroup_text, " ", fill));
        EXPECT_EQ(p.n_entries, 0);
        // Slots 0 to 19 are checked one by one, because n_entries being 0 says nothing about what
        // the slots still hold.
        for (int k = 0; k < 20; ++k) {
            EXPECT_TRUE(holds_only(p.texts[k], " ", fill));
            EXPECT_EQ(p.ids[k], 0);
            EXPECT_EQ(p.values[k], 0);
        }
        EXPECT_EQ(p.aal_atom, 17);
    }
    for (int other : {0, 1, 3}) {
        EXPECT_EQ(std::memcmp(&properties[other], &before[other], sizeof(mdl_property)), 0)
            << "record " << other;
    }
}

// ---- Release -----------------------------------------------------------------------

template <class T>
T *heap_array(int count) {
    // The release functions under test take this memory over, so it comes from calloc rather than
    // new.
    return static_cast<T *>(std::calloc(static_cast<size_t>(count), sizeof(T)));
}

char *heap_text(const char *text) {
    // One byte more for the terminator: "value" takes 6 bytes, the number that FilledMolecule
    // stores in value_size.
    char *copy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

// A table and a data block that own heap arrays, as the readers leave them.
struct FilledMolecule {
    mdl_ctab_struc ctab;
    mdl_data_block data;
    // Nothing allocated here is freed when the object goes out of scope. A test must pass the
    // parts to free_mdl_mol, or copy them into an sd_struct for free_sd. Such copies share the
    // arrays, so one holder alone may release them.
    FilledMolecule(int n_atoms, int n_data) {
        // Has to come first, since it zeroes the counts and pointers that the next lines set.
        mdl_init_ctab_struc(&ctab);
        ctab.n_atoms = n_atoms;
        ctab.atoms = heap_array<mdl_atom_structure>(n_atoms);
        ctab.n_bonds = 2;
        ctab.bonds = heap_array<mdl_bond_structure>(2);
        ctab.n_properties = 1;
        ctab.properties = heap_array<mdl_property>(1);
        data.n_data = n_data;
        // Null for a count of 0, because calloc of zero elements may return a pointer that would
        // still need a free.
        data.items = n_data > 0 ? heap_array<mdl_data_item>(n_data) : nullptr;
        for (int i = 0; i < n_data; ++i) {
            // The last item has no value, as a slot that was never filled.
            data.items[i].value = i + 1 < n_data ? heap_text("value") : nullptr;
            // The last item keeps size 6 with a null value, so pointer and size disagree there and
            // a release has to cope with that.
            data.items[i].value_size = 6;
        }
    }
};

TEST(Release, FreeMdlMolReleasesArraysAndKeepsCounts) {
    // Five atoms and three items, of which the first two own a text and the third has a null
    // value.
    FilledMolecule mol(5, 3);
    free_mdl_mol(&mol.ctab, &mol.data);
    EXPECT_EQ(mol.ctab.atoms, nullptr);
    EXPECT_EQ(mol.ctab.bonds, nullptr);
    EXPECT_EQ(mol.ctab.properties, nullptr);
    // Counts outlive the arrays, so after a release the pointers tell whether there is anything to
    // read. A loop up to n_atoms would run through a null pointer.
    EXPECT_EQ(mol.ctab.n_atoms, 5);
    EXPECT_EQ(mol.ctab.n_bonds, 2);
    EXPECT_EQ(mol.ctab.n_properties, 1);
    EXPECT_EQ(mol.data.items, nullptr);
    EXPECT_EQ(mol.data.n_data, 3);
    // The sanitizer build reports anything that was not released.
}

TEST(Release, FreeMdlMolTakesEitherPartAlone) {
    free_mdl_mol(nullptr, nullptr);
    // With n_data 1 the first item is also the last, so its value is null and the block owns just
    // the item array.
    FilledMolecule mol(1, 1);
    free_mdl_mol(&mol.ctab, nullptr);
    EXPECT_EQ(mol.ctab.atoms, nullptr);
    EXPECT_NE(mol.data.items, nullptr);
    free_mdl_mol(nullptr, &mol.data);
    EXPECT_EQ(mol.data.items, nullptr);
}

TEST(Release, EmptyBlockWithItems) {
    // free_mdl_mol leaves a block that counts no items alone; free_sd releases
    // its array all the same.
    FilledMolecule mol(1, 0);
    // Gives the block an array although n_data is 0, a state the constructor does not produce.
    mol.data.items = heap_array<mdl_data_item>(1);
    mdl_data_item *items = mol.data.items;
    free_mdl_mol(&mol.ctab, &mol.data);
    EXPECT_EQ(mol.data.items, items);

    sd_struct sd{1, heap_array<mdl_mol>(1)};
    // The table was released above, so it brings null arrays and n_atoms 1, which free_sd has to
    // accept. The data block brings the array that is still allocated; from here on the collection
    // owns it.
    sd.mols[0].ctab = mol.ctab;
    sd.mols[0].data = mol.data;
    EXPECT_EQ(free_sd(&sd), 1);
    EXPECT_EQ(sd.mols, nullptr);
}

TEST(Release, BlockCountingItemsWithoutArrayIsSkipped) {
    mdl_data_block block{4, nullptr};
    free_mdl_mol(nullptr, &block);
    EXPECT_EQ(block.n_data, 4);
    EXPECT_EQ(block.items, nullptr);

    sd_struct sd{1, heap_array<mdl_mol>(1)};
    // The table gets null arrays, so the block that counts 4 items without an array is the one odd
    // part of this molecule.
    mdl_init_ctab_struc(&sd.mols[0].ctab);
    sd.mols[0].data = block;
    EXPECT_EQ(free_sd(&sd), 1);
    EXPECT_EQ(sd.mols, nullptr);
}

TEST(Release, FreeSdReleasesEveryMolecule) {
    sd_struct sd{3, heap_array<mdl_mol>(3)};
    for (int i = 0; i < 3; ++i) {
        // Round 2 gives 3 atoms and 2 items, one with a text and one without. `mol` ends with the
        // round and its arrays live on through the copies in sd.mols[i].
        FilledMolecule mol(i + 1, i);  // the first has no data items
        sd.mols[i].ctab = mol.ctab;
        sd.mols[i].data = mol.data;
    }
    EXPECT_EQ(free_sd(&sd), 1);
    EXPECT_EQ(sd.mols, nullptr);
    EXPECT_EQ(sd.n_mols, 3);
}

TEST(Release, FreeSdEdgeCollections) {
    EXPECT_EQ(free_sd(nullptr), 1);
    // No molecule is counted here, yet the array itself is allocated and has to be released.
    sd_struct none{0, heap_array<mdl_mol>(1)};
    EXPECT_EQ(free_sd(&none), 1);
    EXPECT_EQ(none.mols, nullptr);
    // A collection released before keeps its count and a null array.
    sd_struct released{2, nullptr};
    EXPECT_EQ(free_sd(&released), 1);
    EXPECT_EQ(released.n_mols, 2);
}

// ---- Data block creation ---------------------------------------------------------

class DataBlock : public ::testing::Test {
   protected:
    // Also runs after a failed ASSERT. A test that has released the block leaves a null array,
    // which free_mdl_mol skips, so this second call does no harm.
    void TearDown() override { free_mdl_mol(nullptr, &block); }
    // Runs create_mdl_data_block and returns what it wrote to stderr.
    std::string create(int count, int *result) {
        // Googletest allows one capture of stderr at a time, so each call opens and closes its
        // own. The captured text takes the return value, hence the pointer for the result.
        testing::internal::CaptureStderr();
        *result = create_mdl_data_block(&block, count);
        return testing::internal::GetCapturedStderr();
    }
    mdl_data_block block{0, nullptr};
};

TEST_F(DataBlock, CreatePreparesEmptyItemsWithValueBuffers) {
    int result = 0;
    EXPECT_EQ(create(3, &result), "");
    // ASSERT rather than EXPECT, as the loop below would otherwise read through a null or short
    // array.
    ASSERT_EQ(result, 1);
    ASSERT_EQ(block.n_data, 3);
    ASSERT_NE(block.items, nullptr);
    for (int i = 0; i < 3; ++i) {
        const mdl_data_item &item = block.items[i];
        EXPECT_STREQ(item.header, "");
        EXPECT_STREQ(item.field_name, "");
        EXPECT_STREQ(item.reg_num, "");
        ASSERT_NE(item.value, nullptr);
        EXPECT_STREQ(item.value, "");
        EXPECT_EQ(item.value_size, 1024);
        // Fills the last byte too, so the value no longer has a terminator and must not be read as
        // text afterwards. A buffer shorter than value_size would be overrun here, which a
        // sanitizer build reports.
        std::memset(item.value, 'v', 1024);  // the whole capacity is the item's
    }
}

TEST_F(DataBlock, CreateRefusesCountsBelowOne) {
    for (int count : {0, -1, std::numeric_limits<int>::min()}) {
        // The address is that of the fixture's member, not heap memory, so freeing the old items
        // would fail at once. A call that left the block alone would keep the count of 5.
        block = {5, reinterpret_cast<mdl_data_item *>(&block)};  // overwritten, not released
        // Starts at 1, so the 0 expected below has to come from the call.
        int result = 1;
        EXPECT_EQ(create(count, &result), "");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(block.n_data, 0);
        EXPECT_EQ(block.items, nullptr);
    }
}

TEST_F(DataBlock, CreateDoesNotReleaseWhatTheBlockHeld) {
    int result = 0;
    create(2, &result);
    // Keeps the first array reachable, since the next call overwrites both fields of the block.
    mdl_data_block old = block;
    create(1, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(block.n_data, 1);
    // The old array is still allocated, so the allocator cannot have handed out its address again.
    EXPECT_NE(block.items, old.items);
    std::memset(old.items[1].value, 'x', 1024);  // still the host's to use and release
    // `old` still counts 2 items, so their value buffers go with the array. The new block is left
    // to TearDown.
    free_mdl_mol(nullptr, &old);
}

// ---- Sorting ------------------------------------------------------------------------

// Names and values of the items in their order.
std::vector<std::string> names_of(const mdl_data_block &block) {
    std::vector<std::string> names;
    for (int i = 0; i < block.n_data; ++i) {
        // Joining name and value lets one comparison check order and pairing: a name that moved
        // without its value would read "a=b".
        names.push_back(std::string(block.items[i].field_name) + "=" + block.items[i].value);
    }
    return names;
}

TEST_F(DataBlock, SortOrdersByUnsignedBytesAndMovesValuesAlong) {
    // In the second set "\xE9t" starts with byte 233 and sorts after "zz"; as a signed char it
    // would be -23 and come first. "ab" precedes "abc" as its prefix. The repeated "x" items carry
    // equal values, so the order among equal names is not checked.
    const struct {
        std::vector<std::string> names, sorted;
    } cases[] = {
        {{"b", "B", "a", ""}, {"", "B", "a", "b"}},
        {{"abc", "ab", "\xE9t", "zz", "Z"}, {"Z", "ab", "abc", "zz", "\xE9t"}},
        {{"x", "x", "a"}, {"a", "x", "x"}},
    };
    for (const auto &c : cases) {
        int result = 0;
        create(static_cast<int>(c.names.size()), &result);
        ASSERT_EQ(result, 1);
        for (size_t i = 0; i < c.names.size(); ++i) {
            // Name and value get the same text, so each pair must still match after sorting, as in
            // "b=b".
            std::strcpy(block.items[i].field_name, c.names[i].c_str());
            std::strcpy(block.items[i].value, c.names[i].c_str());
        }
        EXPECT_EQ(sort_mdl_data_block(&block), 1);
        std::vector<std::string> expected;
        for (const auto &name : c.sorted) expected.push_back(name + "=" + name);
        EXPECT_EQ(names_of(block), expected);
        // Released in each round because the next create would overwrite the pointer and lose the
        // array.
        free_mdl_mol(nullptr, &block);
    }
}

TEST_F(DataBlock, SortOfOneItemOrNone) {
    int result = 0;
    create(1, &result);
    // A prepared item sets only the first byte of its texts; every byte is
    // set here so that the comparison below reads defined bytes alone.
    mdl_data_item &item = block.items[0];
    // Saved before the memset, which would wipe the pointer and lose the buffer.
    char *value = item.value;
    std::memset(&item, 0, sizeof item);
    item.value = value;
    item.value_size = 1024;
    std::strcpy(item.field_name, "only");
    // A plain copy, so the comparison also covers the address of the value buffer, which must not
    // change.
    mdl_data_item before = block.items[0];
    EXPECT_EQ(sort_mdl_data_block(&block), 1);
    EXPECT_EQ(std::memcmp(&block.items[0], &before, sizeof before), 0);
    free_mdl_mol(nullptr, &block);

    mdl_data_block empty{0, nullptr};
    // A block with nothing to sort returns 0, while one item, sorted already, returns 1.
    EXPECT_EQ(sort_mdl_data_block(&empty), 0);
    mdl_data_block counted_without_items{3, nullptr};  // refused rather than sorted
    EXPECT_EQ(sort_mdl_data_block(&counted_without_items), 0);
    mdl_data_block negative{-2, nullptr};
    EXPECT_EQ(sort_mdl_data_block(&negative), 0);
}

// ---- Charges --------------------------------------------------------------------------

TEST(Charges, Charge2FromCode) {
    // Codes 1 to 7 stand for 4 minus the code: 1 gives 3, 4 gives 0 and 7 gives -3. Code 0 and
    // codes outside that range give 0 and do not follow the formula.
    const struct {
        int code;
        float charge;
    } cases[] = {{0, 0.0f},
                 {1, 3.0f},
                 {2, 2.0f},
                 {3, 1.0f},
                 {4, 0.0f},
                 {5, -1.0f},
                 {6, -2.0f},
                 {7, -3.0f},
                 {8, 0.0f},
                 {-1, 0.0f},
                 {std::numeric_limits<int>::max(), 0.0f}};
    for (const auto &c : cases) {
        mdl_atom_structure atom;
        init_mdl_atom_structure(&atom);
        atom.mdl_charge = c.code;
        // No row expects 9, so a charge2 that was left alone cannot pass.
        atom.charge2 = 9.0f;
        assign_charge2_from_mdl_charge(&atom);
        EXPECT_EQ(atom.charge2, c.charge) << "code " << c.code;
        EXPECT_EQ(atom.mdl_charge, c.code);
    }
}

TEST(Charges, CodeFromCharge2) {
    // Comparisons with NaN are false, so a range check that asks whether the value is too low or
    // too high would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The codes fit rounding to the nearest whole charge with halves going up: 2.5 becomes 3, code
    // 1, and -2.5 becomes -2, code 6. The accepted range is therefore uneven: -3.5 rounds to -3
    // and passes, while 3.5 rounds to 4 and is refused.
    const struct {
        float charge;
        int code;            // expected code; the code before is always 4
        float charge_after;  // charge2 afterwards
    } cases[] = {
        {1.0f, 3, 1.0f},
        {-3.4f, 7, -3.4f},
        {0.49f, 0, 0.49f},
        {2.5f, 1, 2.5f},
        {-0.5f, 0, -0.5f},
        {-2.5f, 6, -2.5f},
        {2.0f, 2, 2.0f},
        {-1.0f, 5, -1.0f},
        {0.0f, 0, 0.0f},
        {3.49f, 1, 3.49f},
        {-3.5f, 7, -3.5f},
        // Out of range: charge2 is cleared and the code kept.
        {3.5f, 4, 0.0f},
        {-3.6f, 4, 0.0f},
        {100.0f, 4, 0.0f},
        {nan, 4, 0.0f},
        {inf, 4, 0.0f},
        {-inf, 4, 0.0f},
    };
    for (const auto &c : cases) {
        mdl_atom_structure atom;
        init_mdl_atom_structure(&atom);
        // No accepted charge in the table yields 4, since a zero charge gives code 0. A kept code
        // can thus be told from an assigned one.
        atom.mdl_charge = 4;
        atom.charge2 = c.charge;
        assign_mdl_charge_from_charge2(&atom);
        EXPECT_EQ(atom.mdl_charge, c.code) << "charge " << c.charge;
        // An accepted charge keeps its fraction: 2.5 stays 2.5 although its code stands for 3.
        EXPECT_EQ(atom.charge2, c.charge_after) << "charge " << c.charge;
    }
}

// ---- Radii ------------------------------------------------------------------------------

const double kDefaultRadius = static_cast<double>(1.7f);

// One-letter symbols are padded with a blank to two characters, which keeps "C " from matching the
// start of "Ca".
TEST(Radii, EverySymbolWithItsBlankFindsItsOwnEntry) {
    const struct {
        const char *symbol;
        double radius;
    } table[] = {
        {"H ", 1.2},  {"D ", 1.2},  {"He", 1.4},  {"Li", 1.82}, {"Be", 1.12}, {"B ", 1.75},
        {"C ", 1.7},  {"N ", 1.55}, {"O ", 1.52}, {"F ", 1.47}, {"Ne", 1.54}, {"Na", 2.27},
        {"Mg", 1.73}, {"Al", 1.43}, {"Si", 2.1},  {"P ", 1.8},  {"S ", 1.8},  {"Cl", 1.75},
        {"Ar", 1.88}, {"K ", 2.75}, {"Ca", 1.97}, {"Sc", 1.64}, {"Ti", 1.47}, {"V ", 1.35},
        {"Cr", 1.29}, {"Mn", 1.37}, {"Fe", 1.26}, {"Co", 1.25}, {"Ni", 1.63}, {"Cu", 1.4},
        {"Zn", 1.39}, {"Ga", 1.87}, {"Ge", 1.39}, {"As", 1.85}, {"Se", 1.9},  {"Br", 1.85},
        {"Kr", 2.02}, {"Rb", 2.5},  {"Sr", 2.15}, {"Y ", 1.82}, {"Zr", 1.6},  {"Nb", 1.47},
        {"Mo", 1.4},  {"Tc", 1.35}, {"Ru", 1.34}, {"Rh", 1.34}, {"Pd", 1.63}, {"Ag", 1.72},
        {"Cd", 1.58}, {"In", 1.93}, {"Sn", 2.17}, {"Te", 2.06}, {"I ", 1.98}, {"Xe", 2.16},
        {"Cs", 2.72}, {"Ba", 2.24}, {"La", 1.88}, {"Hf", 1.59}, {"Ta", 1.45}, {"W ", 1.41},
        {"Re", 1.37}, {"Os", 1.35}, {"Ir", 1.36}, {"Pt", 1.72}, {"Au", 1.66}, {"Hg", 1.55},
        {"Tl", 1.96}, {"Pb", 2.02}, {"Bi", 1.82}, {"Po", 1.64}, {"At", 1.45}, {"Rn", 2.4},
        {"Fr", 2.82}, {"Ra", 2.35}, {"Ac", 1.88},
    };
    // Guards this list against a lost row. It does not notice an entry that the function knows and
    // the list lacks.
    ASSERT_EQ(sizeof table / sizeof table[0], 75u);
    for (const auto &entry : table) {
        EXPECT_EQ(get_rvdw_elem(entry.symbol), entry.radius) << '"' << entry.symbol << '"';
    }
}

TEST(Radii, SubstringSearchQuirks) {
    // The radii fit a search in one text of two-character symbols joined without separators, with
    // the match position halved to give the entry. "eLi" is found at position 5 and 5 / 2 is 2,
    // the entry of "He"; "D He" is found at 2 and gives entry 1, "D ". The first match wins, so
    // "S" finds "Si" before "S ".
    const struct {
        const char *pattern;
        double radius;
    } cases[] = {
        {"S", 2.1},  // inside "Si"
        {"B", 1.12},
        {"I", 1.93},
        {"C", 1.7},
        {"H", 1.2},
        {"e", 1.4},  // second character of "He"
        {"", 1.2},   // matches at the start
        {"eLi", 1.4},
        {"D He", 1.2},            // across entry borders
        {"C  ", kDefaultRadius},  // an atom line's symbol field
        {"Cl ", kDefaultRadius},
        {"Sb", kDefaultRadius},
        {"Ce", kDefaultRadius},
        {"U", kDefaultRadius},
        {"cl", kDefaultRadius},
        {"Lu", kDefaultRadius},
        {"aA", 2.35},  // begins at the second character of "Ra"
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_rvdw_elem(c.pattern), c.radius) << '"' << c.pattern << '"';
    }
    // The float 1.7f widened to double differs from the double 1.7. That difference lets the exact
    // comparisons tell carbon's own entry from a symbol that was not found.
    EXPECT_EQ(kDefaultRadius, 1.7000000476837158);
    EXPECT_EQ(get_rvdw_elem(nullptr), kDefaultRadius);  // no symbol, the default radius
}

}  // namespace
