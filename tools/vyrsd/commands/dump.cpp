// dump: the library's structure dump of the whole file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "host_files.hpp"
#include "sd_file.hpp"

namespace vyrsd {

// Reads every molecule of one SD file into a single in-memory collection, then has the library
// print its structure into sd_struct.tmp in the chosen directory. The directory is checked before
// the file is scanned, so a bad one fails early. An interrupt during the scan or between two
// records ends the command before anything is dumped.
int run_dump(const Options &options) {
    std::string directory = options.output_given ? options.output : ".";
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) fail(directory + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) fail(directory + ": Not a directory");
    SdFile file(options.operands[0], true, Verify::single_molecule, "dump");
    if (file.partial()) return interrupted();
    Wanted wanted(file.fields());
    Collection all;
    all.sd.mols =
        static_cast<mdl_mol *>(std::calloc(static_cast<size_t>(file.count()), sizeof(mdl_mol)));
    if (!all.sd.mols) fail(file.path() + ": not enough memory for the whole file");
    for (long long i = 0; i < file.count(); ++i) {
        if (interrupt_requested()) return interrupted();
        g_progress.reading(i + 1, file.count(), file.offset(i));
        init_mol(all.sd.mols[i]);
        // Raised right after the slot is initialised and before it is read, so n_mols covers
        // initialised slots only: with i = 2 it becomes 3.
        all.sd.n_mols = static_cast<int>(i + 1);
        file.read_or_fail(i, all.sd.mols[i], wanted);
    }
    g_progress.clear();
    // The dump goes to "sd_struct.tmp" in the current directory: it is written
    // in a private directory inside the chosen one, then moved into place.
    ScratchDir scratch(directory);
    // The working directory is held as a descriptor, so fchdir can return to it without its path.
    int here = open(".", O_RDONLY | O_DIRECTORY);
    if (here < 0) fail(std::string(".: ") + std::strerror(errno));
    bool moved = chdir(scratch.path().c_str()) == 0;
    if (moved) print_mdl_sd(&all.sd);
    bool back = fchdir(here) == 0;
    close(here);
    if (!back) fail("cannot return to the working directory");
    if (!moved) fail(directory + ": " + std::strerror(errno));
    // A relative directory, such as the default ".", resolves correctly only now that the working
    // directory is restored.
    std::string target = directory + "/sd_struct.tmp";
    // The rename also fails when print_mdl_sd left no file, so this one test covers both cases.
    if (std::rename(scratch.file("sd_struct.tmp").c_str(), target.c_str()) != 0) {
        fail(target + ": the dump could not be written");
    }
    std::printf("%s\n", target.c_str());
    return 0;
}

}  // namespace vyrsd
