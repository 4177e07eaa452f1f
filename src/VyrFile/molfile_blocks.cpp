// Molfile blocks: header block, connection table, property lines, data block.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "internal.hpp"

// ============================================================================
// Header block
// ============================================================================

namespace {

// One fixed-column field of a molfile line.
struct Field {
    enum class Kind { integer, real, text };
    Kind kind;
    int width;
    void *target;  // int, double, or a text buffer of width + 1; null: dropped
};

Field integer_field(int *target, int width) { return {Field::Kind::integer, width, target}; }
Field real_field(double *target, int width) { return {Field::Kind::real, width, target}; }
Field text_field(char *target, int width) { return {Field::Kind::text, width, target}; }
// A column that the format reserves and the records do not keep: read as a
// number and thrown away, so it must be blank or hold a number.
Field dropped_field(int width) { return {Field::Kind::integer, width, nullptr}; }

// false only for a number field that failed; its reader has sent the message.
// A text read at end of input leaves its buffer alone and is not looked at:
// the next number or rest-of-line read meets the end of input as well.
bool read_field(sfile *stream, const Field &field, int *eol) {
    switch (field.kind) {
        case Field::Kind::integer: {
            int dropped = 0;
            int *target = field.target ? static_cast<int *>(field.target) : &dropped;
            return get_int_from_file(target, field.width, stream, eol) != 0;
        }
        case Field::Kind::real:
            return get_real_from_file(static_cast<double *>(field.target), field.width, stream,
                                      eol) != 0;
        case Field::Kind::text:
            get_string_from_file(static_cast<char *>(field.target), field.width, stream, eol);
            return true;
    }
    return false;
}

enum class LineRead { number_failed, input_ended, read };

// Reads the fields of one line from left to right and stops after the read
// that took in the line end, so that a short line leaves the fields to its
// right as they were. When the fields end before the line does, its rest is
// consumed; input_ended: there was nothing left to consume.
LineRead read_fixed_line(sfile *stream, std::initializer_list<Field> fields) {
    int eol = 0;
    for (const Field &field : fields) {
        if (!read_field(stream, field, &eol)) return LineRead::number_failed;
        if (eol) return LineRead::read;
    }
    return vyr::skip_rest_of_line(stream, &eol) ? LineRead::read : LineRead::input_ended;
}

}  // namespace

extern "C" {

int VYR_CALL read_mdl_header_block(sfile *stream, mdl_header_struc *header) {
    return read_mdl_header_block_S(stream, header, 1);
}

int VYR_CALL read_mdl_header_block_S(sfile *stream, mdl_header_struc *header, int sanitize) {
    mdl_init_header_struc(header);
    // Line 1: the name in 80 columns.
    LineRead name = read_fixed_line(stream, {text_field(header->molname, 80)});
    if (sanitize) sanitize_molname(header->molname);
    if (name != LineRead::read) return 0;
    // Line 2: where the program put the molecule, in 52 columns.
    if (read_fixed_line(stream, {text_field(header->initials, 2), text_field(header->program, 8),
                                 text_field(header->date, 10), text_field(header->dimension, 2),
                                 integer_field(&header->scale1, 2), real_field(&header->scale2, 10),
                                 real_field(&header->energy, 12),
                                 integer_field(&header->registry, 6)}) != LineRead::read) {
        return 0;
    }
    // Line 3: the comment in 80 columns.
    return read_fixed_line(stream, {text_field(header->comment, 80)}) == LineRead::read ? 1 : 0;
}

int VYR_CALL s_write_mdl_header_to_file(const mdl_header_struc *header, sfile *stream) {
    if (!header) return 1;
    sfprintf(stream, "%s\n", header->molname);
    sfprintf(stream, "%2s%8s%10s%2s%2d%10.5f%12.5f%6d\n", header->initials, header->program,
             header->date, header->dimension, header->scale1, header->scale2, header->energy,
             header->registry);
    sfprintf(stream, "%s\n", header->comment);
    return 1;
}

int VYR_CALL write_mdl_header_to_file(const mdl_header_struc *header, FILE *fp) {
    return vyr::with_wrapped_stream(
        fp, [&](sfile *stream) { return s_write_mdl_header_to_file(header, stream); });
}

}  // extern "C"

