// SD file scans: molecule counts, offset tables and data-field names.
//
// Every scan is one pass over the file, line by line, through the field
// reader: only the first characters of a line decide anything (a "$" in
// column 1 closes a molecule, "M  END" or "M END" closes a connection table, a
// ">" in column 1 opens a data item), and the rest of a long line is skipped.
// Nothing is allocated per line; the offset table doubles and the name table
// grows by 100 names.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VyrKxutil.h"
#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "internal.hpp"
#include "line_reader.hpp"
#include "sfile_layout.hpp"

namespace vyr {
namespace {

constexpr int kLineWidth = 256;            // the counting and name scans
constexpr int kPositionsLineWidth = 1023;  // store_sd_file_positions
constexpr int kProgressEvery = 5000;       // delimiter lines between status reports

const char kNoMemoryForIndices[] = "error allocating memory for file indices\n";

// The offset table: entry 0 where the scan starts, entry k right after the
// k-th delimiter line. Offsets are 32-bit: a position that sftell cannot give
// (a file past 2 GiB) ends the scan rather than be stored wrong.
class OffsetTable {
   public:
    OffsetTable() = default;
    OffsetTable(const OffsetTable &) = delete;
    OffsetTable &operator=(const OffsetTable &) = delete;
    ~OffsetTable() { std::free(entries_); }

    // Allocates the first 1000 entries and stores entry 0. False after a
    // message of its own.
    bool start(sfile *stream) {
        entries_ = allocate_array<int>(kFirstRoom);
        if (!entries_) {
            textport(kNoMemoryForIndices);
            return false;
        }
        room_ = kFirstRoom;
        return store(0, stream);
    }

    // One more delimiter line: doubles the room when the count has reached it,
    // then stores the position after the line. False after a message; the
    // count then includes that delimiter line.
    bool add(sfile *stream) {
        ++molecules_;
        if (molecules_ >= room_) {
            int *grown = reallocate_array<int>(entries_, room_ * 2);
            if (!grown) {
                textport(kNoMemoryForIndices);
                return false;
            }
            entries_ = grown;
            room_ *= 2;
        }
        return store(molecules_, stream);
    }

    int molecules() const { return molecules_; }

    // The table passes to the caller, who releases it with free.
    int *hand_over() {
        int *entries = entries_;
        entries_ = nullptr;
        return entries;
    }

   private:
    static constexpr long long kFirstRoom = 1000;

    bool store(int entry, sfile *stream) {
        int position = sftell(stream);
        if (position < 0) {
            textport("Error: SD file offset beyond 2 GB does not fit in file indices\n");
            return false;
        }
        entries_[entry] = position;
        return true;
    }

    int *entries_ = nullptr;
    long long room_ = 0;
    int molecules_ = 0;
};

#if defined(__SSE2__)
// Bit i of each mask stands for byte i of 32 bytes at p.
struct HeaderMarks {
    unsigned nuls, opens, closes;
};
VYR_ALWAYS_INLINE HeaderMarks header_marks_at(const char *p) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    auto bits_of = [low, high](char c) {
        __m128i mark = _mm_set1_epi8(c);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, mark))) |
               static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, mark))) << 16;
    };
    return {bits_of('\0'), bits_of('<'), bits_of('>')};
}

// The text between the last "<" at open and the last ">" at close after the
// first column (0: none there), as split_data_header cuts a field name.
inline std::string_view name_between(const char *line, size_t open, size_t close) {
    return open == 0 || close < open ? std::string_view(line, 0)
                                     : std::string_view(line + open + 1, close - open - 1);
}

inline size_t highest_bit(unsigned bits) { return static_cast<size_t>(31 - __builtin_clz(bits)); }

// field_name_in_piece for a text longer than 31 bytes, block by block.
[[gnu::noinline]] bool field_name_in_long_piece(const char *line, std::string_view &name) {
    size_t open = 0, close = 0;  // 0: none after the first column
    unsigned in_text = ~1u;      // the first column is no part of the search
    for (size_t at = 0;; at += 32) {
        HeaderMarks marks = header_marks_at(line + at);
        if (marks.nuls) in_text &= (marks.nuls & (0u - marks.nuls)) - 1;
        if (unsigned opens = marks.opens & in_text) open = at + highest_bit(opens);
        if (unsigned closes = marks.closes & in_text) close = at + highest_bit(closes);
        if (marks.nuls) {
            size_t length = at + static_cast<size_t>(__builtin_ctz(marks.nuls));
            if (line[length - 1] != '\n') return false;
            break;
        }
        in_text = ~0u;
    }
    name = name_between(line, open, close);
    return true;
}

