// Molecule records: initialisers, release, data block operations, charges and radii.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VyrSdFile.h"
#include "internal.hpp"

namespace vyr {
namespace {

// formal charge of the atom-block charge codes 0..7; code 4 (doublet radical)
// carries no charge, and the reverse conversion never produces it.
constexpr float kChargeOfCode[8] = {0.0f, 3.0f, 2.0f, 1.0f, 0.0f, -1.0f, -2.0f, -3.0f};

// 75 two-character symbols, a one-letter symbol followed by a blank; entry k
// is characters 2k and 2k + 1. Deuterium has an entry of its own; antimony,
// the lanthanides from cerium on and everything after actinium have none.
constexpr char element_symbols[] =
    "H D HeLiBeB C N O F NeNaMgAlSiP S ClArK CaScTiV CrMnFeCoNiCuZnGaGeAsSeBrKrRbSrY "
    "ZrNbMoTcRuRhPdAgCdInSnTeI XeCsBaLaHfTaW ReOsIrPtAuHgTlPbBiPoAtRnFrRaAc";

// van der Waals radii in angstrom, entry k for symbol k.
constexpr double vdw_radii[] = {
    1.2,  1.2,  1.4,  1.82, 1.12, 1.75, 1.7,  1.55, 1.52, 1.47, 1.54, 2.27, 1.73, 1.43, 2.1,
    1.8,  1.8,  1.75, 1.88, 2.75, 1.97, 1.64, 1.47, 1.35, 1.29, 1.37, 1.26, 1.25, 1.63, 1.4,
    1.39, 1.87, 1.39, 1.85, 1.9,  1.85, 2.02, 2.5,  2.15, 1.82, 1.6,  1.47, 1.4,  1.35, 1.34,
    1.34, 1.63, 1.72, 1.58, 1.93, 2.17, 2.06, 1.98, 2.16, 2.72, 2.24, 1.88, 1.59, 1.45, 1.41,
    1.37, 1.35, 1.36, 1.72, 1.66, 1.55, 1.96, 2.02, 1.82, 1.64, 1.45, 2.4,  2.82, 2.35, 1.88};

static_assert(sizeof element_symbols == 151, "75 symbols of two characters and a terminator");
static_assert(sizeof vdw_radii / sizeof vdw_radii[0] == 75, "one radius per symbol");

// The radius of a symbol that is not in the table is held in single precision.
constexpr float kDefaultRadius = 1.7f;

void release_table(mdl_ctab_struc *ctab) {
    std::free(ctab->atoms);
    ctab->atoms = nullptr;
    std::free(ctab->bonds);
    ctab->bonds = nullptr;
    std::free(ctab->properties);
    ctab->properties = nullptr;
}

// Releases the items' values; a block that counts items but holds no array is
// skipped rather than walked.
void release_values(mdl_data_block *block) {
    if (block->n_data <= 0 || !block->items) return;
    for (int i = 0; i < block->n_data; ++i) {
        mdl_data_item &item = block->items[i];
        if (!item.value) continue;
        std::free(item.value);
        item.value = nullptr;
        item.value_size = 0;
    }
}

void release_items(mdl_data_block *block) {
    std::free(block->items);
    block->items = nullptr;
}

// strcmp order, bytes taken unsigned, bounded by the field's size; -1, 0 or 1.
int compare_field_names(const void *a, const void *b) {
    const auto &left = static_cast<const mdl_data_item *>(a)->field_name;
    const auto &right = static_cast<const mdl_data_item *>(b)->field_name;
    for (size_t i = 0; i < sizeof left; ++i) {
        auto l = static_cast<unsigned char>(left[i]);
        auto r = static_cast<unsigned char>(right[i]);
        if (l != r) return l < r ? -1 : 1;
        if (l == 0) break;
    }
    return 0;
}

}  // namespace

mdl_data_item *prepare_data_items(int count) {
    auto *items = allocate_array<mdl_data_item>(count);
    if (!items) return nullptr;
    for (int prepared = 0; prepared < count; ++prepared) {
        mdl_data_item &item = items[prepared];
        item.value = static_cast<char *>(allocate(kInitialValueSize));
        if (!item.value) {
            // The block never counts an item without its value.
            for (int i = 0; i < prepared; ++i) std::free(items[i].value);
            std::free(items);
            return nullptr;
        }
        item.value_size = kInitialValueSize;
        item.value[0] = item.header[0] = item.field_name[0] = item.reg_num[0] = '\0';
    }
    return items;
}

}  // namespace vyr

