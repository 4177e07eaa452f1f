// The work over every block, and the scan of a whole input: the library's
// one-pass scan of each block, quiet, joined in file order, with the status
// reports and interrupt polls of the library's own scan.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "VyrKxutil.h"
#include "VyrPort.h"
#include "VyrSdFile.h"
#include "input.hpp"

namespace vyrb {
namespace {

constexpr std::int64_t kReportEvery = 5000;  // molecules, as the library's scan reports
constexpr char kNoDataFields[] = "no data fields";

// What the library's scan tells of one block.
struct BlockScan {
    std::int64_t molecules = 0;
    std::vector<int> offsets;  // entry k after the k-th delimiter line, in the block
    std::string names;         // the library's text; empty when it found none
    bool failed = false;
};

// The library's scan of the first length bytes of a block and the suffix.
// Text after the last delimiter line is scanned with a delimiter line added,
// so that the library does not take it for a lone molfile, while its field
// names are still collected.
BlockScan library_scan(const Block &block, std::int64_t length, const std::string &suffix,
                       bool collect) {
    BlockScan result;
    BlockStream view(block.bytes, length, suffix);
    // The names text is made of the block's bytes: its length plus 16 suffices.
    std::unique_ptr<char[]> names(
        new char[collect ? static_cast<size_t>(length) + suffix.size() + 16 : 16]);
    names[0] = '\0';
    int n_mols = 0;
    int n_fields = 0;
    int *indices = nullptr;
    int ok = sdfile_indices_and_properties_fp(view.stream(), &n_mols, &indices, collect ? 1 : 0,
                                              names.get(), &n_fields, 1);
    if (indices) {
        // A lone molfile has no delimiter line and so one entry.
        int entries = block.view.lone ? 1 : n_mols + 1;
        result.offsets.assign(indices, indices + entries);
    }
    std::free(indices);
    result.molecules = n_mols;
    result.failed = !indices || (!ok && !block.view.lone);
    if (collect && n_fields > 0) result.names = names.get();
    return result;
}

BlockScan scan_block(const Block &block, bool collect) {
    const vyrb_block &view = block.view;
    if (view.oversized) {
        BlockScan passed;
        passed.molecules = view.delimited ? 1 : 0;
        passed.offsets = {0};
        return passed;
    }
    // The text after a block's last delimiter line is no molecule; it is
    // scanned with a delimiter line added, so that its field names are
    // listed, and the molecule that line makes is taken off again. A reading's
    // last block is such text alone; a range may hold records before it.
    bool trailing = !view.delimited && !view.lone;
    BlockScan result = library_scan(block, view.length, trailing ? "\n$$$$\n" : "", collect);
    if (trailing && !result.failed && result.molecules > 0) {
        result.molecules -= 1;
        result.offsets.resize(static_cast<size_t>(result.molecules) + 1);
    }
    return result;
}

// The distinct names of the whole input, in order of first occurrence.
class Names {
   public:
    void add(std::string_view text) {
        while (!text.empty()) {
            size_t comma = text.find(',');
            std::string name(text.substr(0, comma));
            if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
                names_.push_back(std::move(name));
            }
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        }
    }
    std::int64_t count() const { return static_cast<std::int64_t>(names_.size()); }
    std::string text() const {
        if (names_.empty()) return kNoDataFields;
        std::string joined;
        for (const std::string &name : names_) {
            if (!joined.empty()) joined += ',';
            joined += name;
        }
        return joined;
    }

   private:
    std::vector<std::string> names_;
};

// Status reports of the scan, as the library's counting scan sends them.
class Reports {
   public:
    Reports(vyrb_input *input, bool quiet) : input_(input), quiet_(quiet) {
        if (!quiet_) vyrb_get_progress(input_, &progress_);
    }
    void begin() {
        if (!quiet_) tqU_INT_ReportStatus("SDFILE_CHECKING_NMOLS", 1, &progress_);
    }
    // After molecule number, whose delimiter line ends at offset: true when the
    // host asks to stop.
    bool stop_requested(std::int64_t number, std::int64_t offset) {
        if (quiet_) return false;
        vyrb_get_progress(input_, &progress_);
        progress_.offset = offset;
        if (!input_->gzip) progress_.stored_done = offset;
        tqU_MSG_ArgI(static_cast<int>(std::min<std::int64_t>(number, INT_MAX)));
        tqU_INT_ReportStatus("SDFILE_MOL_NUMBER", 2, &progress_);
        return tqU_INT_RequestInterrupt() != 0;
    }
    void end() {
        if (quiet_) return;
        vyrb_get_progress(input_, &progress_);
        tqU_INT_ReportStatus("SDFILE_CHECKING_NMOLS_DONE", 1, &progress_);
        tqU_INT_ReportStatus(nullptr, 2, &progress_);
    }

   private:
    vyrb_input *input_;
    bool quiet_;
    vyrb_progress progress_{};
};

// Joins the block scans in file order into the scan of the input.
struct ScanJob {
    std::int64_t record_cap;
    bool collect;
    Reports reports;
    std::vector<std::int64_t> offsets;
    Names names;
    std::int64_t molecules = 0;
    std::int64_t delimiters = 0;
    std::int64_t length = 0;
    std::int64_t oversized = 0;
    bool partial = false;
    bool failed = false;

