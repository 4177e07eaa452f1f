// The records of an input as columns: each block's records read by the
// library on a worker thread (header, connection table, data items), with the
// messages that the library sends meanwhile caught for the record, and the
// blocks' tables joined in file order on the calling thread.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "input.hpp"

namespace vyrb {
namespace {

constexpr size_t kNameSlot = 81;         // bytes of a field-name slot of the data block reader
constexpr size_t kDataLineColumns = 256;  // of a data header line, as the reader keeps them
// Stands in when a record fails without the library having sent a message.
constexpr char kUnreadable[] = "the record cannot be read\n";

// ---- Messages caught per thread ------------------------------------------------

thread_local bool t_catching = false;
// Each thread has its own text, so workers reading at the same time do not mix their records'
// messages.
thread_local std::string t_caught;

// Catches do not nest: a second call drops what the first had gathered.
void catch_messages() {
    t_caught.clear();
    t_catching = true;
}

std::string caught_messages() {
    t_catching = false;
    std::string text;
    // The swap leaves t_caught empty for the next catch.
    text.swap(t_caught);
    return text;
}

// ---- Numbers --------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// integer counts for VYRB_VALUE_INTEGER alone; real is filled for integers and reals, and both
// stay 0 for the other kinds.
struct Number {
    int kind = VYRB_VALUE_TEXT;
    std::int64_t integer = 0;
    double real = 0;
};

// The forms of the library's field readers, blanks around them allowed.
Number classify(std::string_view text) {
    // Starts out as text, so each early return below means "not a number". Nothing but the space
    // is trimmed: a tab makes the value text.
    Number number;
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return number;
    size_t last = text.find_last_not_of(' ');
    std::string_view body = text.substr(first, last - first + 1);
    size_t p = 0;
    if (body[p] == '-' || body[p] == '+') ++p;
    size_t digits_start = p;
    while (p < body.size() && is_digit(body[p])) ++p;
    size_t int_digits = p - digits_start;
    bool integral = true;
    size_t frac_digits = 0;
    if (p < body.size() && body[p] == '.') {
        integral = false;
        ++p;
        size_t frac_start = p;
        while (p < body.size() && is_digit(body[p])) ++p;
        frac_digits = p - frac_start;
    }
    // At least one digit is needed on either side of the point: ".5" and "5." pass, while "." and
    // "-" are text.
    if (int_digits + frac_digits == 0) return number;
    if (p < body.size() && (body[p] == 'e' || body[p] == 'E')) {
        integral = false;
        ++p;
        if (p < body.size() && (body[p] == '-' || body[p] == '+')) ++p;
        size_t exp_start = p;
        while (p < body.size() && is_digit(body[p])) ++p;
        // An exponent mark needs digits behind it, so "1e" is text while "1e5" is a real.
        if (p == exp_start) return number;
    }
    if (p != body.size()) return number;
    // Such values are set apart because a number would lose the zeros: "007", "-01" and "00.5"
    // land here, "0" and "0.5" do not.
    if (int_digits >= 2 && body[digits_start] == '0') {
        number.kind = VYRB_VALUE_LEADING_ZERO;
        return number;
    }
    // from_chars reads in the C locale whatever the host set, and takes no "+".
    std::string_view unsigned_body = body.substr(body[0] == '+' ? 1 : 0);
    const char *begin = unsigned_body.data();
    const char *end = begin + unsigned_body.size();
    // An integer too large for 64 bits falls through to the double below: "9223372036854775808"
    // comes out as a real.
    if (integral) {
        std::int64_t value = 0;
        if (std::from_chars(begin, end, value).ec == std::errc()) {
            number.kind = VYRB_VALUE_INTEGER;
            number.integer = value;
            number.real = static_cast<double>(value);
            return number;
        }
    }
    double value = 0;
    auto parsed = std::from_chars(begin, end, value);
    if (parsed.ec == std::errc::result_out_of_range) {
        // A magnitude past the doubles, or below them: what strtod gives.
        value = std::strtod(std::string(unsigned_body).c_str(), nullptr);
    } else if (parsed.ec != std::errc() || parsed.ptr != end) {
        return number;
    }
    number.kind = VYRB_VALUE_REAL;
    number.real = value;
    return number;
}

// ---- Lines ------------------------------------------------------------------------

bool is_delimiter_line(std::string_view line) { return !line.empty() && line[0] == '$'; }
// Compares the beginning of the line, so a carriage return or other text behind the end mark does
// not matter.
bool is_end_line(std::string_view line) {
    return line.substr(0, 6) == "M  END" || line.substr(0, 5) == "M END";
}
bool is_data_header_line(std::string_view line) { return !line.empty() && line[0] == '>'; }

// The field name of a data header line as the data block reader keeps it:
// between the last "<" and ">" of its first 256 columns, cut to 80.
std::string data_field_name(std::string_view line) {
    std::string columns(line.substr(0, kDataLineColumns));
    // The copy may end in the carriage return of a CRLF line when the line fits within the kept
    // columns.
    if (!columns.empty() && columns.back() == '\r') columns.pop_back();
    // Both buffers have room for the whole line and a terminator, as the parser writes through
    // bare pointers.
    std::string name(columns.size() + 1, '\0');
    std::string reg_num(columns.size() + 1, '\0');
    parse_mdl_data_header(columns.c_str(), name.data(), reg_num.data());
    // Cut at the terminator, and to 80 bytes so that the name fits a slot of read_record with its
    // closing NUL.
    name.resize(std::min(std::strlen(name.c_str()), kNameSlot - 1));
    return name;
}

// What the host learns of a record from its lines, without the library.
struct RecordLines {
    std::int64_t molblock_length = 0;  // through the end line; 0 without one
    bool delimited = false;            // its last line begins with "$"
    std::vector<std::string> field_names;  // of its data header lines, first-seen order
};

// Walks the lines once, up to the delimiter. For "a\nb\nc\nM  END\n> <X>\n1\n\n$$$$\n" the end
// line closes at byte 13, so molblock_length is 13, field_names holds X and delimited is true. The
// first line is not tested as an end line, whatever it says.
RecordLines walk_lines(std::string_view text) {
    RecordLines lines;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const char *lf = static_cast<const char *>(std::memchr(text.data() + at, '\n', text.size() - at));
        // next lies behind the line feed, or at the end of the text when the last line has none.
        size_t next = lf ? static_cast<size_t>(lf - text.data()) + 1 : text.size();
        std::string_view line = text.substr(at, next - at);
        if (!first && is_delimiter_line(line)) {
            lines.delimited = true;
            break;
        }
        if (!first && lines.molblock_length == 0 && is_end_line(line)) {
            // Just the first end line counts; a later one, in a data value for instance, leaves
            // the length alone.
            lines.molblock_length = static_cast<std::int64_t>(next);
        } else if (lines.molblock_length > 0 && is_data_header_line(line)) {
            std::string name = data_field_name(line);
            // A field that occurs twice in the record is listed once, since each name listed
            // becomes a slot for the data block reader.
            if (std::find(lines.field_names.begin(), lines.field_names.end(), name) ==
                lines.field_names.end()) {
                lines.field_names.push_back(std::move(name));
            }
        }
        if (first && is_delimiter_line(line)) {
            lines.delimited = true;  // an empty record: its delimiter line alone
            break;
        }
        first = false;
        at = next;
    }
    return lines;
}

// ---- A table being built ---------------------------------------------------------

void add_text(std::string &pool, std::string_view text) {
    pool.append(text.data(), text.size());
    // An empty text still takes its NUL, so the texts of a pool stay in step with the rows they
    // belong to.
    pool.push_back('\0');
}

// Parallel columns in two groups. One row per record: offsets, lengths, molblock_lengths, failed,
// names and messages, and molblocks when asked for. One row per item: item_records, item_fields,
// values and the item_ columns of kinds and numbers. A row has to be added to every column of its
// group, or later rows shift against each other.
struct Table {
    std::vector<std::int64_t> offsets, lengths, molblock_lengths;
    std::vector<std::int32_t> failed;
    std::string names, messages;
    std::vector<std::string> field_names;
    std::vector<std::int64_t> item_records;
    std::vector<std::int32_t> item_fields;
    std::string values;
    std::vector<std::int8_t> item_kinds;
    std::vector<std::int64_t> item_integers;
    std::vector<double> item_reals;
    std::string molblocks;

