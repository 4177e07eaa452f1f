/*
 * Turns the arguments of a command into Options, checking each against the flags and output kind
 * the Command declares. Every complaint goes through usage_error, which does not return, so the
 * parsing code carries on without error results. Operand counts and a required output are not
 * checked here.
 */
#include "command_line.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "exit.hpp"
#include "text.hpp"

namespace vyrsd {

// Leaves by throwing Exit rather than calling exit, so local objects of the callers are destroyed
// if it is caught further up.
void usage_error(const char *command, const std::string &message) {
    if (command) {
        std::fprintf(stderr, "vyrsd: %s: %s\nTry 'vyrsd %s --help'.\n", command,
                     printable(message).c_str(), command);
    } else {
        std::fprintf(stderr, "vyrsd: %s\nTry 'vyrsd --help'.\n", printable(message).c_str());
    }
    throw Exit{exit_usage};
}

// strtol alone would accept leading blanks and a sign; the digit test refuses " 5" and "+5", and
// the end test refuses "5x". The range is checked on the long, before the cast to int could change
// the value.
int parse_number(const char *command, const std::string &text) {
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > INT_MAX ||
        !std::isdigit(static_cast<unsigned char>(text[0]))) {
        usage_error(command, "not a molecule number: '" + text + "'");
    }
    return static_cast<int>(value);
}

// argv starts after the command's name. A help option does not stop the loop, so a bad argument
// after it is still an error; help is only ever set to true, so the caller must initialise it.
Options parse_options(const Command &command, int argc, char **argv, bool &help) {
    Options options;
    bool operands_only = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the value from the argument itself, as in --fields=ID,MW, or else consumes the
        // next argument by advancing i. That next argument is taken even if it starts with a dash.
        auto value = [&](const std::string &option) -> std::string {
            std::string::size_type equals = arg.find('=');
            if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
                return arg.substr(equals + 1);
            }
            if (i + 1 >= argc) usage_error(command.name, "option '" + option + "' needs a value");
            return argv[++i];
        };
        std::string name = arg.substr(0, arg.find('='));
        // A lone "-" and an empty argument count as operands, as does everything after "--".
        if (operands_only || arg == "-" || arg.empty() || arg[0] != '-') {
            options.operands.push_back(arg);
        } else if (arg == "--") {
            operands_only = true;
        } else if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if ((command.options & opt_fields) && name == "--fields") {
            // A repeated --fields replaces the earlier list instead of adding to it.
            options.fields = split(value("--fields"), ',');
            options.fields_given = true;
            for (const std::string &field : options.fields) {
                if (field.size() > 80) {
                    usage_error(command.name,
                                "field name longer than 80 characters: '" + field + "'");
                }
            }
        } else if ((command.options & opt_tsv) && arg == "--tsv") {
            options.tsv = true;
        } else if ((command.options & opt_ndjson) && arg == "--ndjson") {
            options.ndjson = true;
        } else if ((command.options & opt_status) && arg == "--status") {
            options.status = true;
        } else if ((command.options & opt_verbose) && arg == "--verbose") {
            options.verbose = true;
        } else if ((command.options & opt_jobs) && (arg == "-j" || name == "--jobs")) {
            std::string jobs = value(arg);
            errno = 0;
            char *end = nullptr;
            long n = std::strtol(jobs.c_str(), &end, 10);
            if (jobs.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1024 ||
                !std::isdigit(static_cast<unsigned char>(jobs[0]))) {
                usage_error(command.name, "not a number of jobs (1 to 1024): '" + jobs + "'");
            }
            // Since 0 is refused above, jobs stays 0 only when the option is absent.
            options.jobs = static_cast<int>(n);
        } else if (command.output.kind && (arg == "-o" || name == "--output")) {
            options.output = value(arg);
            options.output_given = true;
        } else {
            // Options that exist but that this command does not take end here too, as does a
            // switch given a value, such as --quiet=1.
            usage_error(command.name, "unknown option '" + arg + "'");
        }
    }
    // Tested after the loop, so the order of the two options does not matter.
    if (options.tsv && options.ndjson)
        usage_error(command.name, "--tsv and --ndjson exclude each other");
    return options;
}

}  // namespace vyrsd
