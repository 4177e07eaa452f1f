// Runs the vyrsd program as a user does, in a directory of fixtures, and
// compares its standard output, standard error and exit status exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "text.hpp"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using vyrtest::read_file;
using vyrtest::TempDir;

struct Result {
    std::string out;
    std::string err;
    int status;
};

enum class Stderr { file, terminal };

// Runs vyrsd with the arguments in directory cwd. extra_env adds NAME=VALUE
// entries; the test hook variable is passed only through it. Past
// file_size_limit bytes, the program's writes fail as on a full disk.
Result run_vyrsd(const fs::path &cwd, const std::vector<std::string> &args,
                 const std::vector<std::string> &extra_env = {}, Stderr err_to = Stderr::file,
                 rlim_t file_size_limit = RLIM_INFINITY) {
    TempDir io;
    std::string out_path = io.file("stdout");
    std::string err_path = io.file("stderr");
    std::vector<std::string> env_text;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "VYRSD_TEST_", 11) != 0) env_text.emplace_back(*entry);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> envp;
    for (std::string &entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{VYRSD_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A terminal for standard error: the test keeps its own end of the
    // terminal open, so that what the program wrote stays readable after it
    // has ended; the little it writes fits the terminal's buffer.
    int master = -1;
    int terminal = -1;
    if (err_to == Stderr::terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {"", "no pty", -1};
        terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (terminal < 0) return {"", "no pty", -1};
    }
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = err_to == Stderr::terminal
                      ? terminal
                      : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        if (file_size_limit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the end of the program
            struct rlimit cap = {file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(127);
        }
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (master >= 0) {
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
            result.err.append(buffer, static_cast<size_t>(got));
        close(terminal);
        close(master);
    }
    result.out = read_file(out_path);
    if (err_to == Stderr::file) result.err = read_file(err_path);
    return result;
}

// ---- Fixtures ----------------------------------------------------------------

// Four molecules: one good, one with a bad atom coordinate, one with an
// unknown property line (read, with a message), one with a bad counts line.
constexpr const char *kBadSdf = R"(good one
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
constexpr const char *kLoneMol = R"(lone
  VyrDraw 12222602302D

  1  0  0  0  0  0  0  0  0  0999 V2000
    1.0000    2.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
M  END)";

// Two molecules, the second with CR LF line ends, and a blank line after the
// last delimiter.
constexpr const char *kTwoSdf =
    "first\n  VyrDraw 12222602302D\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n"
    ">  <ID>\nT-1\n\n$$$$\n"
    "second\r\n  VyrDraw 12222602302D\r\n\r\n  1  0  0  0  0  0  0  0  0  0999 V2000\r\n"
    "    0.0000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\r\nM  END\r\n"
    ">  <ID>\r\nT-2\r\n\r\n$$$$\r\n\n";

// A molecule without atoms; its data items and delimiter line follow.
std::string tiny_molecule(const std::string &name, const std::string &rest) {
    return name + "\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n" + rest;
}

// n tiny molecules.
std::string many_molecules(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += tiny_molecule("m" + std::to_string(i), "$$$$\n");
    return text;
}

// Records as no writer gives them back, for copies byte for byte: CR LF line
// ends, a counts line with blank fields, an item without a <name>, a value
// line longer than a line buffer of 256 bytes, a molecule that cannot be
// read, and a delimiter line with more text than "$$$$".
const std::string kRawCrlf =
    "crlf\r\n  VyrDraw 12222602302D\r\n\r\n  1  0  0     0  0            999 V2000\r\n"
    "    0.0000    0.0000    0.0000 C   0  0\r\nM  END\r\n> DT12\r\nno name\r\n\r\n$$$$\r\n";
const std::string kRawLong =
    tiny_molecule("long", ">  <NOTE>\n" + std::string(300, 'x') + "\n\n$$$$\n");
const std::string kRawBroken =
    "broken\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    zzzzzz    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n$$$$\n";
const std::string kRawLast = tiny_molecule("last", "$$$$ the last of four\n");
// The four, and text after the last delimiter line.
const std::string kRawSdf = kRawCrlf + kRawLong + kRawBroken + kRawLast + "not a molecule\n";

// One molecule each, whose delimiter line ends the file without a line end.
const std::string kOpenA = tiny_molecule("NSC 1", ">  <ID>\nA\n\n$$$$");
const std::string kOpenB = tiny_molecule("NSC 2", ">  <ID>\nB\n\n$$$$ NSC 2 ends here");

class Vyrsd : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_.write("example.sdf", read_file(VYR_EXAMPLE_SDF));
        dir_.write("bad.sdf", kBadSdf);
        dir_.write("lone.mol", kLoneMol);
        dir_.write("two.sdf", kTwoSdf);
        dir_.write("raw.sdf", kRawSdf);
        dir_.write("open_a.sdf", kOpenA);
        dir_.write("open_b.sdf", kOpenB);
        dir_.write("README", "This is\nno SD file,\njust some\nlines of text.\n");
        dir_.write("empty", "");
        fs::create_directory(dir_.path() / "dir");
    }
    Result vyrsd(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                 Stderr err_to = Stderr::file, rlim_t file_size_limit = RLIM_INFINITY) {
        return run_vyrsd(dir_.path(), args, env, err_to, file_size_limit);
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

// ---- Expected outputs on the example file -------------------------------------

constexpr const char *kExampleTable = R"(molecule,name,ID,FORMULA,MW,NOTES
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

constexpr const char *kExampleTsv =
    "molecule\tname\tID\tFORMULA\tMW\tNOTES\n"
    "1\tethanol\tVX-0001\tC2H6O\t46.07\ta solvent | miscible with water | boils at 78 C\n"
    "2\tsodium acetate\tVX-0002\tC2H3NaO2\t82.03\tsalt, \"anhydrous\"\n"
    "3\theavy water\tVX-0003\tD2O\t20.03\t\n"
    "4\tglycine zwitterion\tVX-0004\tC2H5NO2\t75.07\tnet charge 0 | at the isoelectric point\n"
    "5\ttoluene\tVX-0005\tC7H8\t92.14\t\n"
    "6\tpolyethylene\tVX-0006\t(C2H4)n\t\ta polymer | the unit repeats n times\n"
    "7\tbenzene\tVX-0007\tC6H6\t78.11\taromatic | flat ring | six pi electrons\n"
    "8\tammonium chloride\tVX-0008\tClH4N\t53.49\t\n"
    "9\tacetone\tVX-0009\tC3H6O\t58.08\tketone | written on another system\n"
    "10\tpyridine N-oxide\tVX-0010\tC5H5NO\t95.10\t\n"
    "11\t\t\t\t\t\n"
    "12\tmethyl radical carbon-13\tVX-0012\t[13CH3]\t16.03\tshort-lived\n";

constexpr const char *kExampleIndex = R"(molecule	offset
1	0
2	502
3	1192
4	1679
5	2372
6	3283
7	3948
8	4713
9	5055
10	5669
11	6515
12	6826
)";