// ============================================================================
// Connection table
// ============================================================================

namespace {

bool begins_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The counts line; its fourth column (the obsolete atom-list count) is dropped.
LineRead read_counts_line(sfile *stream, mdl_ctab_struc *ctab) {
    return read_fixed_line(
        stream, {integer_field(&ctab->n_atoms, 3), integer_field(&ctab->n_bonds, 3),
                 integer_field(&ctab->n_atom_lists, 3), dropped_field(3),
                 integer_field(&ctab->chiral_flag, 3), integer_field(&ctab->n_stext, 3),
                 integer_field(&ctab->n_rxn_comp, 3), integer_field(&ctab->n_rxn_react, 3),
                 integer_field(&ctab->n_rxn_prod, 3), integer_field(&ctab->n_rxn_interm, 3),
                 integer_field(&ctab->n_properties, 3), text_field(ctab->version, 6)});
}

// One atom line. The symbol keeps its blanks ("C  "); the charge code also
// gives the formal charge, for a line that ends early too.
LineRead read_atom_line(sfile *stream, mdl_atom_structure *atom) {
    init_mdl_atom_structure(atom);
    LineRead line = read_fixed_line(
        stream, {real_field(&atom->x, 10), real_field(&atom->y, 10), real_field(&atom->z, 10),
                 dropped_field(1), text_field(atom->symbol, 3), integer_field(&atom->mass_diff, 2),
                 integer_field(&atom->mdl_charge, 3), integer_field(&atom->stereo_parity, 3),
                 integer_field(&atom->hcount, 3), integer_field(&atom->stereo_care, 3),
                 integer_field(&atom->valence, 3), integer_field(&atom->h0, 3),
                 integer_field(&atom->rxn_comp_type, 3), integer_field(&atom->rxn_comp_number, 3),
                 integer_field(&atom->map_number, 3), integer_field(&atom->inversion, 3),
                 integer_field(&atom->exact_change, 3)});
    if (line == LineRead::read) assign_charge2_from_mdl_charge(atom);
    return line;
}

// One bond line; the fifth column (not used by V2000) is dropped.
LineRead read_bond_line(sfile *stream, mdl_bond_structure *bond) {
    init_mdl_bond_structure(bond);
    return read_fixed_line(
        stream, {integer_field(&bond->atom1, 3), integer_field(&bond->atom2, 3),
                 integer_field(&bond->type, 3), integer_field(&bond->stereo, 3), dropped_field(3),
                 integer_field(&bond->topology, 3), integer_field(&bond->rc_status, 3)});
}

// Atom-list and stext lines are not kept; the end of input there is not a
// failure (the property scan then finds nothing).
void skip_lines(sfile *stream, int count) {
    int eol = 0;
    for (int i = 0; i < count; ++i) vyr::skip_rest_of_line(stream, &eol);
}

// One heap block of count records for the table; the message names the block.
template <class Record>
bool allocate_block(Record **records, int count, const char *what) {
    *records = vyr::allocate_array<Record>(count);
    if (!*records) textport("error allocating memory for %s \n", what);
    return *records != nullptr;
}

struct PropertyScan {
    int count;       // lines beginning with "M " before the end line
    bool end_found;  // "M  END" (or "M END") was met
    bool rewound;    // the stream is back at the first property line
};

// Counts the property lines ahead, up to the end line, a record delimiter,
// a data item or the end of input, and goes back to where it started so that
// the lines can be parsed into an array of the right size.
PropertyScan scan_property_lines(sfile *stream) {
    PropertyScan scan{0, false, false};
    int start = sftell(stream);
    char line[101];
    while (vyr::read_line_head(line, 100, stream)) {
        std::string_view text(line);
        if (begins_with(text, "M ")) ++scan.count;
        if (begins_with(text, "M  END") || begins_with(text, "M END")) {
            --scan.count;
            scan.end_found = true;
            break;
        }
        if (begins_with(text, "$") || begins_with(text, ">")) break;
    }
    scan.rewound = vyr::return_to(stream, start);
    return scan;
}

}  // namespace

