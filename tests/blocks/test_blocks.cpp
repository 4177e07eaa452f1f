// The block library against the library itself: on every text the library
// can read, the scan of the blocks gives the library's counts, offsets, field
// names and messages, whatever the block size, plain, gzip or from a stream;
// the blocks hold whole records; ranges read back the bytes of the text; a
// record over the cap is passed over; an interrupt gives what the library's
// interrupted scan gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blocks_fixtures.hpp"

using namespace vyrtest;

namespace {

std::string tiny(const std::string &name, const std::string &data = "") {
    return name + "\n  VyrTest\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n" + data +
           "$$$$\n";
}

std::string many(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        text += tiny("m" + std::to_string(i), "> <ID>\nm" + std::to_string(i) + "\n\n");
    }
    return text;
}

std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

const std::string kMolfile =
    "lone\n  VyrTest\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    1.0000    2.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\nM  END";

struct TextCase {
    const char *description;
    std::string text;
};

// Texts the library reads itself, each a rule of its counting.
const std::vector<TextCase> kTexts = {
    {"example file", read_file(VYR_EXAMPLE_SDF)},
    {"many records", many(40)},
    {"cr lf line ends", crlf(many(12))},
    {"fields in some records only",
     tiny("a", "> <A>\n1\n\n") + tiny("b", "> <B>\n2\n\n> <A>\n3\n\n") + tiny("c")},
    // Four lines and more after the last delimiter line: a molecule by the
    // one-molecule rule if it stood alone, no molecule here; its field name is
    // listed all the same.
    {"text after the last delimiter line", many(3) + "x\ny\nz\nM  END\n> <LATE>\nv\n"},
    {"last record without its delimiter line", many(3) + kMolfile},
    {"last delimiter line without line end", many(2) + "$$$$"},
    {"a lone molfile", kMolfile},
    {"a molfile with data items and no delimiter", kMolfile + "\n> <X>\n1\n\n"},
    {"too few lines for a molecule", "one\ntwo\nthree\n"},
    {"end lines without delimiter lines", kMolfile + "\n" + kMolfile + "\n"},
    {"empty file", ""},
    {"empty records", "$$$$\n$$$$\n" + many(2) + "$$$$\n"},
    {"lines of another kind that begin with $", many(2) + "$ not four\n" + many(1)},
    {"a long line", tiny("long", "> <L>\n" + std::string(100000, 'x') + "\n\n") + many(2)},
};

class EveryBlockSize : public ::testing::TestWithParam<TextCase> {
   protected:
    TempDir dir_;
};

// Block sizes: one a record (and smaller), the ends of the records exactly
// and a byte either side, and the default.
std::vector<std::int64_t> block_sizes(const std::string &text, const ScanResult &library) {
    std::vector<std::int64_t> sizes{1, 7, 100, 4096, 0};
    for (size_t k = 1; k < library.offsets.size() && k < 6; ++k) {
        for (long long delta : {-1LL, 0LL, 1LL}) {
            if (library.offsets[k] + delta > 0) sizes.push_back(library.offsets[k] + delta);
        }
    }
    sizes.push_back(static_cast<std::int64_t>(text.size()));
    return sizes;
}

