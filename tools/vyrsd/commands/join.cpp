// join: append files to an output, each closed by a delimiter line.
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "host_files.hpp"
#include "sd_file.hpp"

namespace vyrsd {
namespace {

// True when nothing but blanks and line ends follows offset in the file.
bool blank_after(const std::string &path, long long offset) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    bool blank = fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0;
    for (int c; blank && (c = std::fgetc(in)) != EOF;) {
        blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }
    std::fclose(in);
    return blank;
}

}  // namespace

int run_join(const Options &options) {
    // Every input is checked before the output is touched. An input that
    // already ends with its delimiter line (and blanks at most) is copied up
    // to it, as another delimiter line would add an empty molecule, and gets
    // the line end that a last line may lack; any other goes through
    // append_to_sdfile, which closes it with one.
    struct Part {
        std::string path;
        long long copy_up_to;  // -1: append_to_sdfile
    };
    std::vector<Part> parts;
    for (size_t i = 1; i < options.operands.size(); ++i) {
        SdFile input(options.operands[i], false, Verify::single_molecule, "join");
        input.input().need_plain_file("join");
        if (input.partial()) return interrupted();
        long long end = input.delimiters() > 0 ? input.offset(input.delimiters()) : -1;
        if (end >= 0 && !blank_after(input.path(), end)) end = -1;
        parts.push_back({input.path(), end});
    }
    const std::string &target = options.operands[0];
    AtomicOutput output(target);
    FILE *out = output.stream();
    const std::string &existing = output.file();  // none when written through
    struct stat info {};
    if (!existing.empty() && stat(existing.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        !copy_file_bytes(existing, out, -1, LineEnd::closed)) {
        fail(target + ": cannot be copied");
    }
    for (const Part &part : parts) {
        if (interrupt_requested()) return interrupted();
        if (part.copy_up_to >= 0) {
            if (!copy_file_bytes(part.path, out, part.copy_up_to, LineEnd::closed)) {
                if (std::ferror(out)) end_at_broken_pipe();
                fail(part.path + ": cannot be copied");
            }
        } else {
            append_to_sdfile(out, part.path.c_str());
        }
        if (std::ferror(out)) {
            end_at_broken_pipe();
            fail(target + ": cannot write");
        }
    }
    output.commit();
    return 0;
}

}  // namespace vyrsd
