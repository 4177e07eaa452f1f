/*
 * Checks input paths, copies byte ranges between stdio streams and builds outputs in a temporary
 * file that takes its target's place by rename. The AtomicOutput constructor chooses the route:
 * standard output, a device or FIFO opened as it is, or a temporary beside the file that the links
 * lead to. The caller writes to stream() and then calls commit; without that, the destructor
 * closes and unlinks the temporary. Failures end in fail with the text of errno, while the copy
 * functions return false and leave the report to their caller.
 */
#include "host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "exit.hpp"

namespace vyrsd {

namespace {

std::string describe_errno(const std::string &path) { return path + ": " + std::strerror(errno); }

}  // namespace

long long check_input(const std::string &path) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by what it points to.
    if (stat(path.c_str(), &info) != 0) fail(describe_errno(path));
    if (S_ISDIR(info.st_mode)) fail(path + ": Is a directory");
    // A pipe named by path (as the shell's <(...) gives) is read as a stream.
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) fail(path + ": not a regular file");
    if (access(path.c_str(), R_OK) != 0) fail(describe_errno(path));
    return static_cast<long long>(info.st_size);
}

std::string directory_of(const std::string &path) {
    // "a/b/c" gives "a/b", "/x" gives "/" and "x" gives ".", so the result can be joined with "/"
    // and a name.
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool copy_bytes(FILE *in, FILE *out, long long from, long long to, LineEnd end) {
    if (fseeko(in, static_cast<off_t>(from), SEEK_SET) != 0) return false;
    char buffer[1 << 14];
    char last = '\n';  // nothing copied: no line to close
    // -1 means up to the end of in; it is not counted down, so only an empty read ends the loop.
    // For 0 to 40000 the reads ask for 16384, 16384 and 7232 bytes.
    long long left = to < 0 ? -1 : to - from;
    while (left != 0) {
        size_t want = sizeof buffer;
        if (left > 0 && static_cast<long long>(want) > left) want = static_cast<size_t>(left);
        size_t got = std::fread(buffer, 1, want, in);
        if (got == 0) break;
        if (std::fwrite(buffer, 1, got, out) != got) return false;
        last = buffer[got - 1];
        if (left > 0) left -= static_cast<long long>(got);
    }
    // An empty read is either an error or the end of input; bytes still owed mean that in ended
    // before to.
    if (std::ferror(in) || left > 0) return false;
    return end == LineEnd::as_is || last == '\n' || std::fputc('\n', out) != EOF;
}

bool copy_file_bytes(const std::string &path, FILE *out, long long to, LineEnd end) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    bool ok = copy_bytes(in, out, 0, to, end);
    std::fclose(in);
    return ok;
}

std::string file_behind(const std::string &path) {
    constexpr int most_links = 40;  // as many as the kernel follows in one path
    std::string current = path;
    for (int links = 0; links < most_links; ++links) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        // realpath follows the whole chain at once but needs the last file to exist; it allocates
        // its result, hence std::free.
        std::unique_ptr<char, void (*)(void *)> resolved(realpath(current.c_str(), nullptr),
                                                         std::free);
        if (resolved) return resolved.get();
        // A link to a file yet to be made: followed one step at a time.
        char text[PATH_MAX];
        ssize_t length = readlink(current.c_str(), text, sizeof text);
        // readlink cuts a long text silently, so a full buffer may hold only part of it and is not
        // used.
        if (length < 0 || static_cast<size_t>(length) >= sizeof text) return current;
        std::string next(text, static_cast<size_t>(length));
        // A relative link counts from the directory that holds it: /a/l with the text b/f leads to
        // /a/b/f.
        current = next[0] == '/' ? next : directory_of(current) + "/" + next;
    }
    fail(path + ": cannot write: " + std::strerror(ELOOP));
}

int default_file_mode() {
    // umask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
    // gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~static_cast<int>(mask);
}

