// The road of a host over an SD file: one scan for the offsets and the field
// names, the names split into slots, then every molecule read block by block
// from its offset, its values flattened, the molecule written back and
// released. The scan's results are compared with a line model of the file; the
// records are checked against the invariants that hosts rely on.
//
// Input: the first byte holds the flags below, the rest is the file. With
// kFailAllocation set, the second byte is the index of the library allocation
// that fails, counted over the whole road.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "VyrSdFile.h"
#include "fuzz_support.hpp"
#include "internal.hpp"

namespace {

constexpr unsigned kQuiet = 1u << 0;
constexpr unsigned kCollectFields = 1u << 1;
constexpr unsigned kSanitize = 1u << 2;
constexpr unsigned kSkipData = 1u << 3;
constexpr unsigned kPathScan = 1u << 4;
constexpr unsigned kNamesTwice = 1u << 5;
using vyrfuzz::kFailAllocation;

constexpr size_t kNameSlot = 81;

bool is_end_line(const std::string &text) {
    return text.compare(0, 6, "M  END") == 0 || text.compare(0, 5, "M END") == 0;
}

// What the scan must hand over, from the bytes alone.
struct ScanModel {
    int n_mols = 0;
    int result = 0;
    std::vector<int> offsets;  // entries that the table must hold
    std::vector<std::string> names;
};

ScanModel model_scan(std::string_view file) {
    ScanModel model;
    model.offsets.push_back(0);
    int end_lines = 0;
    auto lines = vyrfuzz::scan_lines(file);
    for (const auto &line : lines) {
        if (!line.text.empty() && line.text[0] == '$') {
            model.offsets.push_back(static_cast<int>(line.end));
        }
        if (is_end_line(line.text)) ++end_lines;
        if (!line.text.empty() && line.text[0] == '>') {
            std::vector<char> name(line.text.size() + 1), reg(line.text.size() + 1);
            parse_mdl_data_header(line.text.c_str(), name.data(), reg.data());
            std::string cut(name.data(), std::min<size_t>(std::strlen(name.data()), 80));
            if (std::find(model.names.begin(), model.names.end(), cut) == model.names.end()) {
                model.names.push_back(cut);
            }
        }
    }
    int delimiters = static_cast<int>(model.offsets.size()) - 1;
    if (delimiters > 0) {
        model.n_mols = delimiters;
        model.result = 1;
    } else if (lines.size() >= 4 && end_lines <= 1) {
        model.n_mols = 1;
        model.result = 1;
    }
    return model;
}

std::string joined(const std::vector<std::string> &names) {
    if (names.empty()) return "no data fields";
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) text += (i ? "," : "") + names[i];
    return text;
}

template <size_t N>
bool text_fits(const char (&field)[N]) {
    return vyrfuzz::terminated_within(field, N);
}

void check_header(const mdl_header_struc &header, bool sanitized) {
    VYR_FUZZ_CHECK(text_fits(header.molname));
    VYR_FUZZ_CHECK(text_fits(header.initials));
    VYR_FUZZ_CHECK(text_fits(header.program));
    VYR_FUZZ_CHECK(text_fits(header.date));
    VYR_FUZZ_CHECK(text_fits(header.dimension));
    VYR_FUZZ_CHECK(text_fits(header.comment));
    if (sanitized) {
        for (const char *c = header.molname; *c; ++c) {
            VYR_FUZZ_CHECK(!std::iscntrl(static_cast<unsigned char>(*c)));
        }
    }
}

// Entries a property record holds: 20, or six triples on an "M  CRS" line.
int capacity_of(const mdl_property &property) {
    return std::strcmp(property.tag, "M  CRS") == 0 ? 6 : 20;
}

void check_table(const mdl_ctab_struc &ctab, bool read_ok) {
    VYR_FUZZ_CHECK(text_fits(ctab.version));
    VYR_FUZZ_CHECK(ctab.atoms == nullptr || ctab.n_atoms > 0);
    VYR_FUZZ_CHECK(ctab.bonds == nullptr || ctab.n_bonds > 0);
    VYR_FUZZ_CHECK(ctab.properties == nullptr || ctab.n_properties > 0);
    if (!read_ok) return;  // a failed table is only to be released
    VYR_FUZZ_CHECK(ctab.n_atoms <= 0 || ctab.atoms != nullptr);
    VYR_FUZZ_CHECK(ctab.n_bonds <= 0 || ctab.bonds != nullptr);
    VYR_FUZZ_CHECK(ctab.n_properties <= 0 || ctab.properties != nullptr);
    // Touching every record lets the sanitizers see that each array holds its count.
    for (int i = 0; i < ctab.n_atoms; ++i) VYR_FUZZ_CHECK(text_fits(ctab.atoms[i].symbol));
    for (int i = 0; i < ctab.n_bonds; ++i) {
        volatile int atom1 = ctab.bonds[i].atom1;
        (void)atom1;
    }
    for (int i = 0; i < ctab.n_properties; ++i) {
        const mdl_property &property = ctab.properties[i];
        VYR_FUZZ_CHECK(text_fits(property.line));
        VYR_FUZZ_CHECK(text_fits(property.tag));
        VYR_FUZZ_CHECK(property.n_entries <= capacity_of(property));
        for (const auto &text : property.texts) VYR_FUZZ_CHECK(text_fits(text));
        VYR_FUZZ_CHECK(text_fits(property.sdt_name));
        VYR_FUZZ_CHECK(text_fits(property.sdt_units));
        VYR_FUZZ_CHECK(text_fits(property.sgroup_text));
    }
}

