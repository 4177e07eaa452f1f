/*
 * Pulls stored bytes from a descriptor or a host stream, inflates the gzip members among them, and
 * serves the resulting text by offset. Inflater draws on a ByteSource through one input buffer;
 * z_.next_in, z_.avail_in and input_offset_ together say where it stands in the stored bytes, so
 * they have to move together. While reading it leaves checkpoints in a list, and start_at lets an
 * Inflater resume from one. FileText reads each window afresh, while MemoryText gathers what its
 * reader gives and needs a call of available before window.
 */
#include "sources.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vyrb {
namespace {

constexpr size_t kWindow = 32 * 1024;        // what deflate may refer back to
constexpr size_t kInputBuffer = 256 * 1024;  // compressed bytes read at a time
constexpr size_t kReadStep = 1 << 20;        // text read into memory at a time

[[noreturn]] void fail_read() { throw Failure(std::string("read error: ") + std::strerror(errno)); }

}  // namespace

// May return fewer bytes than asked, so callers loop; a call broken off by a signal is repeated
// from the same offset.
size_t FdSource::read(unsigned char *to, size_t n) {
    for (;;) {
        ssize_t got = pread(fd_, to, n, static_cast<off_t>(position_));
        if (got >= 0) {
            position_ += got;
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) fail_read();
    }
}

size_t StreamSource::read(unsigned char *to, size_t n) {
    size_t got = 0;
    if (head_used_ < head_.size()) {
        got = std::min(n, head_.size() - head_used_);
        std::memcpy(to, head_.data() + head_used_, got);
        head_used_ += got;
    }
    if (got < n) {
        got += std::fread(to + got, 1, n - got, fp_);
        // Raised only when this call got nothing, so that bytes already copied from head_ or the
        // stream are delivered first.
        if (got == 0 && std::ferror(fp_)) fail_read();
    }
    position_ += static_cast<std::int64_t>(got);
    return got;
}

const Checkpoint *Checkpoints::before(std::int64_t text) const {
    // Needs points_ ascending by text. With points at 0, 5000 and 9000, an offset of 5000 stops at
    // 9000 and steps back to 5000.
    auto after = std::upper_bound(points_.begin(), points_.end(), text,
                                  [](std::int64_t t, const Checkpoint &p) { return t < p.text; });
    return after == points_.begin() ? nullptr : &*(after - 1);
}

// ---- Inflater ---------------------------------------------------------------------

Inflater::Inflater(ByteSource &source, Checkpoints *points)
    : source_(source), points_(points), input_(kInputBuffer) {
    // 15 + 16: a gzip header and trailer around each member.
    if (inflateInit2(&z_, 15 + 16) != Z_OK) throw std::bad_alloc();
    input_offset_ = source_.position();
}

Inflater::~Inflater() { inflateEnd(&z_); }

void Inflater::start_at(const Checkpoint &point) {
    // The old state is released before z_ is cleared, which would lose the pointer to it. Clearing
    // also drops unread input of the old position.
    inflateEnd(&z_);
    z_ = z_stream{};
    // Inside a member no gzip header lies ahead, so the data is inflated raw.
    raw_ = !point.member_start;
    if (inflateInit2(&z_, raw_ ? -15 : 15 + 16) != Z_OK) throw std::bad_alloc();
    // With bits left over, the byte holding them lies just before `stored` and has to be read
    // again.
    std::int64_t from = point.stored - (point.bits ? 1 : 0);
    if (!source_.seek(from)) throw Failure("the input cannot be read again");
    input_offset_ = from;
    if (point.bits) {
        unsigned char byte = 0;
        if (source_.read(&byte, 1) != 1) throw Failure("truncated gzip data");
        input_offset_ = from + 1;
        // Deflate uses up a byte from its low end, so the unused bits are the high ones: with 3
        // left, byte >> 5 brings them down.
        inflatePrime(&z_, point.bits, byte >> (8 - point.bits));
    }
    if (raw_) {
        // The first blocks may copy from text before the checkpoint, which this fresh state has
        // not produced.
        inflateSetDictionary(&z_, point.window.data(), static_cast<uInt>(point.window.size()));
    }
    history_ = point.window;
    text_ = point.text;
    member_open_ = true;
    ended_ = false;
}

