// The library on many threads at once, each thread on streams and records of
// its own: one generated file read record by record through its offset table
// by eight threads while the scans and the writers run beside them, every
// record, flattened value, message and status report the same as on one
// thread; the text of mdl_process_data_value, the number of the next status
// report and the allocation hook kept per thread.
//
// The message sink and the status handlers are the process's: the test's own
// write into the trace of the thread they are called on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../fuzz/record_trace.hpp"
#include "internal.hpp"
#include "path_switch.hpp"
#include "test_support.hpp"

using namespace vyrtest;
using vyrtrace::Event;
using vyrtrace::Trace;

namespace {

constexpr int kReaders = 8;
// More than the 5000 records between two progress reports of a scan.
constexpr int kRecords = 6000;

// ---- The file -------------------------------------------------------------------

// Record k of the generated file. Its shape follows from k, so that every
// stretch of the file mixes them: 1 to 12 atoms, charges, isotopes, property
// lines that are skipped with a message, a line in place of a property, data
// items in four header styles with values of one line, of several, of
// thousands of bytes, empty ones; CR LF line ends in some records; and
// records that fail with a message: a free-text program line, a V3000 table,
// an atom line that is not a number.
std::string varied_record(int k) {
    static constexpr const char *kSymbols[] = {"C", "N", "O", "S", "Cl", "Br"};
    static constexpr const char *kFields[] = {"ID", "NAME", "MW", "NOTE", "SMILES", "COMMENT"};
    std::vector<std::string> lines;
    auto add = [&lines](const char *format, auto... values) {
        char line[512];
        std::snprintf(line, sizeof line, format, values...);
        lines.emplace_back(line);
    };
    add(k % 41 == 5 ? "mol\x01%d" : "molecule %d", k);
    if (k % 13 == 7) {
        add("%s", "  free text where the program line stands");
    } else {
        add("  VyrTest %010d%s%2d%10.5f%12.5f%6d", 1222261200 + k, k % 2 ? "2D" : "3D", 1, 1.0,
            k * 0.5, k % 1000);
    }
    add("%s", k % 3 ? "generated for the thread tests" : "");
    int atoms = 1 + k % 12;
    add("%3d%3d  0  0  0  0  0  0  0  0999 %s", atoms, atoms - 1, k % 19 == 11 ? "V3000" : "V2000");
    for (int i = 0; i < atoms; ++i) {
        if (k % 23 == 17 && i == atoms / 2) {
            add("%s", "    zz.zzzz    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0");
            continue;
        }
        add("%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0  0  0  0",
            (k % 100) * 0.37 + i * 1.5, (i % 2) * 0.866 - k % 7, k % 2 ? 0.0 : i * 0.25,
            kSymbols[(k + i) % 6], i == 0 && k % 5 == 1 ? 3 : 0);
    }
    for (int i = 1; i < atoms; ++i) add("%3d%3d%3d  0", i, i + 1, 1 + (k + i) % 3);
    if (k % 17 == 9) add("%s", "X  not a property line");
    if (k % 3 == 0) add("M  CHG  1%4d  -1", atoms);
    if (k % 5 == 0) add("%s", "M  ISO  1   1  13");
    if (k % 7 == 3) add("%s", "M  SBV  1   1   2");
    if (k % 11 == 6) add("%s", "M  ZZZ  1   1");
    add("%s", "M  END");
    for (int j = 0; j < k % 7; ++j) {
        const char *name = kFields[(k + j) % 6];
        switch ((k / 300 + j) % 4) {
            case 0:
                add(">  <%s>", name);
                break;
            case 1:
                add("> <%s> (REG-%d)", name, k);
                break;
            case 2:
                add(">  <%s>  (12) ", name);
                break;
            default:
                add(">  (R7)  <%s>", name);
                break;
        }
        if (j == 0 && k % 31 == 8) {
            // an empty value: the blank line right after the header line
        } else if (j == 1 && k % 4 == 1) {
            add("line one of %d", k);
            add("%s", "line two");
            add("%s", "line three");
        } else if (j == 2 && k % 29 == 3) {
            for (int n = 0; n < 20; ++n)
                add("%s", std::string(150, static_cast<char>('a' + n)).c_str());
            add("%s", std::string(300, 'z').c_str());  // cut to the 256 columns read
        } else {
            add("value %d.%d", k, j);
        }
        add("%s", "");
    }
    add("%s", "$$$$");
    std::string end = k % 9 == 4 ? "\r\n" : "\n";
    std::string text;
    for (const std::string &line : lines) text += line + end;
    return text;
}

std::string varied_file() {
    std::string text;
    for (int k = 0; k < kRecords; ++k) text += varied_record(k);
    return text;
}

// ---- Traces of the calling thread ---------------------------------------------

// Polls of the calling thread's scan, and the poll that asks it to stop
// (0: none): a host answers an interrupt poll for one thread's scan alone.
thread_local int t_polls = 0;
thread_local int t_stop_at_poll = 0;

void VYR_CALL trace_status(const char *key, int mode, int number, void *, void *) {
    Event("status").text(key ? key : "(null)").number(mode).number(number);
}

int VYR_CALL answer_poll(void *) {
    Event("interrupt poll").number(t_polls);
    return ++t_polls == t_stop_at_poll ? 1 : 0;
}

// The process's hooks while a test runs: messages and status reports into the
// trace of the thread that they come from.
class TracingHooks {
   public:
    TracingHooks() {
        textport_set_sink(&vyrtrace::record_message, nullptr);
        tqU_set_handlers(&trace_status, &answer_poll, nullptr);
    }
    ~TracingHooks() {
        textport_set_sink(nullptr, nullptr);
        tqU_set_handlers(nullptr, nullptr, nullptr);
    }
    TracingHooks(const TracingHooks &) = delete;
    TracingHooks &operator=(const TracingHooks &) = delete;
};

// Runs body with its events going into trace, on the calling thread.
template <class Body>
void traced(Trace &trace, Body &&body) {
    vyrtrace::g_trace = &trace;
    body();
    vyrtrace::g_trace = nullptr;
}

// ---- What a host does ----------------------------------------------------------

// The file's data-field names in the slots that read_mdl_data_block takes.
struct WantedNames {
    std::vector<char> slots;
    int count = 0;
};

WantedNames all_field_names(const std::string &path) {
    std::vector<char> text(64 * 1024);
    int n_mols = 0;
    WantedNames names;
    OffsetTable table;
    sdfile_indices_and_properties(path.c_str(), &n_mols, &table.entries, 1, text.data(),
                                  &names.count, 1);
    names.slots.assign(static_cast<size_t>(names.count + 1) * vyr::kNameSlot, '\0');
    parse_data_fields(text.data(), names.slots.data());
    return names;
}

// Reads the record at offset whole, each value flattened too, and writes it
// to out; a record that does not read is passed over to its delimiter line.
void read_and_write_record(sfile *stream, int offset, const WantedNames &names, sfile *out) {
    Event("seek").number(sfseek(stream, offset, 0));
    OwnedMol mol;
    int header = read_mdl_header_block(stream, &mol.header);
    vyrtrace::record_header(header, mol.header, stream);
    int table = header ? read_mdl_ctab_block(stream, &mol.ctab) : 0;
    if (header) vyrtrace::record_table(table, mol.ctab, stream);
    int data = table ? read_mdl_data_block(stream, &mol.data, names.count, names.slots.data()) : 0;
    if (table) vyrtrace::record_data(data, mol.data, stream);
    for (int i = 0; i < mol.data.n_data; ++i) {
        const char *flat = mdl_process_data_value(mol.data.items[i].value);
        Event("flattened").text(flat);
    }
    if (data) {
        s_append_mdl_mol_to_file(&mol.header, &mol.ctab, out, 0);
        s_write_mdl_data_block_to_file(&mol.data, out);
        s_add_4dollar_line_to_file_fp(out);
        return;
    }
    sfseek(stream, offset, 0);
    skip_to_next_mol(stream);
    Event("passed over").at(stream);
}

void record_offsets(Event &event, const int *entries, int molecules) {
    for (int k = 0; entries && k <= molecules; ++k) event.number(entries[k]);
}

// The scans that run beside the readers, each on a stream of its own, with
// status reports.
void count_scan(const std::string &path) {
    SfilePtr stream = open_sfile(path);
    OffsetTable table;
    int molecules = count_molecules_in_file(stream.get(), &table.entries, 0);
    Event event("count");
    event.number(molecules);
    record_offsets(event, table.entries, molecules);
}

void indices_and_names_scan(const std::string &path) {
    std::vector<char> text(64 * 1024);
    OffsetTable table;
    int n_mols = 0, n_fields = 0;
    int result = sdfile_indices_and_properties(path.c_str(), &n_mols, &table.entries, 1,
                                               text.data(), &n_fields, 0);
    Event event("indices");
    event.number(result).number(n_mols).number(n_fields).text(text.data());
    record_offsets(event, table.entries, n_mols);
}

void names_scan(const std::string &path) {
    FILE *fp = std::fopen(path.c_str(), "rb");
    sfile *stream = fp2sfile(fp);
    std::vector<char> text(64 * 1024);
    int n_fields = 0;
    int result = read_mdl_data_fields(stream, text.data(), 0, &n_fields, 0);  // closes fp
    free_sfile(stream);
    Event("names").number(result).number(n_fields).text(text.data());
}

struct Scan {
    void (*run)(const std::string &path);
    int stop_at_poll;
};
// The last count is asked to stop at its first interrupt poll, after 5000
// records, while the first runs to the end.
constexpr Scan kScans[] = {
    {count_scan, 0}, {indices_and_names_scan, 0}, {names_scan, 0}, {count_scan, 1}};
constexpr int kScanCount = static_cast<int>(sizeof kScans / sizeof kScans[0]);

// Each scan starts as on a fresh thread: the start report shows the number
// that the thread set last.
void run_scan(const Scan &scan, const std::string &path) {
    tqU_MSG_ArgI(0);
    t_polls = 0;
    t_stop_at_poll = scan.stop_at_poll;
    scan.run(path);
    t_stop_at_poll = 0;
}

// Starts body(i) on n threads at once and waits for all of them.
template <class Body>
void on_threads(int n, Body &&body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < n) std::this_thread::yield();
            body(i);
        });
    }
    for (std::thread &thread : threads) thread.join();
}

