// The data block: items "> <name> (registry number)" with their value lines,
// up to the record's delimiter line; the record skips; the value flattening.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "internal.hpp"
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

namespace {

constexpr int kDataLineWidth = 256;  // columns of a data line that the reader uses
constexpr int kSkipLineWidth = 255;  // columns that the skip functions look at
constexpr const char *kOutOfMemory = "error allocating memory in read_mdl_data_block\n";

struct DataLine {
    char text[kDataLineWidth + 1];
};

// Copies text into a fixed field, cut to what the field holds and terminated.
template <size_t N>
void copy_cut(char (&field)[N], const char *text) {
    size_t n = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// Reads one line of a data block: its first 256 columns, the rest dropped
// however long it is. False when the line has no line end, that is at end of
// input and for a last line without one, which is therefore never looked at.
bool read_data_line(sfile *stream, DataLine &line) {
    return read_line_columns(line.text, kDataLineWidth, stream) == LineHead::ended;
}

// The record's "M  END" (or "M END"), or an empty line, may stand in front of
// the data items; such a line is consumed rather than read again.
bool is_data_block_start(const char *text) { return is_end_line(text) || text[0] == '\0'; }

// Index of the first wanted name equal to name byte for byte, or -1. A slot
// is read no further than its 81 bytes, terminated or not.
int wanted_index(const char *names, int count, const char *name) {
    for (int i = 0; i < count; ++i) {
        const char *slot = names + static_cast<size_t>(i) * kNameSlot;
        size_t length = static_cast<size_t>(std::find(slot, slot + kNameSlot, '\0') - slot);
        if (std::strlen(name) == length && std::memcmp(slot, name, length) == 0) return i;
    }
    return -1;
}

// The items that a read may fill: one per wanted name, each with a value
// buffer of its own, handed out as slots in order of first occurrence.
class WantedItems {
   public:
    WantedItems(mdl_data_block *block, int count) : block_(block), count_(count) {}
    WantedItems(const WantedItems &) = delete;
    WantedItems &operator=(const WantedItems &) = delete;
    ~WantedItems() { std::free(slot_of_name_); }

    // Allocates everything; on failure releases it all and leaves the block
    // empty.
    bool prepare() {
        if (count_ == 0) return true;
        slot_of_name_ = allocate_array<int>(count_);
        if (slot_of_name_) block_->items = prepare_data_items(count_);
        if (block_->items) {
            std::fill(slot_of_name_, slot_of_name_ + count_, -1);
            return true;
        }
        std::free(slot_of_name_);
        slot_of_name_ = nullptr;
        return false;
    }

    // The item for the wanted name with this index; the first occurrence of
    // a name takes the next free slot, later ones fill the same slot again.
    mdl_data_item &slot_for(int name_index) {
        int &slot = slot_of_name_[name_index];
        if (slot == -1) slot = filled_++;
        return block_->items[slot];
    }

    // Counts the filled slots and releases the value buffers of the others;
    // with none filled the item array goes too.
    void finish() {
        block_->n_data = filled_;
        if (!block_->items) return;
        for (int i = filled_; i < count_; ++i) {
            std::free(block_->items[i].value);
            block_->items[i].value = nullptr;
            block_->items[i].value_size = 0;
        }
        if (filled_ == 0) {
            std::free(block_->items);
            block_->items = nullptr;
        }
    }

   private:
    mdl_data_block *block_;
    int count_;
    int *slot_of_name_ = nullptr;
    int filled_ = 0;
};

enum class ItemEnd { blank_line, end_of_file, out_of_memory };

// Reads the value lines of a wanted item up to the first blank line. The first
// line replaces what the value held, later ones are joined by "\n". A value
// that cannot grow keeps what it holds.
ItemEnd read_value(sfile *stream, mdl_data_item &item, DataLine &line) {
    size_t length = 0;
    bool first = true;
    for (;;) {
        if (!read_data_line(stream, line)) return ItemEnd::end_of_file;
        if (line_is_blank(line.text)) return ItemEnd::blank_line;
        size_t n = std::strlen(line.text);
        size_t total = first ? n : length + n;
        // Room for the joining "\n" and the terminator, with a margin.
        if (total + 4 > static_cast<size_t>(item.value_size)) {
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
bool skip_item(sfile *stream, DataLine &line) {
    do {
        if (!read_data_line(stream, line)) return false;
    } while (line.text[0] != '\0');
    return true;
}

// Consumes every line up to and including the first that begins with "$",
// wherever it stands; a last line without line end is looked at too.
int skip_record(sfile *stream) {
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
    DataLine line;
    if (!read_data_line(stream, line)) return 0;
    if (!is_data_block_start(line.text) && !vyr::return_to(stream, start)) return 0;

    WantedItems wanted(block, count);
    if (!wanted.prepare()) {
        textport(kOutOfMemory);
        return 0;
    }
    int result = 0;
    while (read_data_line(stream, line)) {
        if (is_delimiter_line(line.text)) {
            result = 1;
            break;
        }
        if (!is_data_header_line(line.text)) continue;
        char field_name[kDataLineWidth + 1];
        char reg_num[kDataLineWidth + 1];
        parse_mdl_data_header(line.text, field_name, reg_num);
        // A longer name is matched as an item keeps it and as the field-name
        // scans list it, cut to 80 characters: the name a host took from the
        // scan finds its item.
        field_name[kNameSlot - 1] = '\0';
        int index = wanted_index(names, count, field_name);
        if (index < 0) {
            if (!skip_item(stream, line)) break;
            continue;
        }
        mdl_data_item &item = wanted.slot_for(index);
        copy_cut(item.header, line.text);
        copy_cut(item.field_name, field_name);
        copy_cut(item.reg_num, reg_num);
        ItemEnd end = read_value(stream, item, line);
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
    field_name[0] = '\0';
    reg_num[0] = '\0';
    size_t length = std::strlen(header_line);
    if (length < 2) return 1;
    // Index 0 is never looked at (it holds the ">"), so 0 means "not found".
    size_t open_angle = 0, close_angle = 0, open_paren = 0, close_paren = 0;
    for (size_t i = 1; i < length; ++i) {
        switch (header_line[i]) {
            case '<':
                open_angle = i;
                break;
            case '>':
                close_angle = i;
                break;
            case '(':
                open_paren = i;
                break;
            case ')':
                close_paren = i;
                break;
            default:
                break;
        }
    }
    auto copy_between = [header_line](size_t open, size_t close, char *out) {
        if (open == 0 || close == 0) return;
        size_t n = close > open ? close - open - 1 : 0;
        std::memcpy(out, header_line + open + 1, n);
        out[n] = '\0';
    };
    copy_between(open_angle, close_angle, field_name);
    copy_between(open_paren, close_paren, reg_num);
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