    std::int64_t records() const { return static_cast<std::int64_t>(offsets.size()); }
    std::int64_t items() const { return static_cast<std::int64_t>(item_fields.size()); }
};

// The fields that a reading keeps: the names asked for, or every name met.
class FieldIndex {
   public:
    // A list given, even an empty one, fixes the fields; null lets the index grow with each new
    // name.
    explicit FieldIndex(const std::vector<std::string> *wanted) : fixed_(wanted != nullptr) {
        if (wanted) {
            for (const std::string &name : *wanted) add(name);
        }
    }
    // The index of name, or -1 when it is not wanted.
    std::int32_t find_or_add(const std::string &name) {
        auto found = index_.find(name);
        if (found != index_.end()) return found->second;
        return fixed_ ? -1 : add(name);
    }
    const std::vector<std::string> &names() const { return names_; }

   private:
    std::int32_t add(const std::string &name) {
        auto index = static_cast<std::int32_t>(names_.size());
        // A name given twice keeps its first index: {"A", "B", "A"} makes names_ A, B and gives 0
        // for A both times.
        if (index_.emplace(name, index).second) names_.push_back(name);
        return index_[name];
    }
    bool fixed_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::int32_t> index_;
};

// The bytes of a block in memory: its own, or read from the file.
std::string_view block_text(const Block &block, std::string &buffer) {
    const vyrb_block &view = block.view;
    // The result points into the block's memory or into buffer, so both have to outlive it.
    if (block.bytes.memory) return {block.bytes.memory, static_cast<size_t>(view.length)};
    buffer.resize(static_cast<size_t>(view.length));
    size_t done = 0;
    while (done < buffer.size()) {
        ssize_t got = pread(block.bytes.fd, buffer.data() + done, buffer.size() - done,
                            static_cast<off_t>(block.bytes.start + static_cast<std::int64_t>(done)));
        // An end of file counts as a failure too, since the block promises view.length bytes.
        if (got <= 0) throw Failure("the block cannot be read from the file");
        done += static_cast<size_t>(got);
    }
    return buffer;
}

// The text of one record after the other as a stream that ends where the
// record ends: a reader that does not find what it looks for in a record
// (an empty record, a connection table without its end line) meets the end
// of input there, not the next record, whatever the blocks hold. One glibc
// cookie stream for a block, and a stream handle of the library's for each
// record, which starts with a buffer of its own.
class RecordWindow {
   public:
    // The cookie is this object's address, which the stream keeps; that is why the class cannot be
    // copied. The text is not copied either and has to outlive the window.
    explicit RecordWindow(std::string_view text) : text_(text) {
        cookie_io_functions_t io{};
        io.read = read;
        io.seek = seek;
        file_ = fopencookie(this, "r", io);
        if (!file_) throw Failure("no stream for a block");
    }
    ~RecordWindow() {
        // The handle was made on file_, so it goes before the stream is closed.
        free_sfile(stream_);
        std::fclose(file_);
    }
    RecordWindow(const RecordWindow &) = delete;
    RecordWindow &operator=(const RecordWindow &) = delete;