AtomicOutput::AtomicOutput(std::string target) : target_(std::move(target)) {
    if (target_ == "-") {
        fp_ = stdout;
        return;
    }
    struct stat info {};
    if (stat(target_.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) fail(target_ + ": Is a directory");
        if (!S_ISREG(info.st_mode)) {
            open_through();
            return;
        }
        // The replaced file's permission bits are kept for commit, since mkstemp makes the
        // temporary with mode 0600.
        mode_ = static_cast<int>(info.st_mode & 07777);
    } else {
        mode_ = default_file_mode();
    }
    // Also reached for a link whose file does not exist yet, as stat fails on it.
    file_ = file_behind(target_);
    open_temporary();
}

// A device or a FIFO: opened as it is, neither created nor truncated.
void AtomicOutput::open_through() {
    int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(target_ + ": cannot write: " + std::strerror(errno));
    fp_ = fdopen(fd, "wb");
    if (!fp_) {
        close(fd);
        fail(target_ + ": cannot write: " + std::strerror(errno));
    }
}

void AtomicOutput::open_temporary() {
    std::string name =
        file_.substr(file_.rfind('/') == std::string::npos ? 0 : file_.rfind('/') + 1);
    // For out/a.sdf the pattern is out/.a.sdf.vyrsd-XXXXXX, in the same directory because rename
    // cannot cross file systems.
    temp_ = directory_of(file_) + "/." + name + ".vyrsd-XXXXXX";
    std::vector<char> pattern(temp_.begin(), temp_.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        temp_.clear();
        fail(target_ + ": cannot write: " + std::strerror(errno));
    }
    temp_ = pattern.data();
    fp_ = fdopen(fd, "wb");
    if (!fp_) {
        close(fd);
        // The destructor does not run for an object whose constructor did not finish, so the
        // temporary is removed here.
        unlink(temp_.c_str());
        temp_.clear();
        fail(target_ + ": cannot write: " + std::strerror(errno));
    }
}

AtomicOutput::~AtomicOutput() {
    if (fp_ && fp_ != stdout) std::fclose(fp_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

void AtomicOutput::commit() {
    if (fp_ == stdout) {
        fp_ = nullptr;
        return;
    }
    int saved = 0;  // errno of the first step that failed
    // Keeps the errno of the first failure, as later steps may overwrite it; EIO stands in when a
    // step failed without setting one.
    auto step = [&saved](bool ok) {
        if (!ok && saved == 0) saved = errno != 0 ? errno : EIO;
    };
    bool replacing = !file_.empty();
    errno = 0;
    step(std::fflush(fp_) == 0 && !std::ferror(fp_));
    // EINVAL means that the file does not support syncing, which is no reason to give up the
    // output.
    if (replacing && saved == 0 && fsync(fileno(fp_)) != 0 && errno != EINVAL) step(false);
    int closed = std::fclose(fp_);
    // fclose ends the stream even when it fails, so the pointer is dropped to keep the destructor
    // from closing it again.
    fp_ = nullptr;
    step(closed == 0);
    // Done before the rename, so that the file never appears under its final name with the
    // temporary's mode.
    if (replacing && saved == 0) step(chmod(temp_.c_str(), static_cast<mode_t>(mode_)) == 0);
    if (replacing && saved == 0) step(std::rename(temp_.c_str(), file_.c_str()) == 0);
    if (saved != 0) fail(target_ + ": cannot write: " + std::strerror(saved));
    temp_.clear();
}

ScratchDir::ScratchDir(const std::string &directory) {
    std::string pattern_text = directory + "/.vyrsd-XXXXXX";
    std::vector<char> pattern(pattern_text.begin(), pattern_text.end());
    pattern.push_back('\0');
    if (!mkdtemp(pattern.data())) fail(directory + ": cannot write: " + std::strerror(errno));
    path_ = pattern.data();
}

ScratchDir::~ScratchDir() {
    // The error_code overload reports failures without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vyrsd
