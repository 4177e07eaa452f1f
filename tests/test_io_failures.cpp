// Output that cannot be written or files that cannot be read: a full device,
// a directory where a file is expected, a symbolic link where the temporary
// copy goes, and a write that fails halfway (a file size limit in a child
// process). A failure must be reported, and remove_4dollar_line must never
// put an incomplete copy in place of the file it filters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

#if defined(__linux__)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace vyrtest;
namespace fs = std::filesystem;

namespace {

const char kSdText[] =
    "first\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n"
    "second\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n";
const char kFiltered[] =
    "first\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"
    "second\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n";

// A molecule of `atoms` carbon atoms in arrays of the test's own (never
// released through the library).
struct Molecule {
    mdl_header_struc header;
    mdl_ctab_struc ctab;
    std::vector<mdl_atom_structure> atoms;

    explicit Molecule(int n_atoms) : atoms(static_cast<size_t>(n_atoms)) {
        mdl_init_header_struc(&header);
        std::strcpy(header.molname, "written");
        mdl_init_ctab_struc(&ctab);
        for (auto &atom : atoms) {
            init_mdl_atom_structure(&atom);
            std::strcpy(atom.symbol, "C  ");
        }
        ctab.n_atoms = n_atoms;
        ctab.atoms = atoms.empty() ? nullptr : atoms.data();
    }
};

bool have_full_device() { return fs::exists("/dev/full"); }

TEST(FullDevice, MoleculeFileReportsTheLostWrite) {
    if (!have_full_device()) GTEST_SKIP() << "no /dev/full";
    Molecule molecule(3);
    MessageCapture capture;
    EXPECT_EQ(write_mdl_mol_to_file(&molecule.header, &molecule.ctab, "/dev/full"), 0);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Error writing file: /dev/full\n"});
}

TEST(FullDevice, DelimiterLineReportsTheLostWrite) {
    if (!have_full_device()) GTEST_SKIP() << "no /dev/full";
    EXPECT_NE(add_4dollar_line_to_file("/dev/full"), 0);
}

// On the host's own stream the library cannot see the failure of a buffered
// write; it must leave the stream's error for the host to find, and survive
// writes that fail at once.
TEST(FullDevice, HostStreamsKeepTheirError) {
    if (!have_full_device()) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    std::string source = dir.write("source.sdf", kSdText);
    Molecule molecule(3);
    mdl_data_block data;
    ASSERT_EQ(create_mdl_data_block(&data, 1), 1);
    std::strcpy(data.items[0].field_name, "ID");
    std::strcpy(data.items[0].value, "1");

    FILE *fp = std::fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    std::setvbuf(fp, nullptr, _IONBF, 0);  // every write reaches the device
    EXPECT_EQ(append_mdl_mol_to_file(&molecule.header, &molecule.ctab, fp, 0), 1);
    EXPECT_EQ(write_mdl_data_block_to_file(&data, fp), 1);
    append_to_sdfile(fp, source.c_str());
    EXPECT_LT(add_4dollar_line_to_file_fp(fp), 0);
    EXPECT_NE(std::ferror(fp), 0);
    std::fclose(fp);
    free_mdl_mol(nullptr, &data);
}

TEST(DirectoryInsteadOfFile, TemporaryCopy) {
    TempDir dir;
    std::string path = dir.write("x.sdf", kSdText);
    fs::create_directory(path + "_new");
    EXPECT_NE(remove_4dollar_line(path.c_str()), 0);
    EXPECT_EQ(read_file(path), kSdText);
    EXPECT_TRUE(fs::is_directory(path + "_new"));
    EXPECT_TRUE(fs::is_empty(path + "_new"));
}

TEST(DirectoryInsteadOfFile, FileToFilter) {
    TempDir dir;
    std::string path = dir.file("x.sdf");
    fs::create_directory(path);
    EXPECT_NE(remove_4dollar_line(path.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(fs::exists(path + "_new"));
}

TEST(DirectoryInsteadOfFile, DumpFile) {
    // Each test program runs in a working directory of its own.
    fs::create_directory("sd_struct.tmp");
    sd_struct sd{0, nullptr};
    MessageCapture capture;
    EXPECT_EQ(print_mdl_sd(&sd), 1);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Error opening file: sd_struct.tmp\n"});
    EXPECT_TRUE(fs::is_directory("sd_struct.tmp"));
    fs::remove("sd_struct.tmp");
}

TEST(DirectoryInsteadOfFile, OutputsAndInputs) {
    TempDir dir;
    std::string path = dir.path().string();
    Molecule molecule(1);
    MessageCapture capture;
    EXPECT_EQ(write_mdl_mol_to_file(&molecule.header, &molecule.ctab, path.c_str()), 0);
    EXPECT_NE(add_4dollar_line_to_file(path.c_str()), 0);
    int *indices = nullptr;
    int count = -1;
    EXPECT_EQ(sdfile_count_mols(path.c_str(), &indices, 1), 0);
    EXPECT_EQ(store_sd_file_positions(path.c_str(), &count, &indices), 0);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Error opening file: " + path + "\n",
                                        "SD file " + path + " does not exist\n",
                                        "SD file " + path + " does not exist\n"}));
}

