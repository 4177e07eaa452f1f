// The data block: items "> <name> (registry number)" with their value lines,
// up to the record's delimiter line; the record skips; the value flattening.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "internal.hpp"
#include "line_reader.hpp"
#include "line_writer.hpp"

namespace vyr {

// Result buffer of mdl_process_data_value, one per thread: it grows, is reused
// across that thread's calls and is released when the thread ends (for the
// main thread, at exit).
struct ValueBuffer {
    char *text = nullptr;
    int size = 0;

    constexpr ValueBuffer() = default;
    ValueBuffer(const ValueBuffer &) = delete;
    ValueBuffer &operator=(const ValueBuffer &) = delete;
    // Emptied too, so that a call after the end (from a host's exit
    // handler) grows a new buffer instead of using the released one.
    ~ValueBuffer() {
        std::free(text);
        text = nullptr;
        size = 0;
    }
};
thread_local ValueBuffer value_buffer;

// The capacity that a data value of total characters grows to (x 1.4 + 20, so
// that a long value takes few reallocations), or 0 when that size does not fit
// value_size: the buffer then cannot grow. The arithmetic stays in 64 bits so
// that it cannot wrap on 32-bit targets.
int grown_value_size(long long total) {
    if (total < 0) return 0;
    long long grown = static_cast<long long>(static_cast<double>(total) * 1.4 + 20);
    if (grown > INT_MAX || static_cast<unsigned long long>(grown) > SIZE_MAX) return 0;
    return static_cast<int>(grown);
}

DataHeader split_data_header(std::string_view line) {
    // Each part lies between the last opening and the last closing mark of
    // the line. Index 0 is never looked at (it holds the ">"), so 0 means
    // "not found"; entry 0 of last takes the other characters.
    enum Mark : unsigned char { none, open_angle, close_angle, open_paren, close_paren };
    static constexpr auto kMarkOf = [] {
        std::array<Mark, 256> marks{};
        marks['<'] = open_angle;
        marks['>'] = close_angle;
        marks['('] = open_paren;
        marks[')'] = close_paren;
        return marks;
    }();
    size_t last[5] = {};
    for (size_t i = 1; i < line.size(); ++i) last[kMarkOf[static_cast<unsigned char>(line[i])]] = i;
    // An empty part when either mark is missing or the closing one comes
    // first; empty or not, a part points into the line, never to null.
    auto between = [line](size_t open, size_t close) {
        if (open == 0 || close == 0 || close < open) return line.substr(0, 0);
        return line.substr(open + 1, close - open - 1);
    };
    return {between(last[open_angle], last[close_angle]),
            between(last[open_paren], last[close_paren])};
}

namespace {

constexpr int kDataLineWidth = 256;  // columns of a data line that the reader uses
constexpr int kSkipLineWidth = 255;  // columns that the skip functions look at
constexpr const char *kOutOfMemory = "error allocating memory in read_mdl_data_block\n";

// A line of a data block: its first 256 columns, line end cut, and one byte
// more for the read that takes the byte after the columns too.
struct DataLine {
    char text[kDataLineWidth + 2];
    size_t length;  // strlen(text)
    std::string_view view() const { return {text, length}; }
};

// Copies text into a fixed field, cut to what the field holds and terminated.
template <size_t N>
void copy_cut(char (&field)[N], std::string_view text) {
    size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Reads the lines of a data block as read_line_columns reads them at 256
// columns: the rest of a longer line is dropped however long it is. The
// reference path calls read_line_columns for every line. The fast path takes
// the columns and the byte after them with one sfgets and counts the stream
// position instead of asking for it; it turns to read_line_columns where it
// does not know the position, and for the one line whose end it would have
// read past.
class DataLineReader {
   public:
    // position: where the stream stands (sftell).
    DataLineReader(sfile *stream, int position) : stream_(stream) { start_at(position); }

    // False when the line has no line end, that is at end of input and for a
    // last line without one, which is therefore never looked at.
    bool read(DataLine &line) {
        if (read_columns(line.text) != LineHead::ended) return false;
        line.length = std::strlen(line.text);
        return true;
    }

    // The stream has gone back to a position noted with sftell.
    void start_at(int position) { position_ = fast_path::enabled ? position : -1; }

   private:
    static constexpr int kFastLimit = INT_MAX - (kDataLineWidth + 1);

    LineHead read_columns(char *text) {
        int before = position_;
        if (before < 0 || before > kFastLimit) return read_as_reference(text);
        long n = read_counted_piece(text, kDataLineWidth + 2, stream_, &position_);
        if (n < 0) return LineHead::none;
        if (n <= kDataLineWidth) {
            // Short of the columns and not ended: the input ended.
            return cut_line_end(text, n) ? LineHead::ended : LineHead::unended;
        }
        if (text[kDataLineWidth - 2] == '\r') {
            // A CR in column 255 ends the line there, whatever stands in
            // column 256 (the field reader's rule), and the next line begins
            // with the byte read past the columns: read again.
            if (!return_to(stream_, before)) return LineHead::none;
            return read_as_reference(text);
        }
        char next = text[kDataLineWidth];
        text[kDataLineWidth] = '\0';
        if (next == '\n') {
            // A CR in the last column belongs to the line end.
            if (std::strlen(text) == kDataLineWidth && text[kDataLineWidth - 1] == '\r') {
                text[kDataLineWidth - 1] = '\0';
            }
            return LineHead::ended;
        }
        int eol = 0;
        skip_rest_of_line(stream_, &eol);
        position_ = sftell(stream_);
        return eol ? LineHead::ended : LineHead::rest_unended;
    }

    LineHead read_as_reference(char *text) {
        LineHead head = read_line_columns(text, kDataLineWidth, stream_);
        if (fast_path::enabled) position_ = sftell(stream_);
        return head;
    }

    sfile *stream_;
    int position_;  // where the next line begins; -1: unknown
};

// The record's "M  END" (or "M END"), or an empty line, may stand in front of
// the data items; such a line is consumed rather than read again.
bool is_data_block_start(std::string_view line) { return is_end_line(line) || line.empty(); }

// The wanted names by their text. A name listed more than once is found at
// its first index only, as a search from index 0 upward would find it. A slot
// is read no further than its 81 bytes; one without a terminator holds no
// name of 80 characters or fewer, and no field name is longer.
class NameIndex {
   public:
    // The number of buckets for count names: a power of two, at least twice
    // count, so that a probe meets a free bucket soon.
    static long long buckets_for(int count) {
        long long buckets = 2;
        while (buckets < 2LL * count) buckets *= 2;
        return buckets;
    }

    // The hash of a name, taken in words: eight bytes at a time, the last
    // word overlapping the one before; a name of fewer than eight bytes in
    // two overlapping halves, or, below four, by its first, middle and last
    // byte. Its length is mixed in, so that overlaps do not make names equal.
    static size_t hash(std::string_view name) {
        constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
        const char *p = name.data();
        size_t n = name.size();
        auto load = [](const char *at, auto word) {
            std::memcpy(&word, at, sizeof word);
            return static_cast<std::uint64_t>(word);
        };
        std::uint64_t h = (n + 1) * kMultiplier;
        if (n >= 8) {
            for (size_t at = 0; at + 8 < n; at += 8) {
                h = (h ^ load(p + at, std::uint64_t())) * kMultiplier;
            }
            h ^= load(p + n - 8, std::uint64_t());
        } else if (n >= 4) {
            h ^= load(p, std::uint32_t()) << 32 | load(p + n - 4, std::uint32_t());
        } else if (n > 0) {
            auto byte = [p](size_t at) {
                return static_cast<std::uint64_t>(static_cast<unsigned char>(p[at]));
            };
            h ^= byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1);
        }
        h *= kMultiplier;
        return static_cast<size_t>(h ^ h >> 32);
    }

    // Where the search for name among count names begins.
    static size_t first_bucket(std::string_view name, int count) {
        return hash(name) & static_cast<size_t>(buckets_for(count) - 1);
    }

    // Fills the buckets (buckets_for(count) of them, the caller's memory).
    void build(const char *names, int count, int *buckets) {
        names_ = names;
        buckets_ = buckets;
        mask_ = static_cast<size_t>(buckets_for(count) - 1);
        std::fill(buckets_, buckets_ + mask_ + 1, -1);
        for (int i = 0; i < count; ++i) {
            const char *slot = slot_text(i);
            const void *end = std::memchr(slot, '\0', kNameSlot);
            if (!end) continue;
            std::string_view name(slot, static_cast<size_t>(static_cast<const char *>(end) - slot));
            int *bucket = bucket_of(name);
            if (*bucket == -1) *bucket = i;
        }
    }

    // Index of the first wanted name equal to name byte for byte, or -1.
    // name is at most 80 characters long.
    int find(std::string_view name) const { return buckets_ ? *bucket_of(name) : -1; }

   private:
    const char *slot_text(int index) const {
        return names_ + static_cast<size_t>(index) * kNameSlot;
    }

    // The bucket that holds name, or the free one where it would go.
    int *bucket_of(std::string_view name) const {
        for (size_t at = hash(name) & mask_;; at = (at + 1) & mask_) {
            int index = buckets_[at];
            if (index == -1 || slot_holds(slot_text(index), name)) return &buckets_[at];
        }
    }

    const char *names_ = nullptr;
    int *buckets_ = nullptr;
    size_t mask_ = 0;
};

// The items that a read may fill: one per wanted name, handed out as slots in
// order of first occurrence. An item's value buffer is allocated when the
// item is first filled.
class WantedItems {
   public:
    WantedItems(mdl_data_block *block, const char *names, int count)
        : block_(block), names_(names), count_(count) {}
    WantedItems(const WantedItems &) = delete;
    WantedItems &operator=(const WantedItems &) = delete;
    ~WantedItems() { std::free(slot_of_name_); }

