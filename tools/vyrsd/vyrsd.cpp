// vyrsd: the command-line host of the library. It reads, indexes and writes
// SD files through nothing but the library's C interface and the host hooks of
// the platform stand-ins (message sink, status and interrupt handlers).
//
// This file holds the command table, the help it gives and the dispatch.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "command_line.hpp"
#include "commands/commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "sd_file.hpp"

namespace vyrsd {
namespace {

// The first two texts go into the help and the usage error, and the last makes run refuse the
// command when -o is absent.
constexpr OutputOption output_file_required{"file", "OUT", true};
constexpr OutputOption output_directory{"directory", "DIR", false};

// Each: name, synopsis, description, options, -o, fewest and most operands, run.
constexpr Command commands[] = {
    {"count", "FILE...",
     "Print the number of molecules of each file, then its name (and \"partial\" after an\n"
     "interrupt).",
     opt_verbose | opt_jobs, no_output, 1, -1, run_count},
    {"fields", "FILE",
     "Print the distinct data-field names, one a line, in order of first occurrence.",
     opt_verbose | opt_jobs, no_output, 1, 1, run_fields},
    {"index", "FILE",
     "Print where each molecule starts: its number and byte offset, tab-separated.",
     opt_verbose | opt_jobs, no_output, 1, 1, run_index},
    {"show", "FILE N [--fields A,B]",
     "Print molecule N (counted from 1): header, counts, atoms, bonds, property lines and\n"
     "data items (all, or those named), values on one line.",
     opt_fields, no_output, 2, 2, run_show},
    {"table", "FILE [--fields A,B] [--tsv | --ndjson] [--status]",
     "Print one row per molecule: its number, its name and the data fields (all, or those\n"
     "named), as CSV (RFC 4180 quoting), tab-separated or one JSON object per line. Only the\n"
     "name and the data items are read. With --fields or --ndjson the rows stream out as the\n"
     "molecules are read.",
     opt_fields | opt_tsv | opt_ndjson | opt_status | opt_verbose | opt_jobs, no_output, 1, 1,
     run_table},
    {"extract", "FILE N[-M]... -o OUT",
     "Copy the chosen molecules, in the order given, into the new SD file OUT.", opt_verbose,
     output_file_required, 2, -1, run_extract},
    {"check", "FILE",
     "Read every molecule; print each that fails, causes messages or gives warnings (what the\n"
     "library cuts, splits or cannot name), with its offset, line and messages, then a\n"
     "summary. Exit status 1 when any failed.",
     opt_jobs, no_output, 1, 1, run_check},
    {"join", "OUT FILE...", "Append molfiles and SD files to OUT, each closed by a delimiter line.",
     0, no_output, 2, -1, run_join},
    {"strip", "FILE", "Remove the delimiter lines from FILE, in place.", 0, no_output, 1, 1,
     run_strip},
    {"dump", "FILE [-o DIR]",
     "Read the whole file and write its structure dump to DIR/sd_struct.tmp (DIR: the\n"
     "working directory unless given).",
     0, output_directory, 1, 1, run_dump},
};

// Builds the option list from the command's own bits in the table, so an option added to an entry
// there shows up here as well.
void print_command_help(const Command &command) {
    std::printf("Usage: vyrsd %s %s\n%s\n\nOptions:\n", command.name, command.synopsis,
                command.description);
    if (command.options & opt_fields) {
        std::printf("  --fields A,B  the data fields to use, separated by commas\n");
    }
    if (command.options & opt_tsv) std::printf("  --tsv         tab-separated output\n");
    if (command.options & opt_ndjson) {
        std::printf("  --ndjson      one JSON object per molecule and line\n");
    }
    if (command.options & opt_status) {
        std::printf("  --status      a column status: ok, or why the molecule cannot be read\n");
    }
    // A null kind marks a command without -o; run, in contrast, looks at the required flag alone.
    if (command.output.kind) std::printf("  -o PATH       the output %s\n", command.output.kind);
    if (command.options & opt_jobs) {
        std::printf(
            "  -j, --jobs N  read N blocks at once (default: one per core); the output is\n"
            "                the same for any N\n");
    }
    // Only commands with opt_verbose ever summarise or drop messages (see the end of run), so for
    // the others -q is described as silencing the progress line alone.
    if (command.options & opt_verbose) {
        std::printf(
            "  --verbose     the library's messages as they come, not summarised at the end\n"
            "  -q, --quiet   no progress line, no summary of the messages\n");
    } else {
        std::printf("  -q, --quiet   no progress line\n");
    }
    std::printf("  -h, --help    this help\n");
}

void print_help() {
    std::printf(
        "Usage: vyrsd COMMAND [OPTIONS] ARGUMENTS\n"
        "Reads, indexes and writes SD files and molfiles. Molecules count from 1.\n\nCommands:\n");
    // The column is 8 wide and the longest name, "extract", has 7 letters; a name of more than 8
    // would push its synopsis out of line.
    for (const Command &command : commands) {
        std::printf("  %-8s %s\n", command.name, command.synopsis);
    }
    std::printf(
        "\n'vyrsd COMMAND --help' describes a command. --version prints the version.\n"
        "Exit status: 0 success, 1 failure, 2 usage error, 130 interrupted; a closed output\n"
        "pipe ends vyrsd by SIGPIPE (141 in the shell).\n");
}

// Picks the command, checks its arguments against the table entry, sets up the run-wide state and
// hands over. It relies on usage_error not returning: argv[1] is read right after the first call,
// and the function ends on the last one without a status.
int run(int argc, char **argv) {
    if (argc < 2) usage_error(nullptr, "no command given");
    std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        print_help();
        return 0;
    }
    if (name == "--version") {
        // VYRSD_VERSION is joined to the literals at compile time, so it must be a string literal
        // itself, and as part of the format it must hold no percent sign.
        std::printf("vyrsd " VYRSD_VERSION "\n");
        return 0;
    }
    for (const Command &command : commands) {
        if (name != command.name) continue;
        bool help = false;
        // The program and command names are skipped: "vyrsd show a.sdf 3" has argc 4 and passes on
        // 2 arguments, which become the 2 operands show asks for.
        Options options = parse_options(command, argc - 2, argv + 2, help);
        // Help is answered before the operands are counted, so that "vyrsd show --help" works
        // without a file and a number.
        if (help) {
            print_command_help(command);
            return 0;
        }
        int n = static_cast<int>(options.operands.size());
        if (n < command.min_operands) {
            usage_error(command.name, "missing arguments: " + std::string(command.synopsis));
        }
        // A negative maximum, as count, extract and join have, means any number of operands.
        if (command.max_operands >= 0 && n > command.max_operands) {
            usage_error(command.name, "too many arguments: " + std::string(command.synopsis));
        }
        // For extract this gives "the output file is missing: -o OUT". The directory of dump is
        // not required, so it passes without -o.
        if (command.output.required && !options.output_given) {
            usage_error(command.name, std::string("the output ") + command.output.kind +
                                          " is missing: -o " + command.output.placeholder);
        }
        // Progress goes only to a terminal, so that a redirected standard error is not filled with
        // it. This and the next two settings are run-wide and must be in place before the command
        // starts reading.
        g_progress.enable(!options.quiet && isatty(STDERR_FILENO));
        set_jobs(options.jobs);
        // Three outcomes: "count" summarises, "count -q" drops the messages, and "count --verbose"
        // passes them on as they come, even with -q. A command without opt_verbose, such as check,
        // passes them on whatever the options say.
        bool summary = (command.options & opt_verbose) && !options.verbose;
        set_messages(!summary        ? Messages::as_they_come
                     : options.quiet ? Messages::dropped
                                     : Messages::summarised);
        return command.run(options);
    }
    usage_error(nullptr, "unknown command '" + name + "'");
}

// What was printed reaches standard output, or the status says it did not. A
// pipe whose reader has gone ends the program quietly.
int finish(int status) {
    // The reader of the pipe is already known to be gone, so flushing could only fail again.
    if (status == exit_broken_pipe) return status;
    // The flush shows a failure to write what is still buffered, and ferror one from an earlier
    // write whose result nobody looked at. Without this check a full disk could still end in
    // status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno == EPIPE) return exit_broken_pipe;  // SIGPIPE blocked
        error(std::string("standard output: ") + std::strerror(errno));
        return exit_failure;
    }
    return status;
}

}  // namespace
}  // namespace vyrsd

int main(int argc, char **argv) {
    using namespace vyrsd;
    // Comes before anything that may call the library, whose messages and interrupts go through
    // these hooks.
    install_host_hooks();
    int status;
    try {
        status = run(argc, argv);
    } catch (const Exit &failure) {
        status = failure.status;
    } catch (const std::bad_alloc &) {
        error("out of memory");
        status = exit_failure;
    }
    // A broken pipe is to end the program quietly, so the summary is left out then.
    if (status != exit_broken_pipe) print_message_summary();
    // The progress line is cleared before finish, which may still report an error on standard
    // output's behalf.
    g_progress.clear();
    return finish(status);
}
