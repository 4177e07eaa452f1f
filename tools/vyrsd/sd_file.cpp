#include "sd_file.hpp"

#include <cstring>

#include "exit.hpp"
#include "hooks.hpp"
#include "host_files.hpp"
#include "lines.hpp"
#include "text.hpp"

namespace vyrsd {

Wanted::Wanted(const std::vector<std::string> &names) : count_(static_cast<int>(names.size())) {
    slots_.assign(names.size() * kSlot + 1, '\0');
    for (size_t i = 0; i < names.size(); ++i) names[i].copy(&slots_[i * kSlot], kSlot - 1);
}

void init_mol(mdl_mol &mol) {
    std::memset(&mol, 0, sizeof mol);
    mdl_init_header_struc(&mol.header);
    mdl_init_ctab_struc(&mol.ctab);
    init_mdl_data_block(&mol.data);
}

const mdl_data_item *Molecule::item(const std::string &name) const {
    for (int i = 0; i < mol.data.n_data; ++i) {
        if (name == mol.data.items[i].field_name) return &mol.data.items[i];
    }
    return nullptr;
}

SdFile::SdFile(const std::string &path, bool collect_fields, Verify verify) : path_(path) {
    size_ = check_input(path);
    stream_.reset(sfopen(path.c_str(), "rb"));
    if (!stream_) fail(path + ": cannot be opened");
    scan(collect_fields);
    if (count_ == 0) {
        if (partial_) return;
        fail(path + ": not an SD file: no molecules found");
    }
    delimiters_ = count_delimiters();
    // Any text of four lines or more counts as one molecule when it has no
    // delimiter line: make sure it is one before treating it as a molfile.
    if (verify == Verify::single_molecule && delimiters_ == 0) {
        MessageCapture quiet;
        Molecule probe;
        if (!read(0, probe.mol, Wanted())) {
            fail(path +
                 ": not an SD file or molfile: " + failure_reason(stream(), 0, quiet.messages()));
        }
    }
}

bool read_molecule(sfile *stream, int start, bool delimited, mdl_mol &mol, const Wanted &wanted) {
    if (sfseek(stream, start, 0) != 0) return false;
    if (!read_mdl_header_block(stream, &mol.header)) return false;
    if (!read_mdl_ctab_block(stream, &mol.ctab)) return false;
    int data = read_mdl_data_block(stream, &mol.data, wanted.count(), wanted.slots());
    return data != 0 || !delimited;
}

std::string failure_reason(sfile *stream, int start, const std::vector<std::string> &messages) {
    int line = line_in_record(stream, start, sftell(stream));
    std::string why =
        messages.empty() ? "the record ends early" : std::string(without_line_end(messages.back()));
    return "line " + std::to_string(line) + ": " + why;
}

void SdFile::read_or_fail(int index, mdl_mol &mol, const Wanted &wanted) const {
    MessageCapture capture;
    if (read(index, mol, wanted)) {
        capture.pass_on(capture.messages().size());
        return;
    }
    capture.pass_on(capture.messages().empty() ? 0 : capture.messages().size() - 1);
    fail(describe(index) +
         " cannot be read: " + failure_reason(stream(), offset(index), capture.messages()));
}

int SdFile::stopped_line(int index) const {
    return line_in_record(stream(), offset(index), sftell(stream()));
}

void SdFile::scan(bool collect_fields) {
    // The one-pass scan writes the names without bound: names, commas and
    // the terminator never take more than the file's bytes, and "no data
    // fields" needs 15; the buffer is sized from the file so that it cannot
    // overflow.
    size_t room = static_cast<size_t>(size_) + 16;
    std::unique_ptr<char[]> names(new char[collect_fields ? room : 16]);
    names[0] = '\0';
    int n_mols = 0;
    int n_fields = 0;
    int *indices = nullptr;
    g_progress.track(stream_.get(), size_, path_);
    set_message_origin(path_, 0);
    sdfile_indices_and_properties_fp(stream_.get(), &n_mols, &indices, collect_fields ? 1 : 0,
                                     names.get(), &n_fields, 0);
    g_progress.untrack();
    g_progress.clear();
    indices_.reset(indices);
    partial_ = interrupt_requested();
    count_ = indices_ ? n_mols : 0;
    if (collect_fields && n_fields > 0) fields_ = split(names.get(), ',');
}

// The number of delimiter lines: the count itself when there are two
// molecules or more; one molecule may also be a lone molfile without one.
int SdFile::count_delimiters() const {
    if (count_ != 1) return count_;
    int delimiters = 0;
    int *positions = nullptr;
    MessageCapture quiet;
    int built = store_sd_file_positions(path_.c_str(), &delimiters, &positions);
    std::free(positions);
    if (!built) fail(path_ + ": cannot be read");
    return delimiters > 0 ? 1 : 0;
}

void check_range(const SdFile &file, int number) {
    if (number > file.count()) {
        fail(file.path() + ": molecule " + std::to_string(number) +
             " out of range: the file holds " + std::to_string(file.count()) +
             (file.count() == 1 ? " molecule" : " molecules"));
    }
}

}  // namespace vyrsd
