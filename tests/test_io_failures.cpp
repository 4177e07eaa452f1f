// Output that cannot be written or files that cannot be read: a directory
// where a file is expected, a directory or a symbolic link where the copy of
// remove_4dollar_line goes, a full device, a write that fails halfway (a file
// size limit in a child process) and a copy that cannot be renamed. A failure
// must be reported, and remove_4dollar_line must never put an incomplete copy
// in place of the file it filters. One table, a row per operation and fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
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
const char kFullDevice[] = "/dev/full";
const char kDumpFile[] = "sd_struct.tmp";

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

#if !defined(_WIN32)
// Makes a directory refuse new, removed and renamed entries while it lives:
// immutable where the file system and the privileges allow (root included),
// else read-only for a user other than root. Files in it can still be written.
class FrozenDirectory {
   public:
    explicit FrozenDirectory(const std::string &path) : path_(path) {
#if defined(__linux__)
        fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
#endif
        if (!immutable_ && geteuid() != 0) read_only_ = chmod(path.c_str(), 0555) == 0;
    }
    ~FrozenDirectory() {
#if defined(__linux__)
        int flags = 0;
        if (immutable_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) close(fd_);
#endif
        if (read_only_) chmod(path_.c_str(), 0755);
    }
    FrozenDirectory(const FrozenDirectory &) = delete;
    FrozenDirectory &operator=(const FrozenDirectory &) = delete;
    bool active() const { return immutable_ || read_only_; }

   private:
    std::string path_;
    int fd_ = -1;
    bool immutable_ = false;
    bool read_only_ = false;
};
#endif

// Where the fault stands when the operation runs.
enum class Fault {
    directory_at_path,       // the path names a directory
    directory_at_dump_file,  // the dump file in the working directory is a directory
    link_at_dump_file,       // the dump file is a symbolic link to another file
    directory_at_copy,       // the copy "<path>_new" of remove_4dollar_line is a directory
    link_at_copy,            // the copy is a symbolic link to another file
    dangling_link_at_copy,   // the copy is a symbolic link to a file that does not exist
    full_device,             // the path is /dev/full
    full_host_stream,        // the host's unbuffered stream onto /dev/full
    file_size_limit,         // no file grows past size_limit (in a child process)
    frozen_directory,        // the copy exists and cannot be renamed over the file
};

// What the operation is given, and what it leaves for the checks after it.
struct Scene {
    TempDir dir;
    std::string path;     // the file or directory the operation is given
    std::string copy;     // path + "_new", where remove_4dollar_line copies
    std::string content;  // what the file at the path held beforehand
    std::string victim;   // the file a link at the copy points to
    FILE *stream = nullptr;
    OffsetTable table;
    int count = -1;

    Scene() = default;
    ~Scene() {
        if (stream) std::fclose(stream);
        if (path == kDumpFile) fs::remove_all(path);
    }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;
};

// The result that the operation must give.
struct Expected {
    enum Kind { equal, not_zero, negative, none } kind;
    int value;
};
constexpr Expected returns(int value) { return {Expected::equal, value}; }
constexpr Expected kFailure{Expected::not_zero, 0};  // remove_4dollar_line: no one value
constexpr Expected kNegative{Expected::negative, 0};
constexpr Expected kNoResult{Expected::none, 0};  // the call returns nothing

::testing::AssertionResult gives(int result, const Expected &expected) {
    bool ok = expected.kind == Expected::none ||
              (expected.kind == Expected::equal && result == expected.value) ||
              (expected.kind == Expected::not_zero && result != 0) ||
              (expected.kind == Expected::negative && result < 0);
    if (ok) return ::testing::AssertionSuccess();
    static const char *const kWanted[] = {"", "a result other than 0", "a negative result", ""};
    auto failure = ::testing::AssertionFailure() << "result " << result << ", wanted ";
    if (expected.kind == Expected::equal) return failure << expected.value;
    return failure << kWanted[expected.kind];
}