// failing: an allocation is made to fail, so the flattened value may come
// back empty.
void check_data(const mdl_data_block &data, const std::vector<char> &slots, int count,
                bool failing) {
    VYR_FUZZ_CHECK(data.n_data >= 0);
    VYR_FUZZ_CHECK((data.items == nullptr) == (data.n_data == 0));
    VYR_FUZZ_CHECK(data.n_data <= count);
    for (int i = 0; i < data.n_data; ++i) {
        const mdl_data_item &item = data.items[i];
        VYR_FUZZ_CHECK(text_fits(item.header));
        VYR_FUZZ_CHECK(text_fits(item.field_name));
        VYR_FUZZ_CHECK(text_fits(item.reg_num));
        VYR_FUZZ_CHECK(item.value != nullptr && item.value_size > 0);
        VYR_FUZZ_CHECK(
            vyrfuzz::terminated_within(item.value, static_cast<size_t>(item.value_size)));
        bool wanted = false;
        for (int k = 0; k < count && !wanted; ++k) {
            wanted = std::strcmp(item.field_name, &slots[k * kNameSlot]) == 0;
        }
        VYR_FUZZ_CHECK(wanted);
        for (int j = 0; j < i; ++j)
            VYR_FUZZ_CHECK(std::strcmp(item.field_name, data.items[j].field_name) != 0);
        std::string_view value(item.value);
        size_t breaks = static_cast<size_t>(std::count(value.begin(), value.end(), '\n'));
        const char *flat = mdl_process_data_value(item.value);
        VYR_FUZZ_CHECK(flat != nullptr);
        VYR_FUZZ_CHECK(std::strlen(flat) == value.size() + 2 * breaks || (failing && !*flat));
    }
}

