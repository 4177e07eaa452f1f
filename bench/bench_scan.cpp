// Throughput of the SD file scans on a generated file of at least 128 MB
// (--size_mb=N to change), beside a plain fread + memchr line count of the
// same file in the same run. The file lives in a temporary directory for the
// run only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "generate_sdf.hpp"

namespace {

struct Input {
    std::string path;
    vyrbench::GeneratedSdf sdf;
};

// Called once, after the timing loop. The size and record count are those of one pass, and the
// library scales them by the iterations: 128 MB read 4 times in 2 s is 256 MB/s.
void set_throughput(benchmark::State &state, const Input &input) {
    using benchmark::Counter;
    state.counters["MB/s"] =
        Counter(static_cast<double>(input.sdf.bytes) / 1e6, Counter::kIsIterationInvariantRate);
    state.counters["molecules/s"] =
        Counter(static_cast<double>(input.sdf.molecules), Counter::kIsIterationInvariantRate);
}

// The floor: read the file in large blocks and count line feeds.
void memchr_line_count(benchmark::State &state, const Input &input) {
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        FILE *fp = std::fopen(input.path.c_str(), "rb");
        std::uint64_t lines = 0;
        size_t got;
        // The last block is usually short, so the search is bounded by got and not by the block
        // size; otherwise bytes left from the previous read would be counted again.
        while ((got = std::fread(block.data(), 1, block.size(), fp)) > 0) {
            const char *p = block.data();
            const char *end = p + got;
            // Each search resumes one byte past the last hit. In a block of a, LF, b, LF the hits
            // are at 1 and 3; p then equals end, the length is 0 and memchr returns null.
            while ((p = static_cast<const char *>(std::memchr(p, '\n', end - p))) != nullptr) {
                ++lines;
                ++p;
            }
        }
        std::fclose(fp);
        benchmark::DoNotOptimize(lines);
        if (lines != input.sdf.lines) state.SkipWithError("wrong line count");
    }
    set_throughput(state, input);
}

void count_scan(benchmark::State &state, const Input &input) {
    for (auto _ : state) {
        // The array handed back through this pointer is freed in each pass, or memory would grow
        // with the iterations; if the pointer stays null, free does nothing.
        int *indices = nullptr;
        int molecules = sdfile_count_mols(input.path.c_str(), &indices, 1);
        std::free(indices);
        // A negative return becomes a huge unsigned value in the cast, so it fails this test just
        // as a wrong count does.
        if (static_cast<std::uint64_t>(molecules) != input.sdf.molecules) {
            state.SkipWithError("wrong molecule count");
        }
    }
    set_throughput(state, input);
}

void offsets_and_field_names_scan(benchmark::State &state, const Input &input) {
    std::string expected = vyrbench::generated_field_names();
    // The call gets only the address and no size, so the buffer must hold all the joined names and
    // the closing NUL.
    std::vector<char> names(64 * 1024);
    for (auto _ : state) {
        int *indices = nullptr;
        int n_mols = 0, n_fields = 0;
        sdfile_indices_and_properties(input.path.c_str(), &n_mols, &indices, 1, names.data(),
                                      &n_fields, 1);
        std::free(indices);
        // The comparison stops at the NUL, so the unused rest of the buffer does not matter, but
        // the order and separators of the names do.
        if (static_cast<std::uint64_t>(n_mols) != input.sdf.molecules || expected != names.data()) {
            state.SkipWithError("wrong molecule count or field names");
        }
    }
    set_throughput(state, input);
}

void field_names_scan(benchmark::State &state, const Input &input) {
    std::vector<char> names(64 * 1024);
    for (auto _ : state) {
        FILE *fp = std::fopen(input.path.c_str(), "rb");
        sfile *stream = fp2sfile(fp);
        int n_fields = 0;
        read_mdl_data_fields(stream, names.data(), 0, &n_fields, 1);  // closes fp
        // Only the stream is released here: the FILE is already closed by the call above, and an
        // fclose would close it twice.
        free_sfile(stream);
        benchmark::DoNotOptimize(n_fields);
    }
    set_throughput(state, input);
}

void position_store_scan(benchmark::State &state, const Input &input) {
    for (auto _ : state) {
        int *indices = nullptr;
        int count = 0;
        store_sd_file_positions(input.path.c_str(), &count, &indices);
        std::free(indices);
        if (static_cast<std::uint64_t>(count) != input.sdf.molecules) {
            state.SkipWithError("wrong delimiter count");
        }
    }
    set_throughput(state, input);
}

// The console table, then each scan's MB/s as a share of the memchr figure.
class ShareReporter : public benchmark::ConsoleReporter {
   public:
    // Colour only when standard output is a terminal, so that a redirected table carries no escape
    // sequences.
    ShareReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto mb = run.counters.find("MB/s");
            if (run.error_occurred || mb == run.counters.end()) continue;
            // The library has turned the counter into a rate by now, so value is MB/s and not the
            // megabytes of one pass.
            rates_.emplace_back(run.benchmark_name(), mb->second.value);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double floor = 0;
        for (const auto &[name, rate] : rates_) {
            if (name.rfind("memchr_line_count", 0) == 0) floor = rate;
        }
        if (floor <= 0) return;
        std::printf("\nShare of the memchr line count (%.0f MB/s):\n", floor);
        for (const auto &[name, rate] : rates_) {
            std::printf("  %-70s %7.0f MB/s  %5.1f%%\n", name.c_str(), rate, 100.0 * rate / floor);
        }
    }

   private:
    std::vector<std::pair<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char **argv) {
    unsigned long long size_mb = 128;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
            size_mb = std::strtoull(argv[i] + 10, nullptr, 10);
        } else {
            // The program name lands here too, since the loop starts at 0, and Initialize expects
            // it first.
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vyr-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Input input;
    input.path = (dir / "generated.sdf").string();
    input.sdf = vyrbench::generate_sdf(input.path, size_mb * 1000000ULL);
    std::printf("%s: %llu bytes, %llu molecules, %llu lines\n", input.path.c_str(),
                static_cast<unsigned long long>(input.sdf.bytes),
                static_cast<unsigned long long>(input.sdf.molecules),
                static_cast<unsigned long long>(input.sdf.lines));

    using Scan = void (*)(benchmark::State &, const Input &);
    const std::pair<const char *, Scan> scans[] = {
        {"memchr_line_count", memchr_line_count},
        {"count_scan/sdfile_count_mols", count_scan},
        {"offsets_and_field_names_scan/sdfile_indices_and_properties",
         offsets_and_field_names_scan},
        {"field_names_scan/read_mdl_data_fields", field_names_scan},
        {"position_store_scan/store_sd_file_positions", position_store_scan},
    };
    for (const auto &[name, scan] : scans) {
        // scan = scan copies the function pointer, as a lambda could not capture a structured
        // binding by plain name before C++20; input stays a reference and must live until the runs
        // end. UseRealTime bases the rates on wall-clock time, so waiting for the file counts too.
        benchmark::RegisterBenchmark(
            name, [scan = scan, &input](benchmark::State &state) { scan(state, input); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::error_code ignored;
    // This has to follow the runs, as the scans open the file by its path in each iteration.
    fs::remove_all(dir, ignored);
    return 0;
}
