// File handling of the vyrsd host: input checks, outputs that appear only
// when complete, private scratch directories beside a target.
#pragma once

#include <cstdio>
#include <string>

namespace vyrsd {

// Size of the regular file at path; reports a missing file, a directory, an
// unreadable file and one too large for the library's 32-bit offsets.
long long check_input(const std::string &path);

std::string directory_of(const std::string &path);

// Copies bytes [0, limit) of the file at path (all when limit < 0) onto out.
// false on a read or write error.
bool copy_file_bytes(const std::string &path, FILE *out, long long limit = -1);

// An output file that replaces its target only when committed: written to a
// temporary file in the target's directory (so that the rename is atomic) and
// removed when it is not committed.
class AtomicOutput {
   public:
    explicit AtomicOutput(std::string target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    FILE *stream() const { return fp_; }
    const std::string &target() const { return target_; }
    // Flushes, closes and renames onto the target; reports and exits on error.
    void commit();

   private:
    std::string target_;
    std::string temp_;
    FILE *fp_ = nullptr;
    int mode_;
};

// A fresh directory beside a target, removed with what it holds when it goes.
class ScratchDir {
   public:
    explicit ScratchDir(const std::string &directory);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

   private:
    std::string path_;
};

// Mode bits that a new file gets from the process's umask.
int default_file_mode();

}  // namespace vyrsd
