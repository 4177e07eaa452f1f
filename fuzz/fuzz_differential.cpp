// The whole read road twice, once with the fast line path of the block readers
// and the scans and once with the field-by-field reference path, which must
// give the same: every result, every field that the readers set, every message
// in its order, every status report, the allocations, and the stream position
// after every call. Any difference aborts with "fast path differs".
//
// The road: the scans (the molecule count, the offset scan with and without
// the field names, the names-only scan, the delimiter positions); then every
// molecule reached through the offset table, its header read with and without
// sanitising, its table, and its data block read with all, some or none of
// the names, or skipped; then the molecules front to back without seeks.
//
// Input: as fuzz_sdfile's, whose corpus it shares. The first byte holds the
// flags below, the rest is the file. With kFailAllocation set, the second byte
// is the index of the library allocation that fails, counted over the road.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "VyrKxutil.h"
#include "VyrPort.h"
#include "VyrSdFile.h"
#include "fuzz_support.hpp"
#include "internal.hpp"
#include "record_trace.hpp"

namespace {

using vyrtrace::Event;
using vyrtrace::Trace;

constexpr unsigned kQuiet = 1u << 0;
constexpr unsigned kNamesTwice = 1u << 1;
constexpr unsigned kDataModes = 7u << 2;  // shifts the data mode of each record
constexpr unsigned kInterrupt = 1u << 5;  // the first interrupt poll asks to stop

// Records a road goes through at most, so that an input of thousands of
// delimiter lines stays quick.
constexpr int kMaxRecords = 200;
constexpr size_t kNameSlot = 81;
constexpr unsigned char kStaleByte = 0x5a;  // what a host's reused record holds

// ---- Status reports and interrupt polls ------------------------------------

// The context word of a scan is named by the order in which it first came.
std::vector<void *> g_contexts;
long g_polls = 0;
long g_interrupt_at = -1;

void VYR_CALL on_status(const char *key, int mode, int number, void *context, void *) {
    auto known = std::find(g_contexts.begin(), g_contexts.end(), context);
    if (known == g_contexts.end()) known = g_contexts.insert(known, context);
    Event("status")
        .text(key ? key : "(null)")
        .number(mode)
        .number(number)
        .number(known - g_contexts.begin());
}

int VYR_CALL on_interrupt(void *) {
    Event("interrupt poll").number(g_polls);
    return g_polls++ == g_interrupt_at ? 1 : 0;
}

// ---- The scans -------------------------------------------------------------------

struct Input {
    std::string_view file;
    unsigned flags;
    const char *path;
    int delimiters;            // lines that the 256-column scans take for delimiters
    int delimiters_positions;  // the same for the 1023 columns of the positions scan
};

int delimiter_lines(std::string_view file, size_t width) {
    int count = 0;
    for (const auto &line : vyrfuzz::scan_lines(file, width)) {
        count += line.text.compare(0, 1, "$") == 0 ? 1 : 0;
    }
    return count;
}

// The entries of an offset table that the scan stored: entry 0 and one after
// each delimiter line, as many as the count claims.
void record_offsets(Event &event, const int *indices, int count, int delimiters) {
    int entries = indices ? std::max(0, std::min(count, delimiters)) + 1 : 0;
    event.number(entries);
    for (int k = 0; k < entries; ++k) event.number(indices[k]);
}

struct Offsets {
    int *indices = nullptr;
    int count = 0;  // records that the table leads to
    ~Offsets() { std::free(indices); }
};

sfile *open_input(const Input &in) {
    sfile *stream = sfopen(in.path, "rb");
    VYR_FUZZ_CHECK(stream != nullptr);
    return stream;
}

void seek(sfile *stream, int position) {
    int result = sfseek(stream, position, 0);
    Event("sfseek").number(result).at(stream);
}

// The scans, from the start of the file each, the first three on the stream
// that the records are read from afterwards. The offset table and the names
// of the scan that collects them are kept for the records.
void scans(const Input &in, sfile *stream, Offsets &offsets, std::vector<char> &names_text,
           int *n_names) {
    const int quiet = in.flags & kQuiet ? 1 : 0;
    {
        int *indices = nullptr;
        int n = count_molecules_in_file(stream, &indices, quiet);
        Event event("count_molecules_in_file");
        event.number(n);
        record_offsets(event, indices, n, in.delimiters);
        event.at(stream);
        std::free(indices);
    }
    for (int collect = 0; collect <= 1; ++collect) {
        seek(stream, 0);
        std::vector<char> text(in.file.size() + 16, static_cast<char>(kStaleByte));
        int n_mols = -1, n_fields = -1;
        int *indices = nullptr;
        int result = sdfile_indices_and_properties_fp(stream, &n_mols, &indices, collect,
                                                      text.data(), &n_fields, quiet);
        Event event("sdfile_indices_and_properties_fp");
        event.number(collect).number(result).number(n_mols).number(n_fields);
        record_offsets(event, indices, n_mols, in.delimiters);
        event.bytes(text.data(), text.size()).at(stream);
        if (collect) {
            offsets.indices = indices;
            offsets.count = indices ? std::min(n_mols, in.delimiters + 1) : 0;
            names_text = text;
            names_text.back() = '\0';
            *n_names = n_fields;
        } else {
            std::free(indices);
        }
    }
    {
        std::vector<char> text(in.file.size() + 16, static_cast<char>(kStaleByte));
        sfile *names_stream = open_input(in);
        int n_fields = -1;
        int result = read_mdl_data_fields(names_stream, text.data(), 0, &n_fields, quiet);
        // The scan has closed the file under the handle: no position to ask.
        Event("read_mdl_data_fields")
            .number(result)
            .number(n_fields)
            .bytes(text.data(), text.size());
        free_sfile(names_stream);
    }
    {
        int count = -1;
        int *indices = nullptr;
        int result = store_sd_file_positions(in.path, &count, &indices);
        Event event("store_sd_file_positions");
        event.number(result).number(count);
        record_offsets(event, indices, count, in.delimiters_positions);
        std::free(indices);
    }
}

// ---- The records -----------------------------------------------------------------

struct WantedNames {
    std::vector<char> slots;
    int count = 0;
    const char *pointer() const { return slots.empty() ? nullptr : slots.data(); }
};

// The field names of the scan split into 81-byte slots as a host splits them.
WantedNames name_slots(const char *text, int n_fields) {
    WantedNames names;
    if (n_fields <= 0) return names;
    int pieces = 1;
    for (const char *c = text; *c; ++c) pieces += *c == ',' ? 1 : 0;
    // A name longer than a slot is cut by parse_data_fields.
    names.slots.assign(static_cast<size_t>(pieces) * kNameSlot, '\0');
    parse_data_fields(text, names.slots.data());
    names.count = pieces;
    return names;
}

// Every other name.
WantedNames every_other(const WantedNames &all) {
    WantedNames some;
    for (int k = 0; k < all.count; k += 2, ++some.count) {
        auto slot = all.slots.begin() + static_cast<long>(k * kNameSlot);
        some.slots.insert(some.slots.end(), slot, slot + kNameSlot);
    }
    return some;
}

// All names twice in a row: the first of equal names takes the item.
void repeat(WantedNames &names) {
    std::vector<char> once(names.slots);
    names.slots.insert(names.slots.end(), once.begin(), once.end());
    names.count *= 2;
}

// What follows a record's table: the data block read with one of three name
// lists, or skipped one of two ways.
void data_block(sfile *stream, int mode, const WantedNames (&names)[3]) {
    if (mode < 3) {
        mdl_data_block data;
        std::memset(&data, kStaleByte, sizeof data);
        const WantedNames &wanted = names[mode];
        int result = read_mdl_data_block(stream, &data, wanted.count, wanted.pointer());
        Event("names").number(mode).number(wanted.count);
        vyrtrace::record_data(result, data, stream);
        free_mdl_mol(nullptr, &data);
    } else if (mode == 3) {
        int result = skip_mdl_data_block(stream);
        Event("skip_mdl_data_block").number(result).at(stream);
    } else {
        int result = skip_to_next_mol(stream);
        Event("skip_to_next_mol").number(result).at(stream);
    }
}

// One record from where the stream stands. A record reached by a seek has
// its header read both ways from the same start and its data block read or
// skipped as k and the flags choose; one reached by reading on is read whole.
void read_record(sfile *stream, int k, unsigned flags, const WantedNames (&names)[3], bool seeked) {
    mdl_header_struc header;
    int start = sftell(stream);
    if (seeked) {
        std::memset(&header, kStaleByte, sizeof header);
        int result = read_mdl_header_block_S(stream, &header, 0);
        vyrtrace::record_header(result, header, stream);
        seek(stream, start);
    }
    std::memset(&header, kStaleByte, sizeof header);
    int result = read_mdl_header_block(stream, &header);
    vyrtrace::record_header(result, header, stream);
    mdl_ctab_struc ctab;
    std::memset(&ctab, kStaleByte, sizeof ctab);
    result = read_mdl_ctab_block(stream, &ctab);
    vyrtrace::record_table(result, ctab, stream);
    free_mdl_mol(&ctab, nullptr);
    unsigned shift = (flags & kDataModes) >> 2;
    data_block(stream, seeked ? static_cast<int>((static_cast<unsigned>(k) + shift) % 5) : 0,
               names);
}

void run_road(const Input &in, bool fast, long fail_at, Trace &trace) {
    vyrtrace::g_trace = &trace;
    g_contexts.clear();
    g_polls = 0;
    vyr::fast_path::enabled = fast;
    vyr::alloc_hook::count = 0;
    vyr::alloc_hook::fail_at = fail_at;

    sfile *stream = open_input(in);
    Offsets offsets;
    std::vector<char> names_text;
    int n_names = 0;
    scans(in, stream, offsets, names_text, &n_names);

    WantedNames names[3];  // all, every other, none
    names[0] = name_slots(names_text.data(), n_names);
    names[1] = every_other(names[0]);
    if (in.flags & kNamesTwice) repeat(names[0]);

    int records = std::min(offsets.count, kMaxRecords);
    for (int k = 0; k < records; ++k) {
        seek(stream, offsets.indices[k]);
        read_record(stream, k, in.flags, names, true);
    }
    // Front to back without seeks: each read starts where the one before
    // left the stream, a failed one included.
    seek(stream, 0);
    for (int k = 0; k < kMaxRecords; ++k) {
        int before = sftell(stream);
        read_record(stream, k, in.flags, names, false);
        if (sftell(stream) == before) break;
    }
    sfclose(stream);
    Event("allocations").number(vyr::alloc_hook::count);

    vyr::fast_path::enabled = true;
    vyr::alloc_hook::fail_at = -1;
    vyrtrace::g_trace = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const vyrfuzz::ScratchFile in_file(".sdf");
    static const bool handlers = (textport_set_sink(&vyrtrace::record_message, nullptr),
                                  tqU_set_handlers(&on_status, &on_interrupt, nullptr), true);
    (void)handlers;
    vyrfuzz::RoadInput input;
    if (!vyrfuzz::read_road_input(data, size, &input)) return 0;
    g_interrupt_at = input.flags & kInterrupt ? 0 : -1;
    in_file.write(reinterpret_cast<const uint8_t *>(input.file.data()), input.file.size());
    Input in{input.file, input.flags, in_file.path(), delimiter_lines(input.file, 256),
             delimiter_lines(input.file, 1023)};

    // Kept from input to input for their room.
    static Trace fast, reference;
    for (Trace *trace : {&fast, &reference}) {
        trace->text.clear();
        trace->ends.clear();
    }
    run_road(in, true, input.fail_at, fast);
    run_road(in, false, input.fail_at, reference);
    std::string difference = vyrtrace::first_difference(fast, reference);
    if (!difference.empty()) {
        std::fprintf(stderr, "fast path differs: %s", difference.c_str());
        std::fflush(stderr);
        std::abort();
    }
    return 0;
}
