// A host may put a stream library of its own in place of the stand-in, and
// its sfgets need promise no more than fgets does about the bytes behind a
// line's terminator. This program's sfgets is the stand-in's followed by what
// such a read may do, the rest of the buffer cleared; the scans and record
// skips must give what the field-by-field reads give with the stand-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VyrSdFile.h"
#include "path_switch.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {
bool clear_behind_terminator = false;
}

extern "C" char *VYR_CALL sfgets(char *buffer, int size, sfile *stream) {
    using Sfgets = char *(VYR_CALL *)(char *, int, sfile *);
    static const auto stand_in = reinterpret_cast<Sfgets>(dlsym(RTLD_NEXT, "sfgets"));
    char *read = stand_in(buffer, size, stream);
    if (read && clear_behind_terminator) {
        size_t n = std::strlen(buffer);
        std::memset(buffer + n, 0, static_cast<size_t>(size) - n);
    }
    return read;
}

namespace {

// What the scans and the skips make of a text.
struct Reading {
    int molecules = -1, n_mols = -1, n_fields = -1;
    std::vector<int> counted_table, scanned_table, skip_positions;
    std::string names;
    bool operator==(const Reading &o) const {
        return molecules == o.molecules && n_mols == o.n_mols && n_fields == o.n_fields &&
               counted_table == o.counted_table && scanned_table == o.scanned_table &&
               skip_positions == o.skip_positions && names == o.names;
    }
};

std::vector<int> take(int *table, int entries) {
    std::vector<int> copy;
    if (table && entries > 0) copy.assign(table, table + entries);
    std::free(table);
    return copy;
}

Reading read(const std::string &path, size_t size, bool fast, bool clear) {
    PathSwitch chosen(fast);
    clear_behind_terminator = clear;
    Reading r;
    int *table = nullptr;
    SfilePtr stream = open_sfile(path);
    r.molecules = count_molecules_in_file(stream.get(), &table, 1);
    r.counted_table = take(table, r.molecules + 1);
    sfseek(stream.get(), 0, 0);
    std::vector<char> names(size + 64, '\0');
    table = nullptr;
    sdfile_indices_and_properties_fp(stream.get(), &r.n_mols, &table, 1, names.data(), &r.n_fields,
                                     1);
    r.scanned_table = take(table, r.n_mols + 1);
    r.names = names.data();
    sfseek(stream.get(), 0, 0);
    while (skip_to_next_mol(stream.get())) r.skip_positions.push_back(sftell(stream.get()));
    sfseek(stream.get(), 0, 0);
    skip_mdl_data_block(stream.get());
    r.skip_positions.push_back(sftell(stream.get()));
    clear_behind_terminator = false;
    return r;
}

TEST(HostSfgets, ScansAndSkipsDoNotLeanOnBytesBehindTheTerminator) {
    std::string record =
        "m\n  p\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "M  END\n> <ID>\n1\n\n> <NOTE>\n" +
        std::string(300, 'n') + "\n" + std::string(255, 'x') + "\n" + std::string(256, 'y') +
        "\n\n$$$$\n";
    const std::string texts[] = {
        read_file(VYR_EXAMPLE_SDF),
        repeat(record, 40),
        repeat("a\n$$$$\n", 50) + "> <TAIL>\nt\n",
        repeat(record, 3) + std::string(256, 'z') + "\n$$$$\r\n" + std::string(257, '$') + "\n",
    };
    TempDir dir;
    for (const std::string &text : texts) {
        std::string path = dir.write("t.sdf", text);
        Reading reference = read(path, text.size(), false, false);
        ASSERT_GT(reference.molecules, 0);
        EXPECT_EQ(read(path, text.size(), true, false), reference);
        EXPECT_EQ(read(path, text.size(), true, true), reference);
        EXPECT_EQ(read(path, text.size(), false, true), reference);
    }
}

}  // namespace
