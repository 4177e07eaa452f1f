// The molecules and SD files of the vyrsd host, over the library's C interface.
//
// Every command scans the file once for its offset table (and the field
// names), then reaches each molecule by a seek and reads, uses and releases
// it before the next, so that only the offset table grows with the file.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// Whether a file without delimiter lines must be read as a molfile before a
// command that writes or shows molecules takes it for one.
enum class Verify { single_molecule, no };

// An SD file after its one-pass scan: the offset table, the field names, and
// the stream through which molecules are reached by a seek.
class SdFile {
   public:
    SdFile(const std::string &path, bool collect_fields, Verify verify);

    const std::string &path() const { return path_; }
    long long size() const { return size_; }
    int count() const { return count_; }
    bool partial() const { return partial_; }
    int delimiters() const { return delimiters_; }
    const std::vector<std::string> &fields() const { return fields_; }
    sfile *stream() const { return stream_.get(); }
    // Offset of molecule index + 1, for index 0 to count - 1; offset(count) is
    // where the text after the last delimiter line begins, when there is one.
    int offset(int index) const { return indices_.get()[index]; }
    // Where molecule index + 1 ends: right after its delimiter line; -1 for a
    // lone molfile, which runs to the end of the file.
    int end(int index) const { return index < delimiters_ ? offset(index + 1) : -1; }

    // Reads molecule index + 1 with read_molecule.
    bool read(int index, mdl_mol &mol, const Wanted &wanted) const {
        return read_molecule(stream(), offset(index), index < delimiters_, mol, wanted);
    }
    bool read(int index, Molecule &molecule, const Wanted &wanted) const {
        molecule.reset();
        return read(index, molecule.mol, wanted);
    }
    // Reads molecule index + 1; when that fails, reports it with the line
    // and the reason (failure_reason) and exits. The read's other messages go
    // on as they came.
    void read_or_fail(int index, mdl_mol &mol, const Wanted &wanted) const;

    // The line of molecule index + 1 on which a failed read stopped.
    int stopped_line(int index) const;

    // Reports a molecule that cannot be read, at its number and offset.
    std::string describe(int index) const {
        return path_ + ": molecule " + std::to_string(index + 1) + " at offset " +
               std::to_string(offset(index));
    }

   private:
    void scan(bool collect_fields);
    int count_delimiters() const;

    std::string path_;
    long long size_ = 0;
    std::unique_ptr<sfile, SfileCloser> stream_;
    std::unique_ptr<int, FreeDeleter> indices_;
    int count_ = 0;
    int delimiters_ = 0;
    bool partial_ = false;
    std::vector<std::string> fields_;
};

// Reports and exits when molecule number (counted from 1) is past the end of
// the file.
void check_range(const SdFile &file, int number);

}  // namespace vyrsd
