// Molecule records: initialisers, release, data block operations, charges and radii.
#include "VyrSdFile.h"
#include "internal.hpp"

// Not implemented yet: every function returns its failure result.
extern "C" {

int VYR_CALL mdl_init_header_struc(mdl_header_struc *header) {
    (void)header;
    return 0;
}

int VYR_CALL mdl_init_ctab_struc(mdl_ctab_struc *ctab) {
    (void)ctab;
    return 0;
}

int VYR_CALL init_mdl_atom_structure(mdl_atom_structure *atom) {
    (void)atom;
    return 0;
}

int VYR_CALL init_mdl_bond_structure(mdl_bond_structure *bond) {
    (void)bond;
    return 0;
}

int VYR_CALL init_mdl_data_block(mdl_data_block *block) {
    (void)block;
    return 0;
}

void VYR_CALL free_mdl_mol(mdl_ctab_struc *ctab, mdl_data_block *data) {
    (void)ctab;
    (void)data;
}

int VYR_CALL free_sd(sd_struct *sd) {
    (void)sd;
    return 0;
}

int VYR_CALL mdl_init_property(mdl_ctab_struc *ctab, int index) {
    (void)ctab;
    (void)index;
    return 0;
}

int VYR_CALL create_mdl_data_block(mdl_data_block *block, int count) {
    (void)block;
    (void)count;
    return 0;
}

int VYR_CALL sort_mdl_data_block(mdl_data_block *block) {
    (void)block;
    return 0;
}

void VYR_CALL assign_charge2_from_mdl_charge(mdl_atom_structure *atom) { (void)atom; }

void VYR_CALL assign_mdl_charge_from_charge2(mdl_atom_structure *atom) { (void)atom; }

double VYR_CALL get_rvdw_elem(const char *pattern) {
    (void)pattern;
    return 0.0;
}

}  // extern "C"
