// Where the text of an input comes from: a plain file read by offset, or a
// sequence of bytes (a gzip file inflated, a stream of the host) gathered in
// memory as far as the cutter asks for it.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vyrb {

// A failure with the text that vyrb_error gives.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bytes one after the other, as stored: a file read by offset, or a stream.
class ByteSource {
   public:
    virtual ~ByteSource() = default;
    // Up to n bytes; 0 at the end. Throws Failure on a read error.
    virtual size_t read(unsigned char *to, size_t n) = 0;
    // Goes to offset; false when the source cannot.
    virtual bool seek(std::int64_t offset) = 0;
    // Bytes read from the start of the source.
    virtual std::int64_t position() const = 0;
};

// A file descriptor read with pread at an offset of its own, so that several
// readers of one file never move each other.
class FdSource : public ByteSource {
   public:
    explicit FdSource(int fd, std::int64_t position = 0) : fd_(fd), position_(position) {}
    size_t read(unsigned char *to, size_t n) override;
    bool seek(std::int64_t offset) override {
        position_ = offset;
        return true;
    }
    std::int64_t position() const override { return position_; }

   private:
    int fd_;
    std::int64_t position_;
};

// A stream of the host, read from its position on; the bytes of head come
// first (those read to tell gzip from plain text).
class StreamSource : public ByteSource {
   public:
    StreamSource(FILE *fp, std::string head) : fp_(fp), head_(std::move(head)) {}
    size_t read(unsigned char *to, size_t n) override;
    bool seek(std::int64_t) override { return false; }
    std::int64_t position() const override { return position_; }

   private:
    FILE *fp_;
    std::string head_;
    size_t head_used_ = 0;
    std::int64_t position_ = 0;
};

// A place in a gzip file where inflating can start: at the start of a
// member, or at a deflate block boundary inside one with the 32 KiB of text
// before it (zlib's zran example keeps the same).
struct Checkpoint {
    std::int64_t text;    // offset in the text
    std::int64_t stored;  // offset of the next compressed byte
    int bits;             // bits of the byte before `stored` still to be used
    bool member_start;
    std::vector<unsigned char> window;
};

// The checkpoints of one gzip file, in order of their offsets.
class Checkpoints {
   public:
    // Text between two checkpoints.
    static constexpr std::int64_t kSpacing = std::int64_t{4} << 20;
    bool due(std::int64_t text) const {
        return points_.empty() || text >= points_.back().text + kSpacing;
    }
    void add(Checkpoint point) { points_.push_back(std::move(point)); }
    // The last checkpoint at or before the offset; null when there is none.
    const Checkpoint *before(std::int64_t text) const;

   private:
    std::vector<Checkpoint> points_;
};

// Gzip members inflated one after the other, from the start or from a
// checkpoint; adds checkpoints as it passes the spacing when given a list.
class Inflater {
   public:
    Inflater(ByteSource &source, Checkpoints *points);
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Starts at the checkpoint instead of the beginning of the file.
    void start_at(const Checkpoint &point);
    // Up to n bytes of text; 0 at the end. Throws Failure on damaged or
    // truncated data.
    size_t read(char *to, size_t n);
    std::int64_t text_offset() const { return text_; }
    std::int64_t stored_offset() const;

   private:
    bool fill_input();
    void remember(const char *text, size_t n);
    void checkpoint_here(bool member_start);
    bool next_member();
    bool skip_input(size_t n);
    bool buffer_at_least(size_t n);

    ByteSource &source_;
    Checkpoints *points_;
    z_stream z_{};
    std::vector<unsigned char> input_;
    std::int64_t input_offset_ = 0;  // stored offset of input_[0]
    std::int64_t text_ = 0;
    bool raw_ = false;  // inside a member started from a checkpoint: no header, no trailer read
    bool member_open_ = true;
    bool ended_ = false;
    std::vector<unsigned char> history_;  // the last 32 KiB of text
};

// The text of an input as the cutter sees it, by offset.
class Text {
   public:
    virtual ~Text() = default;
    // How many of the n bytes from offset exist (fewer at the end of the text).
    virtual std::int64_t available(std::int64_t from, std::int64_t n) = 0;
    // The bytes [from, from + n), which exist; valid until the next call.
    virtual const char *window(std::int64_t from, size_t n) = 0;
    // Bytes before offset are no longer asked for.
    virtual void release_before(std::int64_t) {}
    // Where the text stands in the input as stored, for progress reports.
    virtual std::int64_t stored_done(std::int64_t reached) const = 0;
};

// A plain file: bytes read with pread into a window buffer.
class FileText : public Text {
   public:
    FileText(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    std::int64_t available(std::int64_t from, std::int64_t n) override;
    const char *window(std::int64_t from, size_t n) override;
    std::int64_t stored_done(std::int64_t reached) const override { return reached; }
    int fd() const { return fd_; }

   private:
    int fd_;
    std::int64_t size_;
    std::vector<char> buffer_;
};

// Text read from a stream or an inflater into memory, from base on.
class MemoryText : public Text {
   public:
    // read(to, n) gives up to n bytes, 0 at the end.
    using Reader = std::function<size_t(char *, size_t)>;
    MemoryText(Reader reader, std::function<std::int64_t()> stored, std::int64_t base = 0);
    ~MemoryText() override;
    MemoryText(const MemoryText &) = delete;
    MemoryText &operator=(const MemoryText &) = delete;

    std::int64_t available(std::int64_t from, std::int64_t n) override;
    const char *window(std::int64_t from, size_t n) override;
    void release_before(std::int64_t offset) override;
    std::int64_t stored_done(std::int64_t) const override { return stored_(); }
    // Hands over the bytes [base, end) in a buffer of malloc that the caller
    // releases with free; the text goes on from end.
    char *take(std::int64_t end);
    std::int64_t base() const { return base_; }

   private:
    Reader reader_;
    std::function<std::int64_t()> stored_;
    char *buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
    std::int64_t base_;
    bool ended_ = false;
};

}  // namespace vyrb