extern "C" {

int VYR_CALL read_mdl_ctab_block(sfile *stream, mdl_ctab_struc *ctab) {
    mdl_init_ctab_struc(ctab);
    LineRead counts = read_counts_line(stream, ctab);
    if (counts == LineRead::number_failed) return 0;
    strip_newline(ctab->version);
    if (counts == LineRead::input_ended) return 0;
    if (std::strncmp(ctab->version, " V3000", 6) == 0 ||
        std::strncmp(ctab->version, "V3000 ", 6) == 0) {
        ctab->n_properties = 0;
        textport("Error. Cannot read Ctab block version %s\n", ctab->version);
        return 0;
    }

    if (ctab->n_atoms > 0) {
        if (!allocate_block(&ctab->atoms, ctab->n_atoms, "atoms")) return 0;
        for (int i = 0; i < ctab->n_atoms; ++i) {
            if (read_atom_line(stream, &ctab->atoms[i]) != LineRead::read) return 0;
        }
    }
    if (ctab->n_bonds > 0) {
        if (!allocate_block(&ctab->bonds, ctab->n_bonds, "bonds")) return 0;
        for (int i = 0; i < ctab->n_bonds; ++i) {
            if (read_bond_line(stream, &ctab->bonds[i]) == LineRead::number_failed) return 0;
        }
    }
    skip_lines(stream, ctab->n_atom_lists);
    skip_lines(stream, 2 * ctab->n_stext);  // two lines per stext entry

    PropertyScan scan = scan_property_lines(stream);
    if (!scan.rewound) {
        ctab->n_properties = 0;
        return 0;
    }
    ctab->n_properties = scan.count;
    if (scan.count > 0) {
        if (!allocate_block(&ctab->properties, scan.count, "properties")) return 0;
        // A line that does not begin with "M" is reported and consumed without
        // taking a record.
        for (int j = 0; j < scan.count;) {
            int advance = 0;
            if (!mdl_get_property(ctab, j, stream, &advance)) return 0;
            if (advance) ++j;
        }
    }
    if (scan.end_found) {
        char end_line[11];
        vyr::read_line_head(end_line, 10, stream);
    }
    return 1;
}

int VYR_CALL s_write_mdl_ctab_to_file(const mdl_ctab_struc *ctab, sfile *stream, int rgroup_as_h,
                                      int write_delimiter) {
    // The eleventh count covers the property lines and "M  END" together.
    sfprintf(stream, "%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%6s\n", ctab->n_atoms, ctab->n_bonds,
             ctab->n_atom_lists, 0, ctab->chiral_flag, ctab->n_stext, ctab->n_rxn_comp,
             ctab->n_rxn_react, ctab->n_rxn_prod, ctab->n_rxn_interm, ctab->n_properties + 1,
             ctab->version);
    if (ctab->atoms) {
        for (int i = 0; i < ctab->n_atoms; ++i) {
            const mdl_atom_structure &atom = ctab->atoms[i];
            const char *symbol =
                rgroup_as_h && std::strncmp(atom.symbol, "R# ", 3) == 0 ? "H  " : atom.symbol;
            sfprintf(stream, "%10.4f%10.4f%10.4f %3s%2d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d\n", atom.x,
                     atom.y, atom.z, symbol, atom.mass_diff, atom.mdl_charge, atom.stereo_parity,
                     atom.hcount, atom.stereo_care, atom.valence, atom.h0, atom.rxn_comp_type,
                     atom.rxn_comp_number, atom.map_number, atom.inversion, atom.exact_change);
        }
    }
    if (ctab->bonds) {
        for (int i = 0; i < ctab->n_bonds; ++i) {
            const mdl_bond_structure &bond = ctab->bonds[i];
            sfprintf(stream, "%3d%3d%3d%3d%3d%3d%3d\n", bond.atom1, bond.atom2, bond.type,
                     bond.stereo, 0, bond.topology, bond.rc_status);
        }
    }
    if (ctab->properties) {
        for (int i = 0; i < ctab->n_properties; ++i) {
            sfprintf(stream, "%s\n", ctab->properties[i].line);
        }
    }
    sfputs("M  END\n", stream);
    if (write_delimiter) sfputs("$$$$\n", stream);
    return 1;
}

int VYR_CALL write_mdl_ctab_to_file(const mdl_ctab_struc *ctab, FILE *fp, int rgroup_as_h,
                                    int write_delimiter) {
    return vyr::with_wrapped_stream(fp, [&](sfile *stream) {
        return s_write_mdl_ctab_to_file(ctab, stream, rgroup_as_h, write_delimiter);
    });
}

}  // extern "C"