TEST_P(EveryBlockSize, ScanEqualsTheLibrarysScan) {
    const std::string &text = GetParam().text;
    std::string path = dir_.write("in.sdf", text);
    std::string gz_path = dir_.write("in.sdf.gz", gzip(text));
    std::string members_path =
        dir_.write("members.gz", gzip(text, {text.size() / 3, text.size() / 2}));
    ScanResult library = library_scan(path);
    for (std::int64_t size : block_sizes(text, library)) {
        SCOPED_TRACE("block size " + std::to_string(size));
        for (const std::string &p : {path, gz_path, members_path}) {
            // One thread and several.
            for (int jobs : {1, 3}) {
                SCOPED_TRACE(p + ", jobs " + std::to_string(jobs));
                InputPtr input = open_input(p, size);
                ASSERT_TRUE(input);
                ScanResult blocks = blocks_scan(input.get(), 1, jobs);
                EXPECT_EQ(blocks.result, 1) << vyrb_error(input.get());
                expect_same_scan(library, blocks);
                EXPECT_EQ(vyrb_is_gzip(input.get()), p == path ? 0 : 1);
            }
        }
        // A stream of the host, read once.
        FILE *fp = std::fopen(gz_path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        InputPtr stream(vyrb_open_stream(fp, nullptr));
        expect_same_scan(library, blocks_scan(stream.get()));
        EXPECT_EQ(vyrb_rewind(stream.get()), 0);
        EXPECT_STREQ(vyrb_error(stream.get()), "standard input and pipes are read only once");
        EXPECT_EQ(vyrb_read_range(stream.get(), 0, -1), nullptr);
        std::fclose(fp);
    }
}

// The blocks follow one another, make up the text, and each but the last ends
// right after a delimiter line.
TEST_P(EveryBlockSize, BlocksHoldWholeRecords) {
    const std::string &text = GetParam().text;
    std::string path = dir_.write("in.sdf", text);
    for (std::int64_t size : {1, 50, 0}) {
        SCOPED_TRACE("block size " + std::to_string(size));
        InputPtr input = open_input(path, size);
        std::string joined;
        std::vector<long long> offsets;
        long long molecules = 0;
        vyrb_block *raw = nullptr;
        std::vector<BlockPtr> blocks;
        while (vyrb_next_block(input.get(), &raw) == 1) blocks.emplace_back(raw);
        ASSERT_FALSE(blocks.empty());
        for (size_t i = 0; i < blocks.size(); ++i) {
            const vyrb_block &block = *blocks[i];
            EXPECT_EQ(block.number, static_cast<std::int64_t>(i));
            EXPECT_EQ(block.start, static_cast<std::int64_t>(joined.size()));
            std::string bytes = block_bytes(block);
            EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), block.length);
            EXPECT_TRUE(block.delimited || i + 1 == blocks.size());
            if (block.delimited) {
                std::string body = bytes.substr(0, bytes.size() - (bytes.back() == '\n' ? 1 : 0));
                size_t line_feed = body.rfind('\n');
                EXPECT_EQ(body[line_feed == std::string::npos ? 0 : line_feed + 1], '$');
            }
            EXPECT_EQ(block.lone, blocks.size() == 1 && !block.delimited);
            joined += bytes;
            // The scans of the blocks one by one make up the scan of the text.
            vyrb_scan scan{};
            ASSERT_EQ(vyrb_scan_block(&block, 1, &scan), 1);
            for (std::int64_t k = i == 0 ? 0 : 1; k <= scan.molecules; ++k) {
                offsets.push_back(scan.offsets[k]);
            }
            molecules += scan.molecules;
            vyrb_free_scan(&scan);
        }
        EXPECT_EQ(joined, text);
        ScanResult library = library_scan(path);
        EXPECT_EQ(molecules, library.molecules);
        EXPECT_EQ(offsets, library.offsets);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, EveryBlockSize, ::testing::ValuesIn(kTexts), described);

class Blocks : public ::testing::Test {
   protected:
    TempDir dir_;
};

// Texts made of the lines that the counting rules look at, in any order,
// with either line end and with or without a last one: the scan of the
// blocks is the library's for each, in blocks of one line and more.
TEST_F(Blocks, RandomTextsScanAsTheLibraryScansThem) {
    const std::vector<std::string> lines = {"$$$$",
                                            "$x",
                                            "M  END",
                                            "M END",
                                            "> <A>",
                                            "> <B>",
                                            "",
                                            "text",
                                            "x\r",
                                            "  1  0",
                                            std::string("\0$", 2),
                                            std::string(300, 'y') + "> <C>",
                                            "> <" + std::string(90, 'n') + ">"};
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 60; ++round) {
        std::string text;
        for (std::uint32_t n = next(30); n > 0; --n) {
            text += lines[next(static_cast<std::uint32_t>(lines.size()))];
            text += next(4) == 0 ? "\r\n" : "\n";
        }
        if (!text.empty() && next(3) == 0) text.pop_back();
        SCOPED_TRACE("text " + ::testing::PrintToString(text));
        std::string path = dir_.write("in.sdf", text);
        ScanResult library = library_scan(path);
        std::string gz_path = dir_.write("in.sdf.gz", gzip(text));
        for (std::int64_t size : {1, 13, 64, 0}) {
            for (const std::string &p : {path, gz_path}) {
                SCOPED_TRACE(p + ", block size " + std::to_string(size));
                InputPtr input = open_input(p, size);
                expect_same_scan(library, blocks_scan(input.get()));
            }
        }
    }
}