struct IoCase {
    const char *description;
    Fault fault;
    std::string content;  // the file at the path beforehand; none when empty
    std::function<int(Scene &)> operation;
    Expected result;
    std::vector<std::string> messages;                   // "<path>" stands for the path
    std::function<void(const Scene &)> after = nullptr;  // the files afterwards
    std::uintmax_t size_limit = 0;                       // bytes, for file_size_limit
};

void PrintTo(const IoCase &c, std::ostream *os) { *os << c.description; }

std::vector<std::string> expected_messages(const IoCase &c, const std::string &path) {
    std::vector<std::string> messages = c.messages;
    for (std::string &message : messages) {
        size_t at = message.find("<path>");
        if (at != std::string::npos) message.replace(at, 6, path);
    }
    return messages;
}

// ---- The operations ---------------------------------------------------------------

int write_molecule(Scene &scene) {
    Molecule molecule(3);
    return write_mdl_mol_to_file(&molecule.header, &molecule.ctab, scene.path.c_str());
}

int add_delimiter(Scene &scene) { return add_4dollar_line_to_file(scene.path.c_str()); }

int remove_delimiters(Scene &scene) { return remove_4dollar_line(scene.path.c_str()); }

int count_molecules(Scene &scene) {
    return sdfile_count_mols(scene.path.c_str(), &scene.table.entries, 1);
}

int store_positions(Scene &scene) {
    return store_sd_file_positions(scene.path.c_str(), &scene.count, &scene.table.entries);
}

int copy_into_output(Scene &scene) {
    SfilePtr out = open_sfile(scene.dir.file("out.sdf"), "wb");
    s_append_to_sdfile(out.get(), scene.path.c_str());
    return 0;
}

int dump_collection(Scene &) {
    mdl_mol mol;
    mdl_init_header_struc(&mol.header);
    mdl_init_ctab_struc(&mol.ctab);
    init_mdl_data_block(&mol.data);
    sd_struct sd{1, &mol};
    return print_mdl_sd(&sd);
}

int append_molecule_to_stream(Scene &scene) {
    Molecule molecule(3);
    return append_mdl_mol_to_file(&molecule.header, &molecule.ctab, scene.stream, 0);
}

int write_data_block_to_stream(Scene &scene) {
    OwnedMol mol;
    if (create_mdl_data_block(&mol.data, 1) != 1) return -1;
    std::strcpy(mol.data.items[0].field_name, "ID");
    std::strcpy(mol.data.items[0].value, "1");
    return write_mdl_data_block_to_file(&mol.data, scene.stream);
}

int copy_onto_stream(Scene &scene) {
    append_to_sdfile(scene.stream, scene.path.c_str());
    return 0;
}

int add_delimiter_to_stream(Scene &scene) { return add_4dollar_line_to_file_fp(scene.stream); }

int add_delimiter_to_sfile(Scene &scene) {
    sfile *wrapped = fp2sfile(scene.stream);
    int result = s_add_4dollar_line_to_file_fp(wrapped);
    free_sfile(wrapped);
    return result;
}

// ---- What the files must look like afterwards --------------------------------------

void directory_left_empty(const Scene &scene) {
    EXPECT_TRUE(fs::is_directory(scene.path));
    EXPECT_TRUE(fs::is_empty(scene.path));
}

void no_table(const Scene &scene) { EXPECT_EQ(scene.table.entries, nullptr); }

// Nothing is left beside what stands at the path: no copy.
void no_copy_left(const Scene &scene) {
    EXPECT_FALSE(fs::exists(scene.copy));
    EXPECT_EQ(directory_entries(scene.dir.path()), std::vector<std::string>{"x.sdf"});
}

void directory_kept_without_copy(const Scene &scene) {
    EXPECT_TRUE(fs::is_directory(scene.path));
    no_copy_left(scene);
}

void file_unchanged(const Scene &scene) { EXPECT_EQ(read_file(scene.path), scene.content); }