// Splits the field-name text into slots the way a host does, each checked to
// fit before the unchecked split writes it.
int split_names(const char *text, bool twice, std::vector<char> &slots) {
    std::string_view all(text);
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        size_t comma = all.find(',', start);
        pieces.push_back(
            all.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    for (auto piece : pieces) VYR_FUZZ_CHECK(piece.size() <= kNameSlot - 1);
    int count = static_cast<int>(pieces.size());
    slots.assign(static_cast<size_t>(count) * kNameSlot * (twice ? 2 : 1), '\0');
    parse_data_fields(text, slots.data());
    if (twice) {
        std::copy(slots.begin(), slots.begin() + count * kNameSlot,
                  slots.begin() + count * kNameSlot);
        count *= 2;
    }
    return count;
}

struct Road {
    std::string_view file;
    unsigned flags;
    const char *in_path;
    const char *out_path;
};

void run(const Road &road) {
    const bool quiet = road.flags & kQuiet;
    const bool collect = road.flags & kCollectFields;
    const bool sanitize = road.flags & kSanitize;
    const bool failing = road.flags & kFailAllocation;

    // The field-name text can never be longer than the file: every name comes
    // from a line of its own that holds it and more.
    const char kUntouched[] = "untouched";
    std::vector<char> field_names(road.file.size() + 16, '\0');
    std::memcpy(field_names.data(), kUntouched, sizeof kUntouched);
    int n_mols = -1, n_fields = -1;
    int *indices = nullptr;
    int result;
    if (road.flags & kPathScan) {
        result = sdfile_indices_and_properties(road.in_path, &n_mols, &indices, collect,
                                               field_names.data(), &n_fields, quiet);
        VYR_FUZZ_CHECK(result == 1);
    } else {
        sfile *stream = sfopen(road.in_path, "rb");
        VYR_FUZZ_CHECK(stream != nullptr);
        result = sdfile_indices_and_properties_fp(stream, &n_mols, &indices, collect,
                                                  field_names.data(), &n_fields, quiet);
        sfclose(stream);
    }
    VYR_FUZZ_CHECK(indices != nullptr || n_mols == 0);
    VYR_FUZZ_CHECK(n_mols >= 0 && n_fields >= 0);
    VYR_FUZZ_CHECK(field_names.back() == '\0');
    if (!collect) {
        VYR_FUZZ_CHECK(n_fields == 0 && std::strcmp(field_names.data(), kUntouched) == 0);
    } else if (n_fields == 0) {
        VYR_FUZZ_CHECK(std::strcmp(field_names.data(), "no data fields") == 0 ||
                       (failing && field_names[0] == '\0'));
    } else {
        // A name may hold a comma itself, so the text has at least n_fields - 1.
        std::string_view text(field_names.data());
        VYR_FUZZ_CHECK(std::count(text.begin(), text.end(), ',') + 1 >= n_fields);
    }
    if (!failing) {
        ScanModel model = model_scan(road.file);
        if (!(road.flags & kPathScan)) VYR_FUZZ_CHECK(result == model.result);
        VYR_FUZZ_CHECK(n_mols == model.n_mols);
        VYR_FUZZ_CHECK(indices != nullptr);
        for (size_t k = 0; k < model.offsets.size(); ++k)
            VYR_FUZZ_CHECK(indices[k] == model.offsets[k]);
        if (collect) {
            VYR_FUZZ_CHECK(n_fields == static_cast<int>(model.names.size()));
            VYR_FUZZ_CHECK(joined(model.names) == field_names.data());
        }
    }
    for (int k = 1; k < n_mols; ++k) VYR_FUZZ_CHECK(indices[k] > indices[k - 1]);

    std::vector<char> slots;
    int count = 0;
    if (collect && n_fields > 0)
        count = split_names(field_names.data(), road.flags & kNamesTwice, slots);

    std::FILE *out = std::fopen(road.out_path, "wb");
    VYR_FUZZ_CHECK(out != nullptr);
    sfile *stream = sfopen(road.in_path, "rb");
    VYR_FUZZ_CHECK(stream != nullptr);
    for (int k = 0; k < n_mols; ++k) {
        VYR_FUZZ_CHECK(sfseek(stream, indices[k], 0) == 0);
        mdl_header_struc header;
        mdl_ctab_struc ctab;
        mdl_data_block data;
        // Hosts reuse their records; stale bytes must not leak into a read.
        std::memset(&header, 0x5a, sizeof header);
        std::memset(&ctab, 0x5a, sizeof ctab);
        std::memset(&data, 0x5a, sizeof data);
        read_mdl_header_block_S(stream, &header, sanitize);
        check_header(header, sanitize);
        int table_ok = read_mdl_ctab_block(stream, &ctab);
        check_table(ctab, table_ok);
        if (road.flags & kSkipData) {
            VYR_FUZZ_CHECK(skip_mdl_data_block(stream) == 0);
            init_mdl_data_block(&data);
        } else {
            read_mdl_data_block(stream, &data, count, slots.empty() ? nullptr : slots.data());
            check_data(data, slots, count, failing);
        }
        append_mdl_mol_to_file(&header, table_ok ? &ctab : nullptr, out, 0);
        write_mdl_data_block_to_file(&data, out);
        add_4dollar_line_to_file_fp(out);
        free_mdl_mol(&ctab, &data);
        VYR_FUZZ_CHECK(!ctab.atoms && !ctab.bonds && !ctab.properties && !data.items);
    }
    sfclose(stream);
    std::fclose(out);
    std::free(indices);

    // The names-only scan lists what the combined scan listed.
    stream = sfopen(road.in_path, "rb");
    VYR_FUZZ_CHECK(stream != nullptr);
    std::vector<char> names_only(road.file.size() + 16, '\0');
    int n_names = -1;
    VYR_FUZZ_CHECK(read_mdl_data_fields(stream, names_only.data(), 0, &n_names, quiet) == 1);
    free_sfile(stream);  // the scan closed the file under the handle
    VYR_FUZZ_CHECK(names_only.back() == '\0');
    if (!failing && collect) {
        VYR_FUZZ_CHECK(n_names == n_fields);
        VYR_FUZZ_CHECK(std::strcmp(names_only.data(), field_names.data()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool silenced = (vyrfuzz::silence_messages(), true);
    static const vyrfuzz::ScratchFile in(".sdf");
    static const vyrfuzz::ScratchFile out("-out.sdf");
    (void)silenced;
    vyrfuzz::RoadInput input;
    if (!vyrfuzz::read_road_input(data, size, &input)) return 0;
    in.write(reinterpret_cast<const uint8_t *>(input.file.data()), input.file.size());
    vyr::alloc_hook::count = 0;
    vyr::alloc_hook::fail_at = input.fail_at;
    run({input.file, input.flags, in.path(), out.path()});
    vyr::alloc_hook::fail_at = -1;
    return 0;
}
