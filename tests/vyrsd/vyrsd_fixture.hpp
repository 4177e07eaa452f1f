// The harness of the vyrsd tests: runs the vyrsd program as a user does, in a
// directory of fixtures, and compares its standard output, standard error and
// exit status exactly.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vyrsdtest {

namespace fs = std::filesystem;
using vyrtest::read_file;
using vyrtest::TempDir;

struct Result {
    std::string out;
    std::string err;
    int status;
};

enum class Stderr { file, terminal };

// Standard output: a file, or a pipe whose reader has gone before the program
// starts, with SIGPIPE as the program inherits it: default, ignored or blocked.
enum class Stdout { file, closed_pipe, closed_pipe_sigpipe_ignored, closed_pipe_sigpipe_blocked };

// Runs vyrsd with the arguments in directory cwd. extra_env adds NAME=VALUE
// entries; the test hook variable is passed only through it. Past
// file_size_limit bytes, the program's writes fail as on a full disk.
// Standard input is the file stdin_path when given (a path in cwd), else the
// test's own.
Result run_vyrsd(const fs::path &cwd, const std::vector<std::string> &args,
                 const std::vector<std::string> &extra_env = {}, Stderr err_to = Stderr::file,
                 rlim_t file_size_limit = RLIM_INFINITY, Stdout out_to = Stdout::file,
                 const std::string &stdin_path = "");

// A text and what a text helper of the host makes of it.
struct TextCase {
    std::string text;
    std::string expected;
};

// ---- Fixtures ----------------------------------------------------------------

// Four molecules: one good, one with a bad atom coordinate, one with an
// unknown property line (read, with a message), one with a bad counts line.
inline constexpr const char *kBadSdf = R"(good one
  VyrDraw 12222602302D

  1  0  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
M  END
>  <ID>
B-1

$$$$
broken atom
  VyrDraw 12222602302D

  1  0  0  0  0  0  0  0  0  0999 V2000
    0.0000    zzzzzz    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
M  END
>  <ID>
B-2

$$$$
odd property
  VyrDraw 12222602302D

  1  0  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0
M  ZZZ  1
M  END
>  <ID>
B-3

$$$$
broken counts
  VyrDraw 12222602302D

  x  0  0  0  0  0  0  0  0  0999 V2000
M  END
$$$$
)";

// A molfile: no data block, no delimiter line, and no line end at the end.
inline constexpr const char *kLoneMol = R"(lone
  VyrDraw 12222602302D

  1  0  0  0  0  0  0  0  0  0999 V2000
    1.0000    2.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
M  END)";

// Two molecules, the second with CR LF line ends, and a blank line after the
// last delimiter.
inline constexpr const char *kTwoSdf =
    "first\n  VyrDraw 12222602302D\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n"
    ">  <ID>\nT-1\n\n$$$$\n"
    "second\r\n  VyrDraw 12222602302D\r\n\r\n  1  0  0  0  0  0  0  0  0  0999 V2000\r\n"
    "    0.0000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\r\nM  END\r\n"
    ">  <ID>\r\nT-2\r\n\r\n$$$$\r\n\n";

// A molecule without atoms; its data items and delimiter line follow.
inline std::string tiny_molecule(const std::string &name, const std::string &rest) {
    return name + "\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n" + rest;
}

// n tiny molecules.
inline std::string many_molecules(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += tiny_molecule("m" + std::to_string(i), "$$$$\n");
    return text;
}

// The example file as table gives it.
inline constexpr const char *kExampleTable = R"(molecule,name,ID,FORMULA,MW,NOTES
1,ethanol,VX-0001,C2H6O,46.07,"a solvent
miscible with water
boils at 78 C"
2,sodium acetate,VX-0002,C2H3NaO2,82.03,"salt, ""anhydrous"""
3,heavy water,VX-0003,D2O,20.03,
4,glycine zwitterion,VX-0004,C2H5NO2,75.07,"net charge 0
at the isoelectric point"
5,toluene,VX-0005,C7H8,92.14,
6,polyethylene,VX-0006,(C2H4)n,,"a polymer
the unit repeats n times"
7,benzene,VX-0007,C6H6,78.11,"aromatic
flat ring
six pi electrons"
8,ammonium chloride,VX-0008,ClH4N,53.49,
9,acetone,VX-0009,C3H6O,58.08,"ketone
written on another system"
10,pyridine N-oxide,VX-0010,C5H5NO,95.10,
11,,,,,
12,methyl radical carbon-13,VX-0012,[13CH3],16.03,short-lived
)";

class Vyrsd : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_.write("example.sdf", read_file(VYR_EXAMPLE_SDF));
        dir_.write("bad.sdf", kBadSdf);
        dir_.write("lone.mol", kLoneMol);
        dir_.write("two.sdf", kTwoSdf);
        dir_.write("README", "This is\nno SD file,\njust some\nlines of text.\n");
        dir_.write("empty", "");
        fs::create_directory(dir_.path() / "dir");
    }
    Result vyrsd(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                 Stderr err_to = Stderr::file, rlim_t file_size_limit = RLIM_INFINITY,
                 Stdout out_to = Stdout::file) {
        return run_vyrsd(dir_.path(), args, env, err_to, file_size_limit, out_to);
    }
    // vyrsd with the file of the fixture as its standard input.
    Result vyrsd_reading(const std::vector<std::string> &args, const std::string &input) {
        return run_vyrsd(dir_.path(), args, {}, Stderr::file, RLIM_INFINITY, Stdout::file, input);
    }
    std::string file(const std::string &name) const { return read_file(dir_.file(name)); }
    bool exists(const std::string &name) const { return fs::exists(dir_.path() / name); }
    void link(const std::string &name, const std::string &text) const {
        fs::create_symlink(text, dir_.path() / name);
    }
    bool is_link_to(const std::string &name, const std::string &text) const {
        return fs::is_symlink(dir_.path() / name) && fs::read_symlink(dir_.path() / name) == text;
    }
    // Names in a directory of the fixture, to see that nothing was left behind.
    std::set<std::string> listing(const std::string &sub = ".") const {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_.path() / sub))
            names.insert(entry.path().filename().string());
        return names;
    }
    void expect(const Result &result, const std::string &out, const std::string &err, int status) {
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(result.status, status);
    }
    TempDir dir_;
};

// With a file of 10001 molecules, more than the scans' interrupt polls (every
// 5000) and the progress reports of the reading (every 1000) take.
class VyrsdBig : public Vyrsd {
   protected:
    void SetUp() override {
        Vyrsd::SetUp();
        dir_.write("big.sdf", many_molecules(10001));
    }
    const std::vector<std::string> kSigint{"VYRSD_TEST_SIGINT=1"};
    const std::string kPartial = "vyrsd: interrupted: the result is partial\n";
};

}  // namespace vyrsdtest
