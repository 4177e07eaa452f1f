// What vyrsd says on standard error besides its errors: the progress line on a
// terminal, the partial results after Ctrl-C, and the summary of the library's
// messages.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "vyrsd_fixture.hpp"

namespace vyrsdtest {
namespace {

// ---- Interrupts -------------------------------------------------------------

TEST_F(VyrsdBig, InterruptedScanGivesWhatWasFoundSoFar) {
    expect(vyrsd({"count", "big.sdf"}), "10001\tbig.sdf\n", "", 0);
    // count and check say in their figures that they are partial.
    expect(vyrsd({"count", "big.sdf", "two.sdf"}, kSigint), "5000\tbig.sdf\tpartial\n", kPartial,
           130);
    expect(vyrsd({"table", "big.sdf"}, kSigint), "molecule,name\n", kPartial, 130);
    expect(vyrsd({"check", "big.sdf"}, kSigint),
           "0 molecules read: 0 failed, 0 with messages, 0 warnings (partial: interrupted)\n",
           kPartial, 130);
    Result index = vyrsd({"index", "big.sdf"}, kSigint);
    EXPECT_EQ(index.status, 130);
    EXPECT_EQ(index.err, kPartial);
    EXPECT_EQ(std::count(index.out.begin(), index.out.end(), '\n'), 5001);
}

// On several threads and in small blocks Ctrl-C gives the same partial
// results, in file order.
TEST_F(VyrsdBig, InterruptedOnSeveralThreadsGivesTheSameResult) {
    const std::vector<std::string> env{"VYRSD_TEST_SIGINT=1", "VYRSD_TEST_BLOCK_SIZE=3000"};
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"count", "big.sdf"},
                                               {"index", "big.sdf"},
                                               {"fields", "big.sdf"},
                                               {"table", "big.sdf"},
                                               {"table", "big.sdf", "--fields", "ID"},
                                               {"check", "big.sdf"}}) {
        SCOPED_TRACE(args[0] + " " + std::to_string(args.size()));
        Result one = vyrsd(args, kSigint);
        std::vector<std::string> threaded = args;
        threaded.insert(threaded.begin() + 1, {"-j", "4"});
        expect(vyrsd(threaded, env), one.out, one.err, one.status);
    }
}

// Streamed rows need no scan first: those read before Ctrl-C are out. The
// test hook raises SIGINT at the first progress report, after 1000 molecules.
TEST_F(VyrsdBig, InterruptedStreamGivesTheRowsReadSoFar) {
    std::string rows = "molecule,name,ID\n";
    for (int i = 1; i <= 1000; ++i) rows += std::to_string(i) + ",m" + std::to_string(i) + ",\n";
    expect(vyrsd({"table", "big.sdf", "--fields", "ID"}, kSigint), rows, kPartial, 130);
    Result ndjson = vyrsd({"table", "big.sdf", "--ndjson"}, kSigint);
    EXPECT_EQ(ndjson.status, 130);
    EXPECT_EQ(ndjson.err, kPartial);
    EXPECT_EQ(std::count(ndjson.out.begin(), ndjson.out.end(), '\n'), 1000);
}

TEST_F(VyrsdBig, InterruptedWriteLeavesNoOutput) {
    std::set<std::string> before = listing();
    expect(vyrsd({"extract", "big.sdf", "1", "-o", "out.sdf"}, kSigint), "", kPartial, 130);
    expect(vyrsd({"join", "out.sdf", "big.sdf"}, kSigint), "", kPartial, 130);
    expect(vyrsd({"strip", "big.sdf"}, kSigint), "", kPartial, 130);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(file("big.sdf"), many_molecules(10001));
}

// ---- The progress line ----------------------------------------------------------

// A pattern of the text in which "#" stands for a rate: digits, with a
// decimal point for the megabytes.
std::regex progress_pattern(const std::string &text) {
    std::string pattern;
    for (char c : text) {
        if (c == '#') {
            pattern += "[0-9]+(\\.[0-9])?";
        } else {
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
                pattern += '\\';
            }
            pattern += c;
        }
    }
    return std::regex(pattern);
}

