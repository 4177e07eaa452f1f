// count, fields and index: what the one-pass scan alone tells.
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
            SdFile file(path, false);
            std::printf("%d\t%s\n", file.count(), path.c_str());
            if (file.partial()) return interrupted();
        } catch (const Exit &failure) {
            status = failure.status;
        }
    }
    return status;
}

int run_fields(const Options &options) {
    SdFile file(options.operands[0], true);
    for (const std::string &name : file.fields()) std::printf("%s\n", printable(name).c_str());
    return file.partial() ? interrupted() : 0;
}

int run_index(const Options &options) {
    SdFile file(options.operands[0], false);
    std::printf("molecule\toffset\n");
    for (int i = 0; i < file.count(); ++i) std::printf("%d\t%d\n", i + 1, file.offset(i));
    return file.partial() ? interrupted() : 0;
}

}  // namespace vyrsd
