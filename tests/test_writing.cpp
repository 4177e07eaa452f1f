// The SD file writers and editors: molecule writers and appenders, the copy of
// a file onto an output, adding and removing delimiter lines, and files written
// here read back by the library's readers and scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

// ---------------------------------------------------------------------------
// A small molecule: ethanolate with one charge line, built in memory.

struct Molecule {
    mdl_header_struc header{};
    mdl_ctab_struc ctab{};
    mdl_atom_structure atoms[3]{};
    mdl_bond_structure bonds[2]{};
    mdl_property properties[1]{};

    Molecule() {
        mdl_init_header_struc(&header);
        std::strcpy(header.molname, "ethanolate");
        std::strcpy(header.program, "VyrSd");
        std::strcpy(header.date, "1222261200");
        std::strcpy(header.dimension, "2D");
        header.scale1 = 1;
        header.scale2 = 1.0;
        std::strcpy(header.comment, "written by the tests");

        mdl_init_ctab_struc(&ctab);
        const double xs[3] = {0.0, 1.5, 2.25};
        const double ys[3] = {0.0, 0.0, 1.299};
        const char *symbols[3] = {"C  ", "C  ", "O  "};
        for (int i = 0; i < 3; ++i) {
            init_mdl_atom_structure(&atoms[i]);
            atoms[i].x = xs[i];
            atoms[i].y = ys[i];
            std::strcpy(atoms[i].symbol, symbols[i]);
        }
        for (int i = 0; i < 2; ++i) {
            init_mdl_bond_structure(&bonds[i]);
            bonds[i].atom1 = i + 1;
            bonds[i].atom2 = i + 2;
            bonds[i].type = 1;
        }
        std::strcpy(properties[0].line, "M  CHG  1   3  -1");
        ctab.n_atoms = 3;
        ctab.n_bonds = 2;
        ctab.n_properties = 1;
        std::strcpy(ctab.version, " V2000");
        ctab.atoms = atoms;
        ctab.bonds = bonds;
        ctab.properties = properties;
    }
    Molecule(const Molecule &) = delete;
    Molecule &operator=(const Molecule &) = delete;
};

constexpr char kHeaderText[] = R"(ethanolate
     VyrSd12222612002D 1   1.00000     0.00000     0
written by the tests
)";

constexpr char kCtabText[] = R"(  3  2  0  0  0  0  0  0  0  0  2 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
M  CHG  1   3  -1
M  END
)";

const std::string kRecord = std::string(kHeaderText) + kCtabText;

std::vector<std::string> entries(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

// The two open outputs the writers take besides a path: an sfile or a host FILE *.
enum class Form { sfile_stream, host_file };

const char *form_name(Form form) { return form == Form::sfile_stream ? "sfile" : "FILE"; }

// Runs `write` against an output in the given form between two lines that the
// host writes itself, and returns the whole file.
template <class Write>
std::string written_between_host_lines(const TempDir &dir, Form form, Write &&write) {
    std::string path = dir.file("out.sdf");
    FILE *fp = std::fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    std::fputs("before\n", fp);
    if (form == Form::host_file) {
        write(fp, nullptr);
    } else {
        sfile *stream = fp2sfile(fp);
        write(nullptr, stream);
        free_sfile(stream);
    }
    std::fputs("after\n", fp);
    std::fclose(fp);
    return read_file(path);
}

// ---------------------------------------------------------------------------
// Molecule writers

TEST(WriteMolToFile, ReplacesTheFileWithOneRecordAndItsDelimiter) {
    TempDir dir;
    Molecule mol;
    std::string path = dir.write("mol.sdf", "old content that is longer than nothing\n$$$$\n");
    MessageCapture capture;
    EXPECT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    EXPECT_EQ(read_file(path), kRecord + "$$$$\n");
    EXPECT_EQ(capture.text(), "");
}

TEST(WriteMolToFile, NullHeaderWritesTheTableAlone) {
    TempDir dir;
    Molecule mol;
    std::string path = dir.file("mol.sdf");
    EXPECT_EQ(write_mdl_mol_to_file(nullptr, &mol.ctab, path.c_str()), 1);
    EXPECT_EQ(read_file(path), std::string(kCtabText) + "$$$$\n");
}

TEST(WriteMolToFile, NullTableWritesTheHeaderAndTheDelimiter) {
    TempDir dir;
    Molecule mol;
    std::string path = dir.file("mol.sdf");
    EXPECT_EQ(write_mdl_mol_to_file(&mol.header, nullptr, path.c_str()), 1);
    EXPECT_EQ(read_file(path), std::string(kHeaderText) + "$$$$\n");
}

TEST(WriteMolToFile, UnopenablePathReportsAndWritesNothing) {
    TempDir dir;
    Molecule mol;
    std::string path = dir.file("missing/mol.sdf");
    MessageCapture capture;
    EXPECT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 0);
    EXPECT_EQ(capture.messages(), Names{"Error opening file: " + path + "\n"});
    EXPECT_EQ(entries(dir.path()), Names{});
    capture.clear();
    EXPECT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, nullptr), 0);
    EXPECT_EQ(capture.messages(), Names{"Error opening file: (null)\n"});
}

