// The stream stand-in: sfgets must behave exactly as fgets, positions must be
// exact through the read buffer, writes must keep their order with the host's.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "sfile_layout.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// Reads the whole file with sfgets and with fgets at the same sizes, seeking
// both to the same places now and then; every result must agree.
void expect_same_as_stdio(const std::string &path, unsigned seed) {
    std::mt19937 random(seed);
    SfilePtr stream = open_sfile(path);
    FILE *reference = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(stream && reference);
    std::vector<char> ours(9000), theirs(9000);
    std::vector<int> positions;
    for (int step = 0; step < 20000; ++step) {
        if (!positions.empty() && random() % 50 == 0) {
            int target = positions[random() % positions.size()];
            ASSERT_EQ(sfseek(stream.get(), target, 0), 0);
            ASSERT_EQ(std::fseek(reference, target, SEEK_SET), 0);
        }
        int size = 2 + static_cast<int>(random() % 8000);
        char *a = sfgets(ours.data(), size, stream.get());
        char *b = std::fgets(theirs.data(), size, reference);
        ASSERT_EQ(a == nullptr, b == nullptr) << "step " << step << " size " << size;
        ASSERT_EQ(sftell(stream.get()), std::ftell(reference)) << "step " << step;
        if (!a) break;
        ASSERT_STREQ(a, b) << "step " << step;
        positions.push_back(sftell(stream.get()));
    }
    std::fclose(reference);
}

std::string random_text(unsigned seed, size_t length) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length) {
        size_t line = random() % 4 == 0 ? random() % 20000 : random() % 90;
        text.append(line, static_cast<char>('a' + random() % 26));
        text += random() % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

}  // namespace

TEST(Sfile, SfgetsMatchesFgetsWithSeeksInsideAndOutsideTheBuffer) {
    TempDir dir;
    // Over a megabyte, so reads cross several buffer refills and some seeks
    // land far behind the buffer.
    std::string path = dir.write("text.sdf", random_text(7, 1500000));
    expect_same_as_stdio(path, 1);
    expect_same_as_stdio(path, 2);
}

TEST(Sfile, SfgetsEdgeCases) {
    TempDir dir;
    char buffer[16];
    std::string path = dir.write("small", "ab\r\ncd\nlast");
    SfilePtr stream = open_sfile(path);
    ASSERT_STREQ(sfgets(buffer, 3, stream.get()), "ab");  // size - 1 characters
    ASSERT_STREQ(sfgets(buffer, 16, stream.get()), "\r\n");
    ASSERT_STREQ(sfgets(buffer, 16, stream.get()), "cd\n");
    ASSERT_STREQ(sfgets(buffer, 16, stream.get()), "last");  // no line end at the end
    EXPECT_EQ(sfgets(buffer, 16, stream.get()), nullptr);
    EXPECT_EQ(sftell(stream.get()), 11);

    std::string empty = dir.write("empty", "");
    SfilePtr none = open_sfile(empty);
    EXPECT_EQ(sfgets(buffer, 16, none.get()), nullptr);
    EXPECT_EQ(sfopen(dir.file("missing").c_str(), "rb"), nullptr);
}

// A null buffer or handle, a size below 1, and a handle whose file was
// taken from under it while its buffer still holds lines: no read, at any
// size, whether the request is one that the buffer would hold whole or not.
TEST(Sfile, SfgetsRefusesWhatItCannotRead) {
    TempDir dir;
    std::string path = dir.write("lines", std::string(300, 'x') + "\nshort\n");
    SfilePtr stream = open_sfile(path);
    char buffer[64];
    ASSERT_STREQ(sfgets(buffer, 4, stream.get()), "xxx");  // the buffer is filled now
    for (int size : {0, -1, 2, 17, 18, 64}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(sfgets(nullptr, size, stream.get()), nullptr);
        EXPECT_EQ(sfgets(buffer, size, nullptr), nullptr);
    }
    EXPECT_EQ(sfgets(buffer, 0, stream.get()), nullptr);
    EXPECT_EQ(sfgets(buffer, -5, stream.get()), nullptr);
    EXPECT_EQ(sftell(stream.get()), 3);
    FILE *fp = vyr_sfile::file_under(stream.get());
    vyr_sfile::set_file_under(stream.get(), nullptr);
    for (int size : {2, 17, 18, 64}) EXPECT_EQ(sfgets(buffer, size, stream.get()), nullptr);
    vyr_sfile::set_file_under(stream.get(), fp);
    EXPECT_STREQ(sfgets(buffer, 4, stream.get()), "xxx");
}