    // The record [start, end) of the text, from its start; offsets are the
    // record's own. Null when memory runs out.
    sfile *show(size_t start, size_t end) {
        free_sfile(stream_);
        stream_ = nullptr;
        // The bounds are set before the rewind, because the seek callback measures against them.
        base_ = start;
        end_ = end;
        if (fseeko(file_, 0, SEEK_SET) != 0) return nullptr;
        stream_ = fp2sfile(file_);
        return stream_;
    }

   private:
    static ssize_t read(void *cookie, char *to, size_t n) {
        auto *self = static_cast<RecordWindow *>(cookie);
        size_t at = self->base_ + self->position_;
        // Cuts the read at the record's end: for a record at 100 to 150 and position 40, a request
        // for 4096 gives 10 bytes. At the end it gives 0, which stdio takes as end of file.
        size_t got = at < self->end_ ? std::min(n, self->end_ - at) : 0;
        std::memcpy(to, self->text_.data() + at, got);
        self->position_ += got;
        return static_cast<ssize_t>(got);
    }
    static int seek(void *cookie, off64_t *offset, int whence) {
        auto *self = static_cast<RecordWindow *>(cookie);
        off64_t length = static_cast<off64_t>(self->end_ - self->base_);
        off64_t from = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(self->position_)
                                            : length;
        off64_t target = from + *offset;
        // The end of the record itself is a valid target; past it, or before the start, the
        // position stays as it was.
        if (target < 0 || target > length) return -1;
        self->position_ = static_cast<size_t>(target);
        *offset = target;
        return 0;
    }

