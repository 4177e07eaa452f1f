// Every allocation of every allocating operation fails in turn: the operation
// counts its allocations on a clean run, then runs once per allocation with
// that one failing. Each run must give its result and message, leave records
// that free_mdl_mol releases exactly (the sanitizer and valgrind builds see a
// leak or a bad release), and never leave the caller a pointer to a released
// table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace vyrtest;

namespace {

// Counts the allocations of `run` on a clean pass, then repeats it with
// allocation i failing for each i and hands the outcome to `check`. Returns
// the number of allocations.
template <class Run, class Check>
long each_failing_allocation(Run &&run, Check &&check) {
    long total = count_allocations([&] { run(); });
    for (long i = 0; i < total; ++i) {
        SCOPED_TRACE("allocation " + std::to_string(i) + " of " + std::to_string(total) + " fails");
        fail_allocation(i);
        auto outcome = run();
        reset_allocation_hook();
        check(i, outcome);
    }
    return total;
}

const char kAtomLine[] = "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";

std::string record(const std::string &name, const std::string &data) {
    return name + "\n  VyrTest\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n" + kAtomLine +
           kAtomLine + kAtomLine +
           "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\nM  CHG  1   1  -1\nM  ISO  1   2  13\n"
           "M  END\n" +
           data + "$$$$\n";
}

// A table with atoms, bonds and properties: one allocation each.
struct TableRead {
    int result;
    std::vector<std::string> messages;
    mdl_ctab_struc ctab;
    TableRead() { mdl_init_ctab_struc(&ctab); }
    ~TableRead() { free_mdl_mol(&ctab, nullptr); }
};

TEST(AllocationFailures, ConnectionTable) {
    TempDir dir;
    std::string path = dir.write("table.sdf", record("m", ""));
    const char *kMessages[] = {"error allocating memory for atoms \n",
                               "error allocating memory for bonds \n",
                               "error allocating memory for properties \n"};
    long total = each_failing_allocation(
        [&] {
            auto read = std::make_unique<TableRead>();
            MessageCapture capture;
            SfilePtr stream = open_sfile(path);
            mdl_header_struc header;
            read_mdl_header_block(stream.get(), &header);
            read->result = read_mdl_ctab_block(stream.get(), &read->ctab);
            read->messages = capture.messages();
            return read;
        },
        [&](long i, const std::unique_ptr<TableRead> &read) {
            EXPECT_EQ(read->result, 0);
            EXPECT_EQ(read->messages, std::vector<std::string>{kMessages[i]});
            const void *arrays[] = {read->ctab.atoms, read->ctab.bonds, read->ctab.properties};
            EXPECT_EQ(arrays[i], nullptr);
            if (i == 2) {
                EXPECT_EQ(read->ctab.n_properties, 2);  // the count found
            }
        });
    EXPECT_EQ(total, 3);
}

// Wanted A, B and C in a record holding C, X and A, A with a value long enough
// to make its buffer grow: the slot table, the item array, the value buffers
// of C and A as they are filled, then the growth.
struct DataRead {
    int result;
    std::vector<std::string> messages;
    mdl_data_block data;
    DataRead() { init_mdl_data_block(&data); }
    ~DataRead() { free_mdl_mol(nullptr, &data); }
};

TEST(AllocationFailures, DataBlock) {
    TempDir dir;
    std::string long_line(200, 'v');
    std::string value;
    for (int i = 0; i < 8; ++i) value += long_line + "\n";
    std::string path =
        dir.write("data.sdf", "> <C>\nc\n\n> <X>\nx\n\n> <A>\n" + value + "\n$$$$\n");
    std::vector<char> names(3 * 81, '\0');
    parse_data_fields("A,B,C", names.data());

    long total = each_failing_allocation(
        [&] {
            auto read = std::make_unique<DataRead>();
            MessageCapture capture;
            SfilePtr stream = open_sfile(path);
            read->result = read_mdl_data_block(stream.get(), &read->data, 3, names.data());
            read->messages = capture.messages();
            return read;
        },
        [&](long i, const std::unique_ptr<DataRead> &read) {
            EXPECT_EQ(read->result, 0);
            EXPECT_EQ(read->messages,
                      std::vector<std::string>{"error allocating memory in read_mdl_data_block\n"});
            EXPECT_EQ(read->data.items == nullptr, read->data.n_data == 0);
            if (i < 4) {
                // The tables or a value buffer: nothing is kept.
                EXPECT_EQ(read->data.n_data, 0);
            } else {
                // A value that cannot grow: the items found so far stay, the
                // value keeps the lines it holds.
                ASSERT_EQ(read->data.n_data, 2);
                EXPECT_STREQ(read->data.items[0].value, "c");
                EXPECT_EQ(std::string(read->data.items[1].value).rfind(long_line, 0), 0u);
            }
        });
    EXPECT_EQ(total, 5);
}

TEST(AllocationFailures, PreparedDataBlock) {
    long total = each_failing_allocation(
        [&] {
            auto block = std::make_unique<DataRead>();
            testing::internal::CaptureStderr();
            block->result = create_mdl_data_block(&block->data, 3);
            block->messages = {testing::internal::GetCapturedStderr()};
            return block;
        },
        [&](long, const std::unique_ptr<DataRead> &block) {
            EXPECT_EQ(block->result, 0);
            EXPECT_EQ(block->messages, std::vector<std::string>{
                                           "error allocating memory in create_mdl_data_block\n"});
            EXPECT_EQ(block->data.n_data, 0);
            EXPECT_EQ(block->data.items, nullptr);
        });
    EXPECT_EQ(total, 4);
}

// 1000 delimiter lines make the offset table grow once; the caller's old
// table is released first and must not come back.
std::string thousand_molecules() {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "$$$$\n";
    return text;
}

struct Scan {
    int result = -1;
    int n_mols = -1;
    int n_fields = -1;
    int *indices = nullptr;
    std::string field_names;
    std::vector<std::string> messages;
    std::vector<std::string> reports;
    ~Scan() { std::free(indices); }
};

const char kIndexMessage[] = "error allocating memory for file indices\n";
const char kNameMessage[] = "error allocating memory for data field names\n";

TEST(AllocationFailures, MoleculeCount) {
    TempDir dir;
    std::string path = dir.write("count.sdf", thousand_molecules());
    long total = each_failing_allocation(
        [&] {
            auto scan = std::make_unique<Scan>();
            MessageCapture capture;
            StatusRecorder status;
            SfilePtr stream = open_sfile(path);
            scan->indices = static_cast<int *>(std::malloc(sizeof(int)));  // an earlier table
            scan->result = count_molecules_in_file(stream.get(), &scan->indices, 0);
            scan->messages = capture.messages();
            for (const auto &report : status.reports()) scan->reports.push_back(report.key);
            return scan;
        },
        [&](long i, const std::unique_ptr<Scan> &scan) {
            EXPECT_EQ(scan->indices, nullptr);
            EXPECT_EQ(scan->messages, std::vector<std::string>{kIndexMessage});
            if (i == 0) {
                EXPECT_EQ(scan->result, 0);
            } else {
                // Growth failed: the count includes the delimiter that needed
                // the room, and no end is reported.
                EXPECT_EQ(scan->result, 1000);
                EXPECT_EQ(scan->reports, std::vector<std::string>{"SDFILE_CHECKING_NMOLS"});
            }
        });
    EXPECT_EQ(total, 2);

    // The path form adds its zero-molecule messages when nothing was counted.
    total = each_failing_allocation(
        [&] {
            auto scan = std::make_unique<Scan>();
            MessageCapture capture;
            scan->result = sdfile_count_mols(path.c_str(), &scan->indices, 1);
            scan->messages = capture.messages();
            return scan;
        },
        [&](long i, const std::unique_ptr<Scan> &scan) {
            EXPECT_EQ(scan->indices, nullptr);
            std::vector<std::string> expected{kIndexMessage};
            if (i == 0) {
                expected.push_back("Error: zero molecules in file " + path + "\n");
                expected.push_back("Molecule delimiter lines (\"$$$$\") might be missing\n");
            }
            EXPECT_EQ(scan->messages, expected);
            EXPECT_EQ(scan->result, i == 0 ? 0 : 1000);
        });
    EXPECT_EQ(total, 2);

    total = each_failing_allocation(
        [&] {
            auto scan = std::make_unique<Scan>();
            MessageCapture capture;
            int not_a_table = 0;
            scan->indices = &not_a_table;  // overwritten at the start, never released
            scan->result = store_sd_file_positions(path.c_str(), &scan->n_mols, &scan->indices);
            if (scan->indices == &not_a_table) scan->indices = nullptr;
            scan->messages = capture.messages();
            return scan;
        },
        [&](long, const std::unique_ptr<Scan> &scan) {
            EXPECT_EQ(scan->result, 0);
            EXPECT_EQ(scan->n_mols, 0);
            EXPECT_EQ(scan->indices, nullptr);
            EXPECT_EQ(scan->messages, std::vector<std::string>{kIndexMessage});
        });
    EXPECT_EQ(total, 2);
}

// 100 distinct names in the first 100 records make the name table grow (at
// the 99th name), 1000 records the offset table: the name table, the offset
// table, the name table's growth, the offset table's growth.
std::string hundred_names() {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        if (i < 100) text += "> <F" + std::to_string(i) + ">\nv\n\n";
        text += "$$$$\n";
    }
    return text;
}