// Line 2 of every header block of the example, as show gives it.
constexpr const char *kShowHeaderLine2 = R"(initials	
program	VyrDraw
date	1222260230
dimension	2D
scale	1	1.00000
energy	0.00000
registry	0
)";

const std::string kShowSodiumAcetate = R"(molecule	2
offset	502
name	sodium acetate
)" + std::string(kShowHeaderLine2) + R"(comment	ions given in the atom block and by M  CHG
counts	atoms 5	bonds 3	atom lists 0	stext 0	properties 1	chiral 0	V2000
atoms	symbol	x	y	z	charge	mass difference
1	C	0.0000	0.0000	0.0000	0	0
2	C	0.8660	0.5000	0.0000	0	0
3	O	1.7320	0.0000	0.0000	-1	0
4	O	0.8660	1.5000	0.0000	0	0
5	Na	3.0000	0.0000	0.0000	1	0
bonds	atom 1	atom 2	type	stereo
1	1	2	1	0
2	2	3	1	0
3	2	4	2	0
properties
1	M  CHG  2   3  -1   5   1
data
ID	VX-0002
FORMULA	C2H3NaO2
MW	82.03
NOTES	salt, "anhydrous"
)";

const std::string kShowAcetoneFields = R"(molecule	9
offset	5055
name	acetone
)" + std::string(kShowHeaderLine2) + R"(comment	this record has CR LF line ends
counts	atoms 4	bonds 3	atom lists 0	stext 0	properties 0	chiral 0	V2000
atoms	symbol	x	y	z	charge	mass difference
1	C	0.0000	0.0000	0.0000	0	0
2	C	-1.2990	-0.7500	0.0000	0	0
3	C	1.2990	-0.7500	0.0000	0	0
4	O	0.0000	1.5000	0.0000	0	0
bonds	atom 1	atom 2	type	stereo
1	1	2	1	0
2	1	3	1	0
3	1	4	2	0
properties
data
ID	VX-0009
NOTES	ketone | written on another system
)";

const std::string kShowIsotopes = R"(molecule	3
offset	1192
name	heavy water
)" + std::string(kShowHeaderLine2) +
                                  R"(comment	deuterium by mass difference and M  ISO
