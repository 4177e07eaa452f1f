// check: read every molecule; report each that fails, causes messages or
// gives warnings, and text that no molecule includes.
#include <cstdio>
#include <string_view>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "record_warnings.hpp"
#include "sd_file.hpp"
#include "text.hpp"

namespace vyrsd {
namespace {

struct Tally {
    int read = 0;
    int failed = 0;
    int with_messages = 0;
    int warnings = 0;
};

// Reports molecule index + 1 when there is anything to say about it.
void check_molecule(const SdFile &file, int index, const Wanted &wanted, Molecule &molecule,
                    Tally &tally) {
    MessageCapture capture;
    bool ok = file.read(index, molecule, wanted);
    int line = ok ? 0 : file.stopped_line(index);
    RecordWarnings warnings = record_warnings(file.stream(), file.offset(index));
    ++tally.read;
    tally.warnings += static_cast<int>(warnings.list.size());
    // A V3000 record is named as such: its failed read is no failure of the file.
    bool not_read = !ok && warnings.v3000;
    if (ok && capture.messages().empty() && warnings.list.empty()) return;
    std::string state = not_read                      ? "not read"
                        : !ok                         ? "failed at line " + std::to_string(line)
                        : !capture.messages().empty() ? "read with messages"
                                                      : "read with warnings";
    if (!ok && !not_read) ++tally.failed;
    if (ok && !capture.messages().empty()) ++tally.with_messages;
    g_progress.clear();
    put("molecule " + std::to_string(index + 1) + " at offset " +
        std::to_string(file.offset(index)) + ": " + state + "\n");
    if (!not_read) {
        for (const std::string &message : capture.messages()) {
            put("  " + printable(without_line_end(message)) + "\n");
        }
    }
    for (const Warning &warning : warnings.list) {
        put("  warning: line " + std::to_string(warning.line) + ": " + printable(warning.text) +
            "\n");
    }
}

// Text after the last delimiter line belongs to no molecule: no count includes it.
void check_trailing_text(const SdFile &file, Tally &tally) {
    if (file.delimiters() == 0 || file.offset(file.count()) >= file.size()) return;
    int line = first_text_line(file.stream(), file.offset(file.count()));
    if (line == 0) return;
    ++tally.warnings;
    put("after molecule " + std::to_string(file.count()) + ", offset " +
        std::to_string(file.offset(file.count())) + ": warning: line " + std::to_string(line) +
        ": text after the last delimiter line, in no molecule\n");
}

}  // namespace

int run_check(const Options &options) {
    SdFile file(options.operands[0], true, Verify::no);
    Wanted wanted(file.fields());
    Tally tally;
    Molecule molecule;
    for (int i = 0; i < file.count() && !interrupt_requested(); ++i) {
        g_progress.reading(i + 1, file.count(), file.offset(i));
        check_molecule(file, i, wanted, molecule, tally);
    }
    g_progress.clear();
    bool partial = file.partial() || interrupt_requested();
    if (!partial) check_trailing_text(file, tally);
    put(std::to_string(tally.read) + " molecules read: " + std::to_string(tally.failed) +
        " failed, " + std::to_string(tally.with_messages) + " with messages, " +
        std::to_string(tally.warnings) + (tally.warnings == 1 ? " warning" : " warnings") +
        (partial ? " (partial: interrupted)\n" : "\n"));
    if (partial) return interrupted();
    return tally.failed ? exit_failure : 0;
}

}  // namespace vyrsd
