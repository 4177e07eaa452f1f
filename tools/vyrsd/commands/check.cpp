// check: read every molecule; report each that fails, causes messages or
// gives warnings, and text that no molecule includes.
#include <cstdio>
#include <string_view>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "lines.hpp"
#include "record_warnings.hpp"
#include "sd_file.hpp"
#include "text.hpp"

namespace vyrsd {
namespace {

struct Tally {
    long long read = 0;
    long long failed = 0;
    long long with_messages = 0;
    long long warnings = 0;
};

// What check says of one molecule (nothing when all is well) and its share
// of the figures.
struct Checked {
    std::string text;
    Tally tally;
};

// Reads molecule index + 1, which starts at offset local of the stream.
Checked check_molecule(const SdFile &file, long long index, sfile *stream, int local,
                       const Wanted &wanted, Molecule &molecule) {
    Checked checked;
    Tally &tally = checked.tally;
    MessageCapture capture;
    molecule.reset();
    bool ok = read_molecule(stream, local, file.delimited(index), molecule.mol, wanted);
    int line = ok ? 0 : line_in_record(stream, local, sftell(stream));
    RecordWarnings warnings = record_warnings(stream, local);
    ++tally.read;
    tally.warnings += static_cast<int>(warnings.list.size());
    // A V3000 record is named as such: its failed read is no failure of the file.
    bool not_read = !ok && warnings.v3000;
    if (ok && capture.messages().empty() && warnings.list.empty()) return checked;
    std::string state = not_read                      ? "not read"
                        : !ok                         ? "failed at line " + std::to_string(line)
                        : !capture.messages().empty() ? "read with messages"
                                                      : "read with warnings";
    if (!ok && !not_read) ++tally.failed;
    if (ok && !capture.messages().empty()) ++tally.with_messages;
    std::string &text = checked.text;
    text = "molecule " + std::to_string(index + 1) + " at offset " +
           std::to_string(file.offset(index)) + ": " + state + "\n";
    if (!not_read) {
        for (const std::string &message : capture.messages()) {
            text += "  " + printable(without_line_end(message)) + "\n";
        }
    }
    for (const Warning &warning : warnings.list) {
        text += "  warning: line " + std::to_string(warning.line) + ": " + printable(warning.text) +
                "\n";
    }
    return checked;
}

// What the work on a block gives: each molecule's report, and for the text
// after the last delimiter line the first line that is more than blanks.
struct BlockChecks {
    long long first = 0;
    std::vector<Checked> molecules;
    int trailing_line = 0;
};

}  // namespace

int run_check(const Options &options) {
    SdFile file(options.operands[0], true, Verify::no, "check");
    Wanted wanted(file.fields());
    Tally tally;
    int trailing_line = 0;
    auto work = [&](const BlockMolecules &in) {
        BlockChecks checks;
        checks.first = in.first;
        const vyrb_block *block = in.block;
        Molecule molecule;
        for (long long i = in.first; i < in.last; ++i) {
            if (block->oversized) {
                Checked passed;
                passed.tally.read = passed.tally.failed = 1;
                passed.text = "molecule " + std::to_string(i + 1) + " at offset " +
                              std::to_string(file.offset(i)) +
                              ": failed: " + longer_than_the_cap() + "\n";
                checks.molecules.push_back(passed);
                continue;
            }
            int local = static_cast<int>(file.offset(i) - block->start);
            checks.molecules.push_back(
                check_molecule(file, i, block->stream, local, wanted, molecule));
        }
        // Text after the last delimiter line belongs to no molecule: no count
        // includes it.
        if (!block->delimited && !block->lone && !block->oversized) {
            checks.trailing_line = first_text_line(block->stream, 0);
        }
        return checks;
    };
    auto done = [&](BlockChecks &checks) {
        for (size_t k = 0; k < checks.molecules.size(); ++k) {
            if (interrupt_requested()) return false;
            long long index = checks.first + static_cast<long long>(k);
            g_progress.reading(index + 1, file.count(), file.offset(index));
            const Checked &checked = checks.molecules[k];
            tally.read += checked.tally.read;
            tally.failed += checked.tally.failed;
            tally.with_messages += checked.tally.with_messages;
            tally.warnings += checked.tally.warnings;
            if (!checked.text.empty()) {
                g_progress.clear();
                put(checked.text);
            }
        }
        if (checks.trailing_line) trailing_line = checks.trailing_line;
        return !(checks.molecules.empty() && file.partial());
    };
    if (!interrupt_requested()) each_block<BlockChecks>(file, work, done);
    g_progress.clear();
    bool partial = file.partial() || interrupt_requested();
    if (!partial && trailing_line) {
        ++tally.warnings;
        put("after molecule " + std::to_string(file.count()) + ", offset " +
            std::to_string(file.offset(file.count())) + ": warning: line " +
            std::to_string(trailing_line) +
            ": text after the last delimiter line, in no molecule\n");
    }
    put(std::to_string(tally.read) + " molecules read: " + std::to_string(tally.failed) +
        " failed, " + std::to_string(tally.with_messages) + " with messages, " +
        std::to_string(tally.warnings) + (tally.warnings == 1 ? " warning" : " warnings") +
        (partial ? " (partial: interrupted)\n" : "\n"));
    if (partial) return interrupted();
    return tally.failed ? exit_failure : 0;
}

}  // namespace vyrsd