// On the host's own stream the library cannot see the failure of a write; it
// must leave the stream's error for the host to find.
void stream_keeps_its_error(const Scene &scene) { EXPECT_NE(std::ferror(scene.stream), 0); }

#if !defined(_WIN32)
// Only where a file size limit can be set.

// Some 1,500 atom lines of 70 bytes: beyond a limit of 64 KiB.
int write_large_molecule(Scene &scene) {
    Molecule molecule(1500);
    return write_mdl_mol_to_file(&molecule.header, &molecule.ctab, scene.path.c_str());
}

void file_unchanged_without_copy(const Scene &scene) {
    file_unchanged(scene);
    no_copy_left(scene);
}

std::string large_sd_text() {
    std::string text;
    while (text.size() < 256 * 1024) text += kSdText;
    return text;
}

#endif

const IoCase kCases[] = {
    // ---- a directory where a file is expected
    {"write_mdl_mol_to_file onto a directory",
     Fault::directory_at_path,
     "",
     write_molecule,
     returns(0),
     {"Error opening file: <path>\n"},
     directory_left_empty},
    {"add_4dollar_line_to_file onto a directory",
     Fault::directory_at_path,
     "",
     add_delimiter,
     returns(EOF),
     {},
     directory_left_empty},
    {"sdfile_count_mols of a directory",
     Fault::directory_at_path,
     "",
     count_molecules,
     returns(0),
     {"SD file <path> does not exist\n"},
     no_table},
    {"store_sd_file_positions of a directory",
     Fault::directory_at_path,
     "",
     store_positions,
     returns(0),
     {"SD file <path> does not exist\n"},
     [](const Scene &scene) {
         no_table(scene);
         EXPECT_EQ(scene.count, 0);
     }},
    {"remove_4dollar_line of a directory",
     Fault::directory_at_path,
     "",
     remove_delimiters,
     kFailure,
     {},
     directory_kept_without_copy},
    // A directory cannot be copied: like a file that does not open, it is
    // reported and nothing is written, not even the delimiter that would add
    // an empty record to the output.
    {"s_append_to_sdfile from a directory",
     Fault::directory_at_path,
     "",
     copy_into_output,
     kNoResult,
     {"?Could not open file \"<path>\"\n"},
     [](const Scene &scene) { EXPECT_EQ(read_file(scene.dir.file("out.sdf")), ""); }},
    {"print_mdl_sd onto a directory",
     Fault::directory_at_dump_file,
     "",
     dump_collection,
     returns(1),
     {"Error opening file: sd_struct.tmp\n"},
     directory_left_empty},
#if !defined(_WIN32)
    // Whoever can plant a link in a shared working directory must not make
    // the dump overwrite a file of the caller's: the link counts as a file
    // that cannot be created.
    {"print_mdl_sd onto a symbolic link",
     Fault::link_at_dump_file,
     "",
     dump_collection,
     returns(1),
     {"Error opening file: sd_struct.tmp\n"},
     [](const Scene &scene) {
         EXPECT_EQ(read_file(scene.victim), "keep me\n");
         EXPECT_TRUE(fs::is_symlink(scene.path));
     }},
#endif

    // ---- remove_4dollar_line's copy
    {"remove_4dollar_line with a directory at its copy",
     Fault::directory_at_copy,
     kSdText,
     remove_delimiters,
     kFailure,
     {},
     [](const Scene &scene) {
         file_unchanged(scene);
         EXPECT_TRUE(fs::is_directory(scene.copy));
         EXPECT_EQ(directory_entries(scene.copy), std::vector<std::string>{"inside"});
         EXPECT_EQ(read_file(scene.copy + "/inside"), "kept");
     }},
    // Writing through a link of the copy's name would overwrite the file it
    // points to; the link is replaced instead, and the file it pointed to stays.
    {"remove_4dollar_line with a link at its copy",
     Fault::link_at_copy,
     kSdText,
     remove_delimiters,
     returns(0),
     {},
     [](const Scene &scene) {
         EXPECT_EQ(read_file(scene.path), kFiltered);
         EXPECT_EQ(read_file(scene.victim), "keep me\n");
         EXPECT_FALSE(fs::exists(fs::symlink_status(scene.copy)));
         EXPECT_FALSE(fs::is_symlink(scene.path));
         EXPECT_EQ(directory_entries(scene.dir.path()),
                   (std::vector<std::string>{"victim.txt", "x.sdf"}));
     }},
    // A dangling link would otherwise create its target.
    {"remove_4dollar_line with a dangling link at its copy",
     Fault::dangling_link_at_copy,
     "c\n$$$$\n",
     remove_delimiters,
     returns(0),
     {},
     [](const Scene &scene) {
         EXPECT_EQ(read_file(scene.path), "c\n");
         EXPECT_EQ(directory_entries(scene.dir.path()), std::vector<std::string>{"x.sdf"});
     }},

    // ---- a full device
    {"write_mdl_mol_to_file onto a full device",
     Fault::full_device,
     "",
     write_molecule,
     returns(0),
     {"Error writing file: <path>\n"}},
    // fclose reports the failed flush.
    {"add_4dollar_line_to_file onto a full device",
     Fault::full_device,
     "",
     add_delimiter,
     returns(EOF),
     {}},
    {"append_mdl_mol_to_file onto a full host stream",
     Fault::full_host_stream,
     "",
     append_molecule_to_stream,
     returns(1),
     {},
     stream_keeps_its_error},
    {"write_mdl_data_block_to_file onto a full host stream",
     Fault::full_host_stream,
     "",
     write_data_block_to_stream,
     returns(1),
     {},
     stream_keeps_its_error},
    // Without a channel for the error, the copy must still end cleanly.
    {"append_to_sdfile onto a full host stream",
     Fault::full_host_stream,
     std::string(20000, 'x') + "\n",
     copy_onto_stream,
     kNoResult,
     {},
     [](const Scene &scene) {
         file_unchanged(scene);
         stream_keeps_its_error(scene);
     }},
    {"add_4dollar_line_to_file_fp onto a full host stream",
     Fault::full_host_stream,
     "",
     add_delimiter_to_stream,
     kNegative,
     {},
     stream_keeps_its_error},
    {"s_add_4dollar_line_to_file_fp onto a full host stream",
     Fault::full_host_stream,
     "",
     add_delimiter_to_sfile,
     kNegative,
     {},
     stream_keeps_its_error},

#if !defined(_WIN32)
    // ---- a write that fails halfway
    {"remove_4dollar_line past a file size limit",
     Fault::file_size_limit,
     large_sd_text(),
     remove_delimiters,
     kFailure,
     {},
     file_unchanged_without_copy,
     64 * 1024},
    {"write_mdl_mol_to_file past a file size limit",
     Fault::file_size_limit,
     "",
     write_large_molecule,
     returns(0),
     {"Error writing file: <path>\n"},
     nullptr,
     64 * 1024},
    {"add_4dollar_line_to_file past a file size limit",
     Fault::file_size_limit,
     std::string(4096, 'x'),
     add_delimiter,
     kFailure,
     {},
     file_unchanged,
     4096},

    // ---- a copy that cannot take the file's place
    {"remove_4dollar_line when the copy cannot be renamed",
     Fault::frozen_directory,
     "a\n$$$$\nb\n",
     remove_delimiters,
     kFailure,
     {},
     [](const Scene &scene) {
         file_unchanged(scene);
         EXPECT_EQ(read_file(scene.copy), "a\nb\n");
     }},
#endif
};

