// Whole molfiles through the block readers and writers: a molfile read end
// to end and written back byte for byte, cut after or inside each of its
// lines, and read past 2 GiB, where the readers cannot go back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// A realistic molfile: chloroacetate with a 13C label and a superatom Sgroup
// for the carboxylate. Its counts line gives the true property count plus one,
// so that the written table equals it byte for byte.
const std::string kMolfile = R"(Chloroacetate 13C
  SketchV101012612002D 1   1.00000     0.00000     0
Comment line of the record
  5  4  0  0  1  0  0  0  0  0  7 V2000
   -1.2990   -0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990   -0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000    1.5000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0
   -2.5980    0.0000    0.0000 Cl  0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
  2  4  1  0  0  0  0
  1  5  1  0  0  0  0
M  CHG  1   4  -1
M  ISO  1   1  13
M  STY  1   1 SUP
M  SLB  1   1   1
M  SAL   1  3   2   3   4
M  SMT   1 CO2-
M  END
)";
TEST(Molfile, ReadsEndToEndAndWritesBackByteForByte) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("m.mol", kMolfile + "> <DATA>\n"));
    MessageCapture capture;
    mdl_header_struc header;
    OwnedMol table;
    mdl_ctab_struc &ctab = table.ctab;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &header), 1);
    ASSERT_EQ(read_mdl_ctab_block(stream.get(), &ctab), 1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(next_line(stream.get()), "> <DATA>");  // "M  END" was consumed

    EXPECT_STREQ(header.molname, "Chloroacetate 13C");
    EXPECT_STREQ(header.comment, "Comment line of the record");
    EXPECT_EQ(ctab.n_atoms, 5);
    EXPECT_EQ(ctab.n_bonds, 4);
    EXPECT_EQ(ctab.chiral_flag, 1);
    EXPECT_EQ(ctab.n_properties, 6);
    EXPECT_STREQ(ctab.version, " V2000");

    ASSERT_NE(ctab.atoms, nullptr);
    EXPECT_EQ(ctab.atoms[0].x, -1.299);
    EXPECT_EQ(ctab.atoms[0].y, -0.75);
    EXPECT_STREQ(ctab.atoms[0].symbol, "C  ");
    EXPECT_STREQ(ctab.atoms[4].symbol, "Cl ");
    EXPECT_EQ(ctab.atoms[4].x, -2.598);
    EXPECT_EQ(ctab.atoms[3].mdl_charge, 5);
    EXPECT_EQ(ctab.atoms[3].charge2, -1.0f);
    EXPECT_EQ(ctab.atoms[0].mass_diff, 0);  // "M  ISO" is kept as a property only
    ASSERT_NE(ctab.bonds, nullptr);
    EXPECT_EQ(ctab.bonds[1].atom1, 2);
    EXPECT_EQ(ctab.bonds[1].atom2, 3);
    EXPECT_EQ(ctab.bonds[1].type, 2);
    EXPECT_EQ(ctab.bonds[3].atom2, 5);

    ASSERT_NE(ctab.properties, nullptr);
    const mdl_property *p = ctab.properties;
    EXPECT_STREQ(p[0].tag, "M  CHG");
    EXPECT_EQ(p[0].ids[0], 4);
    EXPECT_EQ(p[0].values[0], -1);
    EXPECT_STREQ(p[1].tag, "M  ISO");
    EXPECT_EQ(p[1].values[0], 13);
    EXPECT_STREQ(p[2].texts[0], "SUP");
    EXPECT_STREQ(p[3].tag, "M  SLB");
    EXPECT_EQ(p[4].n_entries, 3);
    EXPECT_EQ(p[4].values[2], 4);
    EXPECT_STREQ(p[5].sgroup_text, " CO2-");
    EXPECT_STREQ(p[5].line, "M  SMT   1 CO2-");

    EXPECT_EQ(written_by([&](sfile *out) {
                  s_write_mdl_header_to_file(&header, out);
                  EXPECT_EQ(s_write_mdl_ctab_to_file(&ctab, out, 1, 0), 1);
              }),
              kMolfile);
    int result = -1;
    EXPECT_EQ(written_to_file(
                  [&](FILE *fp) {
                      write_mdl_header_to_file(&header, fp);
                      return write_mdl_ctab_to_file(&ctab, fp, 0, 1);
                  },
                  &result),
              kMolfile + "$$$$\nafter\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(write_mdl_ctab_to_file(&ctab, nullptr, 1, 1), 0);
}

TEST(Molfile, CrLfLineEndsReadAsLf) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("crlf.mol", with_crlf(kMolfile + "$$$$\n")));
    MessageCapture capture;
    mdl_header_struc header;
    OwnedMol table;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &header), 1);
    ASSERT_EQ(read_mdl_ctab_block(stream.get(), &table.ctab), 1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(next_line(stream.get()), "$$$$");
    EXPECT_EQ(table.ctab.n_properties, 6);
    EXPECT_STREQ(table.ctab.version, " V2000");
    EXPECT_STREQ(table.ctab.properties[5].line, "M  SMT   1 CO2-");
    // Output lines end in a line feed alone.
    EXPECT_EQ(written_by([&](sfile *out) {
                  s_write_mdl_header_to_file(&header, out);
                  s_write_mdl_ctab_to_file(&table.ctab, out, 1, 0);
              }),
              kMolfile);
}

// Cutting the small molfile below after each of its lines, or inside each line
// (just before its line end), gives these results.
const std::vector<std::string> kSmallMolfile = {
    "small",
    "  SketchV101012612002D 1   1.00000     0.00000     0",
    "",
    "  2  1  0  0  0  0  0  0  0  0999 V2000",
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0",
    "    1.5000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0",
    "  1  2  1  0  0  0  0",
    "M  CHG  1   2   1",
    "M  ISO  1   1  13",
    "M  END",
};