// Every line length up to a few blocks of the line-end search, read at every
// size around them: the bytes that fgets would store, and nothing past the
// terminator.
TEST(Sfile, SfgetsStoresTheLineAndNothingBehindIt) {
    TempDir dir;
    std::string text;
    for (int length = 0; length <= 100; ++length) {
        text += std::string(static_cast<size_t>(length), static_cast<char>('A' + length % 26));
        text += '\n';
    }
    std::string path = dir.write("lengths", text);
    for (int size = 2; size <= 104; ++size) {
        SCOPED_TRACE(size);
        SfilePtr stream = open_sfile(path);
        FILE *reference = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(stream && reference);
        for (;;) {
            char ours[128], theirs[128];
            std::memset(ours, '#', sizeof ours);
            char *a = sfgets(ours, size, stream.get());
            char *b = std::fgets(theirs, size, reference);
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (!a) break;
            size_t length = std::strlen(theirs);
            ASSERT_EQ(std::string(ours, std::strlen(ours)), std::string(theirs, length));
            ASSERT_EQ(std::string(ours + length + 1, sizeof ours - length - 1),
                      std::string(sizeof ours - length - 1, '#'));
        }
        std::fclose(reference);
    }
}

TEST(Sfile, NullHandlesAreHarmless) {
    sfclose(nullptr);
    free_sfile(nullptr);
    EXPECT_EQ(fp2sfile(nullptr), nullptr);
    EXPECT_EQ(sftell(nullptr), -1);
}

TEST(Sfile, WritesKeepTheirOrderWithTheHostsOwnWrites) {
    TempDir dir;
    std::string path = dir.file("out");
    FILE *fp = std::fopen(path.c_str(), "wb");
    sfile *stream = fp2sfile(fp);
    sfputs("one\n", stream);
    std::fputs("two\n", fp);
    EXPECT_EQ(sfprintf(stream, "%s %d\n", "three", 3), 8);
    EXPECT_EQ(sftell(stream), 16);
    free_sfile(stream);
    std::fputs("four\n", fp);  // the host's stream is still open
    std::fclose(fp);
    EXPECT_EQ(read_file(path), "one\ntwo\nthree 3\nfour\n");
}

TEST(Sfile, FreeSfileLeavesTheHostStreamWhereTheHandleStood) {
    TempDir dir;
    std::string path = dir.write("in", "first\nsecond\nthird\n");
    FILE *fp = std::fopen(path.c_str(), "rb");
    sfile *stream = fp2sfile(fp);
    char buffer[32];
    sfgets(buffer, sizeof buffer, stream);  // the handle has buffered the whole file
    free_sfile(stream);
    ASSERT_STREQ(std::fgets(buffer, sizeof buffer, fp), "second\n");
    std::fclose(fp);
}

TEST(Sfile, WrappingAStreamInsideAFileStartsThere) {
    TempDir dir;
    std::string path = dir.write("in", "skip\nread\n");
    FILE *fp = std::fopen(path.c_str(), "rb");
    char buffer[32];
    std::fgets(buffer, sizeof buffer, fp);
    sfile *stream = fp2sfile(fp);
    EXPECT_EQ(sftell(stream), 5);
    EXPECT_STREQ(sfgets(buffer, sizeof buffer, stream), "read\n");
    free_sfile(stream);
    std::fclose(fp);
}