// Makes a symbolic link; Windows may not allow one.
::testing::AssertionResult make_link(const std::string &target, const std::string &link) {
    std::error_code error;
    fs::create_symlink(target, link, error);
    if (error) return ::testing::AssertionFailure() << "no symbolic link: " << error.message();
    return ::testing::AssertionSuccess();
}

class IoFaults : public ::testing::TestWithParam<IoCase> {
   protected:
    // Puts the row's fault in place, or skips where it cannot stand.
    void SetUp() override {
        const IoCase &c = GetParam();
        scene_.path = scene_.dir.file("x.sdf");
        scene_.copy = scene_.path + "_new";
        scene_.content = c.content;
        if (c.fault == Fault::full_device || c.fault == Fault::full_host_stream) {
            if (!fs::exists(kFullDevice)) GTEST_SKIP() << "no /dev/full";
        }
        if (c.fault == Fault::full_device) scene_.path = kFullDevice;
        if (c.fault == Fault::directory_at_dump_file || c.fault == Fault::link_at_dump_file) {
            scene_.path = kDumpFile;  // in the working directory, of this program alone
            fs::remove_all(scene_.path);
        }
        if (!c.content.empty()) write_file(scene_.path, c.content);

        switch (c.fault) {
            case Fault::directory_at_path:
            case Fault::directory_at_dump_file:
                ASSERT_TRUE(fs::create_directory(scene_.path));
                break;
            case Fault::directory_at_copy:
                fs::create_directory(scene_.copy);
                write_file(scene_.copy + "/inside", "kept");
                break;
            case Fault::link_at_dump_file:
                scene_.victim = scene_.dir.write("victim.txt", "keep me\n");
                ASSERT_TRUE(make_link(scene_.victim, scene_.path));
                break;
            case Fault::link_at_copy:
            case Fault::dangling_link_at_copy: {
                scene_.victim = c.fault == Fault::link_at_copy
                                    ? scene_.dir.write("victim.txt", "keep me\n")
                                    : scene_.dir.file("created.txt");
                ::testing::AssertionResult linked = make_link(scene_.victim, scene_.copy);
#if defined(_WIN32)
                if (!linked) GTEST_SKIP() << linked.message();
#else
                ASSERT_TRUE(linked);
#endif
                break;
            }
            case Fault::full_host_stream:
                scene_.stream = std::fopen(kFullDevice, "wb");
                ASSERT_NE(scene_.stream, nullptr);
                std::setvbuf(scene_.stream, nullptr, _IONBF, 0);  // every write reaches the device
                break;
            case Fault::frozen_directory:
                write_file(scene_.copy, "stale\n");  // reused: the directory takes no new entry
                break;
            case Fault::full_device:
            case Fault::file_size_limit:
                break;
        }
    }