// Each test with the readers' fast line path and with the field-by-field
// reference, whose field reads go through the thread's scratch lines on
// every field; the path is chosen before any thread starts.
class Threads : public ::testing::TestWithParam<bool> {
   protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        path_ = new std::string(dir_->write("varied.sdf", varied_file()));
    }
    static void TearDownTestSuite() {
        delete path_;
        delete dir_;
    }
    static const std::string &path() { return *path_; }

   private:
    static TempDir *dir_;
    static std::string *path_;
    PathSwitch path_switch_{GetParam()};
};
TempDir *Threads::dir_ = nullptr;
std::string *Threads::path_ = nullptr;

// Reader r reads records r, r + 8, ... and writes them to outputs[r]; on one
// thread, reader after reader, or on eight at once, with the scans beside.
struct Results {
    std::vector<Trace> records = std::vector<Trace>(kRecords);
    Trace scans[kScanCount];
    std::vector<std::string> outputs;
};

void read_slice(const std::string &path, const WantedNames &names, const int *offsets, int reader,
                const std::string &output, Results &run) {
    SfilePtr stream = open_sfile(path);
    SfilePtr out = open_sfile(output, "wb");
    ASSERT_TRUE(stream && out);
    for (int k = reader; k < kRecords; k += kReaders) {
        traced(run.records[k],
               [&] { read_and_write_record(stream.get(), offsets[k], names, out.get()); });
    }
}