// The field name of a data header line as split_data_header gives it, read
// from a piece of a line reader whose text ends in its LF: cutting that line
// end, as text() would, takes no mark away. False for any other piece. The
// text ends at the first NUL byte, after the ">" of the first column; the
// blocks of 32 bytes loaded may reach kPadding bytes past it. Most header
// lines lie within the first block.
template <int Width>
VYR_ALWAYS_INLINE bool field_name_in_piece(const LineReader<Width> &reader,
                                           std::string_view &name) {
    static_assert(LineReader<Width>::kPadding >= 31, "a block may be loaded past the terminator");
    const char *line = reader.line;
    HeaderMarks marks = header_marks_at(line);
    if (marks.nuls == 0) return field_name_in_long_piece(line, name);
    unsigned length = static_cast<unsigned>(__builtin_ctz(marks.nuls));
    if (line[length - 1] != '\n') return false;
    unsigned in_text = ((1u << length) - 1) & ~1u;
    unsigned opens = marks.opens & in_text, closes = marks.closes & in_text;
    name = name_between(line, opens ? highest_bit(opens) : 0, closes ? highest_bit(closes) : 0);
    return true;
}
#endif

// The field name of the data header line that a line reader holds; the
// reference path takes it from the line's text.
template <int Width>
VYR_ALWAYS_INLINE std::string_view header_field_name(LineReader<Width> &reader) {
#if defined(__SSE2__)
    std::string_view name;
    if (fast_path::enabled && field_name_in_piece(reader, name)) return name;
#endif
    return split_data_header(reader.text()).field_name;
}

// The distinct data-field names in the order of their first occurrence, in
// 81-byte slots (the width of a data item's field name). A longer name is cut
// to 80 characters. When the table cannot be allocated or grown, collecting
// stops with one message and the names found so far are kept.
//
// The fast path finds a name through chains of slots hung from a fixed array
// of buckets, the reference path by looking at the slots in order; the names
// are distinct, so both find the same slot. The chains live in the slots, so
// that the table allocates exactly as it did without them.
class NameTable {
   public:
    NameTable() { std::fill(std::begin(bucket_heads_), std::end(bucket_heads_), kNoSlot); }
    NameTable(const NameTable &) = delete;
    NameTable &operator=(const NameTable &) = delete;
    ~NameTable() { std::free(slots_); }

    bool open() {
        slots_ = allocate_array<Slot>(kGrowth);
        if (!slots_) return give_up();
        room_ = kGrowth;
        return true;
    }

    // Adds a field name unless it is known already. False when collecting
    // has stopped (now or before).
    bool add(std::string_view name) {
        if (failed_) return false;
        name = name.substr(0, kNameLength);
        int &head = bucket_heads_[bucket_of(name)];
        if (fast_path::enabled ? known_in_chain(head, name) : known_in_order(name)) return true;
        Slot &slot = slots_[count_];
        std::memcpy(slot.text, name.data(), name.size());
        slot.text[name.size()] = '\0';
        slot.length = static_cast<unsigned char>(name.size());
        slot.next_in_bucket = head;
        head = static_cast<int>(count_);
        ++count_;
        if (count_ == room_ - 1) {
            Slot *grown = reallocate_array<Slot>(slots_, room_ + kGrowth);
            if (!grown) return give_up();
            slots_ = grown;
            room_ += kGrowth;
        }
        return true;
    }

    int count() const { return static_cast<int>(count_); }
    // False once the table could not be allocated or grown.
    bool complete() const { return !failed_; }

    // The names joined by "," into the caller's buffer, or "no data fields".
    void write_text(char *out) const {
        if (count_ == 0) {
            std::strcpy(out, "no data fields");
            return;
        }
        for (long long i = 0; i < count_; ++i) {
            if (i > 0) *out++ = ',';
            size_t length = std::strlen(slots_[i].text);
            std::memcpy(out, slots_[i].text, length);
            out += length;
        }
        *out = '\0';
    }

