// show: one molecule, block by block.
#include <cmath>
#include <cstdio>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "sd_file.hpp"
#include "text.hpp"

namespace vyrsd {
namespace {

// Prints one molecule of an SD file as tab-separated lines: header, counts, atoms, bonds,
// properties and data items, in that order. The molecule number is parsed before the file is
// scanned and checked against the scan before the record is read, so output starts only after the
// read. Text from the file passes through printable, which print_text applies after trimming.
void print_text(const char *label, const char *text) {
    std::printf("%s\t%s\n", label, printable(trim(text)).c_str());
}

}  // namespace

int run_show(const Options &options) {
    int number = parse_number("show", options.operands[1]);
    SdFile file(options.operands[0], true, Verify::single_molecule, "show");
    // Comes before the range check, because an interrupted scan may have counted too few molecules
    // and a valid number would be refused.
    if (file.partial()) return interrupted();
    check_range(file, number);
    Molecule molecule;
    // Numbers start at 1 but records at 0: molecule 3 is read as record 2. Without chosen fields,
    // the names found by the scan are wanted.
    file.read_or_fail(number - 1, molecule.mol,
                      Wanted(options.fields_given ? options.fields : file.fields()));
    const mdl_header_struc &h = molecule.mol.header;
    const mdl_ctab_struc &c = molecule.mol.ctab;
    std::printf("molecule\t%d\noffset\t%lld\n", number, file.offset(number - 1));
    print_text("name", h.molname);
    print_text("initials", h.initials);
    print_text("program", h.program);
    print_text("date", h.date);
    print_text("dimension", h.dimension);
    std::printf("scale\t%d\t%.5f\nenergy\t%.5f\nregistry\t%d\n", h.scale1, h.scale2, h.energy,
                h.registry);
    print_text("comment", h.comment);
    std::printf(
        "counts\tatoms %d\tbonds %d\tatom lists %d\tstext %d\tproperties %d\tchiral %d\t%s\n",
        c.n_atoms, c.n_bonds, c.n_atom_lists, c.n_stext, c.n_properties, c.chiral_flag,
        printable(trim(c.version)).c_str());
    std::printf("atoms\tsymbol\tx\ty\tz\tcharge\tmass difference\n");
    for (int i = 0; i < c.n_atoms; ++i) {
        const mdl_atom_structure &a = c.atoms[i];
        // lround gives the nearest whole charge, so a stored 0.9999 prints as 1.
        std::printf("%d\t%s\t%.4f\t%.4f\t%.4f\t%ld\t%d\n", i + 1, printable(trim(a.symbol)).c_str(),
                    a.x, a.y, a.z, std::lround(a.charge2), a.mass_diff);
    }
    std::printf("bonds\tatom 1\tatom 2\ttype\tstereo\n");
    for (int i = 0; i < c.n_bonds; ++i) {
        const mdl_bond_structure &b = c.bonds[i];
        // Atom numbers are printed as stored, while the bond's own number is the index plus one.
        std::printf("%d\t%d\t%d\t%d\t%d\n", i + 1, b.atom1, b.atom2, b.type, b.stereo);
    }
    std::printf("properties\n");
    for (int i = 0; i < c.n_properties; ++i) {
        std::printf("%d\t%s\n", i + 1, printable(c.properties[i].line).c_str());
    }
    std::printf("data\n");
    const mdl_data_block &d = molecule.mol.data;
    for (int i = 0; i < d.n_data; ++i) {
        const mdl_data_item &item = d.items[i];
        // An item with a null value still gets its line, with nothing after the tab.
        std::printf("%s\t%s\n", printable(item.field_name).c_str(),
                    printable(item.value ? mdl_process_data_value(item.value) : "").c_str());
    }
    return 0;
}

}  // namespace vyrsd