// ============================================================================
// Property lines
// ============================================================================

namespace {

// Tags whose lines are kept as text without being parsed.
constexpr std::string_view kUnparsedTags[] = {"M  LIN", "M  ALS", "M  SDS", "M  SBV",
                                              "M  SDI", "M  SDD", "M  $3D"};

enum class Layout {
    pairs,       // count, then (atom or Sgroup, value) pairs
    aal,         // atom, count, then pairs
    text_pairs,  // count, then (Sgroup, three-character text) pairs
    members,     // Sgroup, count, then atom or bond numbers
    crs,         // Sgroup, count, then triples
    log,         // count, three numbers, a text
    smt,         // Sgroup, then free text from the blank before it
    sed,         // Sgroup, a blank, then free text
    sdt,         // Sgroup, a blank, name, type, units or format, query operator
};

struct ParsedTag {
    std::string_view tag;
    Layout layout;
};

constexpr ParsedTag kParsedTags[] = {
    {"M  CHG", Layout::pairs},      {"M  RAD", Layout::pairs},      {"M  ISO", Layout::pairs},
    {"M  RBD", Layout::pairs},      {"M  SUB", Layout::pairs},      {"M  UNS", Layout::pairs},
    {"M  APO", Layout::pairs},      {"M  RGP", Layout::pairs},      {"M  SLB", Layout::pairs},
    {"M  SPL", Layout::pairs},      {"M  SNC", Layout::pairs},      {"M  AAL", Layout::aal},
    {"M  STY", Layout::text_pairs}, {"M  SST", Layout::text_pairs}, {"M  SCN", Layout::text_pairs},
    {"M  SAL", Layout::members},    {"M  SBL", Layout::members},    {"M  SPA", Layout::members},
    {"M  CRS", Layout::crs},        {"M  LOG", Layout::log},        {"M  SMT", Layout::smt},
    {"M  SED", Layout::sed},        {"M  SDT", Layout::sdt},
};

// A record holds 20 entries; the triples of "M  CRS" share the 20 values.
constexpr int kEntries = 20;
constexpr int kTriples = kEntries / 3;

constexpr size_t kSdtNameColumns = 30;

// Reads the fields of one property line in column order. Unlike the atom and
// bond lines, the fields do not stop at the line end: a count that claims more
// entries than the line holds reads on into the next line. eol is the flag of
// the last read.
struct FieldCursor {
    sfile *stream;
    int eol = 0;

    bool read(const Field &field) { return read_field(stream, field, &eol); }
    // target null: dropped
    bool number(int *target, int width) { return read(integer_field(target, width)); }
    void text(char *target, int width) { read(text_field(target, width)); }

