// The connection table: the counts line, the atom and bond lines, the skipped
// atom-list and stext lines, and the property lines up to "M  END".
#include <cstring>
#include <string_view>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "fixed_columns.hpp"
#include "internal.hpp"
#include "line_cut.hpp"
#include "line_writer.hpp"

using vyr::dropped_column;
using vyr::integer_column;
using vyr::LineRead;
using vyr::read_line_fields;
using vyr::real_column;
using vyr::text_column;

namespace {

bool begins_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The counts line; its fourth column (the obsolete atom-list count) is dropped.
LineRead read_counts_line(sfile *stream, mdl_ctab_struc *ctab) {
    return read_line_fields(
        stream, integer_column<3>(&ctab->n_atoms), integer_column<3>(&ctab->n_bonds),
        integer_column<3>(&ctab->n_atom_lists), dropped_column<3>(),
        integer_column<3>(&ctab->chiral_flag), integer_column<3>(&ctab->n_stext),
        integer_column<3>(&ctab->n_rxn_comp), integer_column<3>(&ctab->n_rxn_react),
        integer_column<3>(&ctab->n_rxn_prod), integer_column<3>(&ctab->n_rxn_interm),
        integer_column<3>(&ctab->n_properties), text_column<6>(ctab->version));
}

// One atom line. The symbol keeps its blanks ("C  "); the charge code also
// gives the formal charge, for a line that ends early too.
LineRead read_atom_line(sfile *stream, mdl_atom_structure *atom) {
    init_mdl_atom_structure(atom);
    LineRead line = read_line_fields(
        stream, real_column<10>(&atom->x), real_column<10>(&atom->y), real_column<10>(&atom->z),
        dropped_column<1>(), text_column<3>(atom->symbol), integer_column<2>(&atom->mass_diff),
        integer_column<3>(&atom->mdl_charge), integer_column<3>(&atom->stereo_parity),
        integer_column<3>(&atom->hcount), integer_column<3>(&atom->stereo_care),
        integer_column<3>(&atom->valence), integer_column<3>(&atom->h0),
        integer_column<3>(&atom->rxn_comp_type), integer_column<3>(&atom->rxn_comp_number),
        integer_column<3>(&atom->map_number), integer_column<3>(&atom->inversion),
        integer_column<3>(&atom->exact_change));
    if (line == LineRead::read) assign_charge2_from_mdl_charge(atom);
    return line;
}

// One bond line; the fifth column (not used by V2000) is dropped.
LineRead read_bond_line(sfile *stream, mdl_bond_structure *bond) {
    init_mdl_bond_structure(bond);
    return read_line_fields(
        stream, integer_column<3>(&bond->atom1), integer_column<3>(&bond->atom2),
        integer_column<3>(&bond->type), integer_column<3>(&bond->stereo), dropped_column<3>(),
        integer_column<3>(&bond->topology), integer_column<3>(&bond->rc_status));
}

// Atom-list and stext lines are not kept; the end of input there is not a
// failure (the property scan then finds nothing).
void skip_lines(sfile *stream, int count) {
    for (int i = 0; i < count; ++i) vyr::skip_line(stream);
}

// One heap block of count records for the table; the message names the block.
template <class Record>
bool allocate_block(Record **records, int count, const char *what) {
    *records = vyr::allocate_array<Record>(count);
    if (!*records) textport("error allocating memory for %s \n", what);
    return *records != nullptr;
}

struct PropertyScan {
    int count;       // lines beginning with "M " before the end line
    bool end_found;  // "M  END" (or "M END") was met
    bool rewound;    // the stream is back at the first property line
};

// Counts the property lines ahead, up to the end line, a record delimiter,
// a data item or the end of input, and goes back to where it started so that
// the lines can be parsed into an array of the right size.
PropertyScan scan_property_lines(sfile *stream) {
    PropertyScan scan{0, false, false};
    int start = sftell(stream);
    char line[101];
    while (vyr::read_columns_of_line(line, 100, stream) != vyr::LineHead::none) {
        std::string_view text(line);
        if (begins_with(text, "M ")) ++scan.count;
        if (vyr::is_end_line(text)) {
            --scan.count;
            scan.end_found = true;
            break;
        }
        if (vyr::is_delimiter_line(text) || vyr::is_data_header_line(text)) break;
    }
    scan.rewound = vyr::return_to(stream, start);
    return scan;
}

}  // namespace