   private:
    static constexpr size_t kNameLength = kNameSlot - 1;
    static constexpr long long kGrowth = 100;
    static constexpr int kBucketBits = 8;
    static constexpr int kNoSlot = -1;
    struct Slot {
        char text[kNameSlot];
        unsigned char length;  // of text, so that most names are told apart by it
        int next_in_bucket;    // the slot added before it to its bucket, or kNoSlot
    };
    static_assert(kNameLength <= 255, "a name's length fits its byte");

    static std::uint64_t word_at(const char *p) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    // The bucket of a name from its length and its first and last eight bytes
    // (all of a shorter name): a fixed number of steps for any name, without
    // a branch on its length. The eight bytes from its start are readable,
    // as the name lies in a line reader's piece.
    static size_t bucket_of(std::string_view name) {
        const char *p = name.data();
        size_t n = name.size();
        size_t taken = n < 8 ? n : 8;
        std::uint64_t kept = taken == 0 ? 0 : ~0ull >> (64 - 8 * taken);
        std::uint64_t first = word_at(p) & kept;
        std::uint64_t last = word_at(p + n - taken) & kept;
        std::uint64_t mix = (n ^ first * 0x9E3779B97F4A7C15ull ^ last) * 0xD6E8FEB86659FD93ull;
        return static_cast<size_t>(mix >> (64 - kBucketBits));
    }

    // Whether a slot holds the name. The slot's text and the name's piece
    // (padded) may both be read in blocks of 16 up to the name's end.
    static bool holds(const Slot &slot, std::string_view name) {
        if (slot.length != name.size()) return false;
#if defined(__SSE2__)
        static_assert(sizeof slot.text >= 80 + 1, "a name's blocks stay in its slot");
        for (size_t at = 0; at < name.size(); at += 16) {
            auto block = [at](const char *p) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
            };
            unsigned same = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(block(slot.text), block(name.data()))));
            size_t compared = std::min<size_t>(name.size() - at, 16);
            if (~same & ((1u << compared) - 1)) return false;
        }
        return true;
#else
        return std::memcmp(slot.text, name.data(), name.size()) == 0;
#endif
    }

    bool known_in_chain(int head, std::string_view name) const {
        for (int i = head; i != kNoSlot; i = slots_[i].next_in_bucket) {
            if (holds(slots_[i], name)) return true;
        }
        return false;
    }

    // Records repeat their fields in the same order, so the slot after the
    // last one found is tried first; which slot is tried first does not
    // change the answer.
    bool known_in_order(std::string_view name) {
        if (count_ == 0) return false;
        long long guess = last_found_ + 1 < count_ ? last_found_ + 1 : 0;
        if (holds(slots_[guess], name)) {
            last_found_ = guess;
            return true;
        }
        for (long long i = 0; i < count_; ++i) {
            if (holds(slots_[i], name)) {
                last_found_ = i;
                return true;
            }
        }
        return false;
    }

    bool give_up() {
        failed_ = true;
        textport("error allocating memory for data field names\n");
        return false;
    }

    Slot *slots_ = nullptr;
    long long room_ = 0;
    long long count_ = 0;
    long long last_found_ = -1;
    bool failed_ = false;
    int bucket_heads_[1 << kBucketBits];
};

// Status reports of one scan: start, progress every 5000 delimiter lines with
// an interrupt poll, end. None at all for a quiet scan.
struct StatusKeys {
    const char *start;
    const char *progress;
    const char *done;
};
constexpr StatusKeys kCountingKeys{"SDFILE_CHECKING_NMOLS", "SDFILE_MOL_NUMBER",
                                   "SDFILE_CHECKING_NMOLS_DONE"};
constexpr StatusKeys kDataKeys{"SDFILE_CHECKING_DATA", "SDFILE_DATA_NUMBER",
                               "SDFILE_CHECKING_DATA_DONE"};

class Progress {
   public:
    Progress(const StatusKeys &keys, int quiet) : keys_(keys), quiet_(quiet != 0) {}
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void begin() {
        if (!quiet_) tqU_INT_ReportStatus(keys_.start, 1, &context_);
    }
    // After the n-th delimiter line. True when the host asked to stop; the
    // end reports have been sent then.
    bool stop_requested(int n) {
        if (quiet_ || n % kProgressEvery != 0) return false;
        tqU_MSG_ArgI(n);
        tqU_INT_ReportStatus(keys_.progress, 2, &context_);
        if (!tqU_INT_RequestInterrupt()) return false;
        end();
        return true;
    }
    void end() {
        if (quiet_) return;
        tqU_INT_ReportStatus(keys_.done, 1, &context_);
        tqU_INT_ReportStatus(nullptr, 2, &context_);
    }