TEST(Sfile, PositionsPastTwoGibibytesAreNotReturnedWrapped) {
    TempDir dir;
    std::string path = dir.file("sparse");
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(seek_far(fp, 3LL << 30), 0);
    std::fputs("$$$$\n", fp);
    std::fclose(fp);

    fp = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(seek_far(fp, 3LL << 30), 0);
    sfile *stream = fp2sfile(fp);
    EXPECT_EQ(sftell(stream), -1);
    char buffer[16];
    EXPECT_STREQ(sfgets(buffer, sizeof buffer, stream), "$$$$\n");
    EXPECT_EQ(sftell(stream), -1);
    free_sfile(stream);
    std::fclose(fp);
}

TEST(Sfile, ReadingAfterWritingThroughOneHandle) {
    TempDir dir;
    std::string path = dir.write("rw", "0123456789\n");
    SfilePtr stream = open_sfile(path, "r+b");
    char buffer[32];
    ASSERT_STREQ(sfgets(buffer, 4, stream.get()), "012");
    sfputs("ab", stream.get());  // overwrites 3 and 4
    EXPECT_EQ(sftell(stream.get()), 5);
    ASSERT_STREQ(sfgets(buffer, sizeof buffer, stream.get()), "56789\n");
    ASSERT_EQ(sfseek(stream.get(), 0, 0), 0);
    ASSERT_STREQ(sfgets(buffer, sizeof buffer, stream.get()), "012ab56789\n");
}

TEST(Sfile, FileExists) {
    TempDir dir;
    EXPECT_NE(fileExists(dir.write("here", "x").c_str()), 0);
    EXPECT_EQ(fileExists(dir.file("gone").c_str()), 0);
    EXPECT_EQ(fileExists(dir.path().string().c_str()), 0);  // a directory is no file
    EXPECT_EQ(fileExists(nullptr), 0);
}

TEST(Sfile, SanitizeMolnameBlanksControlCharactersAndStaysTerminated) {
    char name[81];
    std::strcpy(name, "Benz\tene\r");
    sanitize_molname(name);
    EXPECT_STREQ(name, "Benz ene ");
    std::memset(name, 'x', sizeof name);  // not terminated within 81 bytes
    sanitize_molname(name);
    EXPECT_EQ(std::strlen(name), 80u);
}

TEST(Textport, FormatsMessagesOfAnyLengthForTheSink) {
    MessageCapture capture;
    std::string long_text(5000, 'x');
    textport("\"%s\" is not a number\n", long_text.c_str());
    textport("count %d\n", 42);
    ASSERT_EQ(capture.messages().size(), 2u);
    EXPECT_EQ(capture.messages()[0], "\"" + long_text + "\" is not a number\n");
    EXPECT_EQ(capture.messages()[1], "count 42\n");
}

TEST(Kxutil, ReportsCarryTheLastNumberAndInterruptsComeFromTheHost) {
    {
        StatusRecorder recorder(2);
        int context = 0;
        tqU_MSG_ArgI(5000);
        tqU_INT_ReportStatus("SDFILE_MOL_NUMBER", 2, &context);
        tqU_INT_ReportStatus(nullptr, 2, &context);
        EXPECT_EQ(tqU_INT_RequestInterrupt(), 0);
        EXPECT_NE(tqU_INT_RequestInterrupt(), 0);
        ASSERT_EQ(recorder.reports().size(), 2u);
        EXPECT_EQ(recorder.reports()[0].key, "SDFILE_MOL_NUMBER");
        EXPECT_EQ(recorder.reports()[0].number, 5000);
        EXPECT_EQ(recorder.reports()[1].key, "(null)");
        EXPECT_EQ(recorder.reports()[1].context, &context);
    }
    EXPECT_EQ(tqU_INT_RequestInterrupt(), 0);                   // no handler: never stop
    tqU_INT_ReportStatus("SDFILE_CHECKING_NMOLS", 1, nullptr);  // dropped
}