std::int64_t Inflater::stored_offset() const {
    // next_in is null until the first fill. Later, a buffer from offset 262144 with 100 bytes used
    // gives 262244.
    return input_offset_ + static_cast<std::int64_t>(z_.next_in ? z_.next_in - input_.data() : 0);
}

bool Inflater::fill_input() {
    if (z_.avail_in > 0) return true;
    // Taken before next_in is set back, since it counts the bytes used of the old buffer.
    input_offset_ = stored_offset();
    size_t got = source_.read(input_.data(), input_.size());
    z_.next_in = input_.data();
    z_.avail_in = static_cast<uInt>(got);
    return got > 0;
}

bool Inflater::skip_input(size_t n) {
    while (n > 0) {
        if (!fill_input()) return false;
        size_t step = std::min<size_t>(n, z_.avail_in);
        z_.next_in += step;
        z_.avail_in -= static_cast<uInt>(step);
        n -= step;
    }
    return true;
}

// Keeps history_ at the last kWindow bytes at most. With 32768 held and 1000 new, the oldest 1000
// go and the new ones follow.
void Inflater::remember(const char *text, size_t n) {
    if (n >= kWindow) {
        history_.assign(text + n - kWindow, text + n);
        return;
    }
    size_t keep = std::min(history_.size(), kWindow - n);
    history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(keep));
    history_.insert(history_.end(), text, text + n);
}

void Inflater::checkpoint_here(bool member_start) {
    Checkpoint point;
    point.text = text_;
    point.stored = stored_offset();
    point.member_start = member_start;
    // After a stop at a block boundary, zlib leaves the count of unused bits of the last byte in
    // the low three bits of data_type.
    point.bits = member_start ? 0 : z_.data_type & 7;
    if (!member_start) point.window = history_;
    points_->add(std::move(point));
}

// After the end of a member: true when another follows (gzip files may hold
// several, as cat makes of two); what is not a gzip header ends the text, as
// for gzip itself.
bool Inflater::next_member() {
    // A member started from a checkpoint was inflated raw: its trailer, CRC
    // and length, is still to be passed over.
    if (raw_ && !skip_input(8)) return false;
    // The two magic bytes may straddle a refill, so both are brought into the buffer before either
    // is looked at.
    if (!buffer_at_least(2)) return false;
    if (z_.next_in[0] != 0x1f || z_.next_in[1] != 0x8b) return false;
    raw_ = false;
    if (inflateReset2(&z_, 15 + 16) != Z_OK) throw std::bad_alloc();
    if (points_ && points_->due(text_)) checkpoint_here(true);
    return true;
}

// Keeps the unread bytes and reads more behind them until n are there; false
// when the input ends first.
bool Inflater::buffer_at_least(size_t n) {
    while (z_.avail_in < n) {
        std::int64_t here = stored_offset();
        // The unread tail goes to the front, and its old and new places may overlap. n has to fit
        // in input_.
        if (z_.avail_in > 0) std::memmove(input_.data(), z_.next_in, z_.avail_in);
        input_offset_ = here;
        z_.next_in = input_.data();
        size_t got = source_.read(input_.data() + z_.avail_in, input_.size() - z_.avail_in);
        if (got == 0) return false;
        z_.avail_in += static_cast<uInt>(got);
    }
    return true;
}