    std::string_view text_;
    size_t base_ = 0;
    size_t end_ = 0;
    // Counted from base_, not from the start of the block.
    size_t position_ = 0;
    FILE *file_ = nullptr;
    sfile *stream_ = nullptr;
};

// Reads one record with the library on its own stream: its name, whether
// header and connection table read, its items.
void read_record(sfile *stream, const RecordLines &lines, FieldIndex &fields,
                 std::int64_t record, Table &table) {
    // Catches what the library sends for the header, the connection table and the data items, up
    // to caught_messages below.
    catch_messages();
    mdl_header_struc header;
    bool read = false;
    if (stream) {
        read = read_mdl_header_block(stream, &header) != 0;
        if (read) {
            mdl_ctab_struc ctab;
            mdl_init_ctab_struc(&ctab);
            // Goes on where the header block ended on the same stream, so it is tried only after a
            // header that could be read.
            read = read_mdl_ctab_block(stream, &ctab) != 0;
            free_mdl_mol(&ctab, nullptr);
        }
    } else {
        // header.molname is stored below even without a stream, so it has to hold something
        // defined.
        mdl_init_header_struc(&header);
    }
    // The data items are read from the end line on, whatever came before it.
    std::vector<std::int32_t> slot_fields;
    // Names laid end to end in slots of 81 bytes, padded with NULs: the second name begins at byte
    // 81, the third at 162.
    std::string slots;
    for (const std::string &name : lines.field_names) {
        std::int32_t index = fields.find_or_add(name);
        // Fields not asked for get no slot, so the reader is not told of them.
        if (index < 0) continue;
        slot_fields.push_back(index);
        std::string slot(kNameSlot, '\0');
        slot.replace(0, name.size(), name);
        slots += slot;
    }
    // Field names are gathered after an end line alone, so molblock_length is above 0 here. A
    // record whose connection table failed can still give items, and is marked failed all the
    // same.
    if (!slot_fields.empty() &&
        sfseek(stream, static_cast<int>(lines.molblock_length), 0) == 0) {
        mdl_data_block data;
        init_mdl_data_block(&data);
        read_mdl_data_block(stream, &data, static_cast<int>(slot_fields.size()), slots.data());
        for (int i = 0; i < data.n_data; ++i) {
            const mdl_data_item &item = data.items[i];
            // Looked up by the name the reader reports, as the items need not come in the order of
            // the slots.
            std::int32_t index = fields.find_or_add(item.field_name);
            if (index < 0) continue;
            // A missing value is stored as an empty text, which classify calls text.
            std::string_view value = item.value ? item.value : "";
            Number number = classify(value);
            table.item_records.push_back(record);
            table.item_fields.push_back(index);
            add_text(table.values, value);
            table.item_kinds.push_back(static_cast<std::int8_t>(number.kind));
            table.item_integers.push_back(number.integer);
            table.item_reals.push_back(number.real);
        }
        free_mdl_mol(nullptr, &data);
    }
    std::string messages = caught_messages();
    // A failed record thus has a message in every case, even when the library was silent.
    if (!read && messages.empty()) messages = kUnreadable;
    add_text(table.names, header.molname);
    add_text(table.messages, messages);
    // Messages alone do not mark a record as failed: a warning on a record that was read leaves 0
    // here.
    table.failed.push_back(read ? 0 : 1);
}

// What a worker makes of one block.
struct BlockTable {
    Table table;
    std::vector<std::string> field_names;  // of the block, for its item_fields
    std::string error;                     // a failure of the block
};

// Shared by the workers through a const reference; wanted points to a list of the caller, which
// has to live as long as the reading.
struct TableReading {
    const std::vector<std::string> *wanted;  // null: every field
    bool range;                              // a range: only delimited records count
    bool molblocks;                          // the records' texts through their end lines too
};

void read_block_into(const Block &block, const TableReading &reading, BlockTable &result) {
    const vyrb_block &view = block.view;
    Table &table = result.table;
    // The one record of such a block is not read, yet gets a full row: no name, no items, marked
    // failed and with a message that says why. Each record column is filled so that the rows stay
    // aligned.
    if (view.oversized) {
        table.offsets.push_back(view.start);
        table.lengths.push_back(view.length);
        table.molblock_lengths.push_back(0);
        table.failed.push_back(1);
        add_text(table.names, "");
        // The cap is in bytes, and the shift turns it into units of 2^20: 67108864 is shown as 64.
        std::string message = "the record at offset " + std::to_string(view.start) + ", " +
                              std::to_string(view.length) + " bytes, is longer than the cap of " +
                              std::to_string(block.record_cap >> 20) + " MB: passed over\n";
        add_text(table.messages, message);
        if (reading.molblocks) add_text(table.molblocks, "");
        return;
    }
    vyrb_scan scan;
    // The scan only places the records; what it says of the text ("zero
    // molecules in file") the reading of the records says again, per record.
    catch_messages();
    int scanned = vyrb_scan_block(&view, 0, &scan);
    caught_messages();
    if (!scanned) {
        vyrb_free_scan(&scan);
        result.error = "the library's scan of a block failed";
        return;
    }
    std::string buffer;
    std::string_view text = block_text(block, buffer);
    // An index of the block's own, so workers need no lock. Its numbers mean nothing outside the
    // block until join translates them.
    FieldIndex fields(reading.wanted);
    RecordWindow window(text);
    for (std::int64_t k = 0; k < scan.molecules; ++k) {
        // Scan offsets count from the start of the input, the text from the start of the block:
        // with view.start 1000, a record at 1200 begins at byte 200. Entry k + 1 closes record k,
        // so there is one offset more than there are records.
        std::int64_t start = scan.offsets[k] - view.start;
        std::int64_t end = scan.offsets[k + 1] - view.start;
        RecordLines lines = walk_lines(text.substr(static_cast<size_t>(start),
                                                   static_cast<size_t>(end - start)));
        // Skipped before any column grows, so the numbers of the kept records have no gaps.
        if (reading.range && !lines.delimited) continue;
        // The row about to be added, taken before offsets grows, since records() counts that
        // column.
        std::int64_t record = table.records();
        table.offsets.push_back(scan.offsets[k]);
        table.lengths.push_back(end - start);
        table.molblock_lengths.push_back(lines.molblock_length);
        if (reading.molblocks) {
            // Without an end line the length is 0 and an empty text goes in, which keeps the pool
            // in step with the records.
            add_text(table.molblocks,
                     text.substr(static_cast<size_t>(start), static_cast<size_t>(lines.molblock_length)));
        }
        // Completes the row with name, messages and failed flag, and adds the record's items.
        read_record(window.show(static_cast<size_t>(start), static_cast<size_t>(end)), lines,
                    fields, record, table);
    }
    vyrb_free_scan(&scan);
    // Copied after the last record, because without a wanted list any record may add a name.
    result.field_names = fields.names();
}

// Runs as a worker's callback, so failures are carried back in the result's error instead of being
// thrown. Null means that not even the result could be allocated.
BlockTable *read_block(const vyrb_block *block, const TableReading &reading) {
    auto *result = new (std::nothrow) BlockTable;
    if (!result) return nullptr;
    try {
        read_block_into(*static_cast<const Block *>(block->owner), reading, *result);
    } catch (const Failure &failure) {
        result->error = failure.what();
    } catch (const std::bad_alloc &) {
        result->error = "out of memory";
    }
    // An exception may have left the catch open, and this thread's later messages would then
    // vanish into t_caught.
    t_catching = false;
    return result;
}

// Joins the blocks' tables in file order.
struct TableJob {
    TableReading reading;
    FieldIndex fields;
    // Negative for no limit.
    std::int64_t max_records;
    vyrb_table_progress_fn progress;
    void *user;
    vyrb_input *input;
    Table table;
    std::string error;
    bool stopped = false;  // by progress

