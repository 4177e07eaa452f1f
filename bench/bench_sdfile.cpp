// bench_sdfile: times each operation of bench/operations.hpp on one SD file,
// each run in a process of its own so that its peak memory (VmHWM, the
// high-water mark of the resident set) is its own, beside an idle process of
// the same program for the memory that loading takes.
//
//   bench_sdfile [--size_mb=N] [--crlf] [--seed=N] [--dir=DIR]
//                [--file=PATH [--names=A,B,...]] [--reps=N] [--ops=a,b,...]
//                [--tsv=PATH] [--callgrind]
//
// Without --file it generates a file of N million bytes (default 128) into DIR
// (default: a temporary directory of its own, removed afterwards; a file
// generated into a DIR given is left there); --names gives the data-field
// names that the field-name scan must list in a file given. The runs of the
// operations are interleaved, --reps rounds (default 3), and the best time of
// each is kept: on a shared machine the fastest run is the one least
// disturbed. Records that do not read are passed over and counted.
//
// --callgrind: instead of timing, runs each operation once under
// `valgrind --tool=callgrind` and reports the instructions of its timed part,
// the figure that repeats from run to run.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "generate_sdf.hpp"
#include "operations.hpp"

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Peak resident memory of this process in kB, from /proc (Linux).
long peak_resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

struct Args {
    std::map<std::string, std::string> values;
    bool has(const std::string &key) const { return values.count(key) != 0; }
    std::string get(const std::string &key, const std::string &fallback = "") const {
        auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    unsigned long long number(const std::string &key, unsigned long long fallback) const {
        return has(key) ? std::strtoull(get(key).c_str(), nullptr, 10) : fallback;
    }
};

Args parse(int argc, char **argv) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) continue;
        size_t eq = arg.find('=');
        args.values[arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2)] =
            eq == std::string::npos ? "1" : arg.substr(eq + 1);
    }
    return args;
}

// ---- The child: one run of one operation -----------------------------------

int run_child(const Args &args) {
    vyrbench::silence_messages();
    vyrbench::Workload work{args.get("file"), args.get("output"), args.number("molecules", 0),
                            args.number("lines", 0), args.get("names")};
    std::string name = args.get("child");
    if (name == "idle") {
        std::printf("ok 0 0 0 %ld\n", peak_resident_kb());
        return 0;
    }
    for (const vyrbench::Operation &op : vyrbench::kOperations) {
        if (name != op.name) continue;
        vyrbench::Outcome outcome = op.run(work);
        if (!outcome.error.empty()) {
            std::printf("error %s\n", outcome.error.c_str());
            return 1;
        }
        std::printf("ok %.6f %llu %llu %ld %llu %llu\n", outcome.seconds,
                    static_cast<unsigned long long>(outcome.bytes),
                    static_cast<unsigned long long>(outcome.molecules), peak_resident_kb(),
                    static_cast<unsigned long long>(outcome.failures),
                    static_cast<unsigned long long>(outcome.checksum));
        return 0;
    }
    std::printf("error unknown operation %s\n", name.c_str());
    return 1;
}

// ---- The parent ------------------------------------------------------------

struct Run {
    bool ok = false;
    std::string error;
    double seconds = 0;
    unsigned long long bytes = 0, molecules = 0;
    long peak_kb = 0;
    unsigned long long failures = 0, checksum = 0;
};

