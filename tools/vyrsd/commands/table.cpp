// table: one row per molecule, as CSV or TSV.
#include <cstdio>
#include <string_view>

#include "cells.hpp"
#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "sd_file.hpp"
#include "text.hpp"

namespace vyrsd {

int run_table(const Options &options) {
    SdFile file(options.operands[0], true);
    const std::vector<std::string> &columns = options.fields_given ? options.fields : file.fields();
    Wanted wanted(columns);
    auto cell = [&options](std::string_view text) {
        return options.tsv ? tsv_cell(text) : csv_cell(text);
    };
    const char separator = options.tsv ? '\t' : ',';
    std::string line = "molecule";
    line += separator;
    line += "name";
    for (const std::string &column : columns) line += separator + cell(column);
    std::printf("%s\n", line.c_str());
    int status = 0;
    Molecule molecule;
    for (int i = 0; i < file.count(); ++i) {
        if (interrupt_requested()) return interrupted();
        g_progress.reading(i + 1, file.count());
        if (!file.read(i, molecule, wanted)) {
            g_progress.clear();
            error(file.describe(i) + " cannot be read");
            status = exit_failure;
            continue;
        }
        line = std::to_string(i + 1);
        line += separator + cell(trim(molecule.mol.header.molname));
        for (const std::string &column : columns) {
            const mdl_data_item *item = molecule.item(column);
            line += separator;
            if (item && item->value) line += cell(item->value);
        }
        std::printf("%s\n", line.c_str());
    }
    g_progress.clear();
    return file.partial() ? interrupted() : status;
}

}  // namespace vyrsd
