// vyrsd on what is not a plain file: gzip files (one member or several),
// standard input, and any file in many small blocks (VYRSD_TEST_BLOCK_SIZE).
// Each command gives what it gives on the plain file, byte for byte; what
// needs a second pass over standard input says so.
#include <string>
#include <vector>

#include "blocks/blocks_fixtures.hpp"
#include "vyrsd_fixture.hpp"

namespace vyrsdtest {
namespace {

// Commands over the file "f", each run on every form of it, on one thread
// and on several.
const std::vector<std::vector<std::string>> kCommands = {
    {"count", "f"},
    {"index", "f"},
    {"fields", "f"},
    {"table", "f"},
    {"table", "f", "--tsv", "--status"},
    {"table", "f", "--fields", "ID,NOTES"},
    {"table", "f", "--ndjson", "--status"},
    {"check", "f"},
    {"show", "f", "2"},
    {"extract", "f", "3", "1-2", "-o", "-"},
};

// Broken and non-SD inputs are included on purpose: error messages and exit statuses must agree
// between the forms as well, not only good output.
const std::vector<std::string> kFixtures = {"example.sdf", "bad.sdf", "two.sdf",
                                            "lone.mol",    "README",  "empty"};

// The same fixture, plain in one directory and as gzip in another, both "f".
class VyrsdInputs : public Vyrsd {
   protected:
    // Takes a fixture from the test's own directory and writes it in three forms, replacing the
    // "f" of the call before. The name is the same everywhere because messages quote it, and only
    // then can standard error be compared directly.
    void put(const std::string &fixture) {
        std::string text = file(fixture);
        plain_.write("f", text);
        gzip_.write("f", vyrtest::gzip(text));
        // The second argument gives the place at which the text is split into gzip members, here
        // its middle, which need not be a record boundary.
        members_.write("f", vyrtest::gzip(text, {text.size() / 2}));
    }
    // Kept apart from dir_, which holds the fixtures under their own names.
    TempDir plain_, gzip_, members_;
};

// Each command runs once on the plain file with default settings, and that result is the yardstick
// for twelve variants: three forms of the file, two block sizes, two thread counts. No expected
// text is written out, so this shows agreement between the runs, not that the output is right.
TEST_F(VyrsdInputs, GzipAndSmallBlocksGiveThePlainFilesOutput) {
    for (const std::string &fixture : kFixtures) {
        put(fixture);
        for (const auto &args : kCommands) {
            // The third argument is added where there is one, to tell the several table runs
            // apart; commands such as {"count", "f"} have only two.
            SCOPED_TRACE(fixture + ": " + args[0] + " " + (args.size() > 2 ? args[2] : ""));
            Result plain = run_vyrsd(plain_.path(), args);
            // The plain file is run again because the small blocks have to be tried on it too.
            for (const TempDir *dir : {&gzip_, &members_, &plain_}) {
                // Size 1 is the extreme case. The first eleven records of example.sdf are 311 to
                // 911 bytes long, so 700 is longer than some records and shorter than others.
                for (const char *size : {"VYRSD_TEST_BLOCK_SIZE=1", "VYRSD_TEST_BLOCK_SIZE=700"}) {
                    for (const char *jobs : {"1", "4"}) {
                        std::vector<std::string> threaded = args;
                        // Show and extract run without -j, so for them the two rounds of this loop
                        // are the same.
                        if (args[0] != "show" && args[0] != "extract") {
                            // The option goes in right behind the command name: {"count", "f"}
                            // becomes {"count", "-j", "4", "f"}.
                            threaded.insert(threaded.begin() + 1, {"-j", jobs});
                        }
                        Result other = run_vyrsd(dir->path(), threaded, {size});
                        EXPECT_EQ(other.out, plain.out) << size << ", -j " << jobs;
                        EXPECT_EQ(other.err, plain.err) << size << ", -j " << jobs;
                        EXPECT_EQ(other.status, plain.status) << size << ", -j " << jobs;
                    }
                }
            }
        }
    }
}

// The messages about standard input, "-", as they would name the file "f".
std::string as_if_named_f(std::string err) {
    // The input is named in two places: at the start of an error message, and in the summary of
    // library messages, as in "  -, scan: ". Matching the text around the dash leaves other dashes
    // alone.
    for (const std::string &name : {std::string("vyrsd: -: "), std::string("  -, ")}) {
        std::string f = name;
        f[f.find('-')] = 'f';
        // The replacement has the same length and no longer matches, so searching again from the
        // same place moves on and the loop ends.
        for (size_t at = err.find(name); at != std::string::npos; at = err.find(name, at)) {
            err.replace(at, name.size(), f);
        }
    }
    return err;
}

// What one pass serves reads standard input, plain or gzip; the messages name
// the input "-".
TEST_F(VyrsdInputs, StandardInputForWhatOnePassServes) {
    // The "-" must be the second argument in each row, since the loop below puts "f" in its place
    // for the run on the file.
    const std::vector<std::vector<std::string>> one_pass = {{"index", "-"},
                                                            {"fields", "-"},
                                                            {"table", "-", "--fields", "ID,NOTES"},
                                                            {"table", "-", "--ndjson", "--status"},
                                                            {"check", "-"}};
    for (const std::string &fixture : kFixtures) {
        put(fixture);
        for (const std::vector<std::string> &args : one_pass) {
            SCOPED_TRACE(fixture + ": " + args[0]);
            std::vector<std::string> on_file = args;
            on_file[1] = "f";
            Result plain = run_vyrsd(plain_.path(), on_file);
            for (const TempDir *dir : {&plain_, &gzip_, &members_}) {
                for (const char *size : {"VYRSD_TEST_BLOCK_SIZE=1", "VYRSD_TEST_BLOCK_SIZE=0"}) {
                    // The last argument is what the program reads from standard input: the bytes
                    // of "f" as they are in that directory, compressed or not. The arguments
                    // before it are spelled out only to reach it.
                    Result piped = run_vyrsd(dir->path(), args, {size}, Stderr::file, RLIM_INFINITY,
                                             Stdout::file, dir->file("f"));
                    EXPECT_EQ(piped.out, plain.out) << size;
                    // Only standard error needs the renaming, as none of these commands prints the
                    // input's name in its output.
                    EXPECT_EQ(as_if_named_f(piped.err), plain.err) << size;
                    EXPECT_EQ(piped.status, plain.status) << size;
                }
            }
        }
    }
    // The first "-" uses up the input, so the second is refused. The count already made is still
    // printed, and the status is 1.
    expect(vyrsd_reading({"count", "-", "-"}, dir_.file("example.sdf")), "12\t-\n",
           "vyrsd: -: standard input and pipes are read only once\n", 1);
}

// These commands must refuse standard input at once, with nothing on standard output.
TEST_F(VyrsdInputs, SecondPassesNeedAFile) {
    const std::string kOnce = ": standard input and pipes are read only once\n";
    struct Case {
        std::vector<std::string> args;
        // The words the message uses for the command. They differ from args[0] for table, which
        // needs a second pass only when its columns are not given: the heading must name every
        // field before the first row.
        std::string what;
    };
    const Case cases[] = {
        {{"table", "-"}, "table without --fields"},
        {{"show", "-", "1"}, "show"},
        {{"extract", "-", "1", "-o", "out.sdf"}, "extract"},
        {{"dump", "-"}, "dump"},
        {{"strip", "-"}, "strip"},
        {{"join", "out.sdf", "-"}, "join"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect(vyrsd_reading(c.args, dir_.file("example.sdf")), "",
               "vyrsd: -: " + c.what + " needs a file" + kOnce, 1);
    }
    // Extract and join were both given out.sdf as their output; a refusal must not leave even an
    // empty file behind.
    EXPECT_FALSE(exists("out.sdf"));
}

// Strip and join refuse gzip data, while count reads it. The file f.gz holds plain text despite
// its name and is counted as such.
TEST_F(VyrsdInputs, GzipThatCannotBeRewrittenOrRead) {
    put("example.sdf");
    dir_.write("f.gz", file("example.sdf"));
    dir_.write("ex.sdf.gz", vyrtest::gzip(file("example.sdf")));
    std::string compressed = file("ex.sdf.gz");
    // Half of the compressed bytes, so the data stops inside the member. In the count below this
    // file stands between two good ones, which shows that the failure does not end the run.
    dir_.write("cut.gz", compressed.substr(0, compressed.size() / 2));
    expect(vyrsd({"strip", "ex.sdf.gz"}), "",
           "vyrsd: ex.sdf.gz: strip needs a plain file: this one holds gzip data\n", 1);
    expect(vyrsd({"join", "out.sdf", "ex.sdf.gz"}), "",
           "vyrsd: ex.sdf.gz: join needs a plain file: this one holds gzip data\n", 1);
    // Known by its bytes, not its name.
    expect(vyrsd({"count", "f.gz", "cut.gz", "ex.sdf.gz"}), "12\tf.gz\n12\tex.sdf.gz\n",
           "vyrsd: cut.gz: truncated gzip data: the input ends inside a member\n", 1);
}

// A record longer than the cap is counted and placed, and reported where it
// would be read; the records after it are read as ever.
TEST_F(VyrsdInputs, RecordOverTheCapIsPassedOver) {
    // 3 << 19 is 1572864 bytes of data, well over the cap of 1048576 set below, while the records
    // around it stay far under it.
    std::string big = tiny_molecule("big", "> <PAD>\n" + std::string(3 << 19, 'x') + "\n\n$$$$\n");
    std::string before = tiny_molecule("a", "$$$$\n");
    dir_.write("big.sdf", before + big + tiny_molecule("c", "> <ID>\nC-3\n\n$$$$\n"));
    const std::vector<std::string> env{"VYRSD_TEST_BLOCK_SIZE=100",
                                       "VYRSD_TEST_RECORD_CAP=1048576"};
    // Offsets are worked out from the record sizes, so the expected texts stay right if the text
    // of tiny_molecule changes.
    const std::string offset = std::to_string(before.size());
    const std::string next = std::to_string(before.size() + big.size());
    // Kept without a line end, because the summary and the output of check both build on it.
    const std::string scan_message = "the record at offset " + offset + ", " +
                                     std::to_string(big.size()) +
                                     " bytes, is longer than the cap of 1 MB: passed over";
    const std::string summary =
        "vyrsd: library messages, each once (--verbose gives them as "
        "they come):\n       1  big.sdf, scan: " +
        scan_message + "\n";
    const std::string why = "vyrsd: big.sdf: molecule 2 at offset " + offset +
                            " cannot be read: longer than the 1 MB a record may have\n";
    // The index needs only the places of the records, so the long one is listed like the others
    // and the status stays 0.
    expect(run_vyrsd(dir_.path(), {"index", "big.sdf"}, env),
           "molecule\toffset\n1\t0\n2\t" + offset + "\n3\t" + next + "\n", summary, 0);
    // The row of molecule 2 is missing, but the next one keeps its number 3. With the fields
    // given, the error line is all that standard error holds; the run without --fields below adds
    // the summary after it.
    expect(run_vyrsd(dir_.path(), {"table", "big.sdf", "--fields", "ID"}, env),
           "molecule,name,ID\n1,a,\n3,c,C-3\n", why, 1);
    expect(run_vyrsd(dir_.path(), {"table", "big.sdf"}, env), "molecule,name,ID\n1,a,\n3,c,C-3\n",
           why + summary, 1);
    // Check counts the record as failed and gives no line number, since it was not read. The scan
    // message comes on its own here, without the summary's heading.
    expect(run_vyrsd(dir_.path(), {"check", "big.sdf"}, env),
           "molecule 2 at offset " + offset +
               ": failed: longer than the 1 MB a record may have\n"
               "3 molecules read: 1 failed, 0 with messages, 0 warnings\n",
           scan_message + "\n", 1);
    // Standard input, in one pass, alike.
    Result checked = run_vyrsd(dir_.path(), {"check", "big.sdf"}, env);
    // The run on the file serves as the expected result. The messages need no renaming, as those
    // of check do not name the input here.
    expect(run_vyrsd(dir_.path(), {"check", "-"}, env, Stderr::file, RLIM_INFINITY, Stdout::file,
                     dir_.file("big.sdf")),
           checked.out, checked.err, checked.status);
}

}  // namespace
}  // namespace vyrsdtest
