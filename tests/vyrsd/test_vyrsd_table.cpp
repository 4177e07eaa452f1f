// table as its users read it: only the name and the data items, the status
// column, NDJSON, rows that stream out, and the end at a closed output pipe.
#include <algorithm>
#include <string>
#include <vector>

#include "cells.hpp"
#include "vyrsd_fixture.hpp"

namespace vyrsdtest {
namespace {

// Records whose connection table or second header line the library cannot
// read, and two it reads only in part or not at all: free text on header
// line 2, fewer atom lines than the counts line says, a V3000 record, and the
// end line "M END" with one blank.
const std::string kOddSdf =
    "free text\n  MyChem 2.1.0 (build 77), exported 2024-05-01\n\n"
    "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n"
    "> <ID>\nO-1\n\n$$$$\n"
    "short atoms\n  VyrDraw 12222602302D\n\n  2  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n"
    "> <ID>\nO-2\n\n$$$$\n"
    "v3000\n  VyrDraw 12222602302D\n\n  0  0  0     0  0            999 V3000\n"
    "M  V30 BEGIN CTAB\nM  V30 COUNTS 0 0 0 0 0\nM  V30 END CTAB\nM  END\n> <ID>\nO-3\n\n$$$$\n"
    "one blank\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM END\n> <ID>\nO-4\n\n$$$$\n";

TEST_F(Vyrsd, TableReadsOnlyTheNameAndTheDataItems) {
    dir_.write("odd.sdf", kOddSdf);
    expect(vyrsd({"table", "odd.sdf"}),
           "molecule,name,ID\n1,free text,O-1\n2,short atoms,O-2\n3,v3000,O-3\n4,one blank,O-4\n",
           "", 0);
    // The status reads each record whole: "ok", or the line and the reason.
    expect(vyrsd({"table", "odd.sdf", "--status", "-q"}),
           "molecule,name,ID,status\n"
           "1,free text,O-1,\"line 2: \"\"), exporte\"\" is not a number\"\n"
           "2,short atoms,O-2,\"line 6: \"\"M  END\"\" is not a number\"\n"
           "3,v3000,O-3,line 4: Error. Cannot read Ctab block version  V3000\n"
           "4,one blank,O-4,ok\n",
           "", 0);
    expect(vyrsd({"table", "odd.sdf", "--tsv", "--fields", "ID", "--status", "-q"}),
           "molecule\tname\tID\tstatus\n"
           "1\tfree text\tO-1\tline 2: \"), exporte\" is not a number\n"
           "2\tshort atoms\tO-2\tline 6: \"M  END\" is not a number\n"
           "3\tv3000\tO-3\tline 4: Error. Cannot read Ctab block version  V3000\n"
           "4\tone blank\tO-4\tok\n",
           "", 0);
}

TEST_F(Vyrsd, TableAsNdjson) {
    expect(vyrsd({"table", "two.sdf", "--ndjson"}),
           "{\"molecule\":1,\"name\":\"first\",\"fields\":{\"ID\":\"T-1\"}}\n"
           "{\"molecule\":2,\"name\":\"second\",\"fields\":{\"ID\":\"T-2\"}}\n",
           "", 0);
    // Each record's own fields, in its order; a molfile has none.
    Result example = vyrsd({"table", "example.sdf", "--ndjson", "--status"});
    EXPECT_EQ(example.status, 0);
    std::string::size_type second_end = example.out.find('\n', example.out.find('\n') + 1);
    EXPECT_EQ(std::count(example.out.begin(), example.out.end(), '\n'), 12);
    EXPECT_EQ(
        example.out.substr(0, second_end + 1),
        "{\"molecule\":1,\"name\":\"ethanol\",\"fields\":{\"ID\":\"VX-0001\",\"FORMULA\":\"C2H6O\","
        "\"MW\":\"46.07\",\"NOTES\":\"a solvent\\nmiscible with water\\nboils at 78 C\"},"
        "\"status\":\"ok\"}\n"
        "{\"molecule\":2,\"name\":\"sodium acetate\",\"fields\":{\"ID\":\"VX-0002\",\"FORMULA\":"
        "\"C2H3NaO2\",\"MW\":\"82.03\",\"NOTES\":\"salt, "
        "\\\"anhydrous\\\"\"},\"status\":\"ok\"}\n");
    expect(vyrsd({"table", "lone.mol", "--ndjson"}),
           "{\"molecule\":1,\"name\":\"lone\",\"fields\":{}}\n", "", 0);
    // Named fields once each, null where the record has none.
    expect(vyrsd({"table", "bad.sdf", "--ndjson", "--fields", "ID,NONE,ID", "--status", "-q"}),
           "{\"molecule\":1,\"name\":\"good one\",\"fields\":{\"ID\":\"B-1\",\"NONE\":null},"
           "\"status\":\"ok\"}\n"
           "{\"molecule\":2,\"name\":\"broken atom\",\"fields\":{\"ID\":\"B-2\",\"NONE\":null},"
           "\"status\":\"line 5: \\\"    zzzzzz\\\" is not a number\"}\n"
           "{\"molecule\":3,\"name\":\"odd property\",\"fields\":{\"ID\":\"B-3\",\"NONE\":null},"
           "\"status\":\"ok\"}\n"
           "{\"molecule\":4,\"name\":\"broken counts\",\"fields\":{\"ID\":null,\"NONE\":null},"
           "\"status\":\"line 4: \\\"  x\\\" is not a number\"}\n",
           "", 0);
    // Control characters escaped, bytes that are not UTF-8 replaced by U+FFFD.
    dir_.write("bytes.sdf",
               tiny_molecule("caf\xc3\xa9 \xff\xfe", "> <N\x01>\nv\t\"\\\x1f\xc3\n\n$$$$\n"));
    expect(vyrsd({"table", "bytes.sdf", "--ndjson"}),
           "{\"molecule\":1,\"name\":\"caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd\",\"fields\":"
           "{\"N\\u0001\":\"v\\t\\\"\\\\\\u001f\xef\xbf\xbd\"}}\n",
           "", 0);
}

TEST(JsonString, EscapesAndReplacesWhatIsNotUtf8) {
    const TextCase cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {std::string("\n\r\t\0\x1f\x7f", 6), "\"\\n\\r\\t\\u0000\\u001f\x7f\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\xc2\x85",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\xc2\x85\""},
        {"\xff", "\"\xef\xbf\xbd\""},
        {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // cut short: a U+FFFD a byte
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // overlong
    };
    for (const TextCase &c : cases) {
        EXPECT_EQ(vyrsd::json_string(c.text), c.expected) << c.expected;
    }
}

// With --fields (or as NDJSON) the rows stream out without a scan before
// them; they are the rows that the scan's columns give, record for record,
// whatever the file holds.
TEST_F(Vyrsd, StreamedRowsAreTheScannedRows) {
    dir_.write("odd.sdf", kOddSdf);
    // A value line that begins with "$" ends the record for the scan, and
    // text after the last delimiter line is in no molecule.
    dir_.write("split.sdf",
               tiny_molecule("priced", ">  <PRICE>\n$100\nmore\n\n>  <ID>\nS-1\n\n$$$$\n") +
                   tiny_molecule("next", ">  <ID>\nS-2\n\n$$$$\n") + "left over\n");
    for (const char *name : {"example.sdf", "two.sdf", "bad.sdf", "odd.sdf", "split.sdf"}) {
        SCOPED_TRACE(name);
        std::string fields = vyrsd({"fields", name}).out;
        std::replace(fields.begin(), fields.end(), '\n', ',');
        fields.pop_back();
        for (const char *format : {"--status", "--tsv"}) {
            Result scanned = vyrsd({"table", name, format, "-q"});
            expect(vyrsd({"table", name, format, "-q", "--fields", fields}), scanned.out, "",
                   scanned.status);
        }
    }
    expect(vyrsd({"table", "split.sdf", "--fields", "ID,PRICE"}),
           "molecule,name,ID,PRICE\n1,priced,S-1,\"$100\nmore\"\n2,more,,\n3,next,S-2,\n", "", 0);
    // Without a delimiter line: the library's one-molecule rule.
    expect(vyrsd({"table", "lone.mol", "--fields", "ID"}), "molecule,name,ID\n1,lone,\n", "", 0);
    expect(vyrsd({"table", "README", "--fields", "ID"}), "molecule,name,ID\n1,This is,\n", "", 0);
    expect(vyrsd({"table", "empty", "--fields", "ID"}), "molecule,name,ID\n",
           "vyrsd: empty: not an SD file: no molecules found\n", 1);
    expect(vyrsd({"table", "dir", "--ndjson"}), "", "vyrsd: dir: Is a directory\n", 1);
}

// A pipe whose reader has gone ends vyrsd at once and without a word, as
// SIGPIPE ends any filter, also where SIGPIPE is ignored or blocked.
TEST_F(VyrsdBig, ClosedOutputPipeEndsQuietly) {
    for (Stdout out : {Stdout::closed_pipe, Stdout::closed_pipe_sigpipe_ignored,
                       Stdout::closed_pipe_sigpipe_blocked}) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"table", "big.sdf", "--fields", "ID"},
              {"table", "big.sdf", "--ndjson"},
              {"table", "big.sdf"},
              {"index", "big.sdf"},
              {"count", "big.sdf"},
              {"check", "big.sdf"},
              {"extract", "big.sdf", "1-10001", "-o", "-"},
              {"join", "-", "big.sdf"}}) {
            SCOPED_TRACE(args[0] + " " + args.back() + " " + std::to_string(static_cast<int>(out)));
            Result result = vyrsd(args, {}, Stderr::file, RLIM_INFINITY, out);
            EXPECT_EQ(result.status, 141);
            EXPECT_EQ(result.err, "");
        }
    }
}

}  // namespace
}  // namespace vyrsdtest
