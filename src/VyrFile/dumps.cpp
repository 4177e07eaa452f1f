// Human-readable dumps of the molecule records.
#include <cstdio>
#include <memory>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "internal.hpp"

namespace vyr {
namespace {

constexpr char kDumpFile[] = "sd_struct.tmp";

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};

// A value that was never allocated prints as empty rather than crashing printf.
const char *text_or_empty(const char *text) { return text ? text : ""; }

// The four lines of one data item, the same in the dump file and through
// textport; print takes a format and its one text.
template <class Print>
void print_item_lines(const mdl_data_item &item, Print &&print) {
    print("data header     = %s\n", item.header);
    print("data field_name = %s\n", item.field_name);
    print("data reg_num    = %s\n", item.reg_num);
    print("value           = %s \n", text_or_empty(item.value));
}

// An array that the release functions have emptied keeps its count: such an
// array is printed as holding nothing.
template <class T>
int printable_count(int count, const T *array) {
    return array ? count : 0;
}

void dump_molecule(FILE *out, const mdl_mol &mol, int number) {
    const mdl_header_struc &header = mol.header;
    std::fprintf(out, "\nMolecule number %d\n", number);
    std::fprintf(out, "\nHEADER information\n");
    std::fprintf(out, "header.molname   =  %s\n", header.molname);
    std::fprintf(out, "header.initials  = %s \n", header.initials);
    std::fprintf(out, "header.program   = %s \n", header.program);
    std::fprintf(out, "header.date      = %s \n", header.date);
    std::fprintf(out, "header.dimension = %s \n", header.dimension);
    std::fprintf(out, "header.scale1    = %d \n", header.scale1);
    std::fprintf(out, "header.scale2    = %f \n", header.scale2);
    std::fprintf(out, "header.energy    = %f \n", header.energy);
    std::fprintf(out, "header.registry  = %d \n", header.registry);
    std::fprintf(out, "header.comment   =  %s\n", header.comment);

    const mdl_ctab_struc &ctab = mol.ctab;
    std::fprintf(out, "\nCTAB information\n");
    std::fprintf(out, "n_atoms        =  %d\n", ctab.n_atoms);
    std::fprintf(out, "n_bonds        =  %d\n", ctab.n_bonds);
    std::fprintf(out, "n_atom_lists   =  %d\n", ctab.n_atom_lists);
    std::fprintf(out, "chiral_flag    =  %d\n", ctab.chiral_flag);
    std::fprintf(out, "n_stext        =  %d\n", ctab.n_stext);
    std::fprintf(out, "n_rxn_comp     =  %d\n", ctab.n_rxn_comp);
    std::fprintf(out, "n_rxn_react    =  %d\n", ctab.n_rxn_react);
    std::fprintf(out, "n_rxn_prod     =  %d\n", ctab.n_rxn_prod);
    std::fprintf(out, "n_rxn_interm   =  %d\n", ctab.n_rxn_interm);
    std::fprintf(out, "n_properties   =  %d\n", ctab.n_properties);
    std::fprintf(out, "version        =  %s\n", ctab.version);

    std::fprintf(out, "\nATOMS information\n");
    for (int i = 0; i < printable_count(ctab.n_atoms, ctab.atoms); ++i) {
        const mdl_atom_structure &atom = ctab.atoms[i];
        std::fprintf(out, "atom %4d  %4s x = %10.3f y = %10.3f z = %10.3f\n", i + 1, atom.symbol,
                     atom.x, atom.y, atom.z);
    }
    std::fprintf(out, "\nBONDS information\n");
    for (int i = 0; i < printable_count(ctab.n_bonds, ctab.bonds); ++i) {
        const mdl_bond_structure &bond = ctab.bonds[i];
        std::fprintf(out, "bond %4d  between %4d and %4d  type = %4d\n", i + 1, bond.atom1,
                     bond.atom2, bond.type);
    }
    std::fprintf(out, "\nPROPERTY information\n");
    for (int i = 0; i < printable_count(ctab.n_properties, ctab.properties); ++i) {
        std::fprintf(out, "property %4d  %s\n", i + 1, ctab.properties[i].line);
    }

    std::fprintf(out, "\nDATA information\n");
    for (int i = 0; i < printable_count(mol.data.n_data, mol.data.items); ++i) {
        std::fprintf(out, "\ndata %d\n", i + 1);
        print_item_lines(mol.data.items[i], [out](const char *format, const char *text) {
            std::fprintf(out, format, text);
        });
    }
}

}  // namespace
}  // namespace vyr

extern "C" {

int VYR_CALL print_mdl_sd(const sd_struct *sd) {
    // Created as fopen would create it; a symbolic link in its place is not
    // followed and counts as a file that cannot be created.
    std::unique_ptr<FILE, vyr::FileCloser> out(vyr::open_unfollowed(vyr::kDumpFile, 0666));
    if (!out) {
        textport("Error opening file: %s\n", vyr::kDumpFile);
        return 1;  // the result is 1 in every case; the message tells the failure
    }
    std::fprintf(out.get(), "\nNumber of molecules =  %d\n", sd->n_mols);
    for (int i = 0; i < vyr::printable_count(sd->n_mols, sd->mols); ++i) {
        vyr::dump_molecule(out.get(), sd->mols[i], i + 1);
    }
    return 1;
}

void VYR_CALL print_mdl_data_block(const mdl_data_block *block) {
    textport("DATA information (n_data = %d)\n", block->n_data);
    for (int i = 0; i < vyr::printable_count(block->n_data, block->items); ++i) {
        vyr::print_item_lines(block->items[i],
                              [](const char *format, const char *text) { textport(format, text); });
    }
}

}  // extern "C"