size_t Inflater::read(char *to, size_t n) {
    size_t produced = 0;
    while (produced < n && !ended_) {
        if (!fill_input()) {
            // member_open_ starts out true, so an input without a single byte fails here too.
            if (member_open_) {
                throw Failure("truncated gzip data: the input ends inside a member");
            }
            ended_ = true;
            break;
        }
        // An empty list is due at once: the first stop then comes right after the gzip header,
        // giving a checkpoint at text 0 with no window.
        bool want_point = points_ && points_->due(text_);
        z_.next_out = reinterpret_cast<Bytef *>(to + produced);
        // avail_out is narrower than size_t, so a huge request is served in steps of at most 1
        // GiB.
        z_.avail_out = static_cast<uInt>(std::min<size_t>(n - produced, 1u << 30));
        uInt before = z_.avail_out;
        int result = inflate(&z_, want_point ? Z_BLOCK : Z_NO_FLUSH);
        size_t got = before - z_.avail_out;
        // History and text_ are brought up to date first, because next_member and checkpoint_here
        // below record both.
        remember(to + produced, got);
        produced += got;
        text_ += static_cast<std::int64_t>(got);
        if (result == Z_STREAM_END) {
            member_open_ = next_member();
            ended_ = !member_open_;
            continue;
        }
        // No progress was possible for want of input, which is no damage: the next round refills
        // the buffer.
        if (result == Z_BUF_ERROR && z_.avail_in == 0) continue;
        if (result != Z_OK) {
            throw Failure(std::string("damaged gzip data: ") +
                          (z_.msg ? z_.msg : "inflate failed"));
        }
        // At a block boundary that is not the last block of the member.
        if (want_point && (z_.data_type & 128) && !(z_.data_type & 64)) checkpoint_here(false);
    }
    return produced;
}

// ---- Texts ----------------------------------------------------------------------

std::int64_t FileText::available(std::int64_t from, std::int64_t n) {
    // For a size of 100, 20 bytes from 90 give 10, and from 120 the negative rest becomes 0.
    return std::max<std::int64_t>(0, std::min(n, size_ - from));
}

const char *FileText::window(std::int64_t from, size_t n) {
    if (buffer_.size() < n) buffer_.resize(n);
    FdSource source(fd_, from);
    size_t got = 0;
    while (got < n) {
        size_t step = source.read(reinterpret_cast<unsigned char *>(buffer_.data() + got), n - got);
        // size_ was given at construction, so an end before n bytes means the file is now shorter.
        if (step == 0) throw Failure("the file ended early: was it changed while read?");
        got += step;
    }
    return buffer_.data();
}

MemoryText::MemoryText(Reader reader, std::function<std::int64_t()> stored, std::int64_t base)
    : reader_(std::move(reader)), stored_(std::move(stored)), base_(base) {}

MemoryText::~MemoryText() { std::free(buffer_); }

std::int64_t MemoryText::available(std::int64_t from, std::int64_t n) {
    // from must not lie before base_, whose earlier bytes are gone. With base_ 1000, 200 bytes
    // from 1500 need 700 held.
    size_t wanted = static_cast<size_t>(from - base_ + n);
    while (size_ < wanted && !ended_) {
        size_t step = std::max(wanted - size_, kReadStep);
        if (capacity_ < size_ + step) {
            size_t grown = std::max(size_ + step, capacity_ + capacity_ / 2);
            char *larger = static_cast<char *>(std::realloc(buffer_, grown));
            // A failed realloc leaves the old block in buffer_, which the destructor still frees.
            if (!larger) throw std::bad_alloc();
            buffer_ = larger;
            capacity_ = grown;
        }
        size_t got = reader_(buffer_ + size_, step);
        if (got == 0) ended_ = true;
        size_ += got;
    }
    std::int64_t end = base_ + static_cast<std::int64_t>(size_);
    return std::max<std::int64_t>(0, std::min(n, end - from));
}

const char *MemoryText::window(std::int64_t from, size_t) { return buffer_ + (from - base_); }

void MemoryText::release_before(std::int64_t offset) {
    // An offset past the held text drops just what is held, so base_ + size_ stays the end of the
    // text read. The offset must not be below base_.
    size_t drop = static_cast<size_t>(std::min<std::int64_t>(offset - base_, size_));
    if (drop == 0) return;
    std::memmove(buffer_, buffer_ + drop, size_ - drop);
    size_ -= drop;
    base_ += static_cast<std::int64_t>(drop);
}

char *MemoryText::take(std::int64_t end) {
    size_t taken = static_cast<size_t>(end - base_);
    size_t rest = size_ - taken;
    // The new buffer is allocated before anything changes, so a failure leaves the text as it was.
    size_t room = std::max(rest + kReadStep, capacity_);
    char *next = static_cast<char *>(std::malloc(room));
    if (!next) throw std::bad_alloc();
    if (rest) std::memcpy(next, buffer_ + taken, rest);
    char *block = buffer_;
    buffer_ = next;
    capacity_ = room;
    size_ = rest;
    base_ = end;
    return block;
}

}  // namespace vyrb
