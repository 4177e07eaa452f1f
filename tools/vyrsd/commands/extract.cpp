// extract: chosen molecules into a new file, copied byte for byte.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

// Copies molecule index + 1 as its bytes stand in the file, whether or not
// the library can read it. Its last line gets the line end it may lack, and a
// lone molfile its delimiter line, so that the output is an SD file whose
// molecules are where the offset table of the input put them.
bool copy_record(const SdFile &file, long long index, FILE *out) {
    std::unique_ptr<Record> record = file.record(index);
    if (!copy_bytes(record->file(), out, 0, record->length(), LineEnd::closed)) return false;
    return file.end(index) >= 0 || add_4dollar_line_to_file_fp(out) == 5;
}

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
    SdFile file(options.operands[0], false, Verify::single_molecule, "extract");
    if (file.partial()) return interrupted();
    for (const Range &range : ranges) check_range(file, range.last);
    AtomicOutput output(options.output);
    FILE *out = output.stream();
    for (const Range &range : ranges) {
        for (int number = range.first; number <= range.last; ++number) {
            if (interrupt_requested()) return interrupted();
            g_progress.reading(number, file.count(), file.offset(number - 1));
            if (!copy_record(file, number - 1, out)) {
                if (std::ferror(out)) {
                    end_at_broken_pipe();
                    fail(output.target() + ": cannot write: " + std::strerror(errno));
                }
                fail(file.describe(number - 1) + " cannot be copied");
            }
        }
    }
    g_progress.clear();
    output.commit();
    return 0;
}

}  // namespace vyrsd
