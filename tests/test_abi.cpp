// The layouts of the exported records, which hosts compiled apart from the
// library rely on byte for byte. The checks run at compile time, so that a
// changed member, type or order fails the build on the target it breaks:
//   x86-64 Linux (LP64): pointers of 8 bytes, double aligned to 8;
//   i386 Linux (-m32): pointers of 4, double aligned to 4 inside records;
//   i386 Windows (the DLL's hosts): pointers of 4, double aligned to 8.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "VyrSdFile.h"
#include "sfile_layout.hpp"
#include "test_support.hpp"

namespace {

enum class Target { lp64, linux32, windows32, other };

#if defined(_WIN32) && !defined(_WIN64)
constexpr Target kTarget = Target::windows32;
#elif defined(__linux__) && defined(__i386__)
constexpr Target kTarget = Target::linux32;
#elif !defined(_WIN32) && defined(__LP64__)
constexpr Target kTarget = Target::lp64;
#else
constexpr Target kTarget = Target::other;
#endif

// The expected value on the target being built (0 on a target without one).
constexpr std::size_t on_target(std::size_t lp64, std::size_t linux32, std::size_t windows32) {
    return kTarget == Target::lp64        ? lp64
           : kTarget == Target::linux32   ? linux32
           : kTarget == Target::windows32 ? windows32
                                          : 0;
}

// A size, alignment or offset with its value on each target, in the order
// x86-64 Linux, i386 Linux, i386 Windows.
#define LAYOUT(expr, lp64, linux32, windows32) \
    static_assert(kTarget == Target::other || (expr) == on_target(lp64, linux32, windows32), #expr)

// Members are plain 32-bit ints and IEEE doubles and floats everywhere.
static_assert(sizeof(int) == 4 && sizeof(double) == 8 && sizeof(float) == 4);

// mdl_header_struc
LAYOUT(sizeof(mdl_header_struc), 280, 276, 280);
LAYOUT(alignof(mdl_header_struc), 8, 4, 8);
LAYOUT(offsetof(mdl_header_struc, molname), 0, 0, 0);
LAYOUT(offsetof(mdl_header_struc, initials), 81, 81, 81);
LAYOUT(offsetof(mdl_header_struc, program), 102, 102, 102);
LAYOUT(offsetof(mdl_header_struc, date), 123, 123, 123);
LAYOUT(offsetof(mdl_header_struc, dimension), 144, 144, 144);
LAYOUT(offsetof(mdl_header_struc, scale1), 168, 168, 168);
LAYOUT(offsetof(mdl_header_struc, scale2), 176, 172, 176);
LAYOUT(offsetof(mdl_header_struc, energy), 184, 180, 184);
LAYOUT(offsetof(mdl_header_struc, registry), 192, 188, 192);
LAYOUT(offsetof(mdl_header_struc, comment), 196, 192, 196);

// mdl_atom_structure
LAYOUT(sizeof(mdl_atom_structure), 104, 100, 104);
LAYOUT(alignof(mdl_atom_structure), 8, 4, 8);
LAYOUT(offsetof(mdl_atom_structure, x), 0, 0, 0);
LAYOUT(offsetof(mdl_atom_structure, y), 8, 8, 8);
LAYOUT(offsetof(mdl_atom_structure, z), 16, 16, 16);
LAYOUT(offsetof(mdl_atom_structure, symbol), 24, 24, 24);
LAYOUT(offsetof(mdl_atom_structure, mass_diff), 48, 48, 48);
LAYOUT(offsetof(mdl_atom_structure, mdl_charge), 52, 52, 52);
LAYOUT(offsetof(mdl_atom_structure, charge2), 56, 56, 56);
LAYOUT(offsetof(mdl_atom_structure, stereo_parity), 60, 60, 60);
LAYOUT(offsetof(mdl_atom_structure, hcount), 64, 64, 64);
LAYOUT(offsetof(mdl_atom_structure, stereo_care), 68, 68, 68);
LAYOUT(offsetof(mdl_atom_structure, valence), 72, 72, 72);
LAYOUT(offsetof(mdl_atom_structure, h0), 76, 76, 76);
LAYOUT(offsetof(mdl_atom_structure, rxn_comp_type), 80, 80, 80);
LAYOUT(offsetof(mdl_atom_structure, rxn_comp_number), 84, 84, 84);
LAYOUT(offsetof(mdl_atom_structure, map_number), 88, 88, 88);
LAYOUT(offsetof(mdl_atom_structure, inversion), 92, 92, 92);
LAYOUT(offsetof(mdl_atom_structure, exact_change), 96, 96, 96);

// mdl_bond_structure
LAYOUT(sizeof(mdl_bond_structure), 24, 24, 24);
LAYOUT(alignof(mdl_bond_structure), 4, 4, 4);
LAYOUT(offsetof(mdl_bond_structure, atom1), 0, 0, 0);
LAYOUT(offsetof(mdl_bond_structure, atom2), 4, 4, 4);
LAYOUT(offsetof(mdl_bond_structure, type), 8, 8, 8);
LAYOUT(offsetof(mdl_bond_structure, stereo), 12, 12, 12);
LAYOUT(offsetof(mdl_bond_structure, topology), 16, 16, 16);
LAYOUT(offsetof(mdl_bond_structure, rc_status), 20, 20, 20);

// mdl_property
LAYOUT(sizeof(mdl_property), 816, 816, 816);
LAYOUT(alignof(mdl_property), 4, 4, 4);
LAYOUT(offsetof(mdl_property, line), 0, 0, 0);
LAYOUT(offsetof(mdl_property, tag), 81, 81, 81);
LAYOUT(offsetof(mdl_property, n_entries), 104, 104, 104);
LAYOUT(offsetof(mdl_property, ids), 108, 108, 108);
LAYOUT(offsetof(mdl_property, aal_atom), 188, 188, 188);
LAYOUT(offsetof(mdl_property, values), 192, 192, 192);
LAYOUT(offsetof(mdl_property, texts), 272, 272, 272);
LAYOUT(offsetof(mdl_property, sdt_name), 692, 692, 692);
LAYOUT(offsetof(mdl_property, sdt_units), 713, 713, 713);
LAYOUT(offsetof(mdl_property, sgroup_text), 734, 734, 734);

// mdl_ctab_struc
LAYOUT(sizeof(mdl_ctab_struc), 88, 76, 76);
LAYOUT(alignof(mdl_ctab_struc), 8, 4, 4);
LAYOUT(offsetof(mdl_ctab_struc, n_atoms), 0, 0, 0);
LAYOUT(offsetof(mdl_ctab_struc, n_bonds), 4, 4, 4);
LAYOUT(offsetof(mdl_ctab_struc, n_atom_lists), 8, 8, 8);
LAYOUT(offsetof(mdl_ctab_struc, chiral_flag), 12, 12, 12);
LAYOUT(offsetof(mdl_ctab_struc, n_stext), 16, 16, 16);
LAYOUT(offsetof(mdl_ctab_struc, n_rxn_comp), 20, 20, 20);
LAYOUT(offsetof(mdl_ctab_struc, n_rxn_react), 24, 24, 24);
LAYOUT(offsetof(mdl_ctab_struc, n_rxn_prod), 28, 28, 28);
LAYOUT(offsetof(mdl_ctab_struc, n_rxn_interm), 32, 32, 32);
LAYOUT(offsetof(mdl_ctab_struc, n_properties), 36, 36, 36);
LAYOUT(offsetof(mdl_ctab_struc, version), 40, 40, 40);
LAYOUT(offsetof(mdl_ctab_struc, atoms), 64, 64, 64);
LAYOUT(offsetof(mdl_ctab_struc, bonds), 72, 68, 68);
LAYOUT(offsetof(mdl_ctab_struc, properties), 80, 72, 72);

// mdl_data_item
LAYOUT(sizeof(mdl_data_item), 440, 428, 428);
LAYOUT(alignof(mdl_data_item), 8, 4, 4);
LAYOUT(offsetof(mdl_data_item, header), 0, 0, 0);
LAYOUT(offsetof(mdl_data_item, field_name), 256, 256, 256);
LAYOUT(offsetof(mdl_data_item, reg_num), 337, 337, 337);
LAYOUT(offsetof(mdl_data_item, value), 424, 420, 420);
LAYOUT(offsetof(mdl_data_item, value_size), 432, 424, 424);

// mdl_data_block
LAYOUT(sizeof(mdl_data_block), 16, 8, 8);
LAYOUT(alignof(mdl_data_block), 8, 4, 4);
LAYOUT(offsetof(mdl_data_block, n_data), 0, 0, 0);
LAYOUT(offsetof(mdl_data_block, items), 8, 4, 4);

// mdl_mol
LAYOUT(sizeof(mdl_mol), 384, 360, 368);
LAYOUT(alignof(mdl_mol), 8, 4, 8);
LAYOUT(offsetof(mdl_mol, header), 0, 0, 0);
LAYOUT(offsetof(mdl_mol, ctab), 280, 276, 280);
LAYOUT(offsetof(mdl_mol, data), 368, 352, 356);

// sd_struct
LAYOUT(sizeof(sd_struct), 16, 8, 8);
LAYOUT(alignof(sd_struct), 8, 4, 4);
LAYOUT(offsetof(sd_struct, n_mols), 0, 0, 0);
LAYOUT(offsetof(sd_struct, mols), 8, 4, 4);

TEST(Abi, TargetHasExpectedLayouts) {
    // The checks above are compile-time; this says which table applied.
    EXPECT_NE(kTarget, Target::other) << "no expected record layouts for this target";
}

TEST(Abi, StreamHandleHoldsTheFileSecond) {
    vyrtest::TempDir dir;
    FILE *fp = std::fopen(dir.write("handle.sdf", "").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    sfile *stream = fp2sfile(fp);
    ASSERT_NE(stream, nullptr);
    // The library relies on it to close the stream under a scan's handle.
    EXPECT_EQ(vyr_sfile::file_under(stream), fp);
    free_sfile(stream);
    std::fclose(fp);
}

}  // namespace
