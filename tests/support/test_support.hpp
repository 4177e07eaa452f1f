// Fixtures shared by the test executables: temporary files that remove
// themselves, a capturing message sink, a recording status handler, records
// and offset tables released however a test ends, the allocation-failure
// hook, names for the cases of parameterised tables, seeks past 2 GiB and a
// child process under a file size limit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VyrKxutil.h"
#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"

namespace vyrtest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
   public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // Path of a file in the directory, as a string for the C interface.
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    // Writes bytes exactly as given (binary) and returns the file's path.
    std::string write(const std::string &name, const std::string &bytes) const;

   private:
    std::filesystem::path path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
// The names of a directory's entries, sorted.
std::vector<std::string> directory_entries(const std::filesystem::path &dir);
// text, `times` times over.
std::string repeat(std::string_view text, size_t times);

struct SfileCloser {
    void operator()(sfile *stream) const { sfclose(stream); }
};
using SfilePtr = std::unique_ptr<sfile, SfileCloser>;
SfilePtr open_sfile(const std::string &path, const char *mode = "rb");

// Seeks a host stream to an offset from the start that a long may not hold
// (past 2 GiB, and on 32-bit hosts). 0 on success, as fseek.
int seek_far(FILE *fp, long long offset);

// Collects every textport message while it lives.
class MessageCapture {
   public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    const std::vector<std::string> &messages() const { return messages_; }
    std::string text() const;  // all messages joined
    void clear() { messages_.clear(); }

   private:
    static void VYR_CALL sink(const char *message, void *user);
    std::vector<std::string> messages_;
};

// Records every status report and answers interrupt polls; interrupt_at is
// the number of the poll (from 1) that asks to stop, 0 for never.
class StatusRecorder {
   public:
    struct Report {
        std::string key;  // "(null)" for a null key
        int mode;
        int number;
        void *context;
    };
    explicit StatusRecorder(int interrupt_at = 0);
    ~StatusRecorder();
    StatusRecorder(const StatusRecorder &) = delete;
    StatusRecorder &operator=(const StatusRecorder &) = delete;

    const std::vector<Report> &reports() const { return reports_; }
    int polls() const { return polls_; }

   private:
    static void VYR_CALL on_status(const char *key, int mode, int number, void *context,
                                   void *user);
    static int VYR_CALL on_interrupt(void *user);
    std::vector<Report> reports_;
    int polls_ = 0;
    int interrupt_at_;
};

// The records of one molecule as the readers fill them, initialised empty and
// released with free_mdl_mol however the test ends.
struct OwnedMol {
    mdl_header_struc header{};
    mdl_ctab_struc ctab{};
    mdl_data_block data{};

    OwnedMol() {
        mdl_init_header_struc(&header);
        mdl_init_ctab_struc(&ctab);
        init_mdl_data_block(&data);
    }
    ~OwnedMol() { free_mdl_mol(&ctab, &data); }
    OwnedMol(const OwnedMol &) = delete;
    OwnedMol &operator=(const OwnedMol &) = delete;
};

// An offset table handed over by a scan, released with the object.
struct OffsetTable {
    int *entries = nullptr;

    OffsetTable() = default;
    ~OffsetTable() { std::free(entries); }
    OffsetTable(const OffsetTable &) = delete;
    OffsetTable &operator=(const OffsetTable &) = delete;

    // The first n entries, none when there is no table.
    std::vector<int> first(size_t n) const {
        return entries ? std::vector<int>(entries, entries + n) : std::vector<int>{};
    }
};

// Allocation-failure injection: count the allocations of a clean run, then
// rerun with fail_allocation(i) for each i so that allocation i (from 0) fails.
long count_allocations(const std::function<void()> &operation);
void fail_allocation(long index);  // -1: none fail
void reset_allocation_hook();

// Runs `run` with no allocation failing to count its allocations, then once
// with each of them failing in turn, then once more with none failing, so
// that a failure cannot leave anything behind that breaks the next call. Each
// outcome goes to check(failing, outcome), failing -1 on the runs where none
// fails; the hook is reset before the check. Returns the number of
// allocations.
template <class Run, class Check>
long each_failing_allocation(Run &&run, Check &&check) {
    auto clean_run = [&](const char *which) {
        SCOPED_TRACE(which);
        decltype(run()) outcome;
        long total = count_allocations([&] { outcome = run(); });
        check(-1L, outcome);
        return total;
    };
    long total = clean_run("no allocation fails");
    for (long i = 0; i < total; ++i) {
        SCOPED_TRACE("allocation " + std::to_string(i) + " of " + std::to_string(total) + " fails");
        fail_allocation(i);
        auto outcome = run();
        reset_allocation_hook();
        check(i, outcome);
    }
    clean_run("no allocation fails after the failures");
    return total;
}

// Names the cases of a parameterised table.
//
// test_name: any text as a test name; each character that a name cannot hold
// becomes "_". described: a case's name from its `description` member.
std::string test_name(std::string_view text);
inline constexpr auto described = [](const auto &info) {
    return test_name(info.param.description);
};

#if !defined(_WIN32)
// Runs body() in a child process whose files cannot grow beyond `bytes` (a
// write past it fails with EFBIG instead of ending the process) and returns
// the child's exit code: body's result, 128 + the signal that ended it, 100
// when the limit could not be set, -1 when no child ran.
int in_child_with_file_size_limit(std::uintmax_t bytes, const std::function<int()> &body);
#endif

}  // namespace vyrtest
