// The vyrsd commands that read: each run as a user runs it on the fixtures,
// its output, messages and exit status compared exactly; the bytes it prints.
#include <cstdint>
#include <string>
#include <vector>

#include "text.hpp"
#include "vyrsd_fixture.hpp"

namespace vyrsdtest {
namespace {

// ---- Expected outputs on the example file -------------------------------------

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

// The columns are parted by tabs, here and in the show outputs below, so an editor that turns tabs
// into spaces breaks the comparison. Offsets count bytes from the start of the file, the first
// being 0, and agree with the offset line that show prints: 502 for molecule 2, 1192 for molecule
// 3, 5055 for molecule 9.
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

// A std::string built at start-up, because the shared header lines are spliced in between two raw
// literals. The charges appear twice: in the charge column of atoms 3 and 5, and in the property
// line, whose two pairs read atom 3 charge -1, atom 5 charge 1.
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

// Expected for --fields NOTES,ID. The option only selects: the items come out as ID, then NOTES,
// and FORMULA and MW are left out. The table command differs, since its columns follow the
// option's order. The record has CR LF line ends, yet no CR is expected in any line here.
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

// Both hydrogens keep the symbol H and show the isotope as mass difference 1. The property line
// gives the absolute mass instead: atom 2 mass 2, atom 3 mass 2. There is no NOTES line because
// show lists what the record has, whereas the table gives the same molecule an empty cell.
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

constexpr const char *kCheckBad = R"(molecule 2 at offset 168: failed at line 5
  "    zzzzzz" is not a number
molecule 3 at offset 339: read with messages
  property "M  ZZZ" (unknown) skipped 
molecule 4 at offset 521: failed at line 4
  "  x" is not a number
4 molecules read: 2 failed, 1 with messages, 0 warnings
)";

// Fits only a run in which the fixture named "empty" is scanned once, since the file name and the
// count 1 are part of the text. The count is right-aligned in eight columns, and the first message
// ends in a blank before its line end.
constexpr const char *kZeroMoleculesSummary =
    "vyrsd: library messages, each once (--verbose gives them as they come):\n"
    "       1  empty, scan: Error: zero molecules in file \n"
    "       1  empty, scan: Molecule delimiter lines (\"$$$$\") might be missing\n";

// ---- Invocations compared whole ------------------------------------------------

struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    // The arguments after the program name; empty for a run of vyrsd alone.
    std::vector<std::string> args;
    // The whole of standard output, line ends included; "" demands that nothing was printed.
    std::string out;
    // The whole of standard error, compared as strictly as the output.
    std::string err;
    // In the table below, 2 goes with each usage error, 1 with a run that met a bad file, molecule
    // or output path, and 0 with the rest.
    int status;
};

// Joins the fixture, which supplies vyrsd() and expect(), with googletest's parameter source.
// Googletest builds a new fixture object for each row of the table.
class VyrsdCase : public Vyrsd, public ::testing::WithParamInterface<Case> {};

// The one body behind all rows of kCases; adding an invocation means adding a row, not a test.
TEST_P(VyrsdCase, OutputErrorsAndStatus) {
    const Case &c = GetParam();
    expect(vyrsd(c.args), c.out, c.err, c.status);
}

// Builds the two lines that a usage error prints. With an empty command the hint points to the
// general help; otherwise the command stands in both lines: usage("index", "too many arguments:
// FILE") gives "vyrsd: index: too many arguments: FILE" and "Try 'vyrsd index --help'.". The
// message comes without a line end, which is added here.
std::string usage(const std::string &command, const std::string &message) {
    if (command.empty()) return "vyrsd: " + message + "\nTry 'vyrsd --help'.\n";
    return "vyrsd: " + command + ": " + message + "\nTry 'vyrsd " + command + " --help'.\n";
}