    // Allocates the slot table with the name index, and the item array; on
    // failure releases it all and leaves the block empty.
    bool prepare() {
        if (count_ == 0) return true;
        slot_of_name_ = allocate_array<int>(count_ + NameIndex::buckets_for(count_));
        if (slot_of_name_) block_->items = allocate_array<mdl_data_item>(count_);
        if (!block_->items) {
            std::free(slot_of_name_);
            slot_of_name_ = nullptr;
            return false;
        }
        std::fill(slot_of_name_, slot_of_name_ + count_, -1);
        for (int i = 0; i < count_; ++i) {
            mdl_data_item &item = block_->items[i];
            item.header[0] = item.field_name[0] = item.reg_num[0] = '\0';
            item.value = nullptr;
            item.value_size = 0;
        }
        return true;
    }

    // The names are first read at the first header line, as a search
    // through them would: a record without items never reads them.
    int find(std::string_view name) {
        if (count_ > 0 && !indexed_) {
            names_index_.build(names_, count_, slot_of_name_ + count_);
            indexed_ = true;
        }
        return names_index_.find(name);
    }

    // The item for the wanted name with this index; the first occurrence of
    // a name takes the next free slot with an empty value of its own, later
    // ones fill the same slot again. Null when the value cannot be had.
    mdl_data_item *slot_for(int name_index) {
        int &slot = slot_of_name_[name_index];
        if (slot == -1) {
            mdl_data_item &item = block_->items[filled_];
            item.value = static_cast<char *>(allocate(kInitialValueSize));
            if (!item.value) return nullptr;
            item.value_size = kInitialValueSize;
            item.value[0] = '\0';
            slot = filled_++;
        }
        return &block_->items[slot];
    }