counts	atoms 3	bonds 2	atom lists 0	stext 0	properties 1	chiral 0	V2000
atoms	symbol	x	y	z	charge	mass difference
1	O	0.0000	0.0000	0.0000	0	0
2	H	0.7570	0.5860	0.0000	0	1
3	H	-0.7570	0.5860	0.0000	0	1
bonds	atom 1	atom 2	type	stereo
1	1	2	1	0
2	1	3	1	0
properties
1	M  ISO  2   2   2   3   2
data
ID	VX-0003
FORMULA	D2O
MW	20.03
)";

constexpr const char *kCheckBad = R"(molecule 2 at offset 168: failed
  "    zzzzzz" is not a number
molecule 3 at offset 339: read with messages
  property "M  ZZZ" (unknown) skipped 
molecule 4 at offset 521: failed
  "  x" is not a number
4 molecules read: 2 failed, 1 with messages
)";

constexpr const char *kZeroMolecules =
    "Error: zero molecules in file \nMolecule delimiter lines (\"$$$$\") might be missing\n";

// ---- Invocations compared whole ------------------------------------------------

struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

class VyrsdCase : public Vyrsd, public ::testing::WithParamInterface<Case> {};

TEST_P(VyrsdCase, OutputErrorsAndStatus) {
    const Case &c = GetParam();
    expect(vyrsd(c.args), c.out, c.err, c.status);
}

std::string usage(const std::string &command, const std::string &message) {
    if (command.empty()) return "vyrsd: " + message + "\nTry 'vyrsd --help'.\n";
    return "vyrsd: " + command + ": " + message + "\nTry 'vyrsd " + command + " --help'.\n";
}