   private:
    const StatusKeys &keys_;
    bool quiet_;
    // The scan's own word for the host's status handler; the scan itself
    // never reads or writes it.
    std::int32_t context_;
};

struct OffsetScan {
    bool failed;  // the table could not grow, or an offset did not fit
    long long lines;
    int end_lines;
};

// The first characters of the lines that a scan looks at: "$", "M" and ">".
constexpr auto kMayMatterAtFirst = [] {
    std::array<bool, 256> first{};
    first['$'] = first['M'] = first['>'] = true;
    return first;
}();

// The one pass behind the molecule counts and the offset tables: fills the
// table after each delimiter line and, when `names` is given, collects the
// data-field names on the way.
template <int Width>
OffsetScan scan_offsets(sfile *stream, OffsetTable &table, Progress &progress, NameTable *names) {
    typename LineReader<Width>::Piece piece;
    LineReader<Width> reader(stream, piece);
    // Counted in locals, which stay in registers across the stream calls.
    long long lines = 0;
    int end_lines = 0;
    auto ended = [&](bool failed) { return OffsetScan{failed, lines, end_lines}; };
    while (reader.next()) {
        ++lines;
        std::string_view line = reader.head();
        // Most lines start with none of the characters that the tests look
        // for, and one look at the first byte sends them on.
        if (!kMayMatterAtFirst[static_cast<unsigned char>(line[0])]) continue;
        if (is_delimiter_line(line)) {
            if (!table.add(stream)) return ended(true);
            if (progress.stop_requested(table.molecules())) return ended(false);
        } else if (is_end_line(line)) {
            ++end_lines;
        } else if (is_data_header_line(line) && names && !names->add(header_field_name(reader))) {
            names = nullptr;
        }
    }
    progress.end();
    return ended(false);
}

// No delimiter line at all: the text is one molecule when it has at least 4
// lines and at most one end line (a single molfile); otherwise none, and end
// lines without delimiters mean the delimiters are missing.
int molecules_without_delimiters(const OffsetScan &scan) {
    if (scan.lines >= 4 && scan.end_lines <= 1) return 1;
    if (scan.end_lines >= 1) {
        textport("Error. Found \"M  END\" lines but not molecule delimiter lines (\"$$$$\")\n");
        textport("Please insert molecule delimiter lines (\"$$$$\") in the SD file\n");
    }
    return 0;
}

// Opens a file for a scan the way every path form does; null after the
// message. `report_missing` sends the missing-file message.
template <class ReportMissing>
sfile *open_sd_file(const char *path, ReportMissing &&report_missing) {
    if (!fileExists(path)) {
        report_missing(path);
        return nullptr;
    }
    sfile *stream = sfopen(path, "rb");
    if (!stream) textport("Error opening SD file: %s\n", path);
    return stream;
}

sfile *open_sd_file(const char *path) {
    return open_sd_file(path, [](const char *p) { textport("SD file %s does not exist\n", p); });
}

struct StreamCloser {
    sfile *stream;
    ~StreamCloser() { sfclose(stream); }
};

// read_mdl_data_fields closes the stream under the handle and clears the
// member, so that releasing the handle afterwards does not touch a closed
// stream.
void close_file_under(sfile *stream) {
    if (FILE *fp = vyr_sfile::file_under(stream)) std::fclose(fp);
    vyr_sfile::set_file_under(stream, nullptr);
}

}  // namespace
}  // namespace vyr

