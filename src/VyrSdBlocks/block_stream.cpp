#include "block_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "sources.hpp"

namespace vyrb {

BlockStream::BlockStream(const Bytes &bytes, std::int64_t length, std::string suffix)
    : bytes_(bytes),
      length_(length),
      suffix_(std::move(suffix)),
      buffer_(new (std::nothrow) char[kBuffer]) {
    cookie_io_functions_t functions{};
    functions.read = &BlockStream::read;
    functions.seek = &BlockStream::seek;
    file_ = fopencookie(this, "rb", functions);
    // A cookie stream reads through its buffer, BUFSIZ bytes at a time unless
    // given a larger one: one pread per 128 KiB keeps the reading of a block
    // close to the library's reading of the file.
    if (file_ && buffer_) std::setvbuf(file_, buffer_.get(), _IOFBF, kBuffer);
    if (file_) stream_ = fp2sfile(file_);
    if (!stream_) {
        if (file_) std::fclose(file_);
        throw Failure("no stream for a block: out of memory");
    }
}

BlockStream::~BlockStream() {
    free_sfile(stream_);
    std::fclose(file_);
}

ssize_t BlockStream::read(void *cookie, char *to, size_t n) {
    auto *self = static_cast<BlockStream *>(cookie);
    std::int64_t total = self->length_ + static_cast<std::int64_t>(self->suffix_.size());
    n = static_cast<size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(n), std::max<std::int64_t>(0, total - self->position_)));
    size_t done = 0;
    if (self->position_ < self->length_) {
        size_t own =
            static_cast<size_t>(std::min<std::int64_t>(n, self->length_ - self->position_));
        if (self->bytes_.memory) {
            std::memcpy(to, self->bytes_.memory + self->position_, own);
        } else {
            ssize_t got;
            do {
                got = pread(self->bytes_.fd, to, own,
                            static_cast<off_t>(self->bytes_.start + self->position_));
            } while (got < 0 && errno == EINTR);
            if (got < 0) return -1;
            own = static_cast<size_t>(got);
            if (own == 0) return 0;  // the file was cut short under the block
        }
        done = own;
        self->position_ += static_cast<std::int64_t>(own);
        // A short read of the file: the rest on the next call.
        if (done < n && !self->bytes_.memory) return static_cast<ssize_t>(done);
    }
    if (done < n) {
        size_t from = static_cast<size_t>(self->position_ - self->length_);
        std::memcpy(to + done, self->suffix_.data() + from, n - done);
        self->position_ += static_cast<std::int64_t>(n - done);
        done = n;
    }
    return static_cast<ssize_t>(done);
}

int BlockStream::seek(void *cookie, off64_t *offset, int whence) {
    auto *self = static_cast<BlockStream *>(cookie);
    std::int64_t total = self->length_ + static_cast<std::int64_t>(self->suffix_.size());
    std::int64_t target = *offset;
    if (whence == SEEK_CUR) target += self->position_;
    if (whence == SEEK_END) target += total;
    if (target < 0) return -1;
    self->position_ = target;
    *offset = target;
    return 0;
}

}  // namespace vyrb
