// strip: remove the delimiter lines of a file, in place.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "host_files.hpp"
#include "sd_file.hpp"

namespace vyrsd {

int run_strip(const Options &options) {
    const std::string &path = options.operands[0];
    {
        SdFile input(path, false, Verify::single_molecule, "strip");
        input.input().need_plain_file("strip");
        if (input.partial()) return interrupted();
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) fail(path + ": " + std::strerror(errno));
    // The library writes its filtered copy as "<path>_new" and renames it onto
    // the path; it works on a copy in a private directory so that no file of
    // that name is overwritten and nothing half-done is left behind. A
    // symbolic link stays: the file behind it is replaced.
    std::string file = file_behind(path);
    ScratchDir scratch(directory_of(file));
    std::string copy = scratch.file("sd");
    if (copy.size() + sizeof "_new" > 1024) fail(path + ": path too long");
    {
        FILE *out = std::fopen(copy.c_str(), "wb");
        bool copied = out && copy_file_bytes(path, out);
        if (out && std::fclose(out) != 0) copied = false;
        if (!copied) fail(path + ": cannot write a copy beside it");
    }
    if (remove_4dollar_line(copy.c_str()) != 0) {
        fail(path + ": the delimiter lines could not be removed");
    }
    if (chmod(copy.c_str(), info.st_mode & 07777) != 0 ||
        std::rename(copy.c_str(), file.c_str()) != 0) {
        fail(path + ": cannot be replaced: " + std::strerror(errno));
    }
    return 0;
}

}  // namespace vyrsd