TEST(MoleculeWriters, RGroupAtomsAreWrittenAsHydrogen) {
    TempDir dir;
    Molecule mol;
    std::strcpy(mol.atoms[2].symbol, "R# ");
    std::string expected = kRecord;
    expected.replace(expected.find(" O  "), 4, " H  ");

    std::string path = dir.file("mol.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    EXPECT_EQ(read_file(path), expected + "$$$$\n");
    for (Form form : {Form::sfile_stream, Form::host_file}) {
        std::string text = written_between_host_lines(dir, form, [&](FILE *fp, sfile *stream) {
            if (fp) {
                EXPECT_EQ(append_mdl_mol_to_file(&mol.header, &mol.ctab, fp, 0), 1);
            }
            if (stream) {
                EXPECT_EQ(s_append_mdl_mol_to_file(&mol.header, &mol.ctab, stream, 0), 1);
            }
        });
        EXPECT_EQ(text, "before\n" + expected + "after\n") << form_name(form);
    }
    EXPECT_STREQ(mol.atoms[2].symbol, "R# ");  // the record is left as it was
}

struct AppendCase {
    Form form;
    int write_delimiter;
    bool header;
    bool ctab;
};

std::string record_part(bool header, bool ctab, int delimiter) {
    return std::string(header ? kHeaderText : "") + (ctab ? kCtabText : "") +
           (delimiter ? "$$$$\n" : "");
}

class AppendMolecule : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendMolecule, WritesAtTheHostsPositionAndLeavesTheStreamOpen) {
    const AppendCase &c = GetParam();
    TempDir dir;
    Molecule mol;
    const mdl_header_struc *header = c.header ? &mol.header : nullptr;
    const mdl_ctab_struc *ctab = c.ctab ? &mol.ctab : nullptr;
    MessageCapture capture;
    std::string text = written_between_host_lines(dir, c.form, [&](FILE *fp, sfile *stream) {
        if (fp) {
            EXPECT_EQ(append_mdl_mol_to_file(header, ctab, fp, c.write_delimiter), 1);
        }
        if (stream) {
            EXPECT_EQ(s_append_mdl_mol_to_file(header, ctab, stream, c.write_delimiter), 1);
        }
    });
    EXPECT_EQ(text, "before\n" + record_part(c.header, c.ctab, c.write_delimiter) + "after\n");
    EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Writers, AppendMolecule,
                         ::testing::Values(AppendCase{Form::sfile_stream, 0, true, true},
                                           AppendCase{Form::sfile_stream, 1, true, true},
                                           AppendCase{Form::host_file, 0, true, true},
                                           AppendCase{Form::host_file, 1, true, true},
                                           AppendCase{Form::sfile_stream, 1, false, true},
                                           AppendCase{Form::host_file, 0, false, true},
                                           AppendCase{Form::sfile_stream, 1, true, false},
                                           AppendCase{Form::host_file, 1, true, false},
                                           AppendCase{Form::host_file, 0, true, false},
                                           AppendCase{Form::sfile_stream, 0, false, false}),
                         [](const ::testing::TestParamInfo<AppendCase> &info) {
                             const AppendCase &c = info.param;
                             return std::string(form_name(c.form)) +
                                    (c.header ? "_header" : "_noheader") +
                                    (c.ctab ? "_ctab" : "_noctab") +
                                    (c.write_delimiter ? "_delimiter" : "");
                         });

