/*
 * Runs the timed operations over one SD file and checks what each of them found. An operation gets
 * its untimed preparations done (field names, offset table, a batch of molecules), starts a Timer,
 * goes through the file, stops the Timer and then compares its counts with those in the Workload.
 * The molecule readers share one path: read_each_molecule calls read_molecule, which fills a
 * Molecule or passes over the record, and hands what was read to a callback. A problem comes back
 * as text in Outcome::error, not as an exception. The message counter is the one variable here
 * that lasts from one operation to the next.
 */
#include "operations.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "plain_reader.h"
#include "random.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// Defined only where the valgrind header is found; Timer and timed_part_marked_for_callgrind()
// both depend on it, so a build without valgrind still times by the clock.
#define VYR_BENCH_CALLGRIND 1
#endif

namespace vyrbench {
namespace {

// The sink is called on the reading threads too, now and then (a few
// thousand messages in a 100 MB file).
std::atomic<std::uint64_t> g_messages{0};

// Relaxed order is enough, since the atomic add already keeps the total exact under several
// threads and no other data is published through it.
void VYR_CALL count_message(const char *, void *) {
    g_messages.fetch_add(1, std::memory_order_relaxed);
}

// For memory that must go back through std::free, such as the offset tables and the aligned_alloc
// block; the default deleter of unique_ptr would use delete on it.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using OffsetTable = std::unique_ptr<int, FreeDeleter>;

// unique_ptr does not call its deleter on null, so a failed sfopen needs no cleanup. Operations
// call reset() themselves where the close has to fall inside the timed part.
struct StreamCloser {
    void operator()(sfile *s) const { sfclose(s); }
};
using Stream = std::unique_ptr<sfile, StreamCloser>;

// Returns 0 for a file that cannot be opened or measured as well as for an empty one; the writing
// operations take 0 as "nothing written".
std::uint64_t file_size(const std::string &path) {
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return 0;
    std::fseek(fp, 0, SEEK_END);
    long size = std::ftell(fp);
    std::fclose(fp);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// One molecule as the host holds it.
struct Molecule {
    // The structs own heap memory through their pointers, so a Molecule can be moved but not
    // copied: two copies would free the same blocks.
    mdl_header_struc header;
    mdl_ctab_struc ctab;
    mdl_data_block data;

    // The structs must be initialised before anything is read, because the destructor frees them
    // even when the read failed early or never began.
    Molecule() {
        mdl_init_header_struc(&header);
        mdl_init_ctab_struc(&ctab);
        init_mdl_data_block(&data);
    }
    Molecule(const Molecule &) = delete;
    Molecule &operator=(const Molecule &) = delete;
    // Copies the pointers and then resets the source, whose destructor would otherwise free the
    // blocks that now belong to the new object. The header has nothing reset, as the destructor
    // does not free it.
    Molecule(Molecule &&other) noexcept : header(other.header), ctab(other.ctab), data(other.data) {
        mdl_init_ctab_struc(&other.ctab);
        init_mdl_data_block(&other.data);
    }
    ~Molecule() { free_mdl_mol(&ctab, &data); }
};

// The data-field names of the file in the 81-byte slots that
// read_mdl_data_block takes, from one names-only scan.
struct WantedNames {
    // Holds count names of 81 bytes each, plus one zeroed spare slot; 3 names take 324 bytes.
    // Without a readable file it stays empty and count is 0.
    std::vector<char> slots;
    int count = 0;
};

WantedNames all_field_names(const std::string &path) {
    WantedNames names;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return names;
    sfile *stream = fp2sfile(fp);
    std::vector<char> text(1 << 20);
    // The text buffer is filled first because the number of names, and so the size of the slots,
    // is known only after the scan.
    read_mdl_data_fields(stream, text.data(), 0, &names.count, 1);  // closes fp
    free_sfile(stream);
    // The spare slot keeps data() pointing at real zeroed memory when the file has no data fields.
    names.slots.assign(static_cast<size_t>(names.count) * 81 + 81, '\0');
    if (names.count > 0) parse_data_fields(text.data(), names.slots.data());
    return names;
}

enum class Read { molecule, failed, end };

// Reads the next molecule whole. A record that does not read (a header line 2
// of free text, a V3000 table, a cut-off end) is passed over from its start
// through its delimiter line, so that it costs no more than itself; the end
// of the file is where nothing is left to pass over.
Read read_molecule(sfile *stream, const WantedNames &names, Molecule &mol) {
    // Remembered before anything is consumed, since a failed read may stop anywhere in the record.
    int start = sftell(stream);
    // The three blocks follow one another in the stream, so their order is fixed, and && stops at
    // the first that fails. What was read up to then stays in mol and is freed by its destructor.
    if (read_mdl_header_block(stream, &mol.header) && read_mdl_ctab_block(stream, &mol.ctab) &&
        read_mdl_data_block(stream, &mol.data, names.count, names.slots.data()) == 1) {
        return Read::molecule;
    }
    // Going back first makes the skip end at this record's own delimiter; skipping from where the
    // read stopped could swallow the next record if the delimiter had already been consumed.
    sfseek(stream, start, 0);
    skip_to_next_mol(stream);
    return sftell(stream) == start ? Read::end : Read::failed;
}

// Reads molecules front to back into `use`, counting them and the failures,
// up to the record that starts at `end` (-1: to the end of the file).
template <class Use>
void read_each_molecule(sfile *stream, const WantedNames &names, Outcome &outcome, Use use,
                        int end = -1) {
    // The limit is tested only between records, so a record that starts before `end` is read
    // whole. `end` must therefore be the start of a record, as the offset table gives it.
    while (end < 0 || sftell(stream) < end) {
        // A fresh Molecule for each record releases the previous one's memory before the next read
        // and leaves nothing behind from a failed one.
        Molecule mol;
        Read read = read_molecule(stream, names, mol);
        if (read == Read::end) return;
        if (read == Read::failed) {
            ++outcome.failures;
            continue;
        }
        ++outcome.molecules;
        // The callback stops the loop by returning false; the molecule it was given has been
        // counted already. It may also move the molecule out.
        if (!use(mol)) return;
    }
}

// The order of the calls is the order in the file: header and connection table, data items,
// delimiter line.
void write_molecule(sfile *out, const Molecule &mol) {
    s_append_mdl_mol_to_file(&mol.header, &mol.ctab, out, 0);
    s_write_mdl_data_block_to_file(&mol.data, out);
    s_add_4dollar_line_to_file_fp(out);
}

// The same 1,000 molecule numbers every run.
std::vector<int> random_picks(int molecules, int picks) {
    // The fixed seed repeats the picks for the same molecule count; another count gives other
    // picks. A number may come up more than once, as repeats are not filtered out.
    Random random(12345);
    std::vector<int> out;
    for (int i = 0; i < picks; ++i) out.push_back(random.below(molecules));
    return out;
}

// Times the part of an operation that is measured, from its construction to
// stop(): preparations come before, checks after. Under callgrind it is the
// part that is counted.
class Timer {
   public:
    Timer() {
#ifdef VYR_BENCH_CALLGRIND
        // Switched on before the clock is read, and off after it is read in stop(), so that the
        // switching itself is not in the measured seconds.
        CALLGRIND_START_INSTRUMENTATION;
#endif
        start_ = std::chrono::steady_clock::now();
    }
    double stop() const {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
#ifdef VYR_BENCH_CALLGRIND
        CALLGRIND_STOP_INSTRUMENTATION;
#endif
        return seconds;
    }

   private:
    std::chrono::steady_clock::time_point start_;
};

// Records read and records passed over together must be the file's.
Outcome checked(Outcome outcome, std::uint64_t expected, const char *what) {
    if (outcome.error.empty() && outcome.molecules + outcome.failures != expected) {
        outcome.error = std::string("wrong ") + what + ": " +
                        std::to_string(outcome.molecules + outcome.failures) + " instead of " +
                        std::to_string(expected);
    }
    return outcome;
}

}  // namespace

bool timed_part_marked_for_callgrind() {
#ifdef VYR_BENCH_CALLGRIND
    return true;
#else
    return false;
#endif
}

void silence_messages() { textport_set_sink(count_message, nullptr); }
// The count runs from the start of the process and is not reset between operations.
std::uint64_t messages_silenced() { return g_messages; }

Outcome memchr_line_count(const Workload &work) {
    Outcome outcome;
    // Page-aligned: the kernel copies into a buffer that is only 16-byte
    // aligned (a plain malloc of this size) at a third of the speed on some
    // machines, which would lower the floor.
    constexpr size_t kBlock = 1 << 20;
    std::unique_ptr<char, FreeDeleter> block(static_cast<char *>(std::aligned_alloc(4096, kBlock)));
    Timer timer;
    FILE *fp = std::fopen(work.path.c_str(), "rb");
    if (!fp) return {0, 0, "cannot open " + work.path};
    std::uint64_t lines = 0;
    size_t got;
    while ((got = std::fread(block.get(), 1, kBlock, fp)) > 0) {
        outcome.bytes += got;
        const char *p = block.get();
        const char *end = p + got;
        // The length is worked out anew after each hit; when the line feed was the last byte of
        // the block, p equals end, the length is 0 and memchr returns null. Text after the last
        // line feed is not counted as a line.
        while ((p = static_cast<const char *>(std::memchr(p, '\n', end - p))) != nullptr) {
            ++lines;
            ++p;
        }
    }
    std::fclose(fp);
    outcome.seconds = timer.stop();
    outcome.molecules = work.molecules;
    if (lines != work.lines) outcome.error = "wrong line count";
    return outcome;
}

Outcome sfgets_line_loop(const Workload &work) {
    Timer timer;
    Stream stream(sfopen(work.path.c_str(), "rb"));
    if (!stream) return {0, 0, "cannot open " + work.path};
    char line[257];
    std::uint64_t pieces = 0;  // lines, and the parts of longer ones
    while (sfgets(line, sizeof line, stream.get())) ++pieces;
    stream.reset();
    Outcome outcome{file_size(work.path), work.molecules, {}, timer.stop()};
    // A line longer than the buffer comes in several pieces, so more pieces than lines is normal
    // and only fewer is an error.
    if (pieces < work.lines) outcome.error = "lines missing";
    return outcome;
}

Outcome plain_c_reader(const Workload &work) {
    plain_read_totals totals;
    Timer timer;
    int loaded = plain_read_sd_file(work.path.c_str(), &totals);
    double seconds = timer.stop();
    if (!loaded) return {0, 0, "cannot read " + work.path};
    Outcome outcome{totals.bytes, totals.molecules, {}, seconds, totals.failures, totals.checksum};
    // Generated records carry at least 5 data items, so 1000 molecules must give 5000 or more. A
    // file that averages fewer is reported as an error here and in the other reading operations.
    if (totals.items < 5 * totals.molecules) outcome.error = "data items missing";
    return checked(outcome, work.molecules, "molecules read");
}

Outcome count_scan(const Workload &work) {
    int *indices = nullptr;
    Timer timer;
    int molecules = sdfile_count_mols(work.path.c_str(), &indices, 1);
    double seconds = timer.stop();
    std::free(indices);
    // A negative count becomes a huge unsigned number in the cast, so it also fails the
    // comparison.
    return checked({file_size(work.path), static_cast<std::uint64_t>(molecules), {}, seconds},
                   work.molecules, "molecule count");
}

Outcome offsets_and_field_names_scan(const Workload &work) {
    std::vector<char> names(1 << 20);
    int *indices = nullptr;
    int n_mols = 0, n_fields = 0;
    Timer timer;
    sdfile_indices_and_properties(work.path.c_str(), &n_mols, &indices, 1, names.data(), &n_fields,
                                  1);
    double seconds = timer.stop();
    std::free(indices);
    Outcome outcome{file_size(work.path), static_cast<std::uint64_t>(n_mols), {}, seconds};
    // The comparison covers the names and their order, as both are one string joined by commas.
    if (!work.field_names.empty() && work.field_names != names.data()) {
        outcome.error = "wrong field names: " + std::string(names.data());
    }
    return checked(outcome, work.molecules, "molecule count");
}

Outcome read_every_molecule(const Workload &work) {
    WantedNames names = all_field_names(work.path);
    Timer timer;
    Stream stream(sfopen(work.path.c_str(), "rb"));
    if (!stream) return {0, 0, "cannot open " + work.path};
    Outcome outcome;
    std::uint64_t items = 0;
    read_each_molecule(stream.get(), names, outcome, [&](const Molecule &mol) {
        items += static_cast<std::uint64_t>(mol.data.n_data);
        return true;
    });
    // The position must be taken before reset() closes the stream.
    outcome.bytes = static_cast<std::uint64_t>(sftell(stream.get()));
    stream.reset();
    outcome.seconds = timer.stop();
    if (items < 5 * outcome.molecules) outcome.error = "data items missing";
    return checked(outcome, work.molecules, "molecules read");
}

Outcome read_and_write_every_molecule(const Workload &work) {
    WantedNames names = all_field_names(work.path);
    Timer timer;
    Stream stream(sfopen(work.path.c_str(), "rb"));
    if (!stream) return {0, 0, "cannot open " + work.path};
    Stream out(sfopen(work.output_path.c_str(), "wb"));
    if (!out) return {0, 0, "cannot create " + work.output_path};
    Outcome outcome;
    read_each_molecule(stream.get(), names, outcome, [&](const Molecule &mol) {
        write_molecule(out.get(), mol);
        return true;
    });
    outcome.bytes = static_cast<std::uint64_t>(sftell(stream.get()));
    stream.reset();
    // Closed before the clock stops, so that writing out buffered data is timed, and before
    // file_size looks at the result.
    out.reset();
    outcome.seconds = timer.stop();
    if (file_size(work.output_path) == 0) outcome.error = "nothing written";
    std::remove(work.output_path.c_str());
    return checked(outcome, work.molecules, "molecules read");
}

Outcome random_access(const Workload &work) {
    int *raw = nullptr;
    int molecules = sdfile_count_mols(work.path.c_str(), &raw, 1);
    OffsetTable indices(raw);
    if (molecules < 1) return {0, 0, "no molecules"};
    WantedNames names = all_field_names(work.path);
    std::vector<int> picks = random_picks(molecules, 1000);

    Timer timer;
    Stream stream(sfopen(work.path.c_str(), "rb"));
    if (!stream) return {0, 0, "cannot open " + work.path};
    Outcome outcome;
    for (int pick : picks) {
        // The picks are in no order, so the stream jumps back and forth; read_molecule works from
        // wherever the seek leaves it.
        sfseek(stream.get(), indices.get()[pick], 0);
        Molecule mol;
        Read read = read_molecule(stream.get(), names, mol);
        if (read == Read::end) return {0, 0, "a molecule is missing"};
        ++(read == Read::molecule ? outcome.molecules : outcome.failures);
        // The size of a record is the distance to the next offset. For the last record this uses
        // the entry after it, so the table needs molecules + 1 entries.
        outcome.bytes += static_cast<std::uint64_t>(indices.get()[pick + 1] - indices.get()[pick]);
    }
    stream.reset();
    outcome.seconds = timer.stop();
    return outcome;
}

Outcome read_on_threads(const Workload &work, int threads) {
    int *raw = nullptr;
    int molecules = sdfile_count_mols(work.path.c_str(), &raw, 1);
    OffsetTable indices(raw);
    // With at least one record per thread, no share is empty.
    if (molecules < threads) return {0, 0, "too few molecules"};
    WantedNames names = all_field_names(work.path);
    // Each reader counts in its own variables and hands them over at its end,
    // so that no two threads write to one cache line while they read.
    std::vector<Outcome> shares(static_cast<size_t>(threads));
    std::vector<std::uint64_t> items(static_cast<size_t>(threads), 0);

    Timer timer;
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing t; the names
        // and the offset table are shared by reference and only read.
        readers.emplace_back([&, t] {
            // Share t runs from record molecules * t / threads to the start of the next share, so
            // the shares join without gap or overlap: 10 records on 4 threads split at 0, 2, 5, 7
            // and 10. The product is taken in long long because 300,000,000 * 8 would overflow an
            // int.
            int begin = indices.get()[static_cast<long long>(molecules) * t / threads];
            int end = indices.get()[static_cast<long long>(molecules) * (t + 1) / threads];
            Outcome share;
            std::uint64_t share_items = 0;
            Stream stream(sfopen(work.path.c_str(), "rb"));
            if (stream && sfseek(stream.get(), begin, 0) == 0) {
                read_each_molecule(
                    stream.get(), names, share,
                    [&](const Molecule &mol) {
                        share_items += static_cast<std::uint64_t>(mol.data.n_data);
                        return true;
                    },
                    end);
            } else {
                share.error = "cannot open " + work.path;
            }
            // Each thread writes only its own element, and the main thread reads them after join,
            // so no lock is needed.
            shares[t] = share;
            items[t] = share_items;
        });
    }
    // The clock stops only when the slowest reader is done; starting the threads and opening their
    // streams is timed too.
    for (std::thread &reader : readers) reader.join();
    Outcome outcome;
    outcome.seconds = timer.stop();
    outcome.bytes = static_cast<std::uint64_t>(indices.get()[molecules] - indices.get()[0]);
    std::uint64_t all_items = 0;
    for (int t = 0; t < threads; ++t) {
        // Keeps the error of the lowest-numbered thread that has one.
        if (outcome.error.empty()) outcome.error = shares[t].error;
        outcome.molecules += shares[t].molecules;
        outcome.failures += shares[t].failures;
        all_items += items[t];
    }
    if (outcome.error.empty() && all_items < 5 * outcome.molecules) {
        outcome.error = "data items missing";
    }
    return checked(outcome, work.molecules, "molecules read");
}

Outcome write_every_molecule(const Workload &work) {
    WantedNames names = all_field_names(work.path);
    std::vector<Molecule> batch;
    {
        Stream stream(sfopen(work.path.c_str(), "rb"));
        if (!stream) return {0, 0, "cannot open " + work.path};
        Outcome read;
        read_each_molecule(stream.get(), names, read, [&](Molecule &mol) {
            // Moving takes over the memory without copying it and leaves an empty molecule for the
            // loop to destroy.
            batch.push_back(std::move(mol));
            return batch.size() < 1000;
        });
    }
    if (batch.empty()) return {0, 0, "no molecules"};

    Timer timer;
    Stream out(sfopen(work.output_path.c_str(), "wb"));
    if (!out) return {0, 0, "cannot create " + work.output_path};
    Outcome outcome;
    for (std::uint64_t i = 0; i < work.molecules; ++i) {
        // Starts over at the front of the batch when it runs out: for 2500 molecules and a batch
        // of 1000, the first 500 are written three times and the others twice.
        write_molecule(out.get(), batch[i % batch.size()]);
        ++outcome.molecules;
    }
    out.reset();
    outcome.seconds = timer.stop();
    outcome.bytes = file_size(work.output_path);
    std::remove(work.output_path.c_str());
    if (outcome.bytes == 0) outcome.error = "nothing written";
    return outcome;
}

Workload describe_file(const std::string &path, const std::string &output_path) {
    Workload work{path, output_path, 0, 0, {}};
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return work;
    std::vector<char> block(1 << 20);
    // Kept outside the read loop, so that a line whose line feed ends one block is still
    // recognised at the start of the next. It begins as true because the first byte of the file
    // starts a line.
    bool line_start = true;
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), fp)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            // A delimiter line is told by its first character alone. This test must come before
            // line_start is updated, which then describes the next byte.
            if (line_start && block[i] == '$') ++work.molecules;
            line_start = block[i] == '\n';
            work.lines += line_start;
        }
    }
    std::fclose(fp);
    return work;
}

}  // namespace vyrbench
