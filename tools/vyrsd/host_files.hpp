// File handling of the vyrsd host: input checks, outputs that appear only
// when complete, private scratch directories beside a target.
#pragma once

#include <cstdio>
#include <string>

namespace vyrsd {

// Size of the regular file (or pipe) at path; reports a missing file, a
// directory, a device and an unreadable file.
long long check_input(const std::string &path);

std::string directory_of(const std::string &path);

enum class LineEnd { as_is, closed };

// Copies bytes [from, to) of in onto out (to the end of in when to < 0). With
// LineEnd::closed, a line end follows when the last byte copied is another, so
// that what is written next starts a line. false on a seek, read or write
// error, and when in ends before to.
bool copy_bytes(FILE *in, FILE *out, long long from, long long to, LineEnd end = LineEnd::as_is);

// The same from the start of the file at path.
bool copy_file_bytes(const std::string &path, FILE *out, long long to = -1,
                     LineEnd end = LineEnd::as_is);

// The file that writing to path reaches: path itself, or the file behind the
// symbolic links that path names, which need not exist yet. Renaming onto it
// keeps the links.
std::string file_behind(const std::string &path);

// An output that replaces its target only when committed: written to a
// temporary file in the directory of the file it replaces (so that the rename
// is atomic) and removed when it is not committed. On a symbolic link, the
// file behind the link is replaced and the link stays. What cannot be
// replaced, a device, a FIFO and standard output ("-"), is written through.
class AtomicOutput {
   public:
    explicit AtomicOutput(std::string target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    FILE *stream() const { return fp_; }
    const std::string &target() const { return target_; }
    // The regular file that commit replaces; empty when written through.
    const std::string &file() const { return file_; }
    // Flushes, closes and renames onto the file; reports and exits on error.
    // Standard output is left open, to the check at the end of the program.
    void commit();

   private:
    void open_through();
    void open_temporary();

    std::string target_;
    std::string file_;
    std::string temp_;
    FILE *fp_ = nullptr;
    int mode_ = 0;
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
