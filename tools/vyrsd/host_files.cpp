#include "host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "exit.hpp"

namespace vyrsd {

namespace {

std::string describe_errno(const std::string &path) { return path + ": " + std::strerror(errno); }

}  // namespace

long long check_input(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) fail(describe_errno(path));
    if (S_ISDIR(info.st_mode)) fail(path + ": Is a directory");
    if (!S_ISREG(info.st_mode)) fail(path + ": not a regular file");
    // The library keeps offsets as 32-bit ints: a larger file cannot be indexed.
    if (info.st_size > INT_MAX) {
        fail(path + ": larger than 2 GiB, beyond the reach of 32-bit offsets");
    }
    FILE *probe = std::fopen(path.c_str(), "rb");
    if (!probe) fail(describe_errno(path));
    std::fclose(probe);
    return static_cast<long long>(info.st_size);
}

std::string directory_of(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool copy_file_bytes(const std::string &path, FILE *out, long long limit) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    long long left = limit;
    while (limit < 0 || left > 0) {
        size_t want = buffer.size();
        if (limit >= 0 && static_cast<long long>(want) > left) want = static_cast<size_t>(left);
        size_t got = std::fread(buffer.data(), 1, want, in);
        if (got == 0) break;
        if (std::fwrite(buffer.data(), 1, got, out) != got) {
            ok = false;
            break;
        }
        left -= static_cast<long long>(got);
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    return ok;
}

int default_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~static_cast<int>(mask);
}

AtomicOutput::AtomicOutput(std::string target) : target_(std::move(target)) {
    struct stat info {};
    if (stat(target_.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) fail(target_ + ": Is a directory");
        mode_ = static_cast<int>(info.st_mode & 07777);
    } else {
        mode_ = default_file_mode();
    }
    std::string name =
        target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
    temp_ = directory_of(target_) + "/." + name + ".vyrsd-XXXXXX";
    std::vector<char> pattern(temp_.begin(), temp_.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    if (fd < 0) fail(target_ + ": cannot write: " + std::strerror(errno));
    temp_ = pattern.data();
    fp_ = fdopen(fd, "wb");
    if (!fp_) {
        close(fd);
        unlink(temp_.c_str());
        temp_.clear();
        fail(target_ + ": cannot write: " + std::strerror(errno));
    }
}

AtomicOutput::~AtomicOutput() {
    if (fp_) std::fclose(fp_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

void AtomicOutput::commit() {
    int saved = 0;  // errno of the first step that failed
    auto step = [&saved](bool ok) {
        if (!ok && saved == 0) saved = errno != 0 ? errno : EIO;
    };
    errno = 0;
    step(std::fflush(fp_) == 0 && !std::ferror(fp_));
    if (saved == 0 && fsync(fileno(fp_)) != 0 && errno != EINVAL) step(false);
    int closed = std::fclose(fp_);
    fp_ = nullptr;
    step(closed == 0);
    if (saved == 0) step(chmod(temp_.c_str(), static_cast<mode_t>(mode_)) == 0);
    if (saved == 0) step(std::rename(temp_.c_str(), target_.c_str()) == 0);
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
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vyrsd
