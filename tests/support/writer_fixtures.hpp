// Fixtures of the writer tests: a molecule built in memory with its written
// text, and the two forms of open output that the writers take.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vyrtest {

// A small molecule, ethanolate with one charge line, built in memory, and its
// header block and connection table as the writers write them.

struct Ethanolate {
    mdl_header_struc header{};
    mdl_ctab_struc ctab{};
    mdl_atom_structure atoms[3]{};
    mdl_bond_structure bonds[2]{};
    mdl_property properties[1]{};

    Ethanolate() {
        mdl_init_header_struc(&header);
        std::strcpy(header.molname, "ethanolate");
        std::strcpy(header.program, "VyrSd");
        std::strcpy(header.date, "1222261200");
        std::strcpy(header.dimension, "2D");
        header.scale1 = 1;
        header.scale2 = 1.0;
        std::strcpy(header.comment, "written by the tests");

        mdl_init_ctab_struc(&ctab);
        const double xs[3] = {0.0, 1.5, 2.25};
        const double ys[3] = {0.0, 0.0, 1.299};
        const char *symbols[3] = {"C  ", "C  ", "O  "};
        for (int i = 0; i < 3; ++i) {
            init_mdl_atom_structure(&atoms[i]);
            atoms[i].x = xs[i];
            atoms[i].y = ys[i];
            std::strcpy(atoms[i].symbol, symbols[i]);
        }
        for (int i = 0; i < 2; ++i) {
            init_mdl_bond_structure(&bonds[i]);
            bonds[i].atom1 = i + 1;
            bonds[i].atom2 = i + 2;
            bonds[i].type = 1;
        }
        std::strcpy(properties[0].line, "M  CHG  1   3  -1");
        ctab.n_atoms = 3;
        ctab.n_bonds = 2;
        ctab.n_properties = 1;
        std::strcpy(ctab.version, " V2000");
        ctab.atoms = atoms;
        ctab.bonds = bonds;
        ctab.properties = properties;
    }
    Ethanolate(const Ethanolate &) = delete;
    Ethanolate &operator=(const Ethanolate &) = delete;
};

inline constexpr char kHeaderText[] = R"(ethanolate
     VyrSd12222612002D 1   1.00000     0.00000     0
written by the tests
)";

inline constexpr char kCtabText[] = R"(  3  2  0  0  0  0  0  0  0  0  2 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
M  CHG  1   3  -1
M  END
)";

inline const std::string kRecord = std::string(kHeaderText) + kCtabText;

using Names = std::vector<std::string>;

// The two open outputs the writers take besides a path: an sfile or a host FILE *.
enum class Form { sfile_stream, host_file };

inline const char *form_name(Form form) { return form == Form::sfile_stream ? "sfile" : "FILE"; }

// Runs `write` against an output in the given form between two lines that the
// host writes itself, and returns the whole file.
template <class Write>
std::string written_between_host_lines(const TempDir &dir, Form form, Write &&write) {
    std::string path = dir.file("out.sdf");
    FILE *fp = std::fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    std::fputs("before\n", fp);
    if (form == Form::host_file) {
        write(fp, nullptr);
    } else {
        sfile *stream = fp2sfile(fp);
        write(nullptr, stream);
        free_sfile(stream);
    }
    std::fputs("after\n", fp);
    std::fclose(fp);
    return read_file(path);
}

}  // namespace vyrtest
