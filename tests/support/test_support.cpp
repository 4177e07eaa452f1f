#include "test_support.hpp"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "internal.hpp"

namespace vyrtest {

TempDir::TempDir() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("vyrtest-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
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

SfilePtr open_sfile(const std::string &path, const char *mode) {
    return SfilePtr(sfopen(path.c_str(), mode));
}

MessageCapture::MessageCapture() { textport_set_sink(&MessageCapture::sink, this); }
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
    return self->interrupt_at_ != 0 && self->polls_ == self->interrupt_at_;
}

long count_allocations(const std::function<void()> &operation) {
    vyr::alloc_hook::fail_at = -1;
    vyr::alloc_hook::count = 0;
    operation();
    return vyr::alloc_hook::count;
}

void fail_allocation(long index) {
    vyr::alloc_hook::count = 0;
    vyr::alloc_hook::fail_at = index;
}

void reset_allocation_hook() {
    vyr::alloc_hook::fail_at = -1;
    vyr::alloc_hook::count = 0;
}

}  // namespace vyrtest
