// Molfile blocks: header block, connection table, property lines, data block.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "internal.hpp"

// ============================================================================
// Header block
// ============================================================================

extern "C" {

int VYR_CALL read_mdl_header_block(sfile *stream, mdl_header_struc *header) {
    (void)stream;
    (void)header;
    return 0;
}

int VYR_CALL read_mdl_header_block_S(sfile *stream, mdl_header_struc *header, int sanitize) {
    (void)stream;
    (void)header;
    (void)sanitize;
    return 0;
}

int VYR_CALL s_write_mdl_header_to_file(const mdl_header_struc *header, sfile *stream) {
    if (!header) return 1;
    sfprintf(stream, "%s\n", header->molname);
    sfprintf(stream, "%2s%8s%10s%2s%2d%10.5f%12.5f%6d\n", header->initials, header->program,
             header->date, header->dimension, header->scale1, header->scale2, header->energy,
             header->registry);
    sfprintf(stream, "%s\n", header->comment);
    return 1;
}

int VYR_CALL write_mdl_header_to_file(const mdl_header_struc *header, FILE *fp) {
    return vyr::with_wrapped_stream(
        fp, [&](sfile *stream) { return s_write_mdl_header_to_file(header, stream); });
}

}  // extern "C"

// ============================================================================
// Connection table
// ============================================================================

extern "C" {

int VYR_CALL read_mdl_ctab_block(sfile *stream, mdl_ctab_struc *ctab) {
    (void)stream;
    (void)ctab;
    return 0;
}

int VYR_CALL s_write_mdl_ctab_to_file(const mdl_ctab_struc *ctab, sfile *stream, int rgroup_as_h,
                                      int write_delimiter) {
    // The eleventh count covers the property lines and "M  END" together.
    sfprintf(stream, "%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%6s\n", ctab->n_atoms, ctab->n_bonds,
             ctab->n_atom_lists, 0, ctab->chiral_flag, ctab->n_stext, ctab->n_rxn_comp,
             ctab->n_rxn_react, ctab->n_rxn_prod, ctab->n_rxn_interm, ctab->n_properties + 1,
             ctab->version);
    if (ctab->atoms) {
        for (int i = 0; i < ctab->n_atoms; ++i) {
            const mdl_atom_structure &atom = ctab->atoms[i];
            const char *symbol =
                rgroup_as_h && std::strncmp(atom.symbol, "R# ", 3) == 0 ? "H  " : atom.symbol;
            sfprintf(stream, "%10.4f%10.4f%10.4f %3s%2d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d\n", atom.x,
                     atom.y, atom.z, symbol, atom.mass_diff, atom.mdl_charge, atom.stereo_parity,
                     atom.hcount, atom.stereo_care, atom.valence, atom.h0, atom.rxn_comp_type,
                     atom.rxn_comp_number, atom.map_number, atom.inversion, atom.exact_change);
        }
    }
    if (ctab->bonds) {
        for (int i = 0; i < ctab->n_bonds; ++i) {
            const mdl_bond_structure &bond = ctab->bonds[i];
            sfprintf(stream, "%3d%3d%3d%3d%3d%3d%3d\n", bond.atom1, bond.atom2, bond.type,
                     bond.stereo, 0, bond.topology, bond.rc_status);
        }
    }
    if (ctab->properties) {
        for (int i = 0; i < ctab->n_properties; ++i) {
            sfprintf(stream, "%s\n", ctab->properties[i].line);
        }
    }
    sfputs("M  END\n", stream);
    if (write_delimiter) sfputs("$$$$\n", stream);
    return 1;
}

int VYR_CALL write_mdl_ctab_to_file(const mdl_ctab_struc *ctab, FILE *fp, int rgroup_as_h,
                                    int write_delimiter) {
    return vyr::with_wrapped_stream(fp, [&](sfile *stream) {
        return s_write_mdl_ctab_to_file(ctab, stream, rgroup_as_h, write_delimiter);
    });
}

}  // extern "C"

// ============================================================================
// Property lines
// ============================================================================

extern "C" {

int VYR_CALL mdl_get_property(mdl_ctab_struc *ctab, int index, sfile *stream, int *advance) {
    (void)ctab;
    (void)index;
    (void)stream;
    (void)advance;
    return 0;
}

}  // extern "C"

// ============================================================================
// Data block
// ============================================================================

extern "C" {

int VYR_CALL read_mdl_data_block(sfile *stream, mdl_data_block *block, int count,
                                 const char *names) {
    (void)stream;
    (void)block;
    (void)count;
    (void)names;
    return 0;
}

int VYR_CALL parse_mdl_data_header(const char *header_line, char *field_name, char *reg_num) {
    field_name[0] = '\0';
    reg_num[0] = '\0';
    size_t length = std::strlen(header_line);
    if (length < 2) return 1;
    // Index 0 is never looked at (it holds the ">"), so 0 means "not found".
    size_t open_angle = 0, close_angle = 0, open_paren = 0, close_paren = 0;
    for (size_t i = 1; i < length; ++i) {
        switch (header_line[i]) {
            case '<':
                open_angle = i;
                break;
            case '>':
                close_angle = i;
                break;
            case '(':
                open_paren = i;
                break;
            case ')':
                close_paren = i;
                break;
            default:
                break;
        }
    }
    auto copy_between = [header_line](size_t open, size_t close, char *out) {
        if (open == 0 || close == 0) return;
        size_t n = close > open ? close - open - 1 : 0;
        std::memcpy(out, header_line + open + 1, n);
        out[n] = '\0';
    };
    copy_between(open_angle, close_angle, field_name);
    copy_between(open_paren, close_paren, reg_num);
    return 1;
}

int VYR_CALL skip_mdl_data_block(sfile *stream) {
    (void)stream;
    return 0;
}

int VYR_CALL skip_to_next_mol(sfile *stream) {
    (void)stream;
    return 0;
}

int VYR_CALL s_write_mdl_data_block_to_file(const mdl_data_block *block, sfile *stream) {
    if (!block->items) return 1;
    for (int i = 0; i < block->n_data; ++i) {
        const mdl_data_item &item = block->items[i];
        if (item.field_name[0] == '\0' && item.reg_num[0] == '\0') continue;
        sfprintf(stream, ">  ");
        if (item.field_name[0] != '\0') sfprintf(stream, "<%s> ", item.field_name);
        if (item.reg_num[0] != '\0') sfprintf(stream, "(%s)", item.reg_num);
        sfprintf(stream, "\n");
        sfprintf(stream, "%s\n\n", item.value ? item.value : "");
    }
    return 1;
}

int VYR_CALL write_mdl_data_block_to_file(const mdl_data_block *block, FILE *fp) {
    return vyr::with_wrapped_stream(
        fp, [&](sfile *stream) { return s_write_mdl_data_block_to_file(block, stream); });
}

const char *VYR_CALL mdl_process_data_value(const char *text) {
    (void)text;
    return nullptr;
}

}  // extern "C"
