// The SD file writers: molecule writers and appenders, the copy of a file
// onto an output, and files written here read back by the library's readers
// and scans. Delimiter lines are tested in test_delimiter_lines.cpp, writes
// that fail with the other I/O faults in test_io_failures.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.hpp"
#include "writer_fixtures.hpp"

using namespace vyrtest;

namespace {

// ---------------------------------------------------------------------------
// Molecule writers

TEST(WriteMolToFile, ReplacesTheFileWithOneRecordAndItsDelimiter) {
    // The file starts out with other text and a delimiter of its own. Since the whole file is
    // compared, a writer that appended, or that left a tail of the old bytes, would not pass.
    TempDir dir;
    Ethanolate mol;
    std::string path = dir.write("mol.sdf", "old content that is longer than nothing\n$$$$\n");
    MessageCapture capture;
    EXPECT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    EXPECT_EQ(read_file(path), kRecord + "$$$$\n");
    EXPECT_EQ(capture.text(), "");
}

TEST(WriteMolToFile, NullHeaderWritesTheTableAlone) {
    TempDir dir;
    Ethanolate mol;
    std::string path = dir.file("mol.sdf");
    // A null header drops the header lines alone. The table and the "$$$$" line are still written,
    // and the call still counts as a success with 1.
    EXPECT_EQ(write_mdl_mol_to_file(nullptr, &mol.ctab, path.c_str()), 1);
    EXPECT_EQ(read_file(path), std::string(kCtabText) + "$$$$\n");
}

TEST(WriteMolToFile, NullTableWritesTheHeaderAndTheDelimiter) {
    TempDir dir;
    Ethanolate mol;
    std::string path = dir.file("mol.sdf");
    EXPECT_EQ(write_mdl_mol_to_file(&mol.header, nullptr, path.c_str()), 1);
    EXPECT_EQ(read_file(path), std::string(kHeaderText) + "$$$$\n");
}

TEST(WriteMolToFile, UnopenablePathReportsAndWritesNothing) {
    TempDir dir;
    Ethanolate mol;
    // The directory "missing" does not exist, so opening the file for writing fails. The check on
    // the directory's entries below shows that the writer created neither the directory nor a
    // file.
    std::string path = dir.file("missing/mol.sdf");
    MessageCapture capture;
    EXPECT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 0);
    EXPECT_EQ(capture.messages(), Names{"Error opening file: " + path + "\n"});
    EXPECT_EQ(directory_entries(dir.path()), Names{});
    // Without this the first message would still be in the list and the comparison for the null
    // path would see two. A null path is reported like one that cannot be opened, with "(null)" in
    // place of the name.
    capture.clear();
    EXPECT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, nullptr), 0);
    EXPECT_EQ(capture.messages(), Names{"Error opening file: (null)\n"});
}