extern "C" {

int VYR_CALL count_molecules_in_file(sfile *stream, int **indices, int quiet) {
    std::free(*indices);
    *indices = nullptr;
    vyr::OffsetTable table;
    if (!table.start(stream)) return 0;
    vyr::Progress progress(vyr::kCountingKeys, quiet);
    progress.begin();
    vyr::OffsetScan scan = vyr::scan_offsets<vyr::kLineWidth>(stream, table, progress, nullptr);
    if (scan.failed) return table.molecules();
    int molecules = table.molecules();
    *indices = table.hand_over();
    return molecules > 0 ? molecules : vyr::molecules_without_delimiters(scan);
}

int VYR_CALL sdfile_count_mols(const char *path, int **indices, int quiet) {
    sfile *stream = vyr::open_sd_file(path);
    if (!stream) return 0;
    vyr::StreamCloser closer{stream};
    int molecules = count_molecules_in_file(stream, indices, quiet);
    if (molecules == 0) {
        textport("Error: zero molecules in file %s\n", path);
        textport("Molecule delimiter lines (\"$$$$\") might be missing\n");
    }
    return molecules;
}

int VYR_CALL store_sd_file_positions(const char *path, int *count, int **indices) {
    *count = 0;
    *indices = nullptr;
    sfile *stream = vyr::open_sd_file(path);
    if (!stream) return 0;
    vyr::StreamCloser closer{stream};
    vyr::OffsetTable table;
    if (!table.start(stream)) return 0;
    vyr::Progress silent(vyr::kCountingKeys, 1);
    if (vyr::scan_offsets<vyr::kPositionsLineWidth>(stream, table, silent, nullptr).failed) {
        return 0;
    }
    *count = table.molecules();
    *indices = table.hand_over();
    return 1;
}

int VYR_CALL sdfile_indices_and_properties_fp(sfile *stream, int *n_mols, int **indices,
                                              int collect_fields, char *field_names, int *n_fields,
                                              int quiet) {
    *n_mols = 0;
    *n_fields = 0;
    vyr::NameTable names;
    if (collect_fields) {
        field_names[0] = '\0';
        names.open();
    }
    std::free(*indices);
    *indices = nullptr;
    vyr::OffsetTable table;
    if (!table.start(stream)) return 0;
    vyr::Progress progress(vyr::kCountingKeys, quiet);
    progress.begin();
    vyr::OffsetScan scan = vyr::scan_offsets<vyr::kLineWidth>(
        stream, table, progress, collect_fields && names.complete() ? &names : nullptr);
    if (scan.failed) return 0;
    int molecules = table.molecules();
    *indices = table.hand_over();
    *n_mols = molecules;
    if (collect_fields) {
        *n_fields = names.count();
        names.write_text(field_names);
    }
    if (molecules == 0) {
        *n_mols = vyr::molecules_without_delimiters(scan);
        if (*n_mols == 0) {
            textport("Error: zero molecules in file \n");
            textport("Molecule delimiter lines (\"$$$$\") might be missing\n");
        }
    }
    // Names left uncollected for want of memory make the scan a failure.
    return *n_mols > 0 && (!collect_fields || names.complete()) ? 1 : 0;
}

int VYR_CALL sdfile_indices_and_properties(const char *path, int *n_mols, int **indices,
                                           int collect_fields, char *field_names, int *n_fields,
                                           int quiet) {
    // The missing-file message of this scan goes to standard output.
    sfile *stream = vyr::open_sd_file(
        path, [](const char *p) { std::printf("SD file %s does not exist\n", p); });
    if (!stream) return 0;
    vyr::StreamCloser closer{stream};
    sdfile_indices_and_properties_fp(stream, n_mols, indices, collect_fields, field_names, n_fields,
                                     quiet);
    return 1;
}

int VYR_CALL read_mdl_data_fields(sfile *stream, char *field_names, int unused, int *n_fields,
                                  int quiet) {
    (void)unused;
    field_names[0] = '\0';
    *n_fields = 0;
    vyr::NameTable names;
    bool collecting = names.open();
    vyr::Progress progress(vyr::kDataKeys, quiet);
    progress.begin();
    vyr::LineReader<vyr::kLineWidth>::Piece piece;
    vyr::LineReader<vyr::kLineWidth> reader(stream, piece);
    int delimiters = 0;
    bool interrupted = false;
    // Once the name table cannot grow there is nothing left to look for.
    while (collecting && reader.next()) {
        std::string_view line = reader.head();
        if (vyr::is_data_header_line(line)) {
            collecting = names.add(vyr::header_field_name(reader));
        } else if (vyr::is_delimiter_line(line) && progress.stop_requested(++delimiters)) {
            interrupted = true;
            break;
        }
    }
    if (!interrupted) progress.end();
    vyr::close_file_under(stream);
    *n_fields = names.count();
    names.write_text(field_names);
    return 1;
}

}  // extern "C"