TEST(AppendMolecule, WithoutAnOutput) {
    Molecule mol;
    MessageCapture capture;
    EXPECT_EQ(s_append_mdl_mol_to_file(&mol.header, &mol.ctab, nullptr, 1), 0);
    EXPECT_EQ(capture.messages(), Names{"Error appending to file\n"});
    capture.clear();
    EXPECT_EQ(append_mdl_mol_to_file(&mol.header, &mol.ctab, nullptr, 1), 0);
    EXPECT_EQ(capture.messages(), Names{});
}

// ---------------------------------------------------------------------------
// Copying a file onto an output

struct CopyCase {
    const char *name;
    std::string source;
    std::string expected;  // what the copy adds to the output
};

std::vector<CopyCase> copy_cases() {
    std::string long_line(5000, 'x');
    std::string nul_line = std::string("a\0b", 3) + "\n";
    return {
        {"empty", "", "$$$$\n"},
        {"ends_with_line_end", "mol\n  M  END\n", "mol\n  M  END\n$$$$\n"},
        {"last_line_without_line_end", "one\ntwo", "one\ntwo\n$$$$\n"},
        {"single_line_without_line_end", "x", "x\n$$$$\n"},
        {"cr_lf_kept", "one\r\ntwo\r\n", "one\r\ntwo\r\n$$$$\n"},
        {"already_delimited", kRecord + "$$$$\n", kRecord + "$$$$\n$$$$\n"},
        {"line_over_the_chunk", long_line + "\nend\n", long_line + "\nend\n$$$$\n"},
        {"long_last_line_without_end", long_line, long_line + "\n$$$$\n"},
        {"nul_byte_inside_a_line", nul_line + "z\n", nul_line + "z\n$$$$\n"},
        {"blank_lines", "\n\n", "\n\n$$$$\n"},
    };
}

class AppendFile : public ::testing::TestWithParam<std::tuple<Form, CopyCase>> {};

