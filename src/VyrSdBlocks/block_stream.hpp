// A block's bytes as a stream of its own that starts at offset 0: bytes in
// memory or a range of a file (read with pread, so that the library reads a
// block of a plain file as straight from the file as it reads the file), and
// bytes that a scan adds after them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "VyrUtil.h"

namespace vyrb {

// Where the bytes of a block are: memory when not null, else the file fd
// from offset start.
struct Bytes {
    const char *memory = nullptr;
    int fd = -1;
    std::int64_t start = 0;
};

class BlockStream {
   public:
    // The first length bytes, then the suffix. Throws Failure when no stream
    // can be made.
    BlockStream(const Bytes &bytes, std::int64_t length, std::string suffix = "");
    ~BlockStream();
    BlockStream(const BlockStream &) = delete;
    BlockStream &operator=(const BlockStream &) = delete;

    sfile *stream() const { return stream_; }
    FILE *file() const { return file_; }

   private:
    static ssize_t read(void *cookie, char *to, size_t n);
    static int seek(void *cookie, off64_t *offset, int whence);

    static constexpr size_t kBuffer = 128 * 1024;

    Bytes bytes_;
    std::int64_t length_;
    std::string suffix_;
    std::unique_ptr<char[]> buffer_;
    std::int64_t position_ = 0;
    FILE *file_ = nullptr;
    sfile *stream_ = nullptr;
};

}  // namespace vyrb
