// count, fields and index: what the one-pass scan alone tells. They report
// what the library counts: a file without delimiter lines is one molecule when
// the library's one-molecule rule says so, whether or not it can be read.
#include <cstdio>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "sd_file.hpp"
#include "text.hpp"

namespace vyrsd {

int run_count(const Options &options) {
    int status = 0;
    for (const std::string &path : options.operands) {
        try {
            SdFile file(path, false, Verify::no);
            // An interrupted scan counted the molecules before the interrupt.
            put(std::to_string(file.count()) + "\t" + path +
                (file.partial() ? "\tpartial\n" : "\n"));
            if (file.partial()) return interrupted();
        } catch (const Exit &failure) {
            if (failure.status == exit_broken_pipe) throw;
            status = failure.status;
        }
    }
    return status;
}

int run_fields(const Options &options) {
    SdFile file(options.operands[0], true, Verify::no);
    for (const std::string &name : file.fields()) put(printable(name) + "\n");
    return file.partial() ? interrupted() : 0;
}

int run_index(const Options &options) {
    SdFile file(options.operands[0], false, Verify::no);
    put("molecule\toffset\n");
    for (long long i = 0; i < file.count(); ++i) {
        put(std::to_string(i + 1) + "\t" + std::to_string(file.offset(i)) + "\n");
    }
    return file.partial() ? interrupted() : 0;
}

}  // namespace vyrsd