    template <class T>
    static void append(std::vector<T> &to, const std::vector<T> &from, size_t n) {
        to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
    }

    // The first n texts of a pool.
    static size_t pool_prefix(const std::string &pool, size_t n) {
        // Length of the first n texts with their NULs: in "a\0bc\0\0" two texts end at 5, as the
        // scan goes from 0 to 2 to 5.
        size_t at = 0;
        for (size_t i = 0; i < n; ++i) at = pool.find('\0', at) + 1;
        return at;
    }

    // False when the reading ends here.
    bool join(BlockTable &block) {
        // Ends the reading at the first block that failed; vyrb_read_table then throws this text
        // again.
        if (!block.error.empty()) {
            error = block.error;
            return false;
        }
        const Table &part = block.table;
        // Room left under the limit: with max_records 100, 90 joined and 25 in the block, 10 are
        // taken.
        std::int64_t room = max_records < 0 ? part.records()
                                            : std::min(part.records(), max_records - table.records());
        auto n = static_cast<size_t>(room);
        // Read before offsets is appended to, since that changes records().
        std::int64_t base = table.records();
        append(table.offsets, part.offsets, n);
        append(table.lengths, part.lengths, n);
        append(table.molblock_lengths, part.molblock_lengths, n);
        append(table.failed, part.failed, n);
        table.names.append(part.names, 0, pool_prefix(part.names, n));
        table.messages.append(part.messages, 0, pool_prefix(part.messages, n));
        // Maps the block's field numbers to the joined ones. As blocks come in file order, new
        // fields are numbered by first appearance, not by which worker finished first. Every name
        // of the block is entered, even when the limit cuts off the records that carried it.
        std::vector<std::int32_t> global(block.field_names.size());
        for (size_t f = 0; f < block.field_names.size(); ++f) {
            global[f] = fields.find_or_add(block.field_names[f]);
        }
        // item_records ascends within a block, so a search finds how many items belong to the
        // records taken: for {0, 0, 1, 3} and room 2 it gives 3.
        size_t items = static_cast<size_t>(
            std::lower_bound(part.item_records.begin(), part.item_records.end(), room) -
            part.item_records.begin());
        for (size_t i = 0; i < items; ++i) {
            // Record numbers move from the block's count to the joined one: record 3 of a block
            // joined after 90 others becomes 93.
            table.item_records.push_back(base + part.item_records[i]);
            table.item_fields.push_back(global[static_cast<size_t>(part.item_fields[i])]);
        }
        table.values.append(part.values, 0, pool_prefix(part.values, items));
        append(table.item_kinds, part.item_kinds, items);
        append(table.item_integers, part.item_integers, items);
        append(table.item_reals, part.item_reals, items);
        // When molblocks were not asked for, the pool is empty: find gives npos, npos + 1 wraps to
        // 0, and nothing is appended.
        table.molblocks.append(part.molblocks, 0, pool_prefix(part.molblocks, n));
        // Comes before the progress call, so the block that reaches the limit is not reported.
        if (max_records >= 0 && table.records() >= max_records) return false;
        if (progress) {
            vyrb_progress where{};
            if (input) vyrb_get_progress(input, &where);
            // A zero from the callback ends the reading but keeps what was joined, this block
            // included.
            if (!progress(table.records(), &where, user)) {
                stopped = true;
                return false;
            }
        }
        return true;
    }
};

// Touches job->reading alone, which does not change during the reading; the joined table and the
// fields belong to the thread that runs table_done.
void *VYR_CALL table_work(const vyrb_block *block, void *user) {
    return read_block(block, static_cast<TableJob *>(user)->reading);
}

// Takes over the result and deletes it after the join, which copies what it needs. Returns 0 to
// end the reading: at the limit, on an error, or when progress asked for it.
int VYR_CALL table_done(const vyrb_block *, void *result, void *user) {
    auto *job = static_cast<TableJob *>(user);
    auto *block = static_cast<BlockTable *>(result);
    bool go_on = false;
    if (block) {
        go_on = job->join(*block);
    } else {
        job->error = "out of memory";
    }
    delete block;
    return go_on ? 1 : 0;
}

// Results come from new in read_block, so delete and not free releases them.
void VYR_CALL table_discard(void *result, void *) { delete static_cast<BlockTable *>(result); }

template <class T>
T *copy_out(const T *data, size_t n) {
    // An empty column is handed out as null, not as whatever malloc gives for no bytes.
    if (n == 0) return nullptr;
    // From malloc, because vyrb_free_table releases the arrays with free.
    T *copy = static_cast<T *>(std::malloc(n * sizeof(T)));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, data, n * sizeof(T));
    return copy;
}

