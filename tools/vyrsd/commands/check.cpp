// check: read every molecule; report each that fails, causes messages or
// gives warnings, and text that no molecule includes. A file is scanned for
// its field names first; standard input and pipes are read once, each block
// with the names of its own scan.
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "host_files.hpp"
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

// What check says of one molecule and its share of the figures: its state
// (empty when all is well) and the lines under it.
struct Checked {
    long long offset = 0;
    std::string state;
    std::string details;
    Tally tally;
};

// Reads the molecule that starts at offset local of the stream, at offset
// in the file.
Checked check_molecule(sfile *stream, int local, long long offset, bool delimited,
                       const Wanted &wanted, Molecule &molecule) {
    Checked checked;
    checked.offset = offset;
    Tally &tally = checked.tally;
    MessageCapture capture;
    molecule.reset();
    bool ok = read_molecule(stream, local, delimited, molecule.mol, wanted);
    int line = ok ? 0 : line_in_record(stream, local, sftell(stream));
    RecordWarnings warnings = record_warnings(stream, local);
    ++tally.read;
    tally.warnings += static_cast<int>(warnings.list.size());
    // A V3000 record is named as such: its failed read is no failure of the file.
    bool not_read = !ok && warnings.v3000;
    if (ok && capture.messages().empty() && warnings.list.empty()) return checked;
    checked.state = not_read                      ? "not read"
                    : !ok                         ? "failed at line " + std::to_string(line)
                    : !capture.messages().empty() ? "read with messages"
                                                  : "read with warnings";
    if (!ok && !not_read) ++tally.failed;
    if (ok && !capture.messages().empty()) ++tally.with_messages;
    std::string &text = checked.details;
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

// A record longer than the block library reads: counted, not read.
Checked passed_over(long long offset) {
    Checked passed;
    passed.offset = offset;
    passed.tally.read = passed.tally.failed = 1;
    passed.state = "failed: " + longer_than_the_cap();
    return passed;
}

// What the work on a block gives: each molecule's report, and for the text
// after the last delimiter line the first line that is more than blanks.
struct BlockChecks {
    std::vector<Checked> molecules;
    int trailing_line = 0;
    long long trailing_start = 0;
    // A block of a stream: the messages of its scan.
    std::vector<std::string> scan_messages;
};

// The molecules of a block of a stream, from the block library's scan of the
// block, read with the block's own field names: a record's data items are
// among them, so each reads as with the names of the whole file. False when
// the scan fails.
bool check_stream_block(const vyrb_block *block, BlockChecks &checks) {
    // Text after the last delimiter line holds no molecule.
    if (!block->delimited && !block->lone) return true;
    struct Scan : vyrb_scan {
        ~Scan() { vyrb_free_scan(this); }
    } scan{};
    {
        MessageCapture capture;
        int ok = vyrb_scan_block(block, 1, &scan);
        checks.scan_messages = capture.messages();
        if (!ok) return false;
    }
    Wanted wanted(scan.n_fields > 0 ? split(scan.field_names, ',') : std::vector<std::string>());
    Molecule molecule;
    for (long long k = 0; k < scan.molecules; ++k) {
        long long offset = scan.offsets[k];
        checks.molecules.push_back(
            block->oversized
                ? passed_over(offset)
                : check_molecule(block->stream, static_cast<int>(offset - block->start), offset,
                                 block->delimited != 0, wanted, molecule));
    }
    return true;
}

}  // namespace

int run_check(const Options &options) {
    const std::string &path = options.operands[0];
    // Standard input and pipes are checked in one pass, with no scan before.
    const bool one_pass = path == "-" || is_pipe(path);
    std::unique_ptr<SdFile> opened =
        one_pass ? std::make_unique<SdFile>(path, SdFile::Streamed{})
                 : std::make_unique<SdFile>(path, true, Verify::no, "check");
    const SdFile &file = *opened;
    Wanted wanted(file.fields());
    auto work = [&](const BlockMolecules &in) {
        BlockChecks checks;
        const vyrb_block *block = in.block;
        if (one_pass) {
            if (!check_stream_block(block, checks)) fail(path + ": cannot be read");
        } else if (block->oversized) {
            for (long long i = in.first; i < in.last; ++i) {
                checks.molecules.push_back(passed_over(file.offset(i)));
            }
        } else {
            Molecule molecule;
            for (long long i = in.first; i < in.last; ++i) {
                int local = static_cast<int>(file.offset(i) - block->start);
                checks.molecules.push_back(check_molecule(block->stream, local, file.offset(i),
                                                          file.delimited(i), wanted, molecule));
            }
        }
        // Text after the last delimiter line belongs to no molecule: no count
        // includes it.
        if (!block->delimited && !block->lone && !block->oversized) {
            checks.trailing_line = first_text_line(block->stream, 0);
            checks.trailing_start = block->start;
        }
        return checks;
    };
    Tally tally;
    int trailing_line = 0;
    long long trailing_start = 0;
    auto done = [&](BlockChecks &checks) {
        replay_messages(checks.scan_messages);
        for (const Checked &checked : checks.molecules) {
            if (interrupt_requested()) return false;
            long long number = tally.read + 1;
            g_progress.reading(number, file.count(), checked.offset);
            tally.read += checked.tally.read;
            tally.failed += checked.tally.failed;
            tally.with_messages += checked.tally.with_messages;
            tally.warnings += checked.tally.warnings;
            if (!checked.state.empty()) {
                g_progress.clear();
                put("molecule " + std::to_string(number) + " at offset " +
                    std::to_string(checked.offset) + ": " + checked.state + "\n" + checked.details);
            }
        }
        if (checks.trailing_line) {
            trailing_line = checks.trailing_line;
            trailing_start = checks.trailing_start;
        }
        return !(checks.molecules.empty() && file.partial());
    };
    if (!interrupt_requested()) each_block<BlockChecks>(file, work, done);
    g_progress.clear();
    bool partial = file.partial() || interrupt_requested();
    if (!partial && tally.read == 0) fail(path + ": not an SD file: no molecules found");
    if (!partial && trailing_line) {
        ++tally.warnings;
        put("after molecule " + std::to_string(tally.read) + ", offset " +
            std::to_string(trailing_start) + ": warning: line " + std::to_string(trailing_line) +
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