    bool join(const Block &block, const BlockScan &scan) {
        const vyrb_block &view = block.view;
        if (scan.failed) {
            failed = true;
            return false;
        }
        if (view.oversized) {
            ++oversized;
            textport(
                "%s at offset %lld, %lld bytes, is longer than the cap of %lld MB: passed over\n",
                view.delimited ? "the record" : "the text after the last delimiter line",
                static_cast<long long>(view.start), static_cast<long long>(view.length),
                static_cast<long long>(record_cap >> 20));
        }
        if (offsets.empty()) offsets.push_back(view.start);
        std::int64_t ending =
            view.oversized ? scan.molecules : static_cast<std::int64_t>(scan.offsets.size()) - 1;
        // The molecules that end in this block, each after its delimiter line.
        for (std::int64_t k = 1; k <= ending; ++k) {
            std::int64_t local =
                view.oversized ? view.length : scan.offsets[static_cast<size_t>(k)];
            offsets.push_back(view.start + local);
            ++molecules;
            ++delimiters;
            if (molecules % kReportEvery == 0 &&
                reports.stop_requested(molecules, offsets.back())) {
                // What the library's scan holds when it stops there: the
                // names before that delimiter line too.
                partial = true;
                if (collect && !view.oversized) {
                    names.add(library_scan(block, local, "", true).names);
                }
                return false;
            }
        }
        if (view.lone && scan.molecules > 0) {
            // A lone molfile: one molecule without a delimiter line; its
            // second entry is the end of the input.
            molecules = scan.molecules;
            offsets.push_back(view.start + view.length);
        }
        if (collect) names.add(scan.names);
        length = view.start + view.length;
        return true;
    }
};

void *VYR_CALL scan_work(const vyrb_block *block, void *user) {
    auto *job = static_cast<ScanJob *>(user);
    return new (std::nothrow)
        BlockScan(scan_block(*static_cast<const Block *>(block->owner), job->collect));
}

int VYR_CALL scan_done(const vyrb_block *block, void *result, void *user) {
    auto *job = static_cast<ScanJob *>(user);
    auto *scan = static_cast<BlockScan *>(result);
    bool go_on = false;
    if (scan) {
        go_on = job->join(*static_cast<const Block *>(block->owner), *scan);
    } else {
        job->failed = true;
    }
    delete scan;
    return go_on ? 1 : 0;
}

void VYR_CALL scan_discard(void *result, void *) { delete static_cast<BlockScan *>(result); }

template <class T>
T *copy_out(const T *data, size_t n) {
    T *copy = static_cast<T *>(std::malloc(std::max<size_t>(n, 1) * sizeof(T)));
    if (!copy) throw std::bad_alloc();
    if (n) std::memcpy(copy, data, n * sizeof(T));
    return copy;
}

// Fills the C record from the joined scans; false when memory runs out.
bool hand_over(const ScanJob &job, vyrb_scan *scan) {
    try {
        std::vector<std::int64_t> offsets = job.offsets;
        if (offsets.empty()) offsets.push_back(0);
        scan->offsets = copy_out(offsets.data(), offsets.size());
        if (job.collect) {
            std::string text = job.names.text();
            scan->field_names = copy_out(text.c_str(), text.size() + 1);
            scan->n_fields = job.names.count();
        }
    } catch (const std::bad_alloc &) {
        vyrb_free_scan(scan);
        return false;
    }
    scan->molecules = job.molecules;
    scan->delimiters = job.delimiters;
    scan->length = job.length;
    scan->oversized = job.oversized;
    scan->partial = job.partial ? 1 : 0;
    return true;
}

}  // namespace
}  // namespace vyrb

using namespace vyrb;

extern "C" {

int VYR_CALL vyrb_scan_input(vyrb_input *input, int collect_fields, int jobs, int quiet,
                             vyrb_scan *scan) {
    std::memset(scan, 0, sizeof *scan);
    ScanJob job{input->record_cap, collect_fields != 0, Reports(input, quiet != 0), {}, {}};
    job.reports.begin();
    int read = vyrb_each_block(input, jobs, scan_work, scan_done, scan_discard, &job);
    if (read < 0 || job.failed) {
        if (job.failed && input->error.empty()) {
            input->error = "the library's scan of a block failed";
        }
        return 0;
    }
    // The end reports follow an interrupt too, as in the library's scan.
    job.reports.end();
    if (!hand_over(job, scan)) {
        input->error = "out of memory";
        return 0;
    }
    return 1;
}

int VYR_CALL vyrb_scan_block(const vyrb_block *block, int collect_fields, vyrb_scan *scan) {
    std::memset(scan, 0, sizeof *scan);
    try {
        const Block &owner = *static_cast<const Block *>(block->owner);
        ScanJob job{owner.record_cap, collect_fields != 0, Reports(nullptr, true), {}, {}};
        BlockScan one = scan_block(owner, job.collect);
        return job.join(owner, one) && hand_over(job, scan) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void VYR_CALL vyrb_free_scan(vyrb_scan *scan) {
    if (!scan) return;
    std::free(scan->offsets);
    std::free(scan->field_names);
    std::memset(scan, 0, sizeof *scan);
}

}  // extern "C"