const Case kCases[] = {
    {"version", {"--version"}, "vyrsd " VYRSD_VERSION "\n", "", 0},
    {"command_help",
     {"table", "--help"},
     "Usage: vyrsd table FILE [--fields A,B] [--tsv]\n"
     "Print one row per molecule: its number, its name and the data fields (all, or those\n"
     "named), as CSV (RFC 4180 quoting) or, with --tsv, tab-separated.\n\nOptions:\n"
     "  --fields A,B  the data fields to use, separated by commas\n"
     "  --tsv         tab-separated output\n"
     "  -q, --quiet   no progress line\n  -h, --help    this help\n",
     "",
     0},
    {"no_command", {}, "", usage("", "no command given"), 2},
    {"unknown_command", {"frob"}, "", usage("", "unknown command 'frob'"), 2},
    {"missing_file_argument",
     {"table"},
     "",
     usage("table", "missing arguments: FILE [--fields A,B] [--tsv]"),
     2},
    {"too_many_arguments", {"index", "a", "b"}, "", usage("index", "too many arguments: FILE"), 2},
    {"not_a_number",
     {"show", "example.sdf", "x"},
     "",
     usage("show", "not a molecule number: 'x'"),
     2},
    {"number_zero",
     {"show", "example.sdf", "0"},
     "",
     usage("show", "not a molecule number: '0'"),
     2},
    {"unknown_option",
     {"count", "--tsv", "example.sdf"},
     "",
     usage("count", "unknown option '--tsv'"),
     2},
    {"option_without_value",
     {"table", "example.sdf", "--fields"},
     "",
     usage("table", "option '--fields' needs a value"),
     2},
    {"extract_without_output",
     {"extract", "example.sdf", "1"},
     "",
     usage("extract", "the output file is missing: -o OUT"),
     2},
    {"extract_empty_range",
     {"extract", "example.sdf", "3-1", "-o", "out.sdf"},
     "",
     usage("extract", "empty range: '3-1'"),
     2},
    {"count_files",
     {"count", "example.sdf", "lone.mol", "two.sdf"},
     "12\texample.sdf\n1\tlone.mol\n2\ttwo.sdf\n",
     "",
     0},
    {"count_goes_on_after_a_bad_file",
     {"count", "missing.sdf", "example.sdf", "dir", "README", "empty"},
     "12\texample.sdf\n",
     "vyrsd: missing.sdf: No such file or directory\nvyrsd: dir: Is a directory\n"
     "vyrsd: README: not an SD file or molfile\n" +
         std::string(kZeroMolecules) + "vyrsd: empty: not an SD file: no molecules found\n",
     1},
    {"fields", {"fields", "example.sdf"}, "ID\nFORMULA\nMW\nNOTES\n", "", 0},
    {"fields_of_a_molfile", {"fields", "lone.mol"}, "", "", 0},
    {"index", {"index", "example.sdf"}, kExampleIndex, "", 0},
    {"index_crlf", {"index", "two.sdf"}, "molecule\toffset\n1\t0\n2\t165\n", "", 0},
    {"show_charges", {"show", "example.sdf", "2"}, kShowSodiumAcetate, "", 0},
    {"show_isotopes", {"show", "example.sdf", "3"}, kShowIsotopes, "", 0},
    {"show_crlf_chosen_fields",
     {"show", "example.sdf", "9", "--fields", "NOTES,ID"},
     kShowAcetoneFields,
     "",
     0},
    {"show_out_of_range",
     {"show", "example.sdf", "13"},
     "",
     "vyrsd: example.sdf: molecule 13 out of range: the file holds 12 molecules\n",
     1},
    {"show_unreadable_molecule",
     {"show", "bad.sdf", "4"},
     "",
     "\"  x\" is not a number\nvyrsd: bad.sdf: molecule 4 at offset 521 cannot be read\n",
     1},
    {"table_csv", {"table", "example.sdf"}, kExampleTable, "", 0},
    {"table_tsv", {"table", "--tsv", "example.sdf"}, kExampleTsv, "", 0},
    {"table_chosen_fields",
     {"table", "two.sdf", "--fields=ID,ABSENT,ID"},
     "molecule,name,ID,ABSENT,ID\n1,first,T-1,,T-1\n2,second,T-2,,T-2\n",
     "",
     0},
    {"table_of_a_molfile", {"table", "lone.mol"}, "molecule,name\n1,lone\n", "", 0},
    {"table_with_bad_molecules",
     {"table", "bad.sdf"},
     "molecule,name,ID\n1,good one,B-1\n3,odd property,B-3\n",
     "\"    zzzzzz\" is not a number\nvyrsd: bad.sdf: molecule 2 at offset 168 cannot be read\n"
     "property \"M  ZZZ\" (unknown) skipped \n"
     "\"  x\" is not a number\nvyrsd: bad.sdf: molecule 4 at offset 521 cannot be read\n",
     1},
    {"table_of_a_directory", {"table", "dir"}, "", "vyrsd: dir: Is a directory\n", 1},
    {"check_good",
     {"check", "example.sdf"},
     "12 molecules read: 0 failed, 0 with messages\n",
     "",
     0},
    {"check_bad", {"check", "bad.sdf"}, kCheckBad, "", 1},
    {"check_missing",
     {"check", "missing.sdf"},
     "",
     "vyrsd: missing.sdf: No such file or directory\n",
     1},
    {"extract_out_of_range",
     {"extract", "example.sdf", "11-13", "-o", "out.sdf"},
     "",
     "vyrsd: example.sdf: molecule 13 out of range: the file holds 12 molecules\n",
     1},
    {"extract_into_a_directory",
     {"extract", "example.sdf", "1", "-o", "dir"},
     "",
     "vyrsd: dir: Is a directory\n",
     1},
    {"extract_into_a_missing_directory",
     {"extract", "example.sdf", "1", "-o", "nowhere/out.sdf"},
     "",
     "vyrsd: nowhere/out.sdf: cannot write: No such file or directory\n",
     1},
    {"join_not_an_sd_file",
     {"join", "out.sdf", "two.sdf", "README"},
     "",
     "vyrsd: README: not an SD file or molfile\n",
     1},
    {"strip_missing",
     {"strip", "missing.sdf"},
     "",
     "vyrsd: missing.sdf: No such file or directory\n",
     1},
    {"dump_into_a_file",
     {"dump", "two.sdf", "-o", "README"},
     "",
     "vyrsd: README: Not a directory\n",
     1},
    {"dump_unreadable_molecule",
     {"dump", "bad.sdf"},
     "",
     "\"    zzzzzz\" is not a number\nvyrsd: bad.sdf: molecule 2 at offset 168 cannot be read\n",
     1},
};

