// The command line of the vyrsd host: what a command takes, and the options
// and arguments it was given.
#pragma once

#include <string>
#include <vector>

namespace vyrsd {

// The options besides -o, --quiet and --help that a command takes.
enum OptionFlags : unsigned {
    opt_fields = 1,
    opt_tsv = 2,
    opt_ndjson = 4,
    opt_status = 8,
    opt_verbose = 16,  // the library's messages as they come, not summarised
    opt_jobs = 32      // -j N: blocks read on N threads at once
};

// The -o option of a command: what it names, as the help and the complaint
// about a missing one say it, and whether it must be given.
struct OutputOption {
    const char *kind;         // "file" or "directory"; nullptr: the command has no -o
    const char *placeholder;  // as in the synopsis
    bool required;
};

constexpr OutputOption no_output{nullptr, nullptr, false};

struct Options {
    std::vector<std::string> operands;
    std::vector<std::string> fields;
    bool fields_given = false;
    bool tsv = false;
    bool ndjson = false;
    bool status = false;
    bool verbose = false;
    bool quiet = false;
    int jobs = 0;  // 0: one per core
    std::string output;
    bool output_given = false;
};

struct Command {
    const char *name;
    const char *synopsis;
    const char *description;
    unsigned options;  // OptionFlags
    OutputOption output;
    int min_operands;
    int max_operands;  // -1: no limit
    int (*run)(const Options &);
};

// Reports a usage error of the command (nullptr: of the command line as a
// whole) and exits with the usage status.
[[noreturn]] void usage_error(const char *command, const std::string &message);

// A molecule number counts from 1.
int parse_number(const char *command, const std::string &text);

// The options and operands of the command from its arguments (those after its
// name); help is set when they ask for the command's help.
Options parse_options(const Command &command, int argc, char **argv, bool &help);

}  // namespace vyrsd