// The rows copy the std::string constants above during start-up. That works because objects of one
// source file are initialised from top to bottom; moved to another source file, those constants
// might still be empty when this table is built. In the row table_chosen_fields, a field asked for
// twice gets two columns and an absent one an empty column.
const Case kCases[] = {
    {"version", {"--version"}, "vyrsd " VYRSD_VERSION "\n", "", 0},
    {"command_help",
     {"table", "--help"},
     "Usage: vyrsd table FILE [--fields A,B] [--tsv | --ndjson] [--status]\n"
     "Print one row per molecule: its number, its name and the data fields (all, or those\n"
     "named), as CSV (RFC 4180 quoting), tab-separated or one JSON object per line. Only the\n"
     "name and the data items are read. With --fields or --ndjson the rows stream out as the\n"
     "molecules are read.\n\nOptions:\n"
     "  --fields A,B  the data fields to use, separated by commas\n"
     "  --tsv         tab-separated output\n"
     "  --ndjson      one JSON object per molecule and line\n"
     "  --status      a column status: ok, or why the molecule cannot be read\n"
     "  -j, --jobs N  read N blocks at once (default: one per core); the output is\n"
     "                the same for any N\n"
     "  --verbose     the library's messages as they come, not summarised at the end\n"
     "  -q, --quiet   no progress line, no summary of the messages\n"
     "  -h, --help    this help\n",
     "",
     0},
    {"no_command", {}, "", usage("", "no command given"), 2},
    {"unknown_command", {"frob"}, "", usage("", "unknown command 'frob'"), 2},
    {"missing_file_argument",
     {"table"},
     "",
     usage("table", "missing arguments: FILE [--fields A,B] [--tsv | --ndjson] [--status]"),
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
    {"tsv_and_ndjson",
     {"table", "example.sdf", "--tsv", "--ndjson"},
     "",
     usage("table", "--tsv and --ndjson exclude each other"),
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
    // Four lines of text without a delimiter line are one molecule by the
    // library's count, whether it can read it or not.
    {"count_goes_on_after_a_bad_file",
     {"count", "missing.sdf", "example.sdf", "dir", "README", "empty"},
     "12\texample.sdf\n1\tREADME\n",
     "vyrsd: missing.sdf: No such file or directory\nvyrsd: dir: Is a directory\n"
     "vyrsd: empty: not an SD file: no molecules found\n" +
         std::string(kZeroMoleculesSummary),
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
     "vyrsd: bad.sdf: molecule 4 at offset 521 cannot be read: line 4: \"  x\" is not a number\n",
     1},
    {"table_csv", {"table", "example.sdf"}, kExampleTable, "", 0},
    {"table_tsv", {"table", "--tsv", "example.sdf"}, kExampleTsv, "", 0},
    {"table_chosen_fields",
     {"table", "two.sdf", "--fields=ID,ABSENT,ID"},
     "molecule,name,ID,ABSENT,ID\n1,first,T-1,,T-1\n2,second,T-2,,T-2\n",
     "",
     0},
    {"table_of_a_molfile", {"table", "lone.mol"}, "molecule,name\n1,lone\n", "", 0},
    // The connection tables are not read: every molecule has its row.
    {"table_with_bad_molecules",
     {"table", "bad.sdf"},
     "molecule,name,ID\n1,good one,B-1\n2,broken atom,B-2\n3,odd property,B-3\n"
     "4,broken counts,\n",
     "",
     0},
    {"table_of_a_directory", {"table", "dir"}, "", "vyrsd: dir: Is a directory\n", 1},
    {"check_good",
     {"check", "example.sdf"},
     "12 molecules read: 0 failed, 0 with messages, 0 warnings\n",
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
     "vyrsd: README: not an SD file or molfile: line 4: \"lin\" is not a number\n",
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
     "vyrsd: bad.sdf: molecule 2 at offset 168 cannot be read: line 5: \"    zzzzzz\" is not a "
     "number\n",
     1},
};

// Makes one test of each row, named like Invocations/VyrsdCase.OutputErrorsAndStatus/index_crlf,
// so that a single invocation can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Invocations, VyrsdCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // Without this function googletest would number the tests, and
                             // inserting a row would rename those after it.
                             return info.param.name;
                         });