    Scene scene_;
};

TEST_P(IoFaults, AreReportedAndLeaveTheFilesIntact) {
    const IoCase &c = GetParam();
    const std::vector<std::string> messages = expected_messages(c, scene_.path);
    if (c.fault == Fault::file_size_limit) {
#if !defined(_WIN32)
        int code = in_child_with_file_size_limit(c.size_limit, [&] {
            MessageCapture capture;
            ::testing::AssertionResult result = gives(c.operation(scene_), c.result);
            if (!result) std::fprintf(stderr, "%s\n", result.message());
            if (capture.messages() != messages) std::fprintf(stderr, "other messages\n");
            return result && capture.messages() == messages ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "the result or the messages in the child process";
#endif
    } else {
        MessageCapture capture;
        int result;
        {
#if !defined(_WIN32)
            std::unique_ptr<FrozenDirectory> frozen;
            if (c.fault == Fault::frozen_directory) {
                frozen = std::make_unique<FrozenDirectory>(scene_.dir.path().string());
                if (!frozen->active()) GTEST_SKIP() << "no way to make rename fail here";
            }
#endif
            result = c.operation(scene_);
        }
        EXPECT_TRUE(gives(result, c.result));
        EXPECT_EQ(capture.messages(), messages);
    }
    if (c.after) c.after(scene_);
}

INSTANTIATE_TEST_SUITE_P(Faults, IoFaults, ::testing::ValuesIn(kCases), described);

}  // namespace