    // The three-column count. n_entries never claims an entry beyond the
    // record's capacity; those are read and dropped.
    bool count(mdl_property &property, int capacity, int *count) {
        *count = 0;
        bool ok = number(count, 3);
        property.n_entries = std::min(*count, capacity);
        return ok;
    }
};

// An "M  CHG" entry sets the formal charge of an atom of the table; the charge
// code of the atom block stays as it was.
void set_charge(mdl_ctab_struc *ctab, int atom, int charge) {
    if (ctab->atoms && atom >= 1 && atom <= ctab->n_atoms) {
        ctab->atoms[atom - 1].charge2 = static_cast<float>(charge);
    }
}

// Reads `count` (atom or Sgroup, value) pairs, the layout of the pair lines
// and of "M  AAL".
bool read_pairs(FieldCursor &in, mdl_ctab_struc *ctab, mdl_property &property, int count,
                bool sets_charges) {
    for (int k = 0; k < count; ++k) {
        int id = 0, value = 0;
        int *id_slot = k < kEntries ? &property.ids[k] : &id;
        int *value_slot = k < kEntries ? &property.values[k] : &value;
        if (!in.number(id_slot, 4) || !in.number(value_slot, 4)) return false;
        if (sets_charges) set_charge(ctab, *id_slot, *value_slot);
    }
    return true;
}

// The fields after the tag; false when a number field failed.
bool read_property_fields(FieldCursor &in, Layout layout, mdl_ctab_struc *ctab,
                          mdl_property &property) {
    int count = 0;
    switch (layout) {
        case Layout::pairs:
            return in.count(property, kEntries, &count) &&
                   read_pairs(in, ctab, property, count,
                              std::string_view(property.tag) == "M  CHG");
        case Layout::aal:
            return in.number(&property.aal_atom, 3) && in.count(property, kEntries, &count) &&
                   read_pairs(in, ctab, property, count, false);
        case Layout::text_pairs:
            if (!in.count(property, kEntries, &count)) return false;
            for (int k = 0; k < count; ++k) {
                char dropped_text[4];
                if (!in.number(k < kEntries ? &property.ids[k] : nullptr, 4) ||
                    !in.number(nullptr, 1)) {
                    return false;
                }
                in.text(k < kEntries ? property.texts[k] : dropped_text, 3);
            }
            return true;
        case Layout::members:
            if (!in.number(&property.ids[0], 4) || !in.count(property, kEntries, &count)) {
                return false;
            }
            for (int k = 0; k < count; ++k) {
                if (!in.number(k < kEntries ? &property.values[k] : nullptr, 4)) return false;
            }
            return true;
        case Layout::crs:
            if (!in.number(&property.ids[0], 4) || !in.count(property, kTriples, &count)) {
                return false;
            }
            for (int k = 0; k < 3 * count; ++k) {
                if (!in.number(k < 3 * kTriples ? &property.values[k] : nullptr, 4)) return false;
            }
            return true;
        case Layout::log:
            // The line holds one entry whatever its count says.
            if (!in.count(property, 1, &count) || !in.number(&property.values[0], 4) ||
                !in.number(&property.values[1], 4) || !in.number(&property.values[2], 4) ||
                !in.number(nullptr, 2)) {
                return false;
            }
            in.text(property.texts[0], 3);
            return true;
        case Layout::smt:
            if (!in.number(&property.ids[0], 4)) return false;
            in.text(property.sgroup_text, 80);
            return true;
        case Layout::sed:
            if (!in.number(&property.ids[0], 4) || !in.number(nullptr, 1)) return false;
            in.text(property.sgroup_text, 80);
            return true;
        case Layout::sdt: {
            // Each field is read only while the line lasts. The name has 30
            // columns, of which the record keeps the first 20.
            char name[kSdtNameColumns + 1] = " ";
            for (const Field &field :
                 {integer_field(&property.ids[0], 4), dropped_field(1),
                  text_field(name, static_cast<int>(kSdtNameColumns)),
                  text_field(property.texts[0], 2), text_field(property.sdt_units, 20),
                  text_field(property.texts[1], 2)}) {
                if (in.eol) break;
                if (!in.read(field)) return false;
            }
            size_t kept = std::min(std::strlen(name), sizeof property.sdt_name - 1);
            std::memcpy(property.sdt_name, name, kept);
            property.sdt_name[kept] = '\0';
            return true;
        }
    }
    return false;
}

// The line's text: its first 80 columns without the line end, the rest of the
// line consumed. false at end of input, which includes a last line of at most
// 80 columns without a line end.
bool read_line_text(sfile *stream, char (&text)[81]) {
    int eol = 0;
    text[0] = '\0';
    if (!get_string_from_file(text, 80, stream, &eol)) return false;
    if (eol) return true;
    int rest_start = sftell(stream);
    if (!vyr::skip_rest_of_line(stream, &eol)) return false;
    // A carriage return in column 80 followed by the line feed alone belongs
    // to the line end, not to the text that is written back.
    size_t length = std::strlen(text);
    if (length == 80 && text[79] == '\r' && rest_start >= 0 && sftell(stream) == rest_start + 1) {
        text[79] = '\0';
    }
    return true;
}

}  // namespace