// Holds the general help and the help of the single commands together: a command must be listed in
// the first and answer --help itself.
TEST_F(Vyrsd, HelpListsEveryCommand) {
    Result result = vyrsd({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Written out by hand, so a new command is covered only once its name is added here.
    for (const char *command : {"count", "fields", "index", "show", "table", "extract", "check",
                                "join", "strip", "dump"}) {
        // The line end and two blanks in front, and the blank behind, tie the match to an entry at
        // the start of a line. The bare word "count" could also turn up in running text or inside
        // a longer word.
        EXPECT_NE(result.out.find(std::string("\n  ") + command + " "), std::string::npos)
            << command;
        Result help = vyrsd({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // rfind with position 0 can match only at the very start, so this tests that the help
        // begins with the usage line of this command.
        EXPECT_EQ(help.out.rfind(std::string("Usage: vyrsd ") + command + " ", 0), 0u) << command;
    }
}

// ---- Bytes of the file on a terminal --------------------------------------------

// What vyrsd prints outside table cells: valid UTF-8, no control character but
// the line ends and the tabs that it puts between columns itself.
bool terminal_safe(const std::string &text) {
    // The header has no increment because the step varies: one byte for ASCII, the whole length
    // for a multi-byte character.
    for (size_t i = 0; i < text.size();) {
        // Plain char may be signed; bytes from 0x80 up would then be negative and miss the range
        // tests below.
        auto c = static_cast<unsigned char>(text[i]);
        // DEL, 0x7F, is left out of the printable range, and CR is not among the allowed control
        // characters, so either one makes the text fail.
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            ++i;
            continue;
        }
        // The lead byte tells the length. Zero marks a byte that cannot start a character: a
        // continuation byte 0x80 to 0xBF, 0xC0 and 0xC1, which would only begin overlong forms,
        // and 0xF5 and above.
        size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        // The bounds test must come before the loop below, which reads up to text[i + length - 1].
        // A text that ends in the two bytes E2 82 fails here: length 3 does not fit into the 2
        // bytes left.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            // A continuation byte has the bits 10xxxxxx, so masking with 0xC0 must leave 0x80.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        // U+0080 to U+009F are encoded as C2 80 to C2 9F. They are well-formed UTF-8, but a
        // terminal may act on them as controls; C2 A0, the no-break space, passes.
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;  // C1
        i += length;
    }
    // Reached only when each byte was accepted; an empty text passes too.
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

// Follows the same bytes through show, fields, check and table. Escaping applies to both output
// streams, with the cells of table as the exception.
TEST_F(Vyrsd, ControlBytesAndBrokenUtf8AreEscapedOutsideTableCells) {
    dir_.write("bin.sdf", kBinarySdf);
    // The library itself blanks the control characters of a name.
    Result show = vyrsd({"show", "bin.sdf", "1"});
    EXPECT_EQ(show.status, 0);
    // The bytes 01 and 1B have become two blanks, the backslash is doubled, the valid pair C3 A9
    // stays, and the stray FF is spelled out as a backslash and "xff".
    EXPECT_NE(show.out.find("name\tbin  [31m\\\\\xc3\xa9\\xff\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\n1\tM  ZZ\\x07  1\n"), std::string::npos) << show.out;
    // C2 9B is valid UTF-8 but a C1 control, so both of its bytes are escaped, each on its own.
    EXPECT_NE(show.out.find("\nF\\x07\tv\\xc2\\x9b\\x01\n"), std::string::npos) << show.out;
    // The message quotes the property line from the file, so it has to be escaped like the output.
    EXPECT_EQ(show.err, "property \"M  ZZ\\x07\" (unknown) skipped \n");
    expect(vyrsd({"fields", "bin.sdf"}), "F\\x07\n", "", 0);
    expect(vyrsd({"check", "bin.sdf"}),
           "molecule 1 at offset 0: read with messages\n"
           "  property \"M  ZZ\\x07\" (unknown) skipped \n"
           "molecule 2 at offset 184: failed at line 5\n"
           "  \"  \\x02\\x03.0000 \" is not a number\n"
           "2 molecules read: 1 failed, 1 with messages, 0 warnings\n",
           "", 1);
    // Table cells keep the bytes as read; the messages beside them do not.
    expect(vyrsd({"table", "bin.sdf", "--status", "--verbose"}),
           "molecule,name,F\x07,status\n1,bin  [31m\\\xc3\xa9\xff,v\xc2\x9b\x01,ok\n"
           "2,second,,\"line 5: \"\"  \x02\x03.0000 \"\" is not a number\"\n",
           "property \"M  ZZ\\x07\" (unknown) skipped \n"
           "\"  \\x02\\x03.0000 \" is not a number\n",
           0);
}

TEST_F(Vyrsd, BinaryFileGivenByMistakeWritesNoRawBytes) {
    // Noise with record and item boundaries in it, so that every command has
    // molecules, names and messages to print.
    std::string noise;
    // A fixed seed makes the noise the same on every run, so a failure can be repeated.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int record = 0; record < 40; ++record) {
        for (int i = 0; i < 300; ++i) {
            // A linear congruential step; unsigned arithmetic wraps modulo 2^64, which is what the
            // generator relies on.
            state = state * 6364136223846793005u + 1442695040888963407u;
            // Takes the top eight bits, because the low bits of such a generator repeat after
            // short periods.
            noise += static_cast<char>(state >> 56);
        }
        // Every third record, from record 0 on, also gets a data item whose name holds a terminal
        // escape sequence and a byte that is not UTF-8, and whose value is a lone 9B. The other
        // records end with the delimiter line alone.
        noise += record % 3 == 0 ? "\n> <\x1b]0;x\x07\xfe>\n\x9b\n\n$$$$\n" : "\n$$$$\n";
    }
    dir_.write("noise.bin", noise);
    // Table is not in the list because its cells keep the bytes as read. The exit status is not
    // checked, as only the printed bytes matter here.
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

// Calls the function directly, without running the program. Tab and line end are escaped here
// although terminal_safe allows them: inside a value they would pass for the separators that vyrsd
// puts in itself.
TEST(Printable, EscapesWhatIsNotPrintableUtf8) {
    // Doubling the backslash keeps a real one apart from the start of an escape. The text with the
    // NUL byte gives its length, 18, since a string made from the bare literal would end at the
    // NUL.
    const TextCase cases[] = {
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
    for (const TextCase &c : cases) EXPECT_EQ(vyrsd::printable(c.text), c.expected) << c.expected;
}

}  // namespace
}  // namespace vyrsdtest