    // Counts the filled slots; with none filled the item array goes.
    void finish() {
        block_->n_data = filled_;
        if (filled_ == 0) release_items();
    }

    // Releases everything filled and leaves the block empty, as when the
    // items could not be prepared.
    void discard() {
        for (int i = 0; i < filled_; ++i) std::free(block_->items[i].value);
        filled_ = 0;
        finish();
    }

   private:
    void release_items() {
        std::free(block_->items);
        block_->items = nullptr;
    }

    mdl_data_block *block_;
    const char *names_;
    int count_;
    int *slot_of_name_ = nullptr;  // count_ slots, then the name index's buckets
    NameIndex names_index_;
    bool indexed_ = false;
    int filled_ = 0;
};

}  // namespace

size_t wanted_name_bucket(std::string_view name, int count) {
    return NameIndex::first_bucket(name, count);
}

namespace {

enum class ItemEnd { blank_line, end_of_file, out_of_memory };

// Reads the value lines of a wanted item up to the first blank line. The first
// line replaces what the value held, later ones are joined by "\n". A value
// that cannot grow keeps what it holds.
ItemEnd read_value(DataLineReader &reader, mdl_data_item &item, DataLine &line) {
    size_t length = 0;
    bool first = true;
    for (;;) {
        if (!reader.read(line)) return ItemEnd::end_of_file;
        if (is_blank_line(line.view())) return ItemEnd::blank_line;
        size_t n = line.length;
        size_t total = first ? n : length + n;
        // Room for the joining "\n" and the terminator, with a margin.
        if (total + 4 >= static_cast<size_t>(item.value_size)) {
            int grown = grown_value_size(static_cast<long long>(total));
            char *value = grown ? static_cast<char *>(reallocate(item.value, grown)) : nullptr;
            if (!value) return ItemEnd::out_of_memory;
            item.value = value;
            item.value_size = grown;
        }
        if (!first) item.value[length++] = '\n';
        std::memcpy(item.value + length, line.text, n + 1);
        length += n;
        first = false;
    }
}

// Drops the lines of an item that nobody asked for, up to and including the
// first empty line (a line of blanks does not end it). False at end of input.
bool skip_item(DataLineReader &reader, DataLine &line) {
    do {
        if (!reader.read(line)) return false;
    } while (line.length != 0);
    return true;
}

// Consumes every line up to and including the first that begins with "$",
// wherever it stands; a last line without line end is looked at too. The
// scans' line reader divides the input into lines as read_line_head does
// (the CR rule of its last column moves no line start) wherever it reads
// without a byte count; where it cannot, read_line_head goes on from there.
int skip_record(sfile *stream) {
    LineReader<kSkipLineWidth>::Piece piece;
    LineReader<kSkipLineWidth> lines(stream, piece);
    while (lines.reads_uncounted()) {
        if (!lines.next() || is_delimiter_line(lines.head())) return 0;
    }
    char text[kSkipLineWidth + 1];
    while (read_line_head(text, kSkipLineWidth, stream)) {
        if (is_delimiter_line(text)) return 0;
    }
    return 0;
}

// What mdl_process_data_value gives when it has nothing to return or its
// buffer cannot grow: an empty text, never a pointer to released memory.
const char *empty_value(ValueBuffer &buffer) {
    if (buffer.size == 0) return "";
    buffer.text[0] = '\0';
    return buffer.text;
}

}  // namespace
}  // namespace vyr