// A directory cannot be copied: like a file that does not open, it is
// reported and nothing is written, not even the delimiter that would add an
// empty record to the output.
TEST(DirectoryInsteadOfFile, FileToCopy) {
    TempDir dir;
    std::string out_path = dir.file("out.sdf");
    std::string source = dir.path().string();
    MessageCapture capture;
    {
        SfilePtr out = open_sfile(out_path, "wb");
        s_append_to_sdfile(out.get(), source.c_str());
    }
    EXPECT_EQ(read_file(out_path), "");
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"?Could not open file \"" + source + "\"\n"});
}

// Writing through a link of the copy's name would overwrite the file it
// points to; the link is replaced instead, and the file it pointed to stays.
TEST(SymbolicLink, TemporaryCopy) {
    TempDir dir;
    std::string path = dir.write("x.sdf", kSdText);
    std::string victim = dir.write("victim.txt", "keep me\n");
    std::error_code error;
    fs::create_symlink(victim, path + "_new", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    EXPECT_EQ(remove_4dollar_line(path.c_str()), 0);
    EXPECT_EQ(read_file(path), kFiltered);
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path + "_new")));
}

#if defined(__linux__)
// Runs `body` in a child process whose files cannot grow beyond `limit`
// bytes (a write past it fails with EFBIG instead of killing the process);
// returns the child's exit code.
template <class Body>
int with_file_size_limit(rlim_t limit, Body &&body) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit cap = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(100);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(WriteFailsHalfway, FilterKeepsTheOriginal) {
    TempDir dir;
    std::string text;
    while (text.size() < 256 * 1024) text += kSdText;
    std::string path = dir.write("big.sdf", text);
    int code =
        with_file_size_limit(64 * 1024, [&] { return remove_4dollar_line(path.c_str()) ? 1 : 0; });
    EXPECT_EQ(code, 1);  // reported as a failure
    EXPECT_EQ(read_file(path), text);
    EXPECT_FALSE(fs::exists(path + "_new"));
}

TEST(WriteFailsHalfway, MoleculeFileReportsIt) {
    TempDir dir;
    std::string path = dir.file("big.sdf");
    // Some 1,500 atom lines of 70 bytes: beyond the limit.
    int code = with_file_size_limit(64 * 1024, [&] {
        Molecule molecule(1500);
        MessageCapture capture;
        int result = write_mdl_mol_to_file(&molecule.header, &molecule.ctab, path.c_str());
        bool reported =
            capture.messages() == std::vector<std::string>{"Error writing file: " + path + "\n"};
        return result == 0 && reported ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(WriteFailsHalfway, DelimiterLineReportsIt) {
    TempDir dir;
    std::string path = dir.write("full.sdf", std::string(4096, 'x'));
    int code =
        with_file_size_limit(4096, [&] { return add_4dollar_line_to_file(path.c_str()) ? 1 : 0; });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read_file(path), std::string(4096, 'x'));
}
#endif

}  // namespace