// Each molecule read back from its offsets, in a plain file and in a gzip
// file of several checkpoints, out of order.
TEST_F(Blocks, RangesReadBackTheText) {
    std::string text = many(60000);  // some 3 MB, more with the members
    text += text + text;
    std::string path = dir_.write("in.sdf", text);
    std::string gz_path = dir_.write("in.sdf.gz", gzip(text, {text.size() / 2 + 3}));
    ScanResult library = library_scan(path);
    ASSERT_EQ(library.molecules, 180000);
    for (const std::string &p : {path, gz_path}) {
        SCOPED_TRACE(p);
        InputPtr input = open_input(p);
        expect_same_scan(library, blocks_scan(input.get()));
        for (long long k : {179999LL, 0LL, 90000LL, 12345LL, 179998LL, 60000LL}) {
            SCOPED_TRACE("molecule " + std::to_string(k + 1));
            std::int64_t start = library.offsets[static_cast<size_t>(k)];
            std::int64_t end = library.offsets[static_cast<size_t>(k + 1)];
            for (std::int64_t asked_end : {end, std::int64_t{-1}}) {
                BlockPtr block(vyrb_read_range(input.get(), start, asked_end));
                ASSERT_TRUE(block) << vyrb_error(input.get());
                EXPECT_EQ(block->start, start);
                // The library reads the record from the block's stream.
                OwnedMol mol;
                ASSERT_EQ(read_mdl_header_block(block->stream, &mol.header), 1);
                EXPECT_EQ(std::string(mol.header.molname), "m" + std::to_string(k % 60000 + 1));
                BlockPtr again(vyrb_read_range(input.get(), start, asked_end));
                EXPECT_EQ(block_bytes(*again), text.substr(static_cast<size_t>(start),
                                                           static_cast<size_t>(end - start)));
            }
        }
        BlockPtr past(vyrb_read_range(input.get(), static_cast<std::int64_t>(text.size()) - 2,
                                      static_cast<std::int64_t>(text.size()) + 5));
        EXPECT_FALSE(past);
        EXPECT_STREQ(vyrb_error(input.get()), "the range runs past the end of the input");
    }
}

// A range block tells whether its last line is a delimiter line, so that its
// scan counts the records that end in it and leaves a cut-off record out.
TEST_F(Blocks, RangeBlocksKnowWhetherTheyEndWithADelimiterLine) {
    const std::string text = "a\n$$$$\nb\r\n$$$$\r\nc\n";
    std::string path = dir_.write("ranges.sdf", text);
    InputPtr input = open_input(path);
    struct Case {
        std::int64_t start, end;
        int delimited;
        std::int64_t molecules;
    } cases[] = {
        {0, 7, 1, 1},   // through the first delimiter line
        {0, 9, 0, 1},   // into the second record
        {0, 6, 1, 1},   // a delimiter line without its line feed
        {0, 2, 0, 0},   // the first line alone
        {7, 16, 1, 1},  // the second record, CR LF
        {0, 16, 1, 2},  // both records
        {0, 18, 0, 2},  // the text after the last delimiter line
        {7, -1, 1, 1},  // through the next delimiter line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        BlockPtr block(vyrb_read_range(input.get(), c.start, c.end));
        ASSERT_TRUE(block) << vyrb_error(input.get());
        EXPECT_EQ(block->delimited, c.delimited);
        EXPECT_EQ(block->lone, 0);
        vyrb_scan scan;
        ASSERT_EQ(vyrb_scan_block(block.get(), 0, &scan), 1);
        EXPECT_EQ(scan.molecules, c.molecules);
        vyrb_free_scan(&scan);
    }
}

TEST_F(Blocks, TruncatedOrDamagedGzipFails) {
    std::string compressed = gzip(many(3000));
    struct Case {
        const char *description;
        std::string bytes;
        const char *error;
    };
    const Case cases[] = {
        {"cut in the middle", compressed.substr(0, compressed.size() / 2),
         "truncated gzip data: the input ends inside a member"},
        {"cut before the trailer", compressed.substr(0, compressed.size() - 4),
         "truncated gzip data: the input ends inside a member"},
        {"the magic bytes alone", compressed.substr(0, 2),
         "truncated gzip data: the input ends inside a member"},
        {"damaged", compressed.substr(0, 20) + std::string(200, '\x07') + compressed.substr(220),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        InputPtr input = open_input(dir_.write("bad.gz", c.bytes), 4096);
        vyrb_scan scan{};
        EXPECT_EQ(vyrb_scan_input(input.get(), 1, 1, 1, &scan), 0);
        vyrb_free_scan(&scan);
        std::string error = vyrb_error(input.get());
        if (c.error) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_EQ(error.rfind("damaged gzip data: ", 0), 0u) << error;
        }
    }
}

// Text after the last gzip member that is no member ends the text, as for gzip.
TEST_F(Blocks, BytesAfterTheLastMemberEndTheText) {
    std::string text = many(5);
    InputPtr input = open_input(dir_.write("tail.gz", gzip(text) + std::string(10, '\0')));
    expect_same_scan(library_scan(dir_.write("in.sdf", text)), blocks_scan(input.get()));
}