extern "C" {

int VYR_CALL read_mdl_ctab_block(sfile *stream, mdl_ctab_struc *ctab) {
    mdl_init_ctab_struc(ctab);
    LineRead counts = read_counts_line(stream, ctab);
    if (counts == LineRead::number_failed) return 0;
    strip_newline(ctab->version);
    if (counts == LineRead::input_ended) return 0;
    if (std::strncmp(ctab->version, " V3000", 6) == 0 ||
        std::strncmp(ctab->version, "V3000 ", 6) == 0) {
        ctab->n_properties = 0;
        textport("Error. Cannot read Ctab block version %s\n", ctab->version);
        return 0;
    }

    if (ctab->n_atoms > 0) {
        if (!allocate_block(&ctab->atoms, ctab->n_atoms, "atoms")) return 0;
        for (int i = 0; i < ctab->n_atoms; ++i) {
            if (read_atom_line(stream, &ctab->atoms[i]) != LineRead::read) return 0;
        }
    }
    if (ctab->n_bonds > 0) {
        if (!allocate_block(&ctab->bonds, ctab->n_bonds, "bonds")) return 0;
        for (int i = 0; i < ctab->n_bonds; ++i) {
            if (read_bond_line(stream, &ctab->bonds[i]) == LineRead::number_failed) return 0;
        }
    }
    skip_lines(stream, ctab->n_atom_lists);
    skip_lines(stream, 2 * ctab->n_stext);  // two lines per stext entry

    PropertyScan scan = scan_property_lines(stream);
    if (!scan.rewound) {
        ctab->n_properties = 0;
        return 0;
    }
    ctab->n_properties = scan.count;
    if (scan.count > 0) {
        if (!allocate_block(&ctab->properties, scan.count, "properties")) return 0;
        // A line that does not begin with "M" is reported and consumed without
        // taking a record.
        for (int j = 0; j < scan.count;) {
            int advance = 0;
            if (!mdl_get_property(ctab, j, stream, &advance)) return 0;
            if (advance) ++j;
        }
    }
    if (scan.end_found) {
        char end_line[11];
        vyr::read_columns_of_line(end_line, 10, stream);
    }
    return 1;
}

int VYR_CALL s_write_mdl_ctab_to_file(const mdl_ctab_struc *ctab, sfile *stream, int rgroup_as_h,
                                      int write_delimiter) {
    namespace out = vyr::line_writer;
    static constexpr out::LineFormat kCountsLine{"%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%6s\n"};
    static constexpr out::LineFormat kAtomLine{
        "%10.4f%10.4f%10.4f %3s%2d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d\n"};
    static constexpr out::LineFormat kBondLine{"%3d%3d%3d%3d%3d%3d%3d\n"};
    if (!ctab) return 1;
    out::Output output(stream);
    // The eleventh count covers the property lines and "M  END" together.
    out::put<kCountsLine>(output, ctab->n_atoms, ctab->n_bonds, ctab->n_atom_lists, 0,
                          ctab->chiral_flag, ctab->n_stext, ctab->n_rxn_comp, ctab->n_rxn_react,
                          ctab->n_rxn_prod, ctab->n_rxn_interm, ctab->n_properties + 1,
                          ctab->version);
    if (ctab->atoms) {
        for (int i = 0; i < ctab->n_atoms; ++i) {
            const mdl_atom_structure &atom = ctab->atoms[i];
            const char *symbol =
                rgroup_as_h && std::strncmp(atom.symbol, "R# ", 3) == 0 ? "H  " : atom.symbol;
            out::put<kAtomLine>(output, atom.x, atom.y, atom.z, symbol, atom.mass_diff,
                                atom.mdl_charge, atom.stereo_parity, atom.hcount, atom.stereo_care,
                                atom.valence, atom.h0, atom.rxn_comp_type, atom.rxn_comp_number,
                                atom.map_number, atom.inversion, atom.exact_change);
        }
    }
    if (ctab->bonds) {
        for (int i = 0; i < ctab->n_bonds; ++i) {
            const mdl_bond_structure &bond = ctab->bonds[i];
            out::put<kBondLine>(output, bond.atom1, bond.atom2, bond.type, bond.stereo, 0,
                                bond.topology, bond.rc_status);
        }
    }
    if (ctab->properties) {
        for (int i = 0; i < ctab->n_properties; ++i) {
            out::put<out::kTextLine>(output, ctab->properties[i].line);
        }
    }
    output.literal("M  END\n");
    if (write_delimiter) output.literal(vyr::kDelimiterLine);
    return 1;
}

int VYR_CALL write_mdl_ctab_to_file(const mdl_ctab_struc *ctab, FILE *fp, int rgroup_as_h,
                                    int write_delimiter) {
    return vyr::with_wrapped_stream(fp, [&](sfile *stream) {
        return s_write_mdl_ctab_to_file(ctab, stream, rgroup_as_h, write_delimiter);
    });
}

}  // extern "C"
