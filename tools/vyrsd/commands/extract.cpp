// extract: chosen molecules into a new file.
#include <cstdio>
#include <vector>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "host_files.hpp"
#include "sd_file.hpp"

namespace vyrsd {
namespace {

struct Range {
    int first;
    int last;
};

}  // namespace

int run_extract(const Options &options) {
    std::vector<Range> ranges;
    for (size_t i = 1; i < options.operands.size(); ++i) {
        const std::string &range_text = options.operands[i];
        std::string::size_type dash = range_text.find('-');
        Range range{};
        range.first = parse_number("extract", range_text.substr(0, dash));
        range.last = dash == std::string::npos
                         ? range.first
                         : parse_number("extract", range_text.substr(dash + 1));
        if (range.last < range.first) usage_error("extract", "empty range: '" + range_text + "'");
        ranges.push_back(range);
    }
    SdFile file(options.operands[0], true);
    if (file.partial()) return interrupted();
    for (const Range &range : ranges) check_range(file, range.last);
    Wanted wanted(file.fields());
    AtomicOutput output(options.output);
    FILE *out = output.stream();
    Molecule molecule;
    for (const Range &range : ranges) {
        for (int number = range.first; number <= range.last; ++number) {
            if (interrupt_requested()) return interrupted();
            g_progress.reading(number, file.count());
            if (!file.read(number - 1, molecule, wanted)) {
                fail(file.describe(number - 1) + " cannot be read; " + output.target() +
                     " is left as it was");
            }
            // R-group atoms are kept as they are: a copy changes nothing.
            const mdl_mol &mol = molecule.mol;
            bool written = write_mdl_header_to_file(&mol.header, out) &&
                           write_mdl_ctab_to_file(&mol.ctab, out, 0, 0) &&
                           write_mdl_data_block_to_file(&mol.data, out) &&
                           add_4dollar_line_to_file_fp(out) == 5;
            if (!written || std::ferror(out)) fail(output.target() + ": cannot write");
        }
    }
    g_progress.clear();
    output.commit();
    return 0;
}

}  // namespace vyrsd
