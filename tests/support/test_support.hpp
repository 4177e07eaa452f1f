// Fixtures shared by the test executables: temporary files that remove
// themselves, a capturing message sink, a recording status handler, and the
// allocation-failure hook.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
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

struct SfileCloser {
    void operator()(sfile *stream) const { sfclose(stream); }
};
using SfilePtr = std::unique_ptr<sfile, SfileCloser>;
SfilePtr open_sfile(const std::string &path, const char *mode = "rb");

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

// Allocation-failure injection: count the allocations of a clean run, then
// rerun with fail_allocation(i) for each i so that allocation i (from 0) fails.
long count_allocations(const std::function<void()> &operation);
void fail_allocation(long index);  // -1: none fail
void reset_allocation_hook();

}  // namespace vyrtest