extern "C" {

int VYR_CALL mdl_get_property(mdl_ctab_struc *ctab, int index, sfile *stream, int *advance) {
    mdl_init_property(ctab, index);
    *advance = 0;
    mdl_property &property = ctab->properties[index];

    // The whole line first, for its text, then again field by field.
    int start = sftell(stream);
    char text[81];
    if (!read_line_text(stream, text)) return 0;
    if (!vyr::return_to(stream, start)) return 0;

    FieldCursor in{stream};
    char tag[7] = "";
    in.text(tag, 6);
    std::string_view tag_text(tag);
    if (tag[0] != 'M') {
        textport("\"%s\". Property line not starting with M, skipped\n", text);
    } else {
        std::memcpy(property.line, text, std::strlen(text) + 1);
        *advance = 1;
        if (std::find(std::begin(kUnparsedTags), std::end(kUnparsedTags), tag_text) !=
            std::end(kUnparsedTags)) {
            textport("property \"%6s\" skipped \n", tag);
        } else {
            const ParsedTag *parsed =
                std::find_if(std::begin(kParsedTags), std::end(kParsedTags),
                             [&](const ParsedTag &candidate) { return candidate.tag == tag_text; });
            if (parsed == std::end(kParsedTags)) {
                textport("property \"%6s\" (unknown) skipped \n", tag);
            } else {
                std::memcpy(property.tag, tag, sizeof tag);
                if (!read_property_fields(in, parsed->layout, ctab, property)) return 0;
            }
        }
    }
    // The line end may already have been read with the last field.
    if (in.eol) return 1;
    return vyr::skip_rest_of_line(stream, &in.eol) ? 1 : 0;
}

}  // extern "C"

// ============================================================================
// Data block
// ============================================================================

namespace vyr {

// Result buffer of mdl_process_data_value: grows, is reused across calls and
// lives until the process ends.
char *value_buffer = nullptr;
int value_buffer_size = 0;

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
constexpr int kInitialValueSize = 1024;
constexpr size_t kNameSlot = 81;  // one wanted name: 80 characters and NUL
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
    int eol = 0;
    if (!get_string_from_file(line.text, kDataLineWidth, stream, &eol)) return false;
    if (eol) return true;
    if (!get_eol(stream, &eol)) return false;
    // A line of 255 columns ended by CR LF: the field width admitted the CR but
    // not the LF, so the CR is still in the text; it belongs to the line end.
    size_t n = std::strlen(line.text);
    if (eol && line_buffer[0] == '\n' && n == kDataLineWidth && line.text[n - 1] == '\r') {
        line.text[n - 1] = '\0';
    }
    return eol || (skip_rest_of_line(stream, &eol) && eol);
}

