// Property lines ("M  CHG", "M  SDT", ...): each line kept as text and, for
// the tags the records know, parsed into its fields.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "fixed_columns.hpp"
#include "internal.hpp"
#include "line_cut.hpp"

using vyr::dropped_field;
using vyr::Field;
using vyr::integer_field;
using vyr::text_field;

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

// Reads the fields of one property line in column order, from the stream
// (StreamFields, the reference) or from the line read whole (LineCursor).
// Unlike the atom and bond lines, the fields do not stop at the line end: a
// count that claims more entries than the line holds reads on into the next
// line, which only the stream can do. eol is the flag of the last read.
template <class Source>
struct FieldCursor {
    Source source;
    int eol = 0;

    bool read(const Field &field) { return source.read(field, &eol); }
    // target null: dropped
    bool number(int *target, int width) { return read(integer_field(target, width)); }
    bool text(char *target, int width) { return read(text_field(target, width)); }

    // The three-column count. n_entries never claims an entry beyond the
    // record's capacity; those are read and dropped.
    bool count(mdl_property &property, int capacity, int *count) {
        *count = 0;
        bool ok = number(count, 3);
        property.n_entries = std::min(*count, capacity);
        return ok;
    }
};

struct StreamFields {
    sfile *stream;
    bool read(const Field &field, int *eol) { return vyr::read_fixed_field(stream, field, eol); }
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
template <class Source>
bool read_pairs(FieldCursor<Source> &in, mdl_ctab_struc *ctab, mdl_property &property, int count,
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

// The fields after the tag; false when a number field failed, or where the
// line in memory must be read from the stream.
template <class Source>
bool read_property_fields(FieldCursor<Source> &in, Layout layout, mdl_ctab_struc *ctab,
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
                    !in.number(nullptr, 1) ||
                    !in.text(k < kEntries ? property.texts[k] : dropped_text, 3)) {
                    return false;
                }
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
            return in.text(property.texts[0], 3);
        case Layout::smt:
            return in.number(&property.ids[0], 4) && in.text(property.sgroup_text, 80);
        case Layout::sed:
            return in.number(&property.ids[0], 4) && in.number(nullptr, 1) &&
                   in.text(property.sgroup_text, 80);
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
    text[0] = '\0';
    vyr::LineHead line = vyr::read_line_columns(text, 80, stream);
    return line == vyr::LineHead::ended || line == vyr::LineHead::rest_unended;
}

// Takes the line whose text is given, from its tag on: the tag decides
// whether the record keeps the line and which fields are read. false as
// read_property_fields.
template <class Source>
bool take_property(mdl_ctab_struc *ctab, mdl_property &property, const char *text,
                   FieldCursor<Source> &in, int *advance) {
    char tag[7] = "";
    if (!in.text(tag, 6)) return false;
    std::string_view tag_text(tag);
    if (tag[0] != 'M') {
        textport("\"%s\". Property line not starting with M, skipped\n", text);
        return true;
    }
    std::memcpy(property.line, text, std::strlen(text) + 1);
    *advance = 1;
    if (std::find(std::begin(kUnparsedTags), std::end(kUnparsedTags), tag_text) !=
        std::end(kUnparsedTags)) {
        textport("property \"%6s\" skipped \n", tag);
        return true;
    }
    const ParsedTag *parsed =
        std::find_if(std::begin(kParsedTags), std::end(kParsedTags),
                     [&](const ParsedTag &candidate) { return candidate.tag == tag_text; });
    if (parsed == std::end(kParsedTags)) {
        textport("property \"%6s\" (unknown) skipped \n", tag);
        return true;
    }
    std::memcpy(property.tag, tag, sizeof tag);
    return read_property_fields(in, parsed->layout, ctab, property);
}

// The line read whole. A message is sent only where nothing is left to read,
// so that a line refused here has sent none; what a refused line set in the
// record, charges of "M  CHG" included, the reference sets again.
bool take_property_from_line(mdl_ctab_struc *ctab, mdl_property &property,
                             const vyr::WholeLine &line, int *advance) {
    char text[81];
    if (!vyr::cut_line_columns(line, text, 80)) return false;
    FieldCursor<vyr::LineCursor> in{vyr::LineCursor(line)};
    return take_property(ctab, property, text, in, advance);
}

}  // namespace

extern "C" {

int VYR_CALL mdl_get_property(mdl_ctab_struc *ctab, int index, sfile *stream, int *advance) {
    mdl_init_property(ctab, index);
    *advance = 0;
    mdl_property &property = ctab->properties[index];

    switch (vyr::read_whole_line(stream, [&](const vyr::WholeLine &line) {
        return take_property_from_line(ctab, property, line, advance);
    })) {
        case vyr::WholeRead::cut:
            return 1;
        case vyr::WholeRead::lost:
            mdl_init_property(ctab, index);
            *advance = 0;
            return 0;
        case vyr::WholeRead::reference:
            mdl_init_property(ctab, index);
            *advance = 0;
            break;
    }
    // The reference: the whole line first, for its text, then again field by
    // field.
    int start = sftell(stream);
    char text[81];
    if (!read_line_text(stream, text)) return 0;
    if (!vyr::return_to(stream, start)) return 0;

    FieldCursor<StreamFields> in{{stream}};
    if (!take_property(ctab, property, text, in, advance)) return 0;
    // The line end may already have been read with the last field.
    if (in.eol) return 1;
    return vyr::skip_rest_of_line(stream, &in.eol) ? 1 : 0;
}

}  // extern "C"