extern "C" {

int VYR_CALL mdl_init_header_struc(mdl_header_struc *header) {
    // Only the first byte of each text: the rest of a buffer is never read.
    header->molname[0] = '\0';
    header->initials[0] = '\0';
    header->program[0] = '\0';
    header->date[0] = '\0';
    header->dimension[0] = '\0';
    header->scale1 = 0;
    header->scale2 = 0.0;
    header->energy = 0.0;
    header->registry = 0;
    header->comment[0] = '\0';
    return 1;
}

int VYR_CALL mdl_init_ctab_struc(mdl_ctab_struc *ctab) {
    ctab->n_atoms = 0;
    ctab->n_bonds = 0;
    ctab->n_atom_lists = 0;
    ctab->chiral_flag = 0;
    ctab->n_stext = 0;
    ctab->n_rxn_comp = 0;
    ctab->n_rxn_react = 0;
    ctab->n_rxn_prod = 0;
    ctab->n_rxn_interm = 0;
    ctab->n_properties = 0;
    static constexpr char kVersion[] = " V2000";
    std::memcpy(ctab->version, kVersion, sizeof kVersion);
    ctab->atoms = nullptr;
    ctab->bonds = nullptr;
    ctab->properties = nullptr;
    return 1;
}

int VYR_CALL init_mdl_atom_structure(mdl_atom_structure *atom) {
    atom->x = 0.0;
    atom->y = 0.0;
    atom->z = 0.0;
    atom->symbol[0] = ' ';
    atom->symbol[1] = '\0';
    atom->mass_diff = 0;
    atom->mdl_charge = 0;
    atom->charge2 = 0.0f;
    atom->stereo_parity = 0;
    atom->hcount = 0;
    atom->stereo_care = 0;
    atom->valence = 0;
    atom->h0 = 0;
    atom->rxn_comp_type = 0;
    atom->rxn_comp_number = 0;
    atom->map_number = 0;
    atom->inversion = 0;
    atom->exact_change = 0;
    return 1;
}

int VYR_CALL init_mdl_bond_structure(mdl_bond_structure *bond) {
    *bond = mdl_bond_structure{};
    return 1;
}

int VYR_CALL init_mdl_data_block(mdl_data_block *block) {
    block->n_data = 0;
    block->items = nullptr;
    return 1;
}

void VYR_CALL free_mdl_mol(mdl_ctab_struc *ctab, mdl_data_block *data) {
    if (ctab) vyr::release_table(ctab);
    // A block counting no items is left alone, items included.
    if (data && data->n_data > 0) {
        vyr::release_values(data);
        vyr::release_items(data);
    }
}

int VYR_CALL free_sd(sd_struct *sd) {
    if (!sd) return 1;
    if (sd->mols) {
        for (int i = 0; i < sd->n_mols; ++i) {
            mdl_mol &mol = sd->mols[i];
            vyr::release_values(&mol.data);
            vyr::release_items(&mol.data);  // whatever n_data says
            vyr::release_table(&mol.ctab);
        }
    }
    std::free(sd->mols);
    sd->mols = nullptr;
    return 1;
}

int VYR_CALL mdl_init_property(mdl_ctab_struc *ctab, int index) {
    mdl_property &property = ctab->properties[index];
    // A single blank and its terminator; aal_atom is read only after an
    // "M  AAL" line has set it.
    auto blank = [](char *text) {
        text[0] = ' ';
        text[1] = '\0';
    };
    blank(property.line);
    blank(property.tag);
    blank(property.sdt_name);
    blank(property.sdt_units);
    blank(property.sgroup_text);
    property.n_entries = 0;
    for (int k = 0; k < 20; ++k) {
        blank(property.texts[k]);
        property.ids[k] = 0;
        property.values[k] = 0;
    }
    return 1;
}

int VYR_CALL create_mdl_data_block(mdl_data_block *block, int count) {
    block->n_data = 0;
    block->items = nullptr;
    if (count < 1) return 0;
    mdl_data_item *items = vyr::prepare_data_items(count);
    if (!items) {
        std::fputs("error allocating memory in create_mdl_data_block\n", stderr);
        return 0;
    }
    block->n_data = count;
    block->items = items;
    return 1;
}

int VYR_CALL sort_mdl_data_block(mdl_data_block *block) {
    // Also refuses a block that counts items without holding them.
    if (block->n_data < 1 || !block->items) return 0;
    std::qsort(block->items, static_cast<size_t>(block->n_data), sizeof(mdl_data_item),
               vyr::compare_field_names);
    return 1;
}

void VYR_CALL assign_charge2_from_mdl_charge(mdl_atom_structure *atom) {
    int code = atom->mdl_charge;
    atom->charge2 = code >= 0 && code < 8 ? vyr::kChargeOfCode[code] : 0.0f;
}

void VYR_CALL assign_mdl_charge_from_charge2(mdl_atom_structure *atom) {
    // Nearest integer, halves upwards; NaN fails the range test below.
    double charge = std::floor(static_cast<double>(atom->charge2) + 0.5);
    if (!(charge >= -3.0 && charge <= 3.0)) {
        atom->charge2 = 0.0f;
        return;
    }
    // The first code with this charge: 0 for no charge, never 4.
    for (int code = 0; code < 8; ++code) {
        if (vyr::kChargeOfCode[code] == static_cast<float>(charge)) {
            atom->mdl_charge = code;
            return;
        }
    }
}

double VYR_CALL get_rvdw_elem(const char *pattern) {
    // A plain substring search that ignores entry borders: a one-letter symbol
    // must carry its blank, and a match inside an entry gives that entry.
    const char *match = pattern ? std::strstr(vyr::element_symbols, pattern) : nullptr;
    if (!match) return vyr::kDefaultRadius;
    return vyr::vdw_radii[(match - vyr::element_symbols) / 2];
}

}  // extern "C"