// Runs program (found on PATH) with arguments, the first being its name, and
// reads the child's report from its standard output.
Run spawn_child(const std::string &program, const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2];
    Run run;
    if (pipe(pipe_fds) != 0) {
        run.error = "pipe failed";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string output;
    char chunk[512];
    ssize_t got;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) output.append(chunk, got);
    close(pipe_fds[0]);
    if (spawned != 0) {
        run.error = "spawn failed";
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream in(output);
    std::string word;
    in >> word;
    if (word == "ok") {
        in >> run.seconds >> run.bytes >> run.molecules >> run.peak_kb >> run.failures >>
            run.checksum;
        run.ok = true;
    } else {
        std::getline(in, run.error);
        if (run.error.empty())
            run.error = "the child failed (status " + std::to_string(status) + ")";
    }
    return run;
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The instruction count of a callgrind profile ("summary:" or "totals:"); -1
// when there is none.
long long callgrind_instructions(const std::string &path) {
    std::ifstream profile(path);
    std::string line;
    long long total = -1;
    while (std::getline(profile, line)) {
        for (const char *key : {"summary:", "totals:"}) {
            if (line.rfind(key, 0) == 0)
                total = std::strtoll(line.c_str() + std::strlen(key), nullptr, 10);
        }
    }
    return total;
}

// Each operation once under callgrind, counting only its timed part.
int count_instructions(
    const std::vector<std::string> &ops,
    const std::function<std::vector<std::string>(const std::string &)> &child_args,
    const fs::path &dir, FILE *tsv) {
    if (!vyrbench::timed_part_marked_for_callgrind()) {
        std::fprintf(stderr,
                     "built without valgrind/callgrind.h: the timed parts cannot be counted\n");
        return 1;
    }
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::printf("%-30s %14s %14s %10s\n", "operation", "instructions", "per MB", "failed");
    if (tsv) std::fprintf(tsv, "operation\tinstructions\tbytes\tmolecules\tfailures\n");
    int errors = 0;
    for (const std::string &op : ops) {
        std::string profile = (dir / ("callgrind." + op + ".out")).string();
        std::vector<std::string> arguments = {"valgrind",
                                              "--tool=callgrind",
                                              "--instr-atstart=no",
                                              "-q",
                                              "--callgrind-out-file=" + profile,
                                              self};
        std::vector<std::string> rest = child_args(op);
        arguments.insert(arguments.end(), rest.begin() + 1, rest.end());
        Run run = spawn_child("valgrind", arguments);
        long long instructions = callgrind_instructions(profile);
        std::remove(profile.c_str());
        if (!run.ok || instructions < 0) {
            std::fprintf(stderr, "%s: %s\n", op.c_str(),
                         run.ok ? "no callgrind profile" : run.error.c_str());
            ++errors;
            continue;
        }
        std::printf("%-30s %14lld %14.0f %10llu\n", op.c_str(), instructions,
                    instructions / (run.bytes / 1e6), run.failures);
        if (tsv) {
            std::fprintf(tsv, "%s\t%lld\t%llu\t%llu\t%llu\n", op.c_str(), instructions, run.bytes,
                         run.molecules, run.failures);
        }
    }
    return errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    Args args = parse(argc, argv);
    if (args.has("child")) return run_child(args);

    bool own_dir = !args.has("dir");
    fs::path dir = own_dir ? fs::temp_directory_path() / ("vyr-bench-" + std::to_string(getpid()))
                           : fs::path(args.get("dir"));
    fs::create_directories(dir);
    std::string output = (dir / "written.sdf").string();

    vyrbench::Workload work;
    if (args.has("file")) {
        work = vyrbench::describe_file(args.get("file"), output);
        work.field_names = args.get("names");
    } else {
        vyrbench::GeneratorOptions options;
        options.target_bytes = args.number("size_mb", 128) * 1000000ULL;
        options.seed = args.number("seed", 1);
        options.crlf = args.has("crlf");
        std::string path = (dir / (options.crlf ? "bench-crlf.sdf" : "bench.sdf")).string();
        vyrbench::GeneratedSdf sdf = vyrbench::generate_sdf(path, options);
        work = {path, output, sdf.molecules, sdf.lines, sdf.field_names};
    }
    std::printf("file %s: %llu molecules, %llu lines\n", work.path.c_str(),
                static_cast<unsigned long long>(work.molecules),
                static_cast<unsigned long long>(work.lines));

    std::vector<std::string> ops;
    for (const vyrbench::Operation &op : vyrbench::kOperations) ops.push_back(op.name);
    if (args.has("ops")) ops = split(args.get("ops"), ',');
    int reps = static_cast<int>(std::max(1ULL, args.number("reps", 3)));

    auto child_args = [&](const std::string &op) {
        return std::vector<std::string>{
            "bench_sdfile",
            "--child=" + op,
            "--file=" + work.path,
            "--output=" + output,
            "--molecules=" + std::to_string(work.molecules),
            "--lines=" + std::to_string(work.lines),
            "--names=" + work.field_names,
        };
    };
    FILE *tsv = args.has("tsv") ? std::fopen(args.get("tsv").c_str(), "w") : nullptr;
    auto finish = [&](int status) {
        if (tsv) std::fclose(tsv);
        if (own_dir) {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
        return status;
    };
    if (args.has("callgrind")) return finish(count_instructions(ops, child_args, dir, tsv));

    Run idle = spawn_child("/proc/self/exe", child_args("idle"));
    std::map<std::string, Run> best;
    std::map<std::string, long> peak;
    int errors = 0;
    for (int round = 0; round < reps; ++round) {
        for (const std::string &op : ops) {
            Run run = spawn_child("/proc/self/exe", child_args(op));
            if (!run.ok) {
                std::fprintf(stderr, "%s: %s\n", op.c_str(), run.error.c_str());
                ++errors;
                continue;
            }
            peak[op] = std::max(peak[op], run.peak_kb);
            if (!best.count(op) || run.seconds < best[op].seconds) best[op] = run;
        }
    }

    std::printf("%-30s %10s %10s %12s %10s %10s %8s\n", "operation", "seconds", "MB/s",
                "molecules/s", "peak kB", "above idle", "failed");
    if (tsv) {
        std::fprintf(
            tsv, "operation\tseconds\tbytes\tmolecules\tpeak_kb\tidle_kb\tfailures\tchecksum\n");
    }
    for (const std::string &op : ops) {
        if (!best.count(op)) continue;
        const Run &run = best[op];
        std::printf("%-30s %10.4f %10.1f %12.0f %10ld %10ld %8llu\n", op.c_str(), run.seconds,
                    run.bytes / 1e6 / run.seconds, run.molecules / run.seconds, peak[op],
                    peak[op] - idle.peak_kb, run.failures);
        if (tsv) {
            std::fprintf(tsv, "%s\t%.6f\t%llu\t%llu\t%ld\t%ld\t%llu\t%016llx\n", op.c_str(),
                         run.seconds, run.bytes, run.molecules, peak[op], idle.peak_kb,
                         run.failures, run.checksum);
        }
    }
    for (const std::string &op : ops) {
        if (!best.count(op)) continue;
        const Run &run = best[op];
        if (run.failures) {
            std::printf("%s: %llu records did not read and were passed over\n", op.c_str(),
                        run.failures);
        }
        if (run.checksum) std::printf("%s: checksum %016llx\n", op.c_str(), run.checksum);
    }
    return finish(errors == 0 ? 0 : 1);
}
