// A trace of what the readers give: results, the fields of the records, the
// stream positions and the messages, event by event in one text, so that two
// runs of the same reads (the fast line path and the field-by-field reference)
// compare equal only when they gave the same. Shared by the differential fuzz
// target, the fast-path tests and the thread tests.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"

namespace vyrtrace {

// The events of a road in one text, so that a road allocates next to nothing
// of its own, and where each event ends in it.
struct Trace {
    std::string text;
    std::vector<size_t> ends;
};
// The trace that events go into is the calling thread's: reads on several
// threads at once, and the messages that the sink gets on each, keep apart.
inline thread_local Trace *g_trace = nullptr;
inline thread_local bool g_event_open = false;

// One event, written into the trace as it is built: its name, then numbers
// and byte strings, each ended so that two events compare equal only when
// every part does. The calls whose results an event records are made before
// it opens, so that their messages are events of their own.
class Event {
   public:
    explicit Event(const char *name) : text_(g_trace->text) {
        if (g_event_open) {
            std::fputs("an event opened inside another\n", stderr);
            std::abort();
        }
        g_event_open = true;
        text_ += name;
        text_ += ':';
    }
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;
    ~Event() {
        g_trace->ends.push_back(text_.size());
        g_event_open = false;
    }

    Event &number(long long value) {
        char digits[24];
        auto written = std::to_chars(digits, digits + sizeof digits, value);
        text_ += ' ';
        text_.append(digits, written.ptr);
        return *this;
    }
    // The bits of the double: -0.0 against 0.0, and a NaN's payload, count.
    Event &real(double value) {
        unsigned long long bits;
        std::memcpy(&bits, &value, sizeof bits);
        return number(static_cast<long long>(bits));
    }
    Event &bytes(const void *data, size_t size) {
        text_ += " [";
        text_.append(static_cast<const char *>(data), size);
        text_ += ']';
        return *this;
    }
    // A whole field of a record the host owns: the bytes after the
    // terminator are what the reader wrote or the stale bytes it left.
    template <size_t N>
    Event &field(const char (&text)[N]) {
        return bytes(text, N);
    }
    // A text in memory that the library allocated, up to its terminator: the
    // bytes after it were never set.
    Event &text(const char *text) { return bytes(text, std::strlen(text)); }
    // The stream position after a call.
    Event &at(sfile *stream) { return number(sftell(stream)); }

   private:
    std::string &text_;
};

// ---- Records -------------------------------------------------------------------

// A header block as read (by a host's record: every byte of its texts), with
// the reader's result and the position after it.
inline void record_header(int result, const mdl_header_struc &h, sfile *stream) {
    Event("header")
        .number(result)
        .field(h.molname)
        .field(h.initials)
        .field(h.program)
        .field(h.date)
        .field(h.dimension)
        .number(h.scale1)
        .real(h.scale2)
        .real(h.energy)
        .number(h.registry)
        .field(h.comment)
        .at(stream);
}

inline void record_property(const mdl_property &p) {
    Event event("property");
    event.text(p.line).text(p.tag).number(p.n_entries);
    for (int k = 0; k < 20; ++k) event.number(p.ids[k]).number(p.values[k]).text(p.texts[k]);
    // aal_atom holds a value only after an "M  AAL" line.
    if (std::strcmp(p.tag, "M  AAL") == 0) event.number(p.aal_atom);
    event.text(p.sdt_name).text(p.sdt_units).text(p.sgroup_text);
}

// A connection table as read, the same way; its arrays, which the library
// allocates, record by record.
inline void record_table(int result, const mdl_ctab_struc &c, sfile *stream) {
    Event("table")
        .number(result)
        .number(c.n_atoms)
        .number(c.n_bonds)
        .number(c.n_atom_lists)
        .number(c.chiral_flag)
        .number(c.n_stext)
        .number(c.n_rxn_comp)
        .number(c.n_rxn_react)
        .number(c.n_rxn_prod)
        .number(c.n_rxn_interm)
        .number(c.n_properties)
        .field(c.version)
        .number(c.atoms != nullptr)
        .number(c.bonds != nullptr)
        .number(c.properties != nullptr)
        .at(stream);
    // The arrays hold their counts when the read succeeded; a failed read
    // may have stopped inside one, so its records are not compared.
    if (!result) return;
    for (int i = 0; c.atoms && i < c.n_atoms; ++i) {
        const mdl_atom_structure &a = c.atoms[i];
        Event("atom")
            .real(a.x)
            .real(a.y)
            .real(a.z)
            .text(a.symbol)
            .number(a.mass_diff)
            .number(a.mdl_charge)
            .real(a.charge2)
            .number(a.stereo_parity)
            .number(a.hcount)
            .number(a.stereo_care)
            .number(a.valence)
            .number(a.h0)
            .number(a.rxn_comp_type)
            .number(a.rxn_comp_number)
            .number(a.map_number)
            .number(a.inversion)
            .number(a.exact_change);
    }
    for (int i = 0; c.bonds && i < c.n_bonds; ++i) {
        const mdl_bond_structure &b = c.bonds[i];
        Event("bond")
            .number(b.atom1)
            .number(b.atom2)
            .number(b.type)
            .number(b.stereo)
            .number(b.topology)
            .number(b.rc_status);
    }
    for (int i = 0; c.properties && i < c.n_properties; ++i) record_property(c.properties[i]);
}

// A data block as read, the same way.
inline void record_data(int result, const mdl_data_block &d, sfile *stream) {
    Event("data block").number(result).number(d.n_data).number(d.items != nullptr).at(stream);
    for (int i = 0; d.items && i < d.n_data; ++i) {
        const mdl_data_item &item = d.items[i];
        Event("item")
            .text(item.header)
            .text(item.field_name)
            .text(item.reg_num)
            .number(item.value != nullptr)
            .text(item.value ? item.value : "")
            .number(item.value_size);
    }
}

// A message of the library as an event; a textport sink.
inline void VYR_CALL record_message(const char *message, void *) { Event("message").text(message); }

// A text with its bytes outside printable ASCII escaped, from 60 bytes before
// `from`, 240 at most.
inline std::string printable(const std::string &text, size_t from) {
    std::string out;
    size_t begin = from > 60 ? from - 60 : 0;
    for (size_t i = begin; i < text.size() && i < begin + 240; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return (begin > 0 ? "..." : "") + out;
}

// Empty when the traces are the same; otherwise the first event that differs,
// both ways, and the event before it.
inline std::string first_difference(const Trace &fast, const Trace &reference) {
    if (fast.ends == reference.ends && fast.text == reference.text) return "";
    auto event = [](const Trace &trace, size_t i) {
        if (i >= trace.ends.size()) return std::string("(no event)");
        size_t begin = i == 0 ? 0 : trace.ends[i - 1];
        return trace.text.substr(begin, trace.ends[i] - begin);
    };
    size_t i = 0;
    while (event(fast, i) == event(reference, i)) ++i;
    std::string a = event(fast, i), b = event(reference, i);
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    std::string report = "event " + std::to_string(i) + " of " + std::to_string(fast.ends.size()) +
                         "/" + std::to_string(reference.ends.size()) + ", byte " +
                         std::to_string(at) + "\n  fast:      " + printable(a, at) +
                         "\n  reference: " + printable(b, at) + "\n";
    if (i > 0) report += "  after:     " + printable(event(fast, i - 1), 0) + "\n";
    return report;
}

}  // namespace vyrtrace