TEST_P(Threads, EightReadersThroughTheOffsetTableGiveWhatOneGives) {
    TracingHooks hooks;
    OffsetTable table;
    ASSERT_EQ(sdfile_count_mols(path().c_str(), &table.entries, 1), kRecords);
    WantedNames names = all_field_names(path());
    ASSERT_EQ(names.count, 6);

    TempDir out;
    auto run_all = [&](Results &run, const char *name, bool at_once) {
        for (int r = 0; r < kReaders; ++r) {
            run.outputs.push_back(out.file(name + std::to_string(r) + ".sdf"));
        }
        auto worker = [&](int i) {
            if (i < kReaders) {
                read_slice(path(), names, table.entries, i, run.outputs[i], run);
            } else {
                traced(run.scans[i - kReaders], [&] { run_scan(kScans[i - kReaders], path()); });
            }
        };
        if (at_once) {
            on_threads(kReaders + kScanCount, worker);
        } else {
            for (int i = 0; i < kReaders + kScanCount; ++i) worker(i);
        }
    };
    Results alone, at_once;
    run_all(alone, "alone", false);
    run_all(at_once, "at-once", true);

    int failed = 0, with_messages = 0;
    for (int k = 0; k < kRecords; ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        EXPECT_EQ(vyrtrace::first_difference(at_once.records[k], alone.records[k]), "");
        failed += alone.records[k].text.find("passed over") != std::string::npos;
        with_messages += alone.records[k].text.find("message:") != std::string::npos;
    }
    // The file is what it is meant to be: records that fail and records that
    // send messages, all through it.
    EXPECT_GT(failed, kRecords / 20);
    EXPECT_GT(with_messages, kRecords / 5);
    for (int s = 0; s < kScanCount; ++s) {
        SCOPED_TRACE("scan " + std::to_string(s));
        EXPECT_EQ(vyrtrace::first_difference(at_once.scans[s], alone.scans[s]), "");
        EXPECT_NE(alone.scans[s].text.find("SDFILE_CHECKING"), std::string::npos);
    }
    EXPECT_NE(alone.scans[0].text.find("count: 6000"), std::string::npos);
    EXPECT_NE(alone.scans[kScanCount - 1].text.find("count: 5000"), std::string::npos);
    for (int r = 0; r < kReaders; ++r) {
        std::string written = read_file(alone.outputs[r]);
        EXPECT_GT(written.size(), 0u);
        EXPECT_EQ(read_file(at_once.outputs[r]), written) << "reader " << r;
    }
}

