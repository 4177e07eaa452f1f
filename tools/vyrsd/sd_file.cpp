/*
 * Opens an SD file or a stream, scans it for the offsets of its molecules, and reads them one at a
 * time or in blocks on several threads. The SdFile constructor runs the scan, and the later calls
 * rely on the offset table it leaves. record fetches the bytes of one molecule as a block with its
 * own stream, which read_molecule parses from a start offset. run_blocks passes each block's
 * molecules to the BlockRun's work and its result to done, and carries exceptions around the C
 * library in between.
 */
#include "sd_file.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "exit.hpp"
#include "hooks.hpp"
#include "host_files.hpp"
#include "lines.hpp"
#include "text.hpp"

namespace vyrsd {

Wanted::Wanted(const std::vector<std::string> &names) : count_(static_cast<int>(names.size())) {
    // One flat buffer with name i at i * kSlot. The extra byte keeps the buffer from being empty
    // when there are no names.
    slots_.assign(names.size() * kSlot + 1, '\0');
    // At most kSlot - 1 bytes are copied, so a longer name is cut and the zero fill always leaves
    // a closing NUL.
    for (size_t i = 0; i < names.size(); ++i) names[i].copy(&slots_[i * kSlot], kSlot - 1);
}

void init_mol(mdl_mol &mol) {
    // Must come first: it would wipe whatever the three init calls set.
    std::memset(&mol, 0, sizeof mol);
    mdl_init_header_struc(&mol.header);
    mdl_init_ctab_struc(&mol.ctab);
    init_mdl_data_block(&mol.data);
}

const mdl_data_item *Molecule::item(const std::string &name) const {
    // With two items of the same name the first one is returned. The pointer leads into this
    // molecule's own data.
    for (int i = 0; i < mol.data.n_data; ++i) {
        if (name == mol.data.items[i].field_name) return &mol.data.items[i];
    }
    return nullptr;
}

namespace {

// Read by the scan and by run_blocks, so set_jobs must run before an SdFile is constructed to
// affect its scan.
int g_jobs = 1;

// For tests only: VYRSD_TEST_BLOCK_SIZE sets the size of the blocks, so that
// small files are read in many, and VYRSD_TEST_RECORD_CAP the cap of a record.
vyrb_settings block_settings() {
    vyrb_settings settings{};
    if (const char *size = std::getenv("VYRSD_TEST_BLOCK_SIZE")) {
        settings.block_size = std::atoll(size);
    }
    if (const char *cap = std::getenv("VYRSD_TEST_RECORD_CAP")) {
        settings.record_cap = std::atoll(cap);
    }
    return settings;
}

}  // namespace

void set_jobs(int jobs) { g_jobs = jobs; }

std::string longer_than_the_cap() {
    long long cap = block_settings().record_cap;
    // The shift by 20 turns bytes into megabytes: a cap of 67108864 is shown as 64. A cap of 0 or
    // less stands for the default.
    return "longer than the " + std::to_string((cap > 0 ? cap : VYRB_DEFAULT_RECORD_CAP) >> 20) +
           " MB a record may have";
}

Input::Input(const std::string &path) : path_(path) {
    vyrb_settings settings = block_settings();
    if (path == "-") {
        // Shared by all Input objects, because the bytes of standard input are gone once one of
        // them has read them.
        static bool taken = false;
        if (taken) fail("-: standard input and pipes are read only once");
        taken = true;
        input_ = vyrb_open_stream(stdin, &settings);
        if (!input_) fail("standard input: out of memory");
        return;
    }
    check_input(path);
    const char *why = nullptr;
    input_ = vyrb_open_path(path.c_str(), &settings, &why);
    if (!input_) fail(path + ": " + (why ? why : "cannot be opened"));
}

void Input::need_file(const char *command) const {
    if (!vyrb_can_rewind(input_)) {
        fail(path_ + ": " + command + " needs a file: standard input and pipes are read only once");
    }
}

void Input::need_plain_file(const char *command) const {
    if (vyrb_is_gzip(input_)) {
        fail(path_ + ": " + command + " needs a plain file: this one holds gzip data");
    }
}

void Input::failed() const { fail(path_ + ": " + vyrb_error(input_)); }

SdFile::SdFile(const std::string &path, bool collect_fields, Verify verify, const char *reread)
    : input_(path) {
    // Checked before the scan, which would use up a pipe that the command needs to read again.
    if (reread) input_.need_file(reread);
    scan(collect_fields);
    if (count_ == 0) {
        // An interrupted scan may have stopped before the first molecule, so an empty result says
        // nothing about the file.
        if (partial_) return;
        fail(path + ": not an SD file: no molecules found");
    }
    // Any text of four lines or more counts as one molecule when it has no
    // delimiter line: make sure it is one before treating it as a molfile.
    if (verify == Verify::single_molecule && delimiters_ == 0) {
        // Holds back the messages of the trial read; the last one becomes the reason if it fails.
        MessageCapture quiet;
        Molecule probe;
        std::unique_ptr<Record> lone = record(0);
        if (!read(0, *lone, probe.mol, Wanted())) {
            fail(path + ": not an SD file or molfile: " +
                 failure_reason(lone->stream(), 0, quiet.messages()));
        }
    }
}

std::unique_ptr<Record> SdFile::record(long long index) const {
    vyrb_block *block = vyrb_read_range(input_.get(), offset(index), end(index));
    if (!block) fail(describe(index) + " cannot be read: " + vyrb_error(input_.get()));
    return std::make_unique<Record>(block);
}

BlockMolecules SdFile::molecules_in(const vyrb_block *block) const {
    const std::int64_t *table = offsets_.get();
    // Takes the molecules whose start lies in the block. With offsets 0, 100, 250 and 400, a block
    // at 100 of length 200 gives first index 1 and a count of 2.
    auto first = std::lower_bound(table, table + count_, block->start);
    auto last = std::lower_bound(first, table + count_, block->start + block->length);
    // A lone molfile is one molecule of the one block, whatever its length.
    if (block->lone) last = table + count_;
    return {block, first - table, last - table};
}

bool read_molecule(sfile *stream, int start, bool delimited, mdl_mol &mol, const Wanted &wanted) {
    if (sfseek(stream, start, 0) != 0) return false;
    // Each reader goes on where the one before stopped, so the order must follow the record's
    // layout.
    if (!read_mdl_header_block(stream, &mol.header)) return false;
    if (!read_mdl_ctab_block(stream, &mol.ctab)) return false;
    int data = read_mdl_data_block(stream, &mol.data, wanted.count(), wanted.slots());
    // A data block result of 0 is a failure only for a delimited record; a lone molfile may simply
    // end there.
    return data != 0 || !delimited;
}

std::string failure_reason(sfile *stream, int start, const std::vector<std::string> &messages) {
    // The stream must still stand where the failed read stopped, so nothing may move it between
    // the read and this call.
    int line = line_in_record(stream, start, sftell(stream));
    std::string why =
        messages.empty() ? "the record ends early" : std::string(without_line_end(messages.back()));
    return "line " + std::to_string(line) + ": " + why;
}

void SdFile::read_or_fail(long long index, mdl_mol &mol, const Wanted &wanted) const {
    std::unique_ptr<Record> whole = record(index);
    MessageCapture capture;
    if (read(index, *whole, mol, wanted)) {
        capture.pass_on(capture.messages().size());
        return;
    }
    // The last message goes into the failure text below, so only those before it are passed on: of
    // three messages, two.
    capture.pass_on(capture.messages().empty() ? 0 : capture.messages().size() - 1);
    fail(describe(index) +
         " cannot be read: " + failure_reason(whole->stream(), 0, capture.messages()));
}

void SdFile::scan(bool collect_fields) {
    g_progress.track(path());
    set_message_origin(path(), 0);
    vyrb_scan scan{};
    int ok = vyrb_scan_input(input_.get(), collect_fields ? 1 : 0, g_jobs, 0, &scan);
    g_progress.untrack();
    g_progress.clear();
    if (!ok) {
        // Freed before failed(), which does not come back here.
        vyrb_free_scan(&scan);
        input_.failed();
    }
    // The offset table passes to offsets_, while the field names are only split and then freed
    // below.
    offsets_.reset(scan.offsets);
    size_ = scan.length;
    // Ctrl-C marks the result partial even when the scan itself reports a whole one.
    partial_ = scan.partial != 0 || interrupt_requested();
    count_ = scan.molecules;
    delimiters_ = scan.delimiters;
    if (collect_fields && scan.n_fields > 0) fields_ = split(scan.field_names, ',');
    std::free(scan.field_names);
}

namespace {

// The C callbacks of vyrb_each_block around a BlockRun; an exception stops
// the run at the next done call and is thrown again after it.
struct RunContext {
    const SdFile &file;
    BlockRun &run;
    std::exception_ptr thrown;
    // Guards thrown, which workers on several threads may set.
    std::mutex lock;
};

void *VYR_CALL work_on_block(const vyrb_block *block, void *user) {
    auto *context = static_cast<RunContext *>(user);
    try {
        return context->run.work(context->file.molecules_in(block));
    } catch (...) {
        std::lock_guard<std::mutex> guard(context->lock);
        // Exceptions must not pass through the C library, so the first one is kept and later ones
        // are dropped. The null result tells the other callbacks that there is nothing to discard.
        if (!context->thrown) context->thrown = std::current_exception();
        return nullptr;
    }
}

int VYR_CALL block_done(const vyrb_block *, void *result, void *user) {
    auto *context = static_cast<RunContext *>(user);
    {
        // The lock covers only this check and is released before done runs, so a slow done does
        // not hold up a worker that has an exception to store.
        std::lock_guard<std::mutex> guard(context->lock);
        if (context->thrown) {
            // done will not see this result, so it is handed back to the run here.
            if (result) context->run.discard(result);
            return 0;
        }
    }
    try {
        return context->run.done(result) ? 1 : 0;
    } catch (...) {
        context->thrown = std::current_exception();
        return 0;
    }
}

void VYR_CALL discard_result(void *result, void *user) {
    if (result) static_cast<RunContext *>(user)->run.discard(result);
}

}  // namespace

bool run_blocks(const SdFile &file, BlockRun &run) {
    RunContext context{file, run, nullptr, {}};
    int read = vyrb_each_block(file.input().get(), g_jobs, work_on_block, block_done,
                               discard_result, &context);
    // Looked at before the return value, since a stored exception is the cause of the stop and
    // says more than the status.
    if (context.thrown) std::rethrow_exception(context.thrown);
    if (read < 0) file.input().failed();
    // True only for a status of 1; other statuses that are not negative give false without a
    // message.
    return read == 1;
}

void check_range(const SdFile &file, long long number) {
    // Numbers count from 1, so the count itself is the last valid one: in a file of 4, number 4
    // passes and 5 fails. Only the upper bound is tested.
    if (number > file.count()) {
        fail(file.path() + ": molecule " + std::to_string(number) +
             " out of range: the file holds " + std::to_string(file.count()) +
             (file.count() == 1 ? " molecule" : " molecules"));
    }
}

}  // namespace vyrsd
