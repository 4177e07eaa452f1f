// The molecules and SD files of the vyrsd host, over the library's C interface.
//
// Every command scans the file once for its offset table (and the field
// names), block by block through the block library, then reaches each
// molecule in its block or as a record of its own, and reads, uses and
// releases it before the next, so that only the offset table grows with the
// file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VyrSdBlocks.h"
#include "VyrSdFile.h"

namespace vyrsd {

// Wanted field names in the library's form: consecutive 81-byte slots. A name
// longer than 80 characters is cut to fit its slot.
class Wanted {
   public:
    Wanted() = default;
    explicit Wanted(const std::vector<std::string> &names);
    int count() const { return count_; }
    const char *slots() const { return count_ ? slots_.data() : nullptr; }

   private:
    static constexpr size_t kSlot = 81;
    int count_ = 0;
    std::vector<char> slots_;
};

// Clears the molecule and initialises its three blocks.
void init_mol(mdl_mol &mol);

// One molecule, released when it goes.
class Molecule {
   public:
    Molecule() { init_mol(mol); }
    ~Molecule() { free_mdl_mol(&mol.ctab, &mol.data); }
    Molecule(const Molecule &) = delete;
    Molecule &operator=(const Molecule &) = delete;
    void reset() {
        free_mdl_mol(&mol.ctab, &mol.data);
        init_mol(mol);
    }
    // The data item of that name; nullptr when the molecule has none.
    const mdl_data_item *item(const std::string &name) const;
    mdl_mol mol;
};

// Holds a whole collection; released when it goes.
struct Collection {
    sd_struct sd{};
    ~Collection() { free_sd(&sd); }
};

struct SfileCloser {
    void operator()(sfile *stream) const { sfclose(stream); }
};
struct FreeDeleter {
    void operator()(void *memory) const { std::free(memory); }
};

// Reads the molecule that starts at offset start into mol, which the caller
// has initialised (and releases in every case). false when any block fails; a
// data block that meets the end of the file fails only when a delimiter line
// closes the molecule (delimited), as a molfile has no data block.
bool read_molecule(sfile *stream, int start, bool delimited, mdl_mol &mol, const Wanted &wanted);

// Why a read of the molecule at offset start failed: "line L: " and its last
// message, L the line of the molecule on which the reading stopped (the
// stream's position tells). Moves the stream.
std::string failure_reason(sfile *stream, int start, const std::vector<std::string> &messages);

// Why a record over the block library's cap is not read.
std::string longer_than_the_cap();

// The threads that read blocks at once, for every file of the run (0: one
// per core).
void set_jobs(int jobs);

// Whether a file without delimiter lines must be read as a molfile before a
// command that writes or shows molecules takes it for one.
enum class Verify { single_molecule, no };

// An input opened through the block library: a path (plain or gzip, any
// size) or "-" for standard input.
class Input {
   public:
    explicit Input(const std::string &path);
    ~Input() { vyrb_close(input_); }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    vyrb_input *get() const { return input_; }
    const std::string &path() const { return path_; }
    // Reports and exits unless the input can be read more than once, as the
    // command needs.
    void need_file(const char *command) const;
    // Reports and exits for a gzip file, which the command would take as stored.
    void need_plain_file(const char *command) const;
    // Reports a failure of the block library and exits.
    [[noreturn]] void failed() const;

