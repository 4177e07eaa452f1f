// The vyrsd commands that write: extract, join, strip and dump, the files
// they make and leave, on the outputs they may be given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vyrsd_fixture.hpp"

namespace vyrsdtest {
namespace {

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

// ---- Writing commands ---------------------------------------------------------

TEST_F(Vyrsd, ExtractOfAllMoleculesShowsTheSameTable) {
    expect(vyrsd({"extract", "example.sdf", "1-12", "-o", "copy.sdf"}), "", "", 0);
    EXPECT_EQ(file("copy.sdf"), file("example.sdf"));
    expect(vyrsd({"table", "copy.sdf"}), kExampleTable, "", 0);
    expect(vyrsd({"check", "copy.sdf"}),
           "12 molecules read: 0 failed, 0 with messages, 0 warnings\n", "", 0);
}

// Each record is copied as its bytes stand, from its offset to the next, in
// the order given; the output is an SD file of as many molecules.
TEST_F(Vyrsd, ExtractCopiesTheChosenRecordsByteForByte) {
    dir_.write("raw.sdf", kRawSdf);
    dir_.write("open_a.sdf", kOpenA);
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
    dir_.write("open_a.sdf", kOpenA);
    dir_.write("open_b.sdf", kOpenB);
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

}  // namespace
}  // namespace vyrsdtest