template <class T>
T *copy_out(const std::vector<T> &from) {
    return copy_out(from.data(), from.size());
}

// size counts the closing NULs, so a caller can walk the texts without reading past the pool.
char *copy_pool(const std::string &pool, std::int64_t *size) {
    *size = static_cast<std::int64_t>(pool.size());
    return copy_out(pool.data(), pool.size());
}

// Each copy is stored in `to` as soon as it is made. If a later one runs out of memory, the caller
// finds the earlier ones there and frees them.
void hand_over(const Table &from, const std::vector<std::string> &field_names, bool molblocks,
               vyrb_table *to) {
    to->records = from.records();
    to->offsets = copy_out(from.offsets);
    to->lengths = copy_out(from.lengths);
    to->molblock_lengths = copy_out(from.molblock_lengths);
    to->failed = copy_out(from.failed);
    to->names = copy_pool(from.names, &to->names_size);
    to->messages = copy_pool(from.messages, &to->messages_size);
    std::string names;
    for (const std::string &name : field_names) add_text(names, name);
    to->fields = static_cast<std::int64_t>(field_names.size());
    to->field_names = copy_pool(names, &to->field_names_size);
    to->items = from.items();
    to->item_records = copy_out(from.item_records);
    to->item_fields = copy_out(from.item_fields);
    to->values = copy_pool(from.values, &to->values_size);
    to->item_kinds = copy_out(from.item_kinds);
    to->item_integers = copy_out(from.item_integers);
    to->item_reals = copy_out(from.item_reals);
    if (molblocks) to->molblocks = copy_pool(from.molblocks, &to->molblocks_size);
}

}  // namespace
}  // namespace vyrb