   private:
    std::string path_;
    vyrb_input *input_ = nullptr;
};

// Molecule index + 1 as a stream of its own, which starts at offset 0.
class Record {
   public:
    explicit Record(vyrb_block *block) : block_(block) {}
    ~Record() { vyrb_free_block(block_); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    sfile *stream() const { return block_->stream; }
    FILE *file() const { return block_->file; }
    long long length() const { return block_->length; }

   private:
    vyrb_block *block_;
};

// The molecules of the file that start in one block, [first, last).
struct BlockMolecules {
    const vyrb_block *block;
    long long first;
    long long last;
};

class SdFile;

// Work over the blocks of a file: work(block) may run on several threads at
// once, done(result) runs in file order on the calling thread and returns
// false to stop. What either throws ends the run and is thrown again.
class BlockRun {
   public:
    virtual ~BlockRun() = default;
    virtual void *work(const BlockMolecules &molecules) = 0;
    virtual bool done(void *result) = 0;
    virtual void discard(void *result) = 0;
};

// Runs the work over every block of a reading of the file from the start.
// False when done stopped it.
bool run_blocks(const SdFile &file, BlockRun &run);

// run_blocks with a result type: work returns a Result, done takes it.
template <class Result, class Work, class Done>
bool each_block(const SdFile &file, Work &&work, Done &&done) {
    struct Run : BlockRun {
        Work &work_;
        Done &done_;
        Run(Work &w, Done &d) : work_(w), done_(d) {}
        void *work(const BlockMolecules &molecules) override {
            return new Result(work_(molecules));
        }
        bool done(void *result) override {
            std::unique_ptr<Result> owned(static_cast<Result *>(result));
            return done_(*owned);
        }
        void discard(void *result) override { delete static_cast<Result *>(result); }
    } run(work, done);
    return run_blocks(file, run);
}

// An SD file after its one-pass scan: the offset table (64-bit offsets into
// the text, decompressed for a gzip file) and the field names.
class SdFile {
   public:
    // reread: the command, when it reads the input again after the scan, so
    // that standard input and pipes are refused before they are read.
    SdFile(const std::string &path, bool collect_fields, Verify verify,
           const char *reread = nullptr);
    // The input alone, for a reading from the start with no scan before it.
    struct Streamed {};
    SdFile(const std::string &path, Streamed) : input_(path) {}

    const std::string &path() const { return input_.path(); }
    const Input &input() const { return input_; }
    // Bytes of text: the file's, or its decompressed text.
    long long size() const { return size_; }
    long long count() const { return count_; }
    bool partial() const { return partial_; }
    long long delimiters() const { return delimiters_; }
    const std::vector<std::string> &fields() const { return fields_; }
    // Offset of molecule index + 1, for index 0 to count - 1; offset(count) is
    // where the text after the last delimiter line begins, when there is one.
    long long offset(long long index) const { return offsets_.get()[index]; }
    // Where molecule index + 1 ends: right after its delimiter line; -1 for a
    // lone molfile, which runs to the end of the file.
    long long end(long long index) const { return index < delimiters_ ? offset(index + 1) : -1; }
    bool delimited(long long index) const { return index < delimiters_; }

    // Molecule index + 1 as a record of its own; reports and exits when it
    // cannot be read.
    std::unique_ptr<Record> record(long long index) const;
    // The molecules of a block of a reading from the start.
    BlockMolecules molecules_in(const vyrb_block *block) const;

    // Reads molecule index + 1 with read_molecule from its record.
    bool read(long long index, const Record &record, mdl_mol &mol, const Wanted &wanted) const {
        return read_molecule(record.stream(), 0, delimited(index), mol, wanted);
    }
    // Reads molecule index + 1; when that fails, reports it with the line
    // and the reason (failure_reason) and exits. The read's other messages go
    // on as they came.
    void read_or_fail(long long index, mdl_mol &mol, const Wanted &wanted) const;

    // Reports a molecule that cannot be read, at its number and offset.
    std::string describe(long long index) const {
        return path() + ": molecule " + std::to_string(index + 1) + " at offset " +
               std::to_string(offset(index));
    }

   private:
    void scan(bool collect_fields);

    Input input_;
    long long size_ = 0;
    std::unique_ptr<std::int64_t, FreeDeleter> offsets_;
    long long count_ = 0;
    long long delimiters_ = 0;
    bool partial_ = false;
    std::vector<std::string> fields_;
};

// Reports and exits when molecule number (counted from 1) is past the end of
// the file.
void check_range(const SdFile &file, long long number);

}  // namespace vyrsd