TEST_F(Blocks, RecordOverTheCapIsPassedOver) {
    std::string big = tiny("big", "> <PAD>\n" + std::string(3 << 19, 'x') + "\n\n");
    std::string text = many(2) + big + many(3);
    std::string path = dir_.write("in.sdf", text);
    ScanResult library = library_scan(path);
    for (const std::string &p : {path, dir_.write("in.sdf.gz", gzip(text))}) {
        SCOPED_TRACE(p);
        InputPtr input = open_input(p, 100, 1 << 20);
        ScanResult blocks = blocks_scan(input.get());
        EXPECT_EQ(blocks.result, 1);
        // Counted and placed as the library does; its field is not seen.
        EXPECT_EQ(blocks.molecules, library.molecules);
        EXPECT_EQ(blocks.offsets, library.offsets);
        EXPECT_EQ(blocks.field_names, "ID");
        EXPECT_EQ(
            blocks.messages,
            std::vector<std::string>{"the record at offset " + std::to_string(library.offsets[2]) +
                                     ", " + std::to_string(big.size()) +
                                     " bytes, is longer than the cap of 1 MB: passed over\n"});
    }
}

TEST_F(Blocks, FileWithoutDelimitersOverTheCapIsRefused) {
    std::string text = kMolfile + "\n" + std::string(3 << 19, 'x') + "\n";
    for (const std::string &p : {dir_.write("in.sdf", text), dir_.write("in.sdf.gz", gzip(text))}) {
        SCOPED_TRACE(p);
        InputPtr input = open_input(p, 100, 1 << 20);
        vyrb_scan scan{};
        EXPECT_EQ(vyrb_scan_input(input.get(), 0, 1, 1, &scan), 0);
        vyrb_free_scan(&scan);
        EXPECT_STREQ(vyrb_error(input.get()),
                     "no delimiter line (\"$$$$\") in the first 1 MB: a file without delimiter "
                     "lines is read whole only up to that size");
    }
}

// The status reports and the interrupt: as the library's scan sends them, and
// after an interrupt the library's partial result.
TEST_F(Blocks, ReportsAndInterruptsAsTheLibrarysScan) {
    std::string text = many(5000) + tiny("late", "> <LATE>\n1\n\n") + many(8000);
    std::string path = dir_.write("in.sdf", text);
    auto keys = [](const StatusRecorder &recorder) {
        std::vector<std::string> seen;
        for (const auto &report : recorder.reports()) {
            seen.push_back(report.key + "/" + std::to_string(report.mode) +
                           (report.mode == 2 && report.key != "(null)"
                                ? "/" + std::to_string(report.number)
                                : ""));
        }
        return seen;
    };
    for (int interrupt_at : {0, 1, 2}) {
        SCOPED_TRACE("interrupt at poll " + std::to_string(interrupt_at));
        ScanResult library;
        std::vector<std::string> library_keys;
        {
            StatusRecorder recorder(interrupt_at);
            MessageCapture capture;
            SfilePtr stream = open_sfile(path);
            std::vector<char> names(text.size() + 16);
            int n_mols = 0, n_fields = 0;
            OffsetTable table;
            sdfile_indices_and_properties_fp(stream.get(), &n_mols, &table.entries, 1, names.data(),
                                             &n_fields, 0);
            library.molecules = n_mols;
            for (int entry : table.first(static_cast<size_t>(n_mols + 1))) {
                library.offsets.push_back(entry);
            }
            library.field_names = names.data();
            library.n_fields = n_fields;
            library_keys = keys(recorder);
        }
        for (auto [size, jobs] :
             {std::pair<std::int64_t, int>{0, 1}, {3000, 1}, {300, 1}, {3000, 4}, {300, 8}}) {
            SCOPED_TRACE("block size " + std::to_string(size) + ", jobs " + std::to_string(jobs));
            StatusRecorder recorder(interrupt_at);
            InputPtr input = open_input(path, size);
            ScanResult blocks = blocks_scan(input.get(), 0, jobs);
            expect_same_scan(library, blocks);
            EXPECT_EQ(blocks.partial, interrupt_at != 0);
            EXPECT_EQ(keys(recorder), library_keys);
        }
    }
}

TEST_F(Blocks, OpeningFailsWithTheReason) {
    const char *error = nullptr;
    EXPECT_EQ(vyrb_open_path(dir_.file("missing").c_str(), nullptr, &error), nullptr);
    EXPECT_STREQ(error, "No such file or directory");
    EXPECT_EQ(vyrb_open_path(dir_.path().string().c_str(), nullptr, &error), nullptr);
    EXPECT_STREQ(error, "Is a directory");
    EXPECT_EQ(vyrb_open_stream(nullptr, nullptr), nullptr);
}

}  // namespace
