// The delimiter lines of SD files: adding one to a path or an open output,
// and removing every line that begins with "$" from a file through a copy
// that takes its place. Copies that cannot be written or put in place are
// tested with the other I/O faults in test_io_failures.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "writer_fixtures.hpp"

using namespace vyrtest;
namespace fs = std::filesystem;

namespace {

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
    EXPECT_EQ(add_4dollar_line_to_file(nullptr), EOF);
    EXPECT_EQ(directory_entries(dir.path()), Names{});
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
    EXPECT_EQ(directory_entries(dir.path()), Names{"file.sdf"});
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
    EXPECT_EQ(directory_entries(dir.path()), Names{"file.sdf"});
}

TEST(RemoveDelimiters, AMissingFileOrNoPathFailsWithoutACopy) {
    TempDir dir;
    MessageCapture capture;
    EXPECT_NE(remove_4dollar_line(dir.file("missing.sdf").c_str()), 0);
    EXPECT_EQ(directory_entries(dir.path()), Names{});
    EXPECT_NE(remove_4dollar_line(nullptr), 0);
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
    EXPECT_EQ(directory_entries(fs::path(too_long).parent_path()),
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
#endif

}  // namespace