struct Truncation {
    int header;
    int ctab;  // -1: not read (the header failed)
    int n_properties;
    const char *messages;
};

// Index k: the file holds lines 0 to k-1 whole.
const Truncation kCutAfterLine[] = {
    {0, -1, 0, ""},  {0, -1, 0, "eof end-of-file found\n"},
    {0, -1, 0, ""},  {1, 0, 0, "eof end-of-file found\n"},  // no counts line
    {1, 0, 999, ""},  // the first atom's x meets the end: silent
    {1, 0, 999, ""}, {1, 0, 999, "eof end-of-file found\n"},  // no bond line
    {1, 1, 0, ""},                                            // no property lines and no "M  END"
    {1, 1, 1, ""},   {1, 1, 2, ""},
    {1, 1, 2, ""},
};

// Index k: the file holds lines 0 to k, line k without its line end.
const Truncation kCutInsideLine[] = {
    {0, -1, 0, ""},
    {0, -1, 0, ""},
    {0, -1, 0, ""},
    {1, 0, 999, ""},
    {1, 0, 999, ""},
    {1, 0, 999, ""},
    {1, 1, 0, ""},  // the end of input in the rest of a bond line
                    // is no failure
    {1, 0, 1, ""},  // a last property line without line end
    {1, 0, 2, ""},
    {1, 1, 2, ""},  // nor in the closing "M  END"
};

void expect_truncation(const std::string &text, const Truncation &expected) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("cut.mol", text));
    MessageCapture capture;
    mdl_header_struc header;
    OwnedMol table;
    int header_result = read_mdl_header_block(stream.get(), &header);
    EXPECT_EQ(header_result, expected.header);
    if (header_result) {
        EXPECT_EQ(read_mdl_ctab_block(stream.get(), &table.ctab), expected.ctab);
        EXPECT_EQ(table.ctab.n_properties, expected.n_properties);
    }
    EXPECT_EQ(capture.text(), expected.messages);
}

TEST(Molfile, TruncatedAfterEachLine) {
    std::string text;
    for (size_t k = 0; k <= kSmallMolfile.size(); ++k) {
        SCOPED_TRACE("lines kept: " + std::to_string(k));
        expect_truncation(text, kCutAfterLine[k]);
        if (k < kSmallMolfile.size()) text += kSmallMolfile[k] + "\n";
    }
}

TEST(Molfile, TruncatedInsideEachLine) {
    std::string text;
    for (size_t k = 0; k < kSmallMolfile.size(); ++k) {
        SCOPED_TRACE("line without its end: " + std::to_string(k));
        if (kSmallMolfile[k].empty()) {
            expect_truncation(text, kCutAfterLine[k]);  // nothing to cut from an empty line
        } else {
            expect_truncation(text + kSmallMolfile[k], kCutInsideLine[k]);
        }
        text += kSmallMolfile[k] + "\n";
    }
}
}  // namespace

// Past 2 GiB the stream cannot give a position that the readers could go back
// to: the connection table, a property line and the data block must fail with
// a message rather than parse the wrong lines.
TEST(BlocksPastTwoGibibytes, ReadersThatGoBackFailInsteadOfMisreading) {
    TempDir dir;
    std::string path = dir.file("far.sdf");
    const std::string record =
        "name\n  program     2D\n\n"
        "  1  0  0  0  0  0  0  0  0  0  1 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "M  CHG  1   1   1\n"
        "M  END\n"
        "> <NAME>\nvalue\n\n$$$$\n";
    const long long far = 3LL << 30;
    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(seek_far(out, far), 0);
    std::fputs(record.c_str(), out);
    std::fclose(out);

    auto open_far = [&](long long skip) {
        FILE *fp = std::fopen(path.c_str(), "rb");
        seek_far(fp, far + skip);
        return fp;
    };
    const std::string message = "Error: cannot go back to an earlier position of the SD file\n";

    FILE *fp = open_far(0);
    sfile *stream = fp2sfile(fp);
    mdl_header_struc header;
    EXPECT_EQ(read_mdl_header_block(stream, &header), 1);  // reads straight on
    {
        MessageCapture capture;
        mdl_ctab_struc ctab;
        EXPECT_EQ(read_mdl_ctab_block(stream, &ctab), 0);
        EXPECT_EQ(capture.text(), message);
        EXPECT_EQ(ctab.n_properties, 0);
        EXPECT_EQ(ctab.properties, nullptr);
        free_mdl_mol(&ctab, nullptr);
    }
    free_sfile(stream);
    std::fclose(fp);

    fp = open_far(static_cast<long long>(record.find("M  CHG")));
    stream = fp2sfile(fp);
    {
        MessageCapture capture;
        mdl_ctab_struc ctab;
        mdl_init_ctab_struc(&ctab);
        mdl_property property;
        ctab.properties = &property;
        int advance = -1;
        EXPECT_EQ(mdl_get_property(&ctab, 0, stream, &advance), 0);
        EXPECT_EQ(advance, 0);
        EXPECT_EQ(capture.text(), message);
    }
    free_sfile(stream);
    std::fclose(fp);

    fp = open_far(static_cast<long long>(record.find("> <NAME>")));
    stream = fp2sfile(fp);
    {
        MessageCapture capture;
        mdl_data_block block;
        char names[81] = "NAME";
        EXPECT_EQ(read_mdl_data_block(stream, &block, 1, names), 0);
        EXPECT_EQ(block.n_data, 0);
        EXPECT_EQ(block.items, nullptr);
        EXPECT_EQ(capture.text(), message);
    }
    free_sfile(stream);
    std::fclose(fp);
}