using namespace vyrb;

extern "C" {

int VYR_CALL vyrb_read_table(vyrb_input *input, int64_t start, int64_t end, int jobs,
                             const char *const *fields, int64_t n_fields, int64_t max_records,
                             int flags, vyrb_table_progress_fn progress, void *user,
                             vyrb_table *table) {
    // Comes before anything can fail, so that vyrb_free_table at the end meets null pointers and
    // not stray ones.
    std::memset(table, 0, sizeof *table);
    try {
        input->error.clear();
        std::vector<std::string> wanted;
        if (fields) wanted.assign(fields, fields + n_fields);
        // The whole input is start 0 with a negative end; anything else is a range, in which
        // undelimited records are left out.
        bool whole = start == 0 && end < 0;
        // Holds pointers to wanted, which is therefore declared before it and outlives it.
        TableJob job{
            TableReading{fields ? &wanted : nullptr, !whole, (flags & VYRB_TABLE_MOLBLOCKS) != 0},
            FieldIndex(fields ? &wanted : nullptr),
            max_records,
            progress,
            user,
            input,
            {},
            {}};
        // A limit of 0 reads no block at all and still succeeds, with an empty table that lists
        // the wanted fields.
        if (max_records != 0) {
            if (whole) {
                if (vyrb_each_block(input, jobs, table_work, table_done, table_discard, &job) < 0) {
                    return -1;
                }
            } else {
                // The blocks of a range come from a reading of its own, but go through the same
                // three callbacks as a whole input.
                Reading range = input->open_range(start, end);
                auto next = [&](vyrb_block **block) {
                    return input->next_range_block(range, end, block);
                };
                if (each_block(next, jobs, table_work, table_done, table_discard, &job) < 0) {
                    return -1;
                }
            }
        }
        // Brings a block's failure to the handlers below, which put it into input->error. Records
        // joined before it are not handed over.
        if (!job.error.empty()) throw Failure(job.error);
        hand_over(job.table, job.fields.names(), job.reading.molblocks, table);
        // A stop by progress gives 0 and still fills the table with the records joined so far;
        // reaching max_records counts as a normal end and gives 1.
        return job.stopped ? 0 : 1;
    } catch (const Failure &failure) {
        input->error = failure.what();
    } catch (const std::bad_alloc &) {
        input->error = "out of memory";
    }
    // Frees what hand_over had copied before it failed and leaves the table zeroed.
    vyrb_free_table(table);
    return -1;
}

// Frees the arrays but not the struct, which belongs to the caller. The final zeroing makes a
// second call harmless, as it frees nulls.
void VYR_CALL vyrb_free_table(vyrb_table *table) {
    if (!table) return;
    for (void *array : {static_cast<void *>(table->offsets), static_cast<void *>(table->lengths),
                        static_cast<void *>(table->molblock_lengths),
                        static_cast<void *>(table->failed), static_cast<void *>(table->names),
                        static_cast<void *>(table->messages),
                        static_cast<void *>(table->field_names),
                        static_cast<void *>(table->item_records),
                        static_cast<void *>(table->item_fields),
                        static_cast<void *>(table->values), static_cast<void *>(table->item_kinds),
                        static_cast<void *>(table->item_integers),
                        static_cast<void *>(table->item_reals),
                        static_cast<void *>(table->molblocks)}) {
        std::free(array);
    }
    std::memset(table, 0, sizeof *table);
}

// Null is classified like an empty text. Either number pointer may be null; for an integer both
// are filled, for text both become 0.
int VYR_CALL vyrb_classify_value(const char *value, int64_t *integer, double *real) {
    Number number = classify(value ? value : "");
    if (integer) *integer = number.integer;
    if (real) *real = number.real;
    return number.kind;
}

void VYR_CALL vyrb_message_sink(const char *message, void *) {
    // Decided for the thread that sends the message: one thread's catch does not silence the
    // others.
    if (t_catching) {
        t_caught += message;
    } else {
        std::fputs(message, stderr);
        std::fflush(stderr);
    }
}

// Has to be paired with vyrb_caught_messages on the same thread, since the text is kept per
// thread.
void VYR_CALL vyrb_catch_messages(void) { catch_messages(); }

char *VYR_CALL vyrb_caught_messages(void) {
    std::string text = caught_messages();
    // The caller releases the copy with free. No messages give an empty string, while null means
    // that memory ran out; the catch has ended either way.
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // extern "C"