TEST_P(AppendFile, CopiesTheFileUnchangedAndClosesItWithADelimiter) {
    const auto &[form, c] = GetParam();
    TempDir dir;
    std::string source = dir.write("source.mol", c.source);
    MessageCapture capture;
    std::string text = written_between_host_lines(dir, form, [&](FILE *fp, sfile *stream) {
        if (fp) append_to_sdfile(fp, source.c_str());
        if (stream) s_append_to_sdfile(stream, source.c_str());
    });
    EXPECT_EQ(text, "before\n" + c.expected + "after\n");
    EXPECT_EQ(read_file(source), c.source);
    EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Writers, AppendFile,
                         ::testing::Combine(::testing::Values(Form::sfile_stream, Form::host_file),
                                            ::testing::ValuesIn(copy_cases())),
                         [](const auto &info) {
                             return std::string(form_name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(AppendFile, NothingToCopy) {
    for (Form form : {Form::sfile_stream, Form::host_file}) {
        TempDir dir;
        std::string missing = dir.file("missing.mol");
        MessageCapture capture;
        std::string text = written_between_host_lines(dir, form, [&](FILE *fp, sfile *stream) {
            if (fp) {
                append_to_sdfile(fp, nullptr);
                append_to_sdfile(fp, missing.c_str());
            }
            if (stream) {
                s_append_to_sdfile(stream, nullptr);
                s_append_to_sdfile(stream, missing.c_str());
            }
        });
        EXPECT_EQ(text, "before\nafter\n") << form_name(form);
        EXPECT_EQ(capture.messages(), Names{"?Could not open file \"" + missing + "\"\n"})
            << form_name(form);
    }
}

TEST(AppendFile, WithoutAnOutput) {
    TempDir dir;
    std::string source = dir.write("source.mol", "x\n");
    MessageCapture capture;
    append_to_sdfile(nullptr, source.c_str());
    s_append_to_sdfile(nullptr, source.c_str());
    EXPECT_EQ(capture.messages(), Names{});
    EXPECT_EQ(read_file(source), "x\n");
}

// ---------------------------------------------------------------------------
// Adding a delimiter line

TEST(AddDelimiter, ToAPath) {
    TempDir dir;
    std::string created = dir.file("new.sdf");
    EXPECT_EQ(add_4dollar_line_to_file(created.c_str()), 0);
    EXPECT_EQ(read_file(created), "$$$$\n");

    std::string existing = dir.write("old.sdf", "M  END\n");
    EXPECT_EQ(add_4dollar_line_to_file(existing.c_str()), 0);
    EXPECT_EQ(add_4dollar_line_to_file(existing.c_str()), 0);
    EXPECT_EQ(read_file(existing), "M  END\n$$$$\n$$$$\n");

    // The delimiter starts a line of its own after a last line without line end.
    std::string unterminated = dir.write("open.sdf", "M  END");
    EXPECT_EQ(add_4dollar_line_to_file(unterminated.c_str()), 0);
    EXPECT_EQ(read_file(unterminated), "M  END\n$$$$\n");
}

TEST(AddDelimiter, ToAPathThatCannotBeOpened) {
    TempDir dir;
    MessageCapture capture;
    EXPECT_EQ(add_4dollar_line_to_file(dir.file("missing/x.sdf").c_str()), EOF);
    EXPECT_EQ(add_4dollar_line_to_file(dir.path().string().c_str()), EOF);  // a directory
    EXPECT_EQ(add_4dollar_line_to_file(nullptr), EOF);
    EXPECT_EQ(entries(dir.path()), Names{});
    EXPECT_EQ(capture.messages(), Names{});
}

TEST(AddDelimiter, ToOpenStreams) {
    TempDir dir;
    std::string text = written_between_host_lines(dir, Form::host_file, [&](FILE *fp, sfile *) {
        EXPECT_EQ(add_4dollar_line_to_file_fp(fp), 5);
    });
    EXPECT_EQ(text, "before\n$$$$\nafter\n");
    text = written_between_host_lines(dir, Form::sfile_stream, [&](FILE *, sfile *stream) {
        EXPECT_EQ(s_add_4dollar_line_to_file_fp(stream), 5);
    });
    EXPECT_EQ(text, "before\n$$$$\nafter\n");
    EXPECT_LT(add_4dollar_line_to_file_fp(nullptr), 0);
    EXPECT_LT(s_add_4dollar_line_to_file_fp(nullptr), 0);
}

#if defined(__linux__)
// /dev/full accepts the open and fails every write with "no space left".
TEST(AddDelimiter, OntoAFullDevice) {
    EXPECT_EQ(add_4dollar_line_to_file("/dev/full"), EOF);  // fclose reports the failed flush

    FILE *fp = std::fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    std::setvbuf(fp, nullptr, _IONBF, 0);
    EXPECT_LT(add_4dollar_line_to_file_fp(fp), 0);
    sfile *stream = fp2sfile(fp);
    EXPECT_LT(s_add_4dollar_line_to_file_fp(stream), 0);
    free_sfile(stream);
    // Without a channel for the error, the copy must still end cleanly.
    TempDir dir;
    std::string source = dir.write("source.mol", std::string(20000, 'x') + "\n");
    append_to_sdfile(fp, source.c_str());
    std::fclose(fp);
    EXPECT_EQ(read_file(source), std::string(20000, 'x') + "\n");
}
#endif

// ---------------------------------------------------------------------------
// Removing delimiter lines

struct StripCase {
    const char *name;
    std::string input;
    std::string expected;
};

std::vector<StripCase> strip_cases() {
    std::string over_2048(3000, 'a');
    std::string over_6000(7000, 'b');
    std::string dollar_long = "$" + std::string(9000, '$');  // spans several chunks
    std::string with_nul = std::string("x\0$y", 4) + "\n";
    return {
        {"empty_file", "", ""},
        {"no_delimiters", kRecord, kRecord},
        {"sd_file_joined", kRecord + "$$$$\n" + kRecord + "$$$$\n", kRecord + kRecord},
        {"dollar_elsewhere_stays", "a$b\n $$$$\n\t$\n>  <price> ($1)\n$$$$\n",
         "a$b\n $$$$\n\t$\n>  <price> ($1)\n"},
        {"any_line_beginning_with_dollar", "one\n$\n$abc def\ntwo\n$$$$ trailing\n", "one\ntwo\n"},
        {"only_delimiters", "$$$$\n$$$$\n$$$$\n", ""},
        {"lines_over_2048", over_2048 + "\n$$$$\n" + over_2048 + "\n",
         over_2048 + "\n" + over_2048 + "\n"},
        {"lines_over_6000", over_6000 + "\n$$$$\n" + over_6000, over_6000 + "\n" + over_6000},
        {"long_delimiter_line_dropped_whole", "keep\n" + dollar_long + "\nkeep too\n",
         "keep\nkeep too\n"},
        {"long_delimiter_line_at_end", "keep\n" + dollar_long, "keep\n"},
        {"cr_lf", "M  END\r\n$$$$\r\nnext\r\n$$$$\r\n", "M  END\r\nnext\r\n"},
        {"last_line_without_line_end", "a\n$$$$\nb", "a\nb"},
        {"last_delimiter_without_line_end", "a\n$$$$", "a\n"},
        {"blank_lines_stay", "\n\n$$$$\n\n", "\n\n\n"},
        {"nul_bytes_stay", with_nul + "$$$$\n" + with_nul, with_nul + with_nul},
    };
}

class RemoveDelimiters : public ::testing::TestWithParam<StripCase> {};

TEST_P(RemoveDelimiters, ReplacesTheFileWithItsLinesThatDoNotBeginWithDollar) {
    const StripCase &c = GetParam();
    TempDir dir;
    std::string path = dir.write("file.sdf", c.input);
    MessageCapture capture;
    EXPECT_EQ(remove_4dollar_line(path.c_str()), 0);
    EXPECT_EQ(read_file(path), c.expected);
    EXPECT_EQ(entries(dir.path()), Names{"file.sdf"});
    EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Editors, RemoveDelimiters, ::testing::ValuesIn(strip_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RemoveDelimiters, AnExistingCopyIsEmptiedAndReused) {
    TempDir dir;
    std::string path = dir.write("file.sdf", "a\n$$$$\nb\n");
    dir.write("file.sdf_new", std::string(10000, 'z'));
    EXPECT_EQ(remove_4dollar_line(path.c_str()), 0);
    EXPECT_EQ(read_file(path), "a\nb\n");
    EXPECT_EQ(entries(dir.path()), Names{"file.sdf"});
}

TEST(RemoveDelimiters, FailuresLeaveTheFileAndNoCopy) {
    TempDir dir;
    MessageCapture capture;
    // The file does not exist: no copy is made.
    EXPECT_NE(remove_4dollar_line(dir.file("missing.sdf").c_str()), 0);
    EXPECT_EQ(entries(dir.path()), Names{});
    EXPECT_NE(remove_4dollar_line(nullptr), 0);

    // A directory stands where the copy should go: it stays, and so does the file.
    std::string path = dir.write("file.sdf", "a\n$$$$\n");
    fs::create_directory(dir.file("file.sdf_new"));
    dir.write("file.sdf_new/inside", "kept");
    EXPECT_NE(remove_4dollar_line(path.c_str()), 0);
    EXPECT_EQ(read_file(path), "a\n$$$$\n");
    EXPECT_EQ(read_file(dir.file("file.sdf_new/inside")), "kept");
    fs::remove_all(dir.file("file.sdf_new"));

    // The given path is a directory: nothing can be read from it as a file.
    fs::create_directory(dir.file("folder"));
    EXPECT_NE(remove_4dollar_line(dir.file("folder").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    EXPECT_EQ(entries(dir.path()), (Names{"file.sdf", "folder"}));
    EXPECT_EQ(capture.messages(), Names{});
}

// Windows' file calls refuse paths of this length before the library sees them.
#if !defined(_WIN32)
// A path of exactly `length` characters inside dir, its directories created.
std::string path_of_length(const TempDir &dir, size_t length) {
    std::string path = dir.path().string();
    EXPECT_LT(path.size() + 2, length);
    while (length - path.size() > 201) {
        path += "/" + std::string(199, 'd');
        fs::create_directories(path);
    }
    path += "/" + std::string(length - path.size() - 1, 'f');
    EXPECT_EQ(path.size(), length);
    return path;
}

TEST(RemoveDelimiters, CopyNameMustFitItsBuffer) {
    // The copy's name is the path, "_new" and a terminator in 1024 bytes.
    TempDir dir;
    std::string fits = path_of_length(dir, 1019);
    write_file(fits, "a\n$$$$\n");
    EXPECT_EQ(remove_4dollar_line(fits.c_str()), 0);
    EXPECT_EQ(read_file(fits), "a\n");
    EXPECT_FALSE(fs::exists(fits + "_new"));

    TempDir other;
    std::string too_long = path_of_length(other, 1020);
    write_file(too_long, "a\n$$$$\n");
    EXPECT_NE(remove_4dollar_line(too_long.c_str()), 0);
    EXPECT_EQ(read_file(too_long), "a\n$$$$\n");
    EXPECT_EQ(entries(fs::path(too_long).parent_path()),
              Names{fs::path(too_long).filename().string()});
}
#endif

#if !defined(_WIN32)
TEST(RemoveDelimiters, TheFileKeepsItsPermissions) {
    // The filtered file replaces the original: a private file must not come
    // back readable by everyone, whatever the process's umask or an old copy.
    TempDir dir;
    for (fs::perms mode :
         {fs::perms::owner_read | fs::perms::owner_write,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
        std::string path = dir.write("private.sdf", "a\n$$$$\nb\n");
        fs::permissions(path, mode);
        write_file(dir.file("private.sdf_new"), "old copy\n");
        fs::permissions(dir.file("private.sdf_new"), fs::perms::all);
        ASSERT_EQ(remove_4dollar_line(path.c_str()), 0);
        EXPECT_EQ(read_file(path), "a\nb\n");
        EXPECT_EQ(fs::status(path).permissions(), mode);
    }
}

TEST(RemoveDelimiters, ALinkInPlaceOfTheCopyIsNotFollowed) {
    TempDir dir;
    std::string victim = dir.write("victim.txt", "unrelated data\n");
    std::string path = dir.write("file.sdf", "a\n$$$$\nb\n");
    ASSERT_EQ(symlink(victim.c_str(), dir.file("file.sdf_new").c_str()), 0);
    EXPECT_EQ(remove_4dollar_line(path.c_str()), 0);
    EXPECT_EQ(read_file(victim), "unrelated data\n");
    EXPECT_EQ(read_file(path), "a\nb\n");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(entries(dir.path()), (Names{"file.sdf", "victim.txt"}));

    // A dangling link would otherwise create its target.
    std::string path2 = dir.write("other.sdf", "c\n$$$$\n");
    ASSERT_EQ(symlink(dir.file("created.txt").c_str(), dir.file("other.sdf_new").c_str()), 0);
    EXPECT_EQ(remove_4dollar_line(path2.c_str()), 0);
    EXPECT_EQ(read_file(path2), "c\n");
    EXPECT_EQ(entries(dir.path()), (Names{"file.sdf", "other.sdf", "victim.txt"}));
}

// Writes beyond this size fail (EFBIG) while it lives, as on a full disk.
class FileSizeLimit {
   public:
    explicit FileSizeLimit(rlim_t bytes) {
        previous_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previous_handler_);
    }
    bool active() const { return active_; }

   private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
    bool active_ = false;
};

TEST(RemoveDelimiters, AWriteErrorKeepsTheFileAndRemovesTheCopy) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 200; ++i) content += kRecord + "$$$$\n";
    std::string path = dir.write("file.sdf", content);
    int result;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        result = remove_4dollar_line(path.c_str());
    }
    EXPECT_NE(result, 0);
    EXPECT_EQ(read_file(path), content);
    EXPECT_EQ(entries(dir.path()), Names{"file.sdf"});
}

#if defined(__linux__)
// Makes a directory immutable while it lives: no entry in it can be created,
// removed or renamed, by root neither; files in it can still be written.
class ImmutableDirectory {
   public:
    explicit ImmutableDirectory(const std::string &path)
        : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            active_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ImmutableDirectory() {
        int flags = 0;
        if (active_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) close(fd_);
    }
    bool active() const { return active_; }

   private:
    int fd_;
    bool active_ = false;
};
#endif

TEST(RemoveDelimiters, AFailedRenameKeepsTheFileAndLeavesTheCopy) {
    TempDir dir;
    std::string path = dir.write("file.sdf", "a\n$$$$\nb\n");
    dir.write("file.sdf_new", "stale\n");  // reused: the directory takes no new entry
    int result;
    {
#if defined(__linux__)
        ImmutableDirectory frozen(dir.path().string());
        bool frozen_active = frozen.active();
#else
        bool frozen_active = false;
#endif
        bool read_only = false;
        if (!frozen_active && geteuid() != 0) {
            read_only = chmod(dir.path().c_str(), 0555) == 0;
        }
        if (!frozen_active && !read_only) GTEST_SKIP() << "no way to make rename fail here";
        result = remove_4dollar_line(path.c_str());
        if (read_only) chmod(dir.path().c_str(), 0755);
    }
    EXPECT_NE(result, 0);
    EXPECT_EQ(read_file(path), "a\n$$$$\nb\n");
    EXPECT_EQ(read_file(dir.file("file.sdf_new")), "a\nb\n");
}
#endif

// ---------------------------------------------------------------------------
// Round trips: what the writers write, the readers and scans read back.

// One molecule record read back from a stream.
struct ReadMolecule {
    mdl_header_struc header{};
    mdl_ctab_struc ctab{};
    mdl_data_block data{};
    ReadMolecule() {
        mdl_init_header_struc(&header);
        mdl_init_ctab_struc(&ctab);
        init_mdl_data_block(&data);
    }
    ~ReadMolecule() { free_mdl_mol(&ctab, &data); }
    // Reads header block, connection table and data block, as a host does.
    ::testing::AssertionResult read(sfile *in, int count, const char *names) {
        if (read_mdl_header_block(in, &header) != 1) {
            return ::testing::AssertionFailure() << "header block";
        }
        if (read_mdl_ctab_block(in, &ctab) != 1) {
            return ::testing::AssertionFailure() << "connection table";
        }
        if (read_mdl_data_block(in, &data, count, names) != 1) {
            return ::testing::AssertionFailure() << "data block";
        }
        return ::testing::AssertionSuccess();
    }
    ReadMolecule(const ReadMolecule &) = delete;
    ReadMolecule &operator=(const ReadMolecule &) = delete;
};

// Data items as the data block writer takes them.
struct Items {
    std::vector<mdl_data_item> items;
    std::vector<std::string> values;
    mdl_data_block block{};
    Items(std::initializer_list<std::pair<const char *, const char *>> fields) {
        values.reserve(fields.size());
        for (const auto &[name, value] : fields) {
            mdl_data_item item{};
            std::snprintf(item.header, sizeof item.header, ">  <%s>", name);
            std::strcpy(item.field_name, name);
            values.emplace_back(value);
            items.push_back(item);
        }
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].value = values[i].data();
            items[i].value_size = static_cast<int>(values[i].size() + 1);
        }
        block.n_data = static_cast<int>(items.size());
        block.items = items.data();
    }
};

struct FileCloser {
    void operator()(FILE *fp) const { std::fclose(fp); }
};

TEST(RoundTrip, AMoleculeWrittenToAPathReadsBackAsWritten) {
    TempDir dir;
    Molecule mol;
    std::string path = dir.file("one.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);

    int *indices = nullptr;
    EXPECT_EQ(sdfile_count_mols(path.c_str(), &indices, 1), 1);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], static_cast<int>(kRecord.size() + 5));
    std::free(indices);

    SfilePtr in = open_sfile(path);
    ReadMolecule back;
    ASSERT_TRUE(back.read(in.get(), 0, nullptr));
    EXPECT_STREQ(back.header.molname, "ethanolate");
    EXPECT_EQ(back.ctab.n_atoms, 3);
    EXPECT_EQ(back.ctab.n_bonds, 2);
    EXPECT_EQ(back.ctab.n_properties, 1);
    ASSERT_NE(back.ctab.atoms, nullptr);
    EXPECT_DOUBLE_EQ(back.ctab.atoms[2].y, 1.299);
    EXPECT_FLOAT_EQ(back.ctab.atoms[2].charge2, -1.0f);
    EXPECT_EQ(back.data.n_data, 0);

    // Written again, the record read back gives the same bytes.
    std::string again = dir.file("again.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&back.header, &back.ctab, again.c_str()), 1);
    EXPECT_EQ(read_file(again), read_file(path));
}

TEST(RoundTrip, AnSdFileBuiltPieceByPieceReadsBackRecordByRecord) {
    TempDir dir;
    Molecule mol;
    Items first{{"NAME", "ethanolate"}, {"NOTE", "two\nlines"}};
    Items second{{"NAME", "second copy"}};
    std::string molfile = dir.file("lone.mol");
    {
        // A molfile without delimiter: header, table, "M  END".
        std::unique_ptr<FILE, FileCloser> fp(std::fopen(molfile.c_str(), "wb"));
        ASSERT_EQ(append_mdl_mol_to_file(&mol.header, &mol.ctab, fp.get(), 0), 1);
    }
    std::string path = dir.file("built.sdf");
    {
        std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "wb"));
        ASSERT_EQ(append_mdl_mol_to_file(&mol.header, &mol.ctab, fp.get(), 0), 1);
        ASSERT_EQ(write_mdl_data_block_to_file(&first.block, fp.get()), 1);
        ASSERT_EQ(add_4dollar_line_to_file_fp(fp.get()), 5);
        sfile *stream = fp2sfile(fp.get());
        ASSERT_EQ(s_append_mdl_mol_to_file(&mol.header, &mol.ctab, stream, 0), 1);
        ASSERT_EQ(s_write_mdl_data_block_to_file(&second.block, stream), 1);
        ASSERT_EQ(s_add_4dollar_line_to_file_fp(stream), 5);
        free_sfile(stream);
        append_to_sdfile(fp.get(), molfile.c_str());
    }
    ASSERT_EQ(add_4dollar_line_to_file(molfile.c_str()), 0);
    append_to_sdfile(nullptr, nullptr);  // harmless
    {
        std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "ab"));
        append_to_sdfile(fp.get(), molfile.c_str());  // now delimited already: "$$$$" twice
    }

    std::string expected = kRecord + ">  <NAME> \nethanolate\n\n>  <NOTE> \ntwo\nlines\n\n$$$$\n" +
                           kRecord + ">  <NAME> \nsecond copy\n\n$$$$\n" + kRecord + "$$$$\n" +
                           kRecord + "$$$$\n$$$$\n";
    EXPECT_EQ(read_file(path), expected);

    int *indices = nullptr;
    EXPECT_EQ(sdfile_count_mols(path.c_str(), &indices, 1), 5);
    std::free(indices);
    int count = 0;
    ASSERT_EQ(store_sd_file_positions(path.c_str(), &count, &indices), 1);
    ASSERT_EQ(count, 5);
    SfilePtr in = open_sfile(path);
    char names[2 * 81] = {};
    std::strcpy(names, "NOTE");
    std::strcpy(names + 81, "NAME");
    const char *expected_names[] = {"ethanolate", "second copy", nullptr, nullptr};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(sfseek(in.get(), indices[k], 0), 0);
        ReadMolecule back;
        ASSERT_TRUE(back.read(in.get(), 2, names));
        EXPECT_STREQ(back.header.molname, "ethanolate");
        EXPECT_EQ(back.ctab.n_atoms, 3);
        EXPECT_EQ(sftell(in.get()), indices[k + 1]);
        if (!expected_names[k]) {
            EXPECT_EQ(back.data.n_data, 0);
            continue;
        }
        ASSERT_GE(back.data.n_data, 1);
        // Items come in the order of the record: NAME first.
        EXPECT_STREQ(back.data.items[0].field_name, "NAME");
        EXPECT_STREQ(back.data.items[0].value, expected_names[k]);
        if (k == 0) {
            ASSERT_EQ(back.data.n_data, 2);
            EXPECT_STREQ(back.data.items[1].value, "two\nlines");
        }
    }
    std::free(indices);

    int n_mols = 0;
    int n_fields = 0;
    char field_names[256] = {};
    indices = nullptr;
    EXPECT_EQ(sdfile_indices_and_properties(path.c_str(), &n_mols, &indices, 1, field_names,
                                            &n_fields, 1),
              1);
    EXPECT_EQ(n_mols, 5);
    EXPECT_EQ(n_fields, 2);
    EXPECT_STREQ(field_names, "NAME,NOTE");
    std::free(indices);
}

TEST(RoundTrip, WithoutItsDelimitersAnSdFileIsNoLongerSplit) {
    TempDir dir;
    Molecule mol;
    std::string path = dir.file("two.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    ASSERT_EQ(add_4dollar_line_to_file(path.c_str()), 0);
    {
        std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "ab"));
        ASSERT_EQ(append_mdl_mol_to_file(&mol.header, &mol.ctab, fp.get(), 1), 1);
    }
    int *indices = nullptr;
    EXPECT_EQ(sdfile_count_mols(path.c_str(), &indices, 1), 3);  // an empty record in between
    ASSERT_EQ(remove_4dollar_line(path.c_str()), 0);
    EXPECT_EQ(read_file(path), kRecord + kRecord);
    MessageCapture capture;
    EXPECT_EQ(sdfile_count_mols(path.c_str(), &indices, 1), 0);
    EXPECT_EQ(capture.text(),
              "Error. Found \"M  END\" lines but not molecule delimiter lines (\"$$$$\")\n"
              "Please insert molecule delimiter lines (\"$$$$\") in the SD file\n"
              "Error: zero molecules in file " +
                  path +
                  "\n"
                  "Molecule delimiter lines (\"$$$$\") might be missing\n");
    std::free(indices);
}

}  // namespace
