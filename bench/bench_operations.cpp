// The operations of bench/operations.hpp under Google Benchmark, on a file of
// --size_mb=N million bytes (default 128; --crlf for CR LF line ends)
// generated into a temporary directory for the run only, followed by each
// operation's MB/s as a share of the memchr line count's. For peak memory and
// the comparison with other toolkits see bench_sdfile and compare.sh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "generate_sdf.hpp"
#include "operations.hpp"

namespace {

// The console table, then each operation's MB/s as a share of the memchr figure.
class ShareReporter : public benchmark::ConsoleReporter {
   public:
    ShareReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    // The library may call this many times, with one group of runs at a time, so the rates pile up
    // in rates_ until Finalize. Runs that failed or carry no MB/s counter appear in the table but
    // get no share.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto mb = run.counters.find("MB/s");
            if (run.error_occurred || mb == run.counters.end()) continue;
            rates_.emplace_back(run.benchmark_name(), mb->second.value);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double floor = 0;
        for (const auto &[name, rate] : rates_) {
            // The match is on the prefix because benchmark_name() adds suffixes such as
            // /manual_time to the registered name.
            if (name.rfind("memchr_line_count", 0) == 0) floor = rate;
        }
        // With no memchr run, as when a filter leaves it out, there is nothing to divide by and
        // the share table is dropped.
        if (floor <= 0) return;
        std::printf("\nShare of the memchr line count (%.0f MB/s):\n", floor);
        for (const auto &[name, rate] : rates_) {
            std::printf("  %-50s %7.0f MB/s  %5.1f%%\n", name.c_str(), rate, 100.0 * rate / floor);
        }
    }

   private:
    std::vector<std::pair<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char **argv) {
    vyrbench::GeneratorOptions options;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
            // The prefix is 10 characters long, so the digits begin at argv[i] + 10: --size_mb=5
            // gives 5000000 bytes. Text without digits gives 0, for which generate_sdf writes no
            // record.
            options.target_bytes = std::strtoull(argv[i] + 10, nullptr, 10) * 1000000ULL;
        } else if (std::strcmp(argv[i], "--crlf") == 0) {
            options.crlf = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    vyrbench::silence_messages();

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vyr-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    vyrbench::Workload work;
    work.path = (dir / "generated.sdf").string();
    work.output_path = (dir / "written.sdf").string();
    vyrbench::GeneratedSdf sdf = vyrbench::generate_sdf(work.path, options);
    work.molecules = sdf.molecules;
    work.lines = sdf.lines;
    work.field_names = sdf.field_names;
    std::printf("%s: %llu bytes, %llu molecules, %llu lines\n", work.path.c_str(),
                static_cast<unsigned long long>(sdf.bytes),
                static_cast<unsigned long long>(sdf.molecules),
                static_cast<unsigned long long>(sdf.lines));

    for (const vyrbench::Operation &op : vyrbench::kOperations) {
        benchmark::RegisterBenchmark(
            op.name,
            [op, &work](benchmark::State &state) {
                vyrbench::Outcome outcome;
                for (auto _ : state) {
                    outcome = op.run(work);
                    if (!outcome.error.empty()) {
                        state.SkipWithError(outcome.error.c_str());
                        // SkipWithError does not leave the loop by itself.
                        break;
                    }
                    // UseManualTime needs this in every iteration: the rates rest on the seconds
                    // the operation reports, not on the whole of op.run.
                    state.SetIterationTime(outcome.seconds);
                }
                using benchmark::Counter;
                // This kind of counter multiplies one iteration's amount by the iteration count
                // and divides by the total time: 128 MB, 10 iterations and 2 s give 640 MB/s.
                state.counters["MB/s"] = Counter(static_cast<double>(outcome.bytes) / 1e6,
                                                 Counter::kIsIterationInvariantRate);
                state.counters["molecules/s"] = Counter(static_cast<double>(outcome.molecules),
                                                        Counter::kIsIterationInvariantRate);
            })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The error_code overload keeps a failed removal from throwing, so it cannot spoil a finished
    // run.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