TEST(MoleculeWriters, RGroupAtomsAreWrittenAsHydrogen) {
    TempDir dir;
    Ethanolate mol;
    // Three characters and the terminating NUL, so the symbol array needs at least four bytes.
    std::strcpy(mol.atoms[2].symbol, "R# ");
    std::string expected = kRecord;
    // The replacement is as long as the text it replaces, so the columns after the symbol stay
    // where they are. The first match has to be the oxygen's atom line: a header text in the
    // fixture that contained " O  " would be changed instead.
    expected.replace(expected.find(" O  "), 4, " H  ");

    std::string path = dir.file("mol.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    EXPECT_EQ(read_file(path), expected + "$$$$\n");
    for (Form form : {Form::sfile_stream, Form::host_file}) {
        // One lambda serves both forms and acts on whichever pointer is not null. The host's lines
        // before and after make a wrong position or an extra byte visible in the comparison.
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

// Builds the expected text from the same three choices that the call gets. A header without a
// table and with a delimiter gives kHeaderText and "$$$$\n"; all three off gives an empty string,
// so the host's two lines then stand next to each other.
std::string record_part(bool header, bool ctab, int delimiter) {
    return std::string(header ? kHeaderText : "") + (ctab ? kCtabText : "") +
           (delimiter ? "$$$$\n" : "");
}

class AppendMolecule : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendMolecule, WritesAtTheHostsPositionAndLeavesTheStreamOpen) {
    const AppendCase &c = GetParam();
    TempDir dir;
    Ethanolate mol;
    // The flags become null pointers here, which is how a caller leaves a part out. A call with
    // both parts null and no delimiter writes nothing and is still expected to return 1.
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
    // The line "after" follows directly, which holds only if the append left the stream open and
    // positioned at the end of what it wrote.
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
                             // GoogleTest needs a different name for each case, made of letters,
                             // digits and underscores. A case {host_file, 0, true, false} ends in
                             // "_header_noctab". Two cases with equal fields would get the same
                             // name and be rejected.
                             const AppendCase &c = info.param;
                             return std::string(form_name(c.form)) +
                                    (c.header ? "_header" : "_noheader") +
                                    (c.ctab ? "_ctab" : "_noctab") +
                                    (c.write_delimiter ? "_delimiter" : "");
                         });

// A plain TEST that runs once. It is listed under AppendMolecule, while the parameterised runs are
// listed under Writers/AppendMolecule, so a test filter has to name both to catch them all.
TEST(AppendMolecule, WithoutAnOutput) {
    Ethanolate mol;
    MessageCapture capture;
    EXPECT_EQ(s_append_mdl_mol_to_file(&mol.header, &mol.ctab, nullptr, 1), 0);
    EXPECT_EQ(capture.messages(), Names{"Error appending to file\n"});
    capture.clear();
    // The two forms differ here: the sfile version reports a missing output with a message, the
    // FILE version returns 0 silently.
    EXPECT_EQ(append_mdl_mol_to_file(&mol.header, &mol.ctab, nullptr, 1), 0);
    EXPECT_EQ(capture.messages(), Names{});
}

// ---------------------------------------------------------------------------
// Copying a file onto an output

struct CopyCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold letters,
    // digits and underscores alone.
    const char *name;
    // A std::string and not a char pointer, so that a source can contain a NUL byte and still be
    // compared at its full length.
    std::string source;
    std::string expected;  // what the copy adds to the output
};

// The rule behind the expected texts: the bytes are copied as they are, a line end is added if the
// last line lacks one, then "$$$$\n" follows. So "one\ntwo" becomes "one\ntwo\n$$$$\n", an empty
// file gives the delimiter alone, and a file that already ends in a delimiter gets a second one.
// The added delimiter ends in LF even after CR LF lines.
std::vector<CopyCase> copy_cases() {
    std::string long_line(5000, 'x');
    // The length 3 is needed: built from the pointer alone, the string would end at the NUL and
    // hold just "a".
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

// Combined from two stream forms and ten sources, which makes 20 tests.
class AppendFile : public ::testing::TestWithParam<std::tuple<Form, CopyCase>> {};

TEST_P(AppendFile, CopiesTheFileUnchangedAndClosesItWithADelimiter) {
    // The lambda below uses the local string source and not c, because C++17 does not let a lambda
    // capture a structured binding.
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
                // A null path is passed over silently, while a missing file gives a message. That
                // is why two calls lead to one expected message.
                append_to_sdfile(fp, nullptr);
                append_to_sdfile(fp, missing.c_str());
            }
            if (stream) {
                s_append_to_sdfile(stream, nullptr);
                s_append_to_sdfile(stream, missing.c_str());
            }
        });
        // No delimiter is written when the source cannot be opened, unlike for a source that
        // exists but is empty, which adds "$$$$\n".
        EXPECT_EQ(text, "before\nafter\n") << form_name(form);
        EXPECT_EQ(capture.messages(), Names{"?Could not open file \"" + missing + "\"\n"})
            << form_name(form);
    }
}