extern "C" {

int VYR_CALL read_mdl_data_block(sfile *stream, mdl_data_block *block, int count,
                                 const char *names) {
    using namespace vyr;
    block->n_data = 0;
    block->items = nullptr;
    if (count < 0) count = 0;

    // One line of lookahead: "M  END" or an empty line in front of the items
    // is consumed, anything else is read again by the scan.
    int start = sftell(stream);
    DataLineReader reader(stream, start);
    DataLine line;
    if (!reader.read(line)) return 0;
    if (!is_data_block_start(line.view())) {
        if (!vyr::return_to(stream, start)) return 0;
        reader.start_at(start);
    }

    WantedItems wanted(block, names, count);
    if (!wanted.prepare()) {
        textport(kOutOfMemory);
        return 0;
    }
    int result = 0;
    while (reader.read(line)) {
        if (is_delimiter_line(line.view())) {
            result = 1;
            break;
        }
        if (!is_data_header_line(line.view())) continue;
        DataHeader header = split_data_header(line.view());
        // A longer name is matched as an item keeps it and as the field-name
        // scans list it, cut to 80 characters: the name a host took from the
        // scan finds its item.
        std::string_view field_name = header.field_name.substr(0, kNameSlot - 1);
        int index = wanted.find(field_name);
        if (index < 0) {
            if (!skip_item(reader, line)) break;
            continue;
        }
        mdl_data_item *filled = wanted.slot_for(index);
        if (!filled) {
            textport(kOutOfMemory);
            wanted.discard();
            return 0;
        }
        mdl_data_item &item = *filled;
        copy_cut(item.header, line.view());
        copy_cut(item.field_name, field_name);
        copy_cut(item.reg_num, header.reg_num);
        ItemEnd end = read_value(reader, item, line);
        if (end == ItemEnd::end_of_file) break;
        if (end == ItemEnd::out_of_memory) {
            textport(kOutOfMemory);
            break;
        }
    }
    wanted.finish();
    return result;
}

int VYR_CALL parse_mdl_data_header(const char *header_line, char *field_name, char *reg_num) {
    // Emptied first, as a caller that parses a line in place has always seen.
    field_name[0] = '\0';
    reg_num[0] = '\0';
    vyr::DataHeader header = vyr::split_data_header(header_line);
    // Copied whole, without a bound: the outputs are as long as the line.
    auto copy = [](std::string_view part, char *out) {
        std::memcpy(out, part.data(), part.size());
        out[part.size()] = '\0';
    };
    copy(header.field_name, field_name);
    copy(header.reg_num, reg_num);
    return 1;
}

int VYR_CALL skip_mdl_data_block(sfile *stream) { return vyr::skip_record(stream); }

int VYR_CALL skip_to_next_mol(sfile *stream) { return vyr::skip_record(stream); }

int VYR_CALL s_write_mdl_data_block_to_file(const mdl_data_block *block, sfile *stream) {
    namespace out = vyr::line_writer;
    // An item's header line, its parts written as far as the item has them,
    // then the value and the blank line that ends the item.
    static constexpr out::LineFormat kHeaderStart{">  "};
    static constexpr out::LineFormat kHeaderName{"<%s> "};
    static constexpr out::LineFormat kHeaderNumber{"(%s)"};
    static constexpr out::LineFormat kHeaderEnd{"\n"};
    static constexpr out::LineFormat kValue{"%s\n\n"};
    if (!block || !block->items) return 1;
    out::Output output(stream);
    for (int i = 0; i < block->n_data; ++i) {
        const mdl_data_item &item = block->items[i];
        if (item.field_name[0] == '\0' && item.reg_num[0] == '\0') continue;
        out::put<kHeaderStart>(output);
        if (item.field_name[0] != '\0') out::put<kHeaderName>(output, item.field_name);
        if (item.reg_num[0] != '\0') out::put<kHeaderNumber>(output, item.reg_num);
        out::put<kHeaderEnd>(output);
        out::put<kValue>(output, item.value ? item.value : "");
    }
    return 1;
}

int VYR_CALL write_mdl_data_block_to_file(const mdl_data_block *block, FILE *fp) {
    return vyr::with_wrapped_stream(
        fp, [&](sfile *stream) { return s_write_mdl_data_block_to_file(block, stream); });
}

const char *VYR_CALL mdl_process_data_value(const char *text) {
    vyr::ValueBuffer &buffer = vyr::value_buffer;
    if (!text) return vyr::empty_value(buffer);
    // Each "\n" becomes " | ": the result is known before anything is copied,
    // so the buffer grows at most once, to the result and 10 bytes more.
    unsigned long long length = 0, breaks = 0;
    for (const char *c = text; *c; ++c, ++length) breaks += *c == '\n';
    unsigned long long needed = length + 2 * breaks + 1;
    if (needed > static_cast<unsigned long long>(buffer.size)) {
        unsigned long long size = needed + 9;
        if (size > INT_MAX || size > SIZE_MAX) return vyr::empty_value(buffer);
        void *grown = vyr::reallocate(buffer.text, static_cast<size_t>(size));
        if (!grown) return vyr::empty_value(buffer);
        buffer.text = static_cast<char *>(grown);
        buffer.size = static_cast<int>(size);
    }
    char *out = buffer.text;
    for (const char *c = text; *c; ++c) {
        if (*c == '\n') {
            *out++ = ' ';
            *out++ = '|';
            *out++ = ' ';
        } else {
            *out++ = *c;
        }
    }
    *out = '\0';
    return buffer.text;
}

}  // extern "C"