INSTANTIATE_TEST_SUITE_P(Invocations, VyrsdCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

TEST_F(Vyrsd, HelpListsEveryCommand) {
    Result result = vyrsd({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const char *command : {"count", "fields", "index", "show", "table", "extract", "check",
                                "join", "strip", "dump"}) {
        EXPECT_NE(result.out.find(std::string("\n  ") + command + " "), std::string::npos)
            << command;
        Result help = vyrsd({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.out.rfind(std::string("Usage: vyrsd ") + command + " ", 0), 0u) << command;
    }
}

// ---- Writing commands ---------------------------------------------------------

TEST_F(Vyrsd, ExtractOfAllMoleculesShowsTheSameTable) {
    expect(vyrsd({"extract", "example.sdf", "1-12", "-o", "copy.sdf"}), "", "", 0);
    EXPECT_EQ(file("copy.sdf"), file("example.sdf"));
    expect(vyrsd({"table", "copy.sdf"}), kExampleTable, "", 0);
    expect(vyrsd({"check", "copy.sdf"}), "12 molecules read: 0 failed, 0 with messages\n", "", 0);
}

// Each record is copied as its bytes stand, from its offset to the next, in
// the order given; the output is an SD file of as many molecules.
TEST_F(Vyrsd, ExtractCopiesTheChosenRecordsByteForByte) {
    const std::string two = kTwoSdf;
    // two.sdf: a blank line after the last delimiter line, which is no record.
    const std::string first = two.substr(0, 165);
    const std::string second = two.substr(165, two.size() - 166);
    struct Copy {
        std::vector<std::string> operands;
        std::string bytes;
        int molecules;
    };
    const Copy copies[] = {
        {{"two.sdf", "2", "1-2"}, second + first + second, 3},
        // Unreadable molecules as well; the last record ends with its delimiter line.
        {{"raw.sdf", "3", "1-2", "4", "2"},
         kRawBroken + kRawCrlf + kRawLong + kRawLast + kRawLong,
         5},
        {{"bad.sdf", "1-4"}, kBadSdf, 4},
        // A last delimiter line without line end gets one.
        {{"open_a.sdf", "1", "1"}, kOpenA + "\n" + kOpenA + "\n", 2},
        // A lone molfile is copied whole and closed by a delimiter line.
        {{"lone.mol", "1"}, std::string(kLoneMol) + "\n$$$$\n", 1},
    };
    for (const Copy &copy : copies) {
        SCOPED_TRACE(copy.operands[0]);
        std::vector<std::string> args{"extract"};
        args.insert(args.end(), copy.operands.begin(), copy.operands.end());
        args.insert(args.end(), {"-o", "out.sdf"});
        expect(vyrsd(args), "", "", 0);
        EXPECT_EQ(file("out.sdf"), copy.bytes);
        expect(vyrsd({"count", "out.sdf"}), std::to_string(copy.molecules) + "\tout.sdf\n", "", 0);
    }
}

// A write that fails half-way (past a file size limit, as on a full disk):
// the output, or the file behind a link, stays as it was, with no temporary
// file left beside it.
TEST_F(Vyrsd, FailedExtractLeavesTheOutputAsItWas) {
    dir_.write("out.sdf", "keep\n");
    dir_.write("dir/kept.sdf", "keep\n");
    link("link.sdf", "dir/kept.sdf");
    std::set<std::string> before = listing();
    std::set<std::string> before_dir = listing("dir");
    for (std::string output : {"out.sdf", "link.sdf"}) {
        expect(vyrsd({"extract", "example.sdf", "1-12", "-o", output}, {}, Stderr::file, 1000), "",
               "vyrsd: " + output + ": cannot write: File too large\n", 1);
    }
    EXPECT_EQ(file("out.sdf"), "keep\n");
    EXPECT_EQ(file("dir/kept.sdf"), "keep\n");
    EXPECT_TRUE(is_link_to("link.sdf", "dir/kept.sdf"));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(listing("dir"), before_dir);
}

TEST_F(Vyrsd, JoinAppendsEachFileWithOneDelimiterLine) {
    dir_.write("out.sdf", "");
    expect(vyrsd({"join", "out.sdf", "lone.mol", "two.sdf", "lone.mol"}), "", "", 0);
    std::string lone = kLoneMol;
    std::string two = kTwoSdf;
    // two.sdf ends with its delimiter line and a blank line: copied up to the
    // delimiter, with no second one; the molfile gets its delimiter line.
    std::string expected = lone + "\n$$$$\n" + two.substr(0, two.size() - 1) + lone + "\n$$$$\n";
    EXPECT_EQ(file("out.sdf"), expected);
    expect(vyrsd({"table", "out.sdf"}),
           "molecule,name,ID\n1,lone,\n2,first,T-1\n3,second,T-2\n4,lone,\n", "", 0);

    // Appending goes on from what the output holds.
    expect(vyrsd({"join", "out.sdf", "lone.mol"}), "", "", 0);
    EXPECT_EQ(file("out.sdf"), expected + lone + "\n$$$$\n");

    // An output whose last line has no line end gets one before what follows.
    dir_.write("open.sdf", kLoneMol);
    expect(vyrsd({"join", "open.sdf", "lone.mol"}), "", "", 0);
    EXPECT_EQ(file("open.sdf"), lone + "\n" + lone + "\n$$$$\n");
}

// A record starts after a line that begins with "$": a last delimiter line
// without line end is copied with one, its text as it is.
TEST_F(Vyrsd, JoinClosesALastDelimiterLineWithoutLineEnd) {
    expect(vyrsd({"join", "out.sdf", "open_a.sdf", "open_b.sdf"}), "", "", 0);
    EXPECT_EQ(file("out.sdf"), kOpenA + "\n" + kOpenB + "\n");
    expect(vyrsd({"count", "out.sdf"}), "2\tout.sdf\n", "", 0);
    expect(vyrsd({"table", "out.sdf"}), "molecule,name,ID\n1,NSC 1,A\n2,NSC 2,B\n", "", 0);
}

TEST_F(Vyrsd, FailedJoinLeavesTheOutputAsItWas) {
    dir_.write("out.sdf", "keep\n");
    std::set<std::string> before = listing();
    expect(vyrsd({"join", "out.sdf", "lone.mol", "missing.sdf"}), "",
           "vyrsd: missing.sdf: No such file or directory\n", 1);
    EXPECT_EQ(file("out.sdf"), "keep\n");
    EXPECT_EQ(listing(), before);
}

TEST_F(Vyrsd, StripRemovesTheDelimiterLinesInPlace) {
    // A file of the name that the library gives its copy is not touched.
    dir_.write("two.sdf_new", "someone's file\n");
    chmod(dir_.file("two.sdf").c_str(), 0640);
    std::set<std::string> before = listing();
    expect(vyrsd({"strip", "two.sdf"}), "", "", 0);
    EXPECT_EQ(file("two.sdf"),
              "first\n  VyrDraw 12222602302D\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
              "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n"
              ">  <ID>\nT-1\n\n"
              "second\r\n  VyrDraw 12222602302D\r\n\r\n  1  0  0  0  0  0  0  0  0  0999 V2000\r\n"
              "    0.0000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\r\nM  END\r\n"
              ">  <ID>\r\nT-2\r\n\r\n\n");
    EXPECT_EQ(file("two.sdf_new"), "someone's file\n");
    EXPECT_EQ(listing(), before);
    struct stat info {};
    ASSERT_EQ(stat(dir_.file("two.sdf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The outputs of extract -o, join and strip through symbolic links: the file
// behind them is replaced (written beside it, then renamed onto it) or made,
// its mode kept, and the links stay.
TEST_F(Vyrsd, OutputThroughASymbolicLinkReplacesTheFileBehindIt) {
    const std::string first = std::string(kTwoSdf).substr(0, 165);
    const std::string lone = kLoneMol;
    struct Link {
        std::string name;
        std::string text;
    };
    struct Through {
        const char *name;
        std::vector<Link> links;
        std::vector<std::string> args;
        const char *before;  // nullptr: dir/target.sdf does not exist yet
        std::string after;
    };
    const std::vector<Link> one_link{{"link.sdf", "dir/target.sdf"}};
    // Relative link text counts from the link's own directory.
    const std::vector<Link> chain{{"link.sdf", "dir/hop.sdf"}, {"dir/hop.sdf", "target.sdf"}};
    const Through cases[] = {
        {"extract", one_link, {"extract", "two.sdf", "1", "-o", "link.sdf"}, "old\n", first},
        {"join", one_link, {"join", "link.sdf", "lone.mol"}, "old\n", "old\n" + lone + "\n$$$$\n"},
        {"strip",
         one_link,
         {"strip", "link.sdf"},
         "lone\n\n\nM  END\n$$$$\n",
         "lone\n\n\nM  END\n"},
        {"chain", chain, {"extract", "two.sdf", "1", "-o", "link.sdf"}, "old\n", first},
        {"to be made", chain, {"join", "link.sdf", "lone.mol"}, nullptr, lone + "\n$$$$\n"},
    };
    for (const Through &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            dir_.write("dir/target.sdf", c.before);
            chmod(dir_.file("dir/target.sdf").c_str(), 0640);
        }
        for (const Link &l : c.links) link(l.name, l.text);
        std::set<std::string> before = listing();
        std::set<std::string> before_dir = listing("dir");
        before_dir.insert("target.sdf");
        expect(vyrsd(c.args), "", "", 0);
        EXPECT_EQ(file("dir/target.sdf"), c.after);
        for (const Link &l : c.links) EXPECT_TRUE(is_link_to(l.name, l.text)) << l.name;
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(listing("dir"), before_dir);
        struct stat info {};
        ASSERT_EQ(stat(dir_.file("dir/target.sdf").c_str(), &info), 0);
        if (c.before) {
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
        for (const Link &l : c.links) fs::remove(dir_.path() / l.name);
        fs::remove(dir_.path() / "dir/target.sdf");
    }
}

// Everything a file descriptor gives until its end.
std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// What cannot be replaced, standard output, a device or a FIFO, is written
// through: no temporary file, no rename.
TEST_F(Vyrsd, OutputThatCannotBeReplacedIsWrittenThrough) {
    const std::string two = kTwoSdf;
    const std::string first = two.substr(0, 165);
    const std::string second = two.substr(165, two.size() - 166);
    link("null.sdf", "/dev/null");
    ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
    std::set<std::string> before = listing();

    expect(vyrsd({"extract", "two.sdf", "1", "-o", "-"}), first, "", 0);
    expect(vyrsd({"join", "-", "lone.mol"}), std::string(kLoneMol) + "\n$$$$\n", "", 0);
    for (const char *device : {"/dev/null", "null.sdf"}) {
        expect(vyrsd({"extract", "two.sdf", "1", "-o", device}), "", "", 0);
    }
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
    for (const auto &entry : fs::directory_iterator("/dev"))
        EXPECT_NE(entry.path().filename().string().rfind(".null.vyrsd-", 0), 0u) << entry.path();

    // The test holds a reader and a writer of the FIFO, so that neither side's
    // open waits for the other; the reader meets the end once the program and
    // the test have closed their writing ends.
    int reader = open(dir_.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int writer = open(dir_.file("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string received;
    std::thread drain([&] { received = read_to_end(reader); });
    Result result = vyrsd({"extract", "two.sdf", "2", "1", "-o", "fifo"});
    close(writer);
    drain.join();
    close(reader);
    expect(result, "", "", 0);
    EXPECT_EQ(received, second + first);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_.path() / "fifo")));
    EXPECT_TRUE(is_link_to("null.sdf", "/dev/null"));
    EXPECT_EQ(listing(), before);
}

TEST_F(Vyrsd, DumpWritesTheStructureDumpIntoTheChosenDirectory) {
    expect(vyrsd({"dump", "lone.mol", "-o", "dir"}), "dir/sd_struct.tmp\n", "", 0);
    EXPECT_FALSE(exists("sd_struct.tmp"));
    EXPECT_EQ(listing("dir"), std::set<std::string>{"sd_struct.tmp"});
    EXPECT_EQ(file("dir/sd_struct.tmp"), R"(
Number of molecules =  1

Molecule number 1

HEADER information
header.molname   =  lone
header.initials  =    
header.program   = VyrDraw  
header.date      = 1222260230 
header.dimension = 2D 
header.scale1    = 0 
header.scale2    = 0.000000 
header.energy    = 0.000000 
header.registry  = 0 
header.comment   =  

CTAB information
n_atoms        =  1
n_bonds        =  0
n_atom_lists   =  0
chiral_flag    =  0
n_stext        =  0
n_rxn_comp     =  0
n_rxn_react    =  0
n_rxn_prod     =  0
n_rxn_interm   =  0
n_properties   =  0
version        =   V2000

ATOMS information
atom    1   O   x =      1.000 y =      2.000 z =      0.000

BONDS information

PROPERTY information

DATA information
)");
    // Without -o the dump goes to the working directory.
    expect(vyrsd({"dump", "two.sdf"}), "./sd_struct.tmp\n", "", 0);
    EXPECT_NE(file("sd_struct.tmp").find("\nNumber of molecules =  2\n"), std::string::npos);
}

// ---- Interrupts and progress -------------------------------------------------

class VyrsdBig : public Vyrsd {
   protected:
    void SetUp() override {
        Vyrsd::SetUp();
        dir_.write("big.sdf", many_molecules(10001));
    }
    const std::vector<std::string> kSigint{"VYRSD_TEST_SIGINT=1"};
    const std::string kPartial = "vyrsd: interrupted: the result is partial\n";
};

TEST_F(VyrsdBig, InterruptedScanGivesWhatWasFoundSoFar) {
    expect(vyrsd({"count", "big.sdf"}), "10001\tbig.sdf\n", "", 0);
    expect(vyrsd({"count", "big.sdf", "two.sdf"}, kSigint), "5000\tbig.sdf\n", kPartial, 130);
    expect(vyrsd({"table", "big.sdf"}, kSigint), "molecule,name\n", kPartial, 130);
    expect(vyrsd({"check", "big.sdf"}, kSigint), "0 molecules read: 0 failed, 0 with messages\n",
           kPartial, 130);
    Result index = vyrsd({"index", "big.sdf"}, kSigint);
    EXPECT_EQ(index.status, 130);
    EXPECT_EQ(index.err, kPartial);
    EXPECT_EQ(std::count(index.out.begin(), index.out.end(), '\n'), 5001);
}

TEST_F(VyrsdBig, InterruptedWriteLeavesNoOutput) {
    std::set<std::string> before = listing();
    expect(vyrsd({"extract", "big.sdf", "1", "-o", "out.sdf"}, kSigint), "", kPartial, 130);
    expect(vyrsd({"join", "out.sdf", "big.sdf"}, kSigint), "", kPartial, 130);
    expect(vyrsd({"strip", "big.sdf"}, kSigint), "", kPartial, 130);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(file("big.sdf"), many_molecules(10001));
}

TEST_F(VyrsdBig, ProgressLineOnATerminalOnly) {
    Result shown = vyrsd({"count", "big.sdf"}, {}, Stderr::terminal);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "10001\tbig.sdf\n");
    EXPECT_EQ(shown.err,
              "\rvyrsd: big.sdf: 0 molecules, 0% of the file read\033[K"
              "\rvyrsd: big.sdf: 5000 molecules, 49% of the file read\033[K"
              "\rvyrsd: big.sdf: 10000 molecules, 99% of the file read\033[K"
              "\r\033[K");
    Result quiet = vyrsd({"count", "--quiet", "big.sdf"}, {}, Stderr::terminal);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

}  // namespace

// ---- Bytes of the file on a terminal --------------------------------------------

// What vyrsd prints outside table cells: valid UTF-8, no control character but
// the line ends and the tabs that it puts between columns itself.
bool terminal_safe(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            ++i;
            continue;
        }
        size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;  // C1
        i += length;
    }
    return true;
}

// Control bytes, a C1 control, a stray byte, a backslash and valid UTF-8 in a
// name, a field name, a value, a property line and a number field.
const std::string kBinarySdf =
    std::string("bin\x01\x1b[31m\\\xc3\xa9\xff\n") +
    "  VyrDraw 12222602302D\n\n"
    "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "M  ZZ\x07  1\nM  END\n"
    ">  <F\x07>\nv\xc2\x9b\x01\n\n$$$$\n"
    "second\n\n\n"
    "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000  \x02\x03.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "M  END\n$$$$\n";

TEST_F(Vyrsd, ControlBytesAndBrokenUtf8AreEscapedOutsideTableCells) {
    dir_.write("bin.sdf", kBinarySdf);
    // The library itself blanks the control characters of a name.
    Result show = vyrsd({"show", "bin.sdf", "1"});
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("name\tbin  [31m\\\\\xc3\xa9\\xff\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\n1\tM  ZZ\\x07  1\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\nF\\x07\tv\\xc2\\x9b\\x01\n"), std::string::npos) << show.out;
    EXPECT_EQ(show.err, "property \"M  ZZ\\x07\" (unknown) skipped \n");
    expect(vyrsd({"fields", "bin.sdf"}), "F\\x07\n", "", 0);
    expect(vyrsd({"check", "bin.sdf"}),
           "molecule 1 at offset 0: read with messages\n"
           "  property \"M  ZZ\\x07\" (unknown) skipped \n"
           "molecule 2 at offset 184: failed\n"
           "  \"  \\x02\\x03.0000 \" is not a number\n"
           "2 molecules read: 1 failed, 1 with messages\n",
           "", 1);
    // Table cells keep the bytes as read; the messages beside them do not.
    expect(vyrsd({"table", "bin.sdf"}),
           "molecule,name,F\x07\n1,bin  [31m\\\xc3\xa9\xff,v\xc2\x9b\x01\n",
           "property \"M  ZZ\\x07\" (unknown) skipped \n"
           "\"  \\x02\\x03.0000 \" is not a number\n"
           "vyrsd: bin.sdf: molecule 2 at offset 184 cannot be read\n",
           1);
}

TEST_F(Vyrsd, BinaryFileGivenByMistakeWritesNoRawBytes) {
    // Noise with record and item boundaries in it, so that every command has
    // molecules, names and messages to print.
    std::string noise;
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int record = 0; record < 40; ++record) {
        for (int i = 0; i < 300; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            noise += static_cast<char>(state >> 56);
        }
        noise += record % 3 == 0 ? "\n> <\x1b]0;x\x07\xfe>\n\x9b\n\n$$$$\n" : "\n$$$$\n";
    }
    dir_.write("noise.bin", noise);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"count", "noise.bin"},
                                                 {"fields", "noise.bin"},
                                                 {"index", "noise.bin"},
                                                 {"show", "noise.bin", "1"},
                                                 {"show", "noise.bin", "4"},
                                                 {"check", "noise.bin"}}) {
        Result result = vyrsd(args);
        EXPECT_TRUE(terminal_safe(result.out)) << args[0] << ": " << result.out;
        EXPECT_TRUE(terminal_safe(result.err)) << args[0] << ": " << result.err;
    }
}

TEST(Printable, EscapesWhatIsNotPrintableUtf8) {
    struct Row {
        std::string text;
        std::string printed;
    };
    const Row rows[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {"a\\b", "a\\\\b"},
        {std::string("nul\0tab\tlf\ncr\rdel\x7f", 18), "nul\\x00tab\\x09lf\\x0acr\\x0ddel\\x7f"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},  // C1 controls, NBSP
        {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xe2\x82", "\\xe2\\x82"},                    // cut short
        {"\x80x\xff", "\\x80x\\xff"},                  // stray bytes
    };
    for (const Row &row : rows) EXPECT_EQ(vyrsd::printable(row.text), row.printed) << row.printed;
}