// ---- Per-thread state, step by step ----------------------------------------------

// Runs first() on a thread of its own, then second() on another while the
// first waits, then then() on the first: what one thread left cannot reach
// the other.
void interleaved(const std::function<void()> &first, const std::function<void()> &second,
                 const std::function<void()> &then) {
    std::thread one([&] {
        first();
        std::thread two(second);
        two.join();
        then();
    });
    one.join();
}

TEST(ThreadState, ValueTextStaysUntilTheSameThreadsNextCall) {
    const char *mine = nullptr;
    std::string theirs, seen;
    interleaved([&] { mine = mdl_process_data_value("first\nthread"); },
                [&] { theirs = mdl_process_data_value(std::string(5000, 'x').c_str()); },
                [&] { seen = mine; });
    EXPECT_EQ(seen, "first | thread");
    EXPECT_EQ(theirs, std::string(5000, 'x'));
}

TEST(ThreadState, StatusNumberBelongsToTheThreadThatSetIt) {
    TracingHooks hooks;
    Trace first, second;
    interleaved(
        [&] {
            vyrtrace::g_trace = &first;
            tqU_MSG_ArgI(11);
        },
        [&] {
            traced(second, [] {
                tqU_MSG_ArgI(22);
                tqU_INT_ReportStatus("SECOND", 2, nullptr);
            });
        },
        [&] {
            tqU_INT_ReportStatus("FIRST", 2, nullptr);
            vyrtrace::g_trace = nullptr;
        });
    EXPECT_EQ(first.text, "status: [FIRST] 2 11");
    EXPECT_EQ(second.text, "status: [SECOND] 2 22");
}

TEST(ThreadState, AllocationHookCountsAndFailsOnItsOwnThread) {
    // On a fresh thread mdl_process_data_value grows its text: one allocation.
    std::string failing, beside;
    long counted_beside = -1;
    interleaved([&] { fail_allocation(0); },
                [&] {
                    counted_beside =
                        count_allocations([&] { beside = mdl_process_data_value("a\nb"); });
                },
                [&] {
                    failing = mdl_process_data_value("a\nb");
                    reset_allocation_hook();
                });
    EXPECT_EQ(counted_beside, 1);
    EXPECT_EQ(beside, "a | b");
    EXPECT_EQ(failing, "");
}

// The allocation-failure loop of one record's read on eight threads at once:
// each thread's failures fall where they fall on one thread.
TEST_P(Threads, AllocationFailuresOfEachThreadAreItsOwn) {
    TracingHooks hooks;
    OffsetTable table;
    ASSERT_EQ(sdfile_count_mols(path().c_str(), &table.entries, 1), kRecords);
    WantedNames names = all_field_names(path());
    TempDir out;
    constexpr int kRecord = 3;  // a charge, a property skipped, a value of 3 kB
    auto failure_loop = [&](int thread) {
        SfilePtr stream = open_sfile(path());
        SfilePtr written = open_sfile(out.file(std::to_string(thread) + ".sdf"), "wb");
        std::vector<std::string> outcomes;
        long total = each_failing_allocation(
            [&] {
                Trace trace;
                traced(trace, [&] {
                    read_and_write_record(stream.get(), table.entries[kRecord], names,
                                          written.get());
                });
                return trace.text;
            },
            [&](long, const std::string &outcome) { outcomes.push_back(outcome); });
        outcomes.push_back(std::to_string(total));
        return outcomes;
    };
    // On a fresh thread too, whose value text has not grown yet.
    std::vector<std::string> alone;
    std::thread([&] { alone = failure_loop(kReaders); }).join();
    ASSERT_GT(alone.size(), 3u);
    std::vector<std::vector<std::string>> at_once(kReaders);
    on_threads(kReaders, [&](int i) { at_once[i] = failure_loop(i); });
    for (int i = 0; i < kReaders; ++i) {
        ASSERT_EQ(at_once[i].size(), alone.size()) << "thread " << i;
        for (size_t j = 0; j < alone.size(); ++j) {
            EXPECT_TRUE(at_once[i][j] == alone[j]) << "thread " << i << ", outcome " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Threads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "fast_line_path" : "field_by_field";
                         });

}  // namespace