TEST(AppendFile, WithoutAnOutput) {
    TempDir dir;
    std::string source = dir.write("source.mol", "x\n");
    MessageCapture capture;
    // The source exists, so the null output is the sole reason for doing nothing. Both forms stay
    // silent, unlike s_append_mdl_mol_to_file with a null stream.
    append_to_sdfile(nullptr, source.c_str());
    s_append_to_sdfile(nullptr, source.c_str());
    EXPECT_EQ(capture.messages(), Names{});
    EXPECT_EQ(read_file(source), "x\n");
}

// ---------------------------------------------------------------------------
// Round trips: what the writers write, the readers and scans read back.

// One molecule record read back from a stream.
struct ReadMolecule : OwnedMol {
    // Reads header block, connection table and data block, as a host does.
    ::testing::AssertionResult read(sfile *in, int count, const char *names) {
        // The order is fixed, since each block starts where the reader before it left the stream.
        // The first block that fails ends the read, and its name appears in the output of the
        // calling ASSERT_TRUE.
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
};

// Data items as the data block writer takes them.
struct Items {
    // The block points into items, and the items point into values, so this object must outlive
    // any use of the block. The block of a copy would still point into the object it was copied
    // from.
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
        // The value pointers are taken in a second pass, once both vectors have stopped growing. A
        // short string may keep its characters inside the string object itself, so a reallocation
        // would move them.
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].value = values[i].data();
            // The size counts the terminating NUL: "ethanolate" has 10 characters and gets 11.
            items[i].value_size = static_cast<int>(values[i].size() + 1);
        }
        block.n_data = static_cast<int>(items.size());
        block.items = items.data();
    }
};

// Closing also flushes, so the blocks around these pointers must end before the file is read by
// its path. A unique_ptr does not call its deleter for null, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(FILE *fp) const { std::fclose(fp); }
};

TEST(RoundTrip, AMoleculeWrittenToAPathReadsBackAsWritten) {
    TempDir dir;
    Ethanolate mol;
    std::string path = dir.file("one.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);

    int *indices = nullptr;
    EXPECT_EQ(sdfile_count_mols(path.c_str(), &indices, 1), 1);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices[0], 0);
    // The table has one entry more than there are molecules: the last is the position behind the
    // final record, here the record plus the 5 bytes of "$$$$\n". The caller frees the array.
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
    // Comparing the bytes of a second write also covers fields that the checks above do not look
    // at.
    ASSERT_EQ(write_mdl_mol_to_file(&back.header, &back.ctab, again.c_str()), 1);
    EXPECT_EQ(read_file(again), read_file(path));
}

