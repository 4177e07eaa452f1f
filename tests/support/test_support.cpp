/*
 * Implements the helpers that tests use to set up files, watch the library's callbacks and provoke
 * failures. The message and status recorders register static callbacks with `this` as the user
 * pointer in their constructors, collect into their own vectors, and unregister in their
 * destructors. The allocation helpers share the global counters of vyr::alloc_hook, so a counting
 * run and a failing run must follow one another. Outside Windows, a forked child carries a file
 * size limit so that the test process keeps its own.
 */
#include "test_support.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "internal.hpp"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vyrtest {

TempDir::TempDir() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("vyrtest-" + std::to_string(random()));
        // create_directory returns false when the name already exists, so a collision draws
        // another number; other errors throw at once.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away permissions on the directory; without owner access its entries
    // could not be removed. Errors go to `ignored` because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string &name, const std::string &bytes) const {
    std::string path = file(name);
    write_file(path, bytes);
    return path;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> directory_entries(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string repeat(std::string_view text, size_t times) {
    std::string all;
    all.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) all += text;
    return all;
}

SfilePtr open_sfile(const std::string &path, const char *mode) {
    return SfilePtr(sfopen(path.c_str(), mode));
}

int seek_far(FILE *fp, long long offset) {
#if defined(_WIN32)
    return _fseeki64(fp, offset, SEEK_SET);
#else
    return fseeko(fp, static_cast<off_t>(offset), SEEK_SET);
#endif
}

MessageCapture::MessageCapture() { textport_set_sink(&MessageCapture::sink, this); }
// Clears the sink instead of restoring an earlier one, so two captures should not overlap.
MessageCapture::~MessageCapture() { textport_set_sink(nullptr, nullptr); }

void VYR_CALL MessageCapture::sink(const char *message, void *user) {
    static_cast<MessageCapture *>(user)->messages_.emplace_back(message);
}

std::string MessageCapture::text() const {
    std::string all;
    for (const auto &message : messages_) all += message;
    return all;
}

StatusRecorder::StatusRecorder(int interrupt_at) : interrupt_at_(interrupt_at) {
    tqU_set_handlers(&StatusRecorder::on_status, &StatusRecorder::on_interrupt, this);
}
StatusRecorder::~StatusRecorder() { tqU_set_handlers(nullptr, nullptr, nullptr); }

void VYR_CALL StatusRecorder::on_status(const char *key, int mode, int number, void *context,
                                        void *user) {
    static_cast<StatusRecorder *>(user)->reports_.push_back(
        {key ? key : "(null)", mode, number, context});
}

int VYR_CALL StatusRecorder::on_interrupt(void *user) {
    auto *self = static_cast<StatusRecorder *>(user);
    ++self->polls_;
    // Equality makes the request once: with interrupt_at 3, polls 1 and 2 return 0, poll 3 returns
    // 1 and poll 4 returns 0 again.
    return self->interrupt_at_ != 0 && self->polls_ == self->interrupt_at_;
}

long count_allocations(const std::function<void()> &operation) {
    vyr::alloc_hook::fail_at = -1;
    vyr::alloc_hook::count = 0;
    operation();
    return vyr::alloc_hook::count;
}

void fail_allocation(long index) {
    // Restarting the count makes index relative to this call, matching the numbering of a run
    // under count_allocations.
    vyr::alloc_hook::count = 0;
    vyr::alloc_hook::fail_at = index;
}

void reset_allocation_hook() {
    vyr::alloc_hook::fail_at = -1;
    vyr::alloc_hook::count = 0;
}

std::string test_name(std::string_view text) {
    std::string name(text);
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

#if !defined(_WIN32)
int in_child_with_file_size_limit(std::uintmax_t bytes, const std::function<int()> &body) {
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit cap = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(100);
        // _exit skips the exit handlers and stream flushing inherited from the parent. Only the
        // low 8 bits of the result reach the parent, so body should return 0 to 255.
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    // A child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace vyrtest