TEST_F(VyrsdBig, ProgressLineOnATerminalOnly) {
    Result shown = vyrsd({"count", "big.sdf"}, {}, Stderr::terminal);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "10001\tbig.sdf\n");
    // Rates once there is something to measure.
    EXPECT_TRUE(std::regex_match(
        shown.err, progress_pattern("\rvyrsd: big.sdf: 0 molecules, 0% of the file read\033[K"
                                    "\rvyrsd: big.sdf: 5000 molecules, 49% of the file read, "
                                    "# molecules/s, # MB/s\033[K"
                                    "\rvyrsd: big.sdf: 10000 molecules, 99% of the file read, "
                                    "# molecules/s, # MB/s\033[K"
                                    "\r\033[K")))
        << shown.err;
    Result quiet = vyrsd({"count", "--quiet", "big.sdf"}, {}, Stderr::terminal);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(VyrsdBig, ProgressOfTheReadingGivesItsRates) {
    Result check = vyrsd({"check", "big.sdf"}, {}, Stderr::terminal);
    EXPECT_EQ(check.status, 0);
    std::string expected =
        "\rvyrsd: big.sdf: 0 molecules, 0% of the file read\033[K"
        "\rvyrsd: big.sdf: 5000 molecules, 49% of the file read, "
        "# molecules/s, # MB/s\033[K"
        "\rvyrsd: big.sdf: 10000 molecules, 99% of the file read, "
        "# molecules/s, # MB/s\033[K"
        "\r\033[K";
    for (int i = 1000; i <= 10000; i += 1000) {
        expected += "\rvyrsd: big.sdf: molecule " + std::to_string(i) +
                    " of 10001, # molecules/s, # MB/s\033[K";
    }
    expected += "\r\033[K";
    EXPECT_TRUE(std::regex_match(check.err, progress_pattern(expected))) << check.err;
    // A stream has no count to go by: the share of the file read.
    Result stream = vyrsd({"table", "big.sdf", "--fields", "ID"}, {}, Stderr::terminal);
    EXPECT_EQ(stream.status, 0);
    expected.clear();
    for (int i = 1000; i <= 10000; i += 1000) {
        expected += "\rvyrsd: big.sdf: " + std::to_string(i) + " molecules, " +
                    std::to_string(i * 100 / 10001) +
                    "% of the file read, # molecules/s, # MB/s\033[K";
    }
    expected += "\r\033[K";
    EXPECT_TRUE(std::regex_match(stream.err, progress_pattern(expected))) << stream.err;
}

// ---- The library's messages -------------------------------------------------------

constexpr const char *kSummaryHead =
    "vyrsd: library messages, each once (--verbose gives them as they come):\n";

// Each distinct message once at the end, with its count and the molecule it
// first came from; --verbose gives them as they come, -q not at all.
TEST_F(Vyrsd, MessagesAreSummarisedAtTheEnd) {
    std::string many;
    for (int i = 1; i <= 3000; ++i) {
        many += tiny_molecule("p" + std::to_string(i), "$$$$\n");
        many.insert(many.rfind("M  END"), "M  ZZZ  1\n");
    }
    dir_.write("many.sdf", many);
    Result summarised = vyrsd({"table", "many.sdf", "--status"});
    EXPECT_EQ(summarised.status, 0);
    EXPECT_EQ(summarised.err, std::string(kSummaryHead) +
                                  "    3000  many.sdf, molecule 1: property \"M  ZZZ\" (unknown) "
                                  "skipped \n");
    Result verbose = vyrsd({"table", "many.sdf", "--status", "--verbose"});
    EXPECT_EQ(verbose.out, summarised.out);
    std::string each;
    for (int i = 0; i < 3000; ++i) each += "property \"M  ZZZ\" (unknown) skipped \n";
    EXPECT_EQ(verbose.err, each);
    Result quiet = vyrsd({"table", "many.sdf", "--status", "-q"});
    EXPECT_EQ(quiet.out, summarised.out);
    EXPECT_EQ(quiet.err, "");

    expect(vyrsd({"table", "bad.sdf", "--status"}),
           "molecule,name,ID,status\n1,good one,B-1,ok\n"
           "2,broken atom,B-2,\"line 5: \"\"    zzzzzz\"\" is not a number\"\n"
           "3,odd property,B-3,ok\n4,broken counts,,\"line 4: \"\"  x\"\" is not a number\"\n",
           std::string(kSummaryHead) +
               "       1  bad.sdf, molecule 2: \"    zzzzzz\" is not a number\n"
               "       1  bad.sdf, molecule 3: property \"M  ZZZ\" (unknown) skipped \n"
               "       1  bad.sdf, molecule 4: \"  x\" is not a number\n",
           0);
}

// The scans' messages are summarised too, after the errors, by each command
// that says what the scan found.
TEST_F(Vyrsd, MessagesOfTheScanAreSummarised) {
    dir_.write("undelimited.sdf", tiny_molecule("a", "") + tiny_molecule("b", ""));
    const std::string error = "vyrsd: undelimited.sdf: not an SD file: no molecules found\n";
    const std::vector<std::string> messages{
        "Error. Found \"M  END\" lines but not molecule delimiter lines (\"$$$$\")",
        "Please insert molecule delimiter lines (\"$$$$\") in the SD file",
        "Error: zero molecules in file ", "Molecule delimiter lines (\"$$$$\") might be missing"};
    std::string summary = kSummaryHead;
    std::string as_they_come;
    for (const std::string &message : messages) {
        summary += "       1  undelimited.sdf, scan: " + message + "\n";
        as_they_come += message + "\n";
    }
    for (const std::vector<std::string> &command : {std::vector<std::string>{"count"},
                                                    {"fields"},
                                                    {"index"},
                                                    {"table"},
                                                    {"extract", "1", "-o", "out.sdf"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args{command[0], "undelimited.sdf"};
        args.insert(args.end(), command.begin() + 1, command.end());
        expect(vyrsd(args), "", error + summary, 1);
        args.push_back("--verbose");
        expect(vyrsd(args), "", as_they_come + error, 1);
        args.back() = "--quiet";
        expect(vyrsd(args), "", error, 1);
    }
    EXPECT_FALSE(exists("out.sdf"));
}

}  // namespace
}  // namespace vyrsdtest
