// The structure dumps: the dump file "sd_struct.tmp" in the working directory
// and the data block through textport. A dump file that cannot be created is
// tested with the other I/O faults in test_io_failures.cpp.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace vyrtest;

namespace {

// A relative name, so it resolves against the working directory of the test process. Two of these
// tests running at once in one directory would overwrite or delete each other's dump.
constexpr char kDumpFile[] = "sd_struct.tmp";

// strcpy has no bound, so the text and its terminator must fit the field.
void set_text(char *field, const char *text) { std::strcpy(field, text); }

// Records on the stack, arrays included, filled as a reader would fill them.
struct Collection {
    mdl_atom_structure atoms[2];
    mdl_bond_structure bond;
    mdl_property property;
    // The line feed inside the value checks that a dump passes a multi-line value through
    // unchanged, with the closing blank only after its last line.
    char value[32] = "180.16\nsecond line";
    mdl_data_item items[2];
    mdl_mol mols[2];
    sd_struct sd{2, mols};

    // Wires the records together by pointers to this object's own members. A copy would still
    // point into the original, so the object has to stay where it was built, and none of the
    // arrays may be handed to code that frees them.
    Collection() {
        mdl_mol &mol = mols[0];
        mdl_init_header_struc(&mol.header);
        set_text(mol.header.molname, "aspirin");
        set_text(mol.header.initials, "JD");
        set_text(mol.header.program, "PROG1234");
        set_text(mol.header.date, "0101251200");
        set_text(mol.header.dimension, "2D");
        mol.header.scale1 = 1;
        mol.header.scale2 = 0.5;
        mol.header.energy = -12.25;
        mol.header.registry = 42;
        set_text(mol.header.comment, "a comment");

        // Must come before the counts are set. The expected text also relies on the defaults it
        // leaves in fields not assigned here, such as "V2000" and the zero list counts.
        mdl_init_ctab_struc(&mol.ctab);
        mol.ctab.n_atoms = 2;
        mol.ctab.n_bonds = 1;
        mol.ctab.chiral_flag = 1;
        mol.ctab.n_properties = 1;
        for (auto &atom : atoms) init_mdl_atom_structure(&atom);
        set_text(atoms[0].symbol, "C");
        atoms[0].x = 1.5;
        atoms[0].y = -0.25;
        // Fills the ten-column field nearly to its width: 12345.6789 is rounded to three decimals
        // and printed as " 12345.679".
        atoms[0].z = 12345.6789;
        set_text(atoms[1].symbol, "Cl");
        atoms[1].x = -10.125;
        mol.ctab.atoms = atoms;
        init_mdl_bond_structure(&bond);
        // Bonds number atoms from 1, so 1 and 2 mean atoms[0] and atoms[1].
        bond.atom1 = 1;
        bond.atom2 = 2;
        bond.type = 1;
        mol.ctab.bonds = &bond;
        set_text(property.line, "M  CHG  1   1  -1");
        mol.ctab.properties = &property;

        set_text(items[0].header, ">  <MW>  (MFCD001)");
        set_text(items[0].field_name, "MW");
        set_text(items[0].reg_num, "MFCD001");
        items[0].value = value;
        set_text(items[1].header, ">  <NOTE>");
        set_text(items[1].field_name, "NOTE");
        set_text(items[1].reg_num, "");
        // Expected to print just as an empty text would, leaving only blanks after the equals
        // sign.
        items[1].value = nullptr;  // a slot that was never filled
        mol.data = {2, items};

        // The second molecule was released: counts kept, arrays gone.
        mdl_mol &released = mols[1];
        mdl_init_header_struc(&released.header);
        mdl_init_ctab_struc(&released.ctab);
        // With these counts and no arrays behind them, a dump that looped on the counts alone
        // would read through null pointers. The expected text has the section headings with no
        // rows below them.
        released.ctab.n_atoms = 3;
        released.ctab.n_bonds = 2;
        released.ctab.n_properties = 1;
        released.data = {2, nullptr};
    }
};

class Dumps : public ::testing::Test {
   protected:
    // A file left by an interrupted run would otherwise satisfy or upset the checks on existence
    // and mode. remove_all does not fail when there is nothing to remove.
    void SetUp() override { std::filesystem::remove_all(kDumpFile); }
    void TearDown() override { std::filesystem::remove_all(kDumpFile); }
};

TEST_F(Dumps, CollectionRowByRow) {
    Collection collection;
    MessageCapture messages;
    EXPECT_EQ(print_mdl_sd(&collection.sd), 1);
    // Compared byte for byte: the line feed right after the opening parenthesis is the dump's own
    // blank first line, and many lines end in blanks that an editor must not trim.
    EXPECT_EQ(read_file(kDumpFile), R"(
Number of molecules =  2

Molecule number 1

HEADER information
header.molname   =  aspirin
header.initials  = JD 
header.program   = PROG1234 
header.date      = 0101251200 
header.dimension = 2D 
header.scale1    = 1 
header.scale2    = 0.500000 
header.energy    = -12.250000 
header.registry  = 42 
header.comment   =  a comment

CTAB information
n_atoms        =  2
n_bonds        =  1
n_atom_lists   =  0
chiral_flag    =  1
n_stext        =  0
n_rxn_comp     =  0
n_rxn_react    =  0
n_rxn_prod     =  0
n_rxn_interm   =  0
n_properties   =  1
version        =   V2000

ATOMS information
atom    1     C x =      1.500 y =     -0.250 z =  12345.679
atom    2    Cl x =    -10.125 y =      0.000 z =      0.000

BONDS information
bond    1  between    1 and    2  type =    1

PROPERTY information
property    1  M  CHG  1   1  -1

DATA information

data 1
data header     = >  <MW>  (MFCD001)
data field_name = MW
data reg_num    = MFCD001
value           = 180.16
second line 

data 2
data header     = >  <NOTE>
data field_name = NOTE
data reg_num    = 
value           =  

Molecule number 2

HEADER information
header.molname   =  
header.initials  =  
header.program   =  
header.date      =  
header.dimension =  
header.scale1    = 0 
header.scale2    = 0.000000 
header.energy    = 0.000000 
header.registry  = 0 
header.comment   =  

CTAB information
n_atoms        =  3
n_bonds        =  2
n_atom_lists   =  0
chiral_flag    =  0
n_stext        =  0
n_rxn_comp     =  0
n_rxn_react    =  0
n_rxn_prod     =  0
n_rxn_interm   =  0
n_properties   =  1
version        =   V2000

ATOMS information

BONDS information

PROPERTY information

DATA information
)");
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(Dumps, EachDumpReplacesTheFile) {
    Collection collection;
    // The long dump goes first, so that appending, or overwriting without truncating, would leave
    // text behind the short dump that follows.
    ASSERT_EQ(print_mdl_sd(&collection.sd), 1);
    sd_struct empty{0, nullptr};
    EXPECT_EQ(print_mdl_sd(&empty), 1);
    EXPECT_EQ(read_file(kDumpFile), "\nNumber of molecules =  0\n");
    // A released collection keeps its count and has no molecules left to print.
    sd_struct released{2, nullptr};
    EXPECT_EQ(print_mdl_sd(&released), 1);
    EXPECT_EQ(read_file(kDumpFile), "\nNumber of molecules =  2\n");
}

#if !defined(_WIN32)
TEST_F(Dumps, NewDumpFileTakesTheModeOfAnyNewFile) {
    // Fixes the process-wide mask so the result does not depend on the caller's environment: 0666
    // without the bits of 022 gives 0644. SetUp has removed the file, which matters because an
    // existing one would keep its old mode.
    mode_t mask = umask(022);
    sd_struct empty{0, nullptr};
    EXPECT_EQ(print_mdl_sd(&empty), 1);
    struct stat info {};
    ASSERT_EQ(stat(kDumpFile, &info), 0);
    // The mask 07777 drops the file type bits from st_mode but keeps setuid, setgid and sticky, so
    // these must be clear too.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    umask(mask);
}
#endif

TEST_F(Dumps, DataBlockThroughTextport) {
    Collection collection;
    MessageCapture messages;
    print_mdl_data_block(&collection.mols[0].data);
    // Compares message by message, not as joined text: the two-line value has to arrive in a
    // single message. Unlike the file dump, this one prints no "data 1" rows and gives the count
    // in its heading.
    EXPECT_EQ(messages.messages(), (std::vector<std::string>{
                                       "DATA information (n_data = 2)\n",
                                       "data header     = >  <MW>  (MFCD001)\n",
                                       "data field_name = MW\n",
                                       "data reg_num    = MFCD001\n",
                                       "value           = 180.16\nsecond line \n",
                                       "data header     = >  <NOTE>\n",
                                       "data field_name = NOTE\n",
                                       "data reg_num    = \n",
                                       "value           =  \n",
                                   }));
    // Drops the messages of the filled block, so the next comparison sees only those of the two
    // calls below.
    messages.clear();
    mdl_data_block empty{0, nullptr};
    print_mdl_data_block(&empty);
    print_mdl_data_block(&collection.mols[1].data);  // released: count kept, no items
    EXPECT_EQ(messages.messages(), (std::vector<std::string>{"DATA information (n_data = 0)\n",
                                                             "DATA information (n_data = 2)\n"}));
    // Holds only because SetUp cleared the directory and this test never calls print_mdl_sd.
    EXPECT_FALSE(std::filesystem::exists(kDumpFile));
}

}  // namespace