// The record's "M  END" (or "M END"), or an empty line, may stand in front of
// the data items; such a line is consumed rather than read again.
bool is_data_block_start(const char *text) {
    return std::strncmp(text, "M  END", 6) == 0 || std::strncmp(text, "M END", 5) == 0 ||
           text[0] == '\0';
}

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
        mdl_data_item *items = allocate_array<mdl_data_item>(count_);
        slot_of_name_ = allocate_array<int>(count_);
        int prepared = 0;
        if (items && slot_of_name_) {
            for (; prepared < count_; ++prepared) {
                mdl_data_item &item = items[prepared];
                item.value = static_cast<char *>(allocate(kInitialValueSize));
                if (!item.value) break;
                item.value_size = kInitialValueSize;
                item.value[0] = item.header[0] = item.field_name[0] = item.reg_num[0] = '\0';
                slot_of_name_[prepared] = -1;
            }
        }
        if (prepared == count_) {
            block_->items = items;
            return true;
        }
        if (items) {
            for (int i = 0; i < prepared; ++i) std::free(items[i].value);
        }
        std::free(items);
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
        if (text[0] == '$') return 0;
    }
    return 0;
}

// What mdl_process_data_value gives when it has nothing to return or its
// buffer cannot grow: an empty text, never a pointer to released memory.
const char *empty_value() {
    if (value_buffer_size == 0) return "";
    value_buffer[0] = '\0';
    return value_buffer;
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
        if (line.text[0] == '$') {
            result = 1;
            break;
        }
        if (line.text[0] != '>') continue;
        char field_name[kDataLineWidth + 1];
        char reg_num[kDataLineWidth + 1];
        parse_mdl_data_header(line.text, field_name, reg_num);
        // A longer name is matched as an item keeps it and as the field-name
        // scans list it, cut to 80 characters: the name a host took from the
        // scan finds its item.
        field_name[sizeof(mdl_data_item::field_name) - 1] = '\0';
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
    if (!block->items) return 1;
    for (int i = 0; i < block->n_data; ++i) {
        const mdl_data_item &item = block->items[i];
        if (item.field_name[0] == '\0' && item.reg_num[0] == '\0') continue;
        sfprintf(stream, ">  ");
        if (item.field_name[0] != '\0') sfprintf(stream, "<%s> ", item.field_name);
        if (item.reg_num[0] != '\0') sfprintf(stream, "(%s)", item.reg_num);
        sfprintf(stream, "\n");
        sfprintf(stream, "%s\n\n", item.value ? item.value : "");
    }
    return 1;
}

int VYR_CALL write_mdl_data_block_to_file(const mdl_data_block *block, FILE *fp) {
    return vyr::with_wrapped_stream(
        fp, [&](sfile *stream) { return s_write_mdl_data_block_to_file(block, stream); });
}

const char *VYR_CALL mdl_process_data_value(const char *text) {
    using vyr::value_buffer;
    using vyr::value_buffer_size;
    if (!text) return vyr::empty_value();
    // Each "\n" becomes " | ": the result is known before anything is copied,
    // so the buffer grows at most once, to the result and 10 bytes more.
    unsigned long long length = 0, breaks = 0;
    for (const char *c = text; *c; ++c, ++length) breaks += *c == '\n';
    unsigned long long needed = length + 2 * breaks + 1;
    if (needed > static_cast<unsigned long long>(value_buffer_size)) {
        unsigned long long size = needed + 9;
        if (size > INT_MAX || size > SIZE_MAX) return vyr::empty_value();
        void *grown = vyr::reallocate(value_buffer, static_cast<size_t>(size));
        if (!grown) return vyr::empty_value();
        value_buffer = static_cast<char *>(grown);
        value_buffer_size = static_cast<int>(size);
    }
    char *out = value_buffer;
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
    return value_buffer;
}

}  // extern "C"