std::string names_up_to(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? ",F" : "F") + std::to_string(i);
    return text;
}

TEST(AllocationFailures, IndicesAndFieldNames) {
    TempDir dir;
    std::string path = dir.write("names.sdf", hundred_names());
    long total = each_failing_allocation(
        [&] {
            auto scan = std::make_unique<Scan>();
            MessageCapture capture;
            SfilePtr stream = open_sfile(path);
            std::vector<char> names(4096, 'x');
            scan->indices = static_cast<int *>(std::malloc(sizeof(int)));  // an earlier table
            scan->result = sdfile_indices_and_properties_fp(
                stream.get(), &scan->n_mols, &scan->indices, 1, names.data(), &scan->n_fields, 1);
            scan->field_names = names.data();
            scan->messages = capture.messages();
            return scan;
        },
        [&](long i, const std::unique_ptr<Scan> &scan) {
            EXPECT_EQ(scan->result, 0);
            switch (i) {
                case 0:  // no name table: the offsets without the names
                case 2:  // the name table cannot grow: the names found so far
                    EXPECT_EQ(scan->messages, std::vector<std::string>{kNameMessage});
                    EXPECT_EQ(scan->n_mols, 1000);
                    EXPECT_NE(scan->indices, nullptr);
                    EXPECT_EQ(scan->n_fields, i == 0 ? 0 : 99);
                    EXPECT_EQ(scan->field_names, i == 0 ? "no data fields" : names_up_to(99));
                    break;
                default:  // the offset table: nothing is handed over
                    EXPECT_EQ(scan->messages, std::vector<std::string>{kIndexMessage});
                    EXPECT_EQ(scan->n_mols, 0);
                    EXPECT_EQ(scan->indices, nullptr);
                    EXPECT_EQ(scan->n_fields, 0);
                    EXPECT_EQ(scan->field_names, "");
                    break;
            }
        });
    EXPECT_EQ(total, 4);

    total = each_failing_allocation(
        [&] {
            auto scan = std::make_unique<Scan>();
            MessageCapture capture;
            sfile *stream = sfopen(path.c_str(), "rb");
            std::vector<char> names(4096, 'x');
            scan->result = read_mdl_data_fields(stream, names.data(), 0, &scan->n_fields, 1);
            free_sfile(stream);  // the scan has closed the file under the handle
            scan->field_names = names.data();
            scan->messages = capture.messages();
            return scan;
        },
        [&](long i, const std::unique_ptr<Scan> &scan) {
            EXPECT_EQ(scan->result, 1);
            EXPECT_EQ(scan->messages, std::vector<std::string>{kNameMessage});
            EXPECT_EQ(scan->n_fields, i == 0 ? 0 : 99);
            EXPECT_EQ(scan->field_names, i == 0 ? "no data fields" : names_up_to(99));
        });
    EXPECT_EQ(total, 2);
}

// The flattened value's buffer is library-wide and only grows: a text longer
// than any before makes it grow once.
TEST(AllocationFailures, FlattenedValue) {
    std::string text(1 << 20, 'a');
    text[10] = '\n';
    long total = each_failing_allocation(
        [&] {
            text[0] = static_cast<char>(text[0] == 'a' ? 'b' : 'a');
            text += std::string(64, 'x');  // longer than the last run's buffer holds
            return std::string(mdl_process_data_value(text.c_str()));
        },
        [&](long, const std::string &flat) { EXPECT_EQ(flat, ""); });
    EXPECT_EQ(total, 1);
    std::string after = mdl_process_data_value("a\nb");
    EXPECT_EQ(after, "a | b");
}

}  // namespace