TEST(RoundTrip, AnSdFileBuiltPieceByPieceReadsBackRecordByRecord) {
    TempDir dir;
    Ethanolate mol;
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
        // The success values differ between the functions: the molecule and data writers return 1,
        // the stream versions of the delimiter writer return the 5 bytes written, and
        // add_4dollar_line_to_file, which takes a path, returns 0.
        ASSERT_EQ(add_4dollar_line_to_file_fp(fp.get()), 5);
        // The sfile wraps the FILE that is already open, so the second record continues right
        // behind the first. Freeing the wrapper leaves the FILE open, as the append after it
        // relies on.
        sfile *stream = fp2sfile(fp.get());
        ASSERT_EQ(s_append_mdl_mol_to_file(&mol.header, &mol.ctab, stream, 0), 1);
        ASSERT_EQ(s_write_mdl_data_block_to_file(&second.block, stream), 1);
        ASSERT_EQ(s_add_4dollar_line_to_file_fp(stream), 5);
        free_sfile(stream);
        // The molfile has no delimiter yet, so this copy becomes the third record, closed by the
        // one delimiter that the append adds.
        append_to_sdfile(fp.get(), molfile.c_str());
    }
    ASSERT_EQ(add_4dollar_line_to_file(molfile.c_str()), 0);
    append_to_sdfile(nullptr, nullptr);  // harmless
    {
        std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "ab"));
        append_to_sdfile(fp.get(), molfile.c_str());  // now delimited already: "$$$$" twice
    }

    // Four molecule records but five delimiters, as the last copy brought its own and got another.
    // The data writer puts a space behind the closing bracket of a header line and a blank line
    // after each value.
    std::string expected = kRecord + ">  <NAME> \nethanolate\n\n>  <NOTE> \ntwo\nlines\n\n$$$$\n" +
                           kRecord + ">  <NAME> \nsecond copy\n\n$$$$\n" + kRecord + "$$$$\n" +
                           kRecord + "$$$$\n$$$$\n";
    EXPECT_EQ(read_file(path), expected);

    int *indices = nullptr;
    // Delimiters are what is counted, so the empty stretch between the last two makes a fifth
    // record.
    EXPECT_EQ(sdfile_count_mols(path.c_str(), &indices, 1), 5);
    std::free(indices);
    int count = 0;
    ASSERT_EQ(store_sd_file_positions(path.c_str(), &count, &indices), 1);
    ASSERT_EQ(count, 5);
    SfilePtr in = open_sfile(path);
    // Names are passed in fixed slots of 81 bytes, room for 80 characters and the NUL, so the
    // second starts at offset 81. They stand in the opposite order to the record, which lets the
    // check on the first item tell the two orders apart.
    char names[2 * 81] = {};
    std::strcpy(names, "NOTE");
    std::strcpy(names + 81, "NAME");
    const char *expected_names[] = {"ethanolate", "second copy", nullptr, nullptr};
    // Stops before the fifth record, which has no header or table to read.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(sfseek(in.get(), indices[k], 0), 0);
        ReadMolecule back;
        ASSERT_TRUE(back.read(in.get(), 2, names));
        EXPECT_STREQ(back.header.molname, "ethanolate");
        EXPECT_EQ(back.ctab.n_atoms, 3);
        // Reading the data block also consumes the delimiter line, so the stream now stands where
        // the offset table puts the next record. For the fourth record that is the start of the
        // extra "$$$$" line.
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
            // Only the first record has a NOTE. In the second, the name is asked for but absent,
            // and no item stands in for it. The value keeps its inner line break but not the blank
            // line that ends it.
            ASSERT_EQ(back.data.n_data, 2);
            EXPECT_STREQ(back.data.items[1].value, "two\nlines");
        }
    }
    std::free(indices);

    int n_mols = 0;
    int n_fields = 0;
    char field_names[256] = {};
    indices = nullptr;
    // The call is not told how large field_names is, so the buffer must hold the whole joined
    // list; "NAME,NOTE" takes 10 bytes with its NUL. NAME occurs in two records but is listed and
    // counted once.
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
    Ethanolate mol;
    std::string path = dir.file("two.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    // The file already ends in a delimiter, so this adds a second one. With the molecule appended
    // next, the file is record, "$$$$", "$$$$", record, "$$$$", hence the count of 3.
    ASSERT_EQ(add_4dollar_line_to_file(path.c_str()), 0);
    {
        std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "ab"));
        ASSERT_EQ(append_mdl_mol_to_file(&mol.header, &mol.ctab, fp.get(), 1), 1);
    }
    int *indices = nullptr;
    EXPECT_EQ(sdfile_count_mols(path.c_str(), &indices, 1), 3);  // an empty record in between
    // Removes all three delimiter lines, the adjacent pair included, and leaves the two records
    // back to back.
    ASSERT_EQ(remove_4dollar_line(path.c_str()), 0);
    EXPECT_EQ(read_file(path), kRecord + kRecord);
    // Created after the earlier calls, so that the text holds the messages of the last count
    // alone.
    MessageCapture capture;
    // Two complete molecules without a delimiter count as zero and not as one. The "M  END" lines
    // found on the way lead to the hint about missing delimiters, and the zero count to the error
    // that names the file.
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
