// vyrsd: the command-line host of the library. It reads, indexes and writes
// SD files through nothing but the library's C interface and the host hooks of
// the platform stand-ins (message sink, status and interrupt handlers).
//
// Every command scans the file once for its offset table (and the field
// names), then reaches each molecule by a seek and reads, uses and releases
// it before the next, so that only the offset table grows with the file.
//
// For tests only: when the environment variable VYRSD_TEST_SIGINT is set, the
// first status report of a scan raises SIGINT, as a Ctrl-C at that moment
// would; the scan then stops at its next interrupt poll.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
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
#include "VyrUtil.h"
#include "host_files.hpp"

namespace vyrsd {
namespace {

// ---- Interrupts, messages and progress -------------------------------------

volatile sig_atomic_t g_interrupted = 0;
bool g_raise_sigint_for_test = false;

void on_sigint(int) { g_interrupted = 1; }

void install_sigint_handler() {
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

// The progress line on a terminal: redrawn in place, cleared before any other
// text goes to standard error and at the end.
class Progress {
   public:
    void enable(bool on) { enabled_ = on; }
    void track(sfile *stream, long long size, const std::string &path) {
        stream_ = stream;
        size_ = size;
        path_ = path;
    }
    void untrack() { stream_ = nullptr; }
    void scanned(int molecules) {
        if (!enabled_) return;
        long long here = stream_ ? sftell(stream_) : -1;
        int share = here >= 0 && size_ > 0 ? static_cast<int>(here * 100 / size_) : 0;
        draw("%s: %d molecules, %d%% of the file read", molecules, share);
    }
    void reading(int number, int total) {
        if (!enabled_ || number % 1000 != 0) return;
        draw("%s: molecule %d of %d", number, total);
    }
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

   private:
    void draw(const char *format, int first, int second) {
        std::fputs("\rvyrsd: ", stderr);
        std::fprintf(stderr, format, path_.c_str(), first, second);
        std::fputs("\033[K", stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    bool enabled_ = false;
    bool shown_ = false;
    sfile *stream_ = nullptr;
    long long size_ = 0;
    std::string path_;
};

Progress g_progress;
std::vector<std::string> *g_capture = nullptr;  // set while messages are collected

void VYR_CALL on_message(const char *message, void *) {
    if (g_capture) {
        try {
            g_capture->emplace_back(message);
        } catch (...) {
            // Out of memory while collecting: the message is lost, nothing else.
        }
        return;
    }
    g_progress.clear();
    std::fputs(message, stderr);
}

void VYR_CALL on_status(const char *key, int mode, int number, void *, void *) {
    if (g_raise_sigint_for_test) {
        g_raise_sigint_for_test = false;
        raise(SIGINT);
    }
    if (!key) {
        g_progress.clear();
    } else if (mode == 2) {
        g_progress.scanned(number);
    } else if (std::strcmp(key, "SDFILE_CHECKING_NMOLS") == 0) {
        g_progress.scanned(0);
    }
}

int VYR_CALL on_interrupt(void *) { return g_interrupted ? 1 : 0; }

// Collects the library's messages while it lives.
class MessageCapture {
   public:
    MessageCapture() : previous_(g_capture) { g_capture = &messages_; }
    ~MessageCapture() { g_capture = previous_; }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
    const std::vector<std::string> &messages() const { return messages_; }

   private:
    std::vector<std::string> messages_;
    std::vector<std::string> *previous_;
};

int interrupted() {
    g_progress.clear();
    std::fflush(stdout);
    error("interrupted: the result is partial");
    return exit_interrupted;
}

// ---- Text ------------------------------------------------------------------

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    std::string_view::size_type first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        std::string_view::size_type at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// RFC 4180: a cell that holds a comma, a quote or a line break is quoted whole,
// its quotes doubled.
std::string csv_cell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string cell = "\"";
    for (char c : text) {
        if (c == '"') cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

// A TSV cell holds no tab and no line break: line breaks of a value become
// " | " as the library flattens them, tabs and carriage returns blanks.
std::string tsv_cell(std::string_view text) {
    std::string cell = mdl_process_data_value(std::string(text).c_str());
    for (char &c : cell)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return cell;
}

// ---- Molecules and files ---------------------------------------------------

// Wanted field names in the library's form: consecutive 81-byte slots. A name
// longer than 80 characters is cut to fit its slot.
class Wanted {
   public:
    Wanted() = default;
    explicit Wanted(const std::vector<std::string> &names)
        : count_(static_cast<int>(names.size())) {
        slots_.assign(names.size() * kSlot + 1, '\0');
        for (size_t i = 0; i < names.size(); ++i) names[i].copy(&slots_[i * kSlot], kSlot - 1);
    }
    int count() const { return count_; }
    const char *slots() const { return count_ ? slots_.data() : nullptr; }

   private:
    static constexpr size_t kSlot = 81;
    int count_ = 0;
    std::vector<char> slots_;
};

void init_mol(mdl_mol &mol) {
    std::memset(&mol, 0, sizeof mol);
    mdl_init_header_struc(&mol.header);
    mdl_init_ctab_struc(&mol.ctab);
    init_mdl_data_block(&mol.data);
}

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
    const mdl_data_item *item(const std::string &name) const {
        for (int i = 0; i < mol.data.n_data; ++i)
            if (name == mol.data.items[i].field_name) return &mol.data.items[i];
        return nullptr;
    }
    mdl_mol mol;
};

struct SfileCloser {
    void operator()(sfile *stream) const { sfclose(stream); }
};
struct FreeDeleter {
    void operator()(void *memory) const { std::free(memory); }
};

enum class Verify { single_molecule, no };

// An SD file after its one-pass scan: the offset table, the field names, and
// the stream through which molecules are reached by a seek.
class SdFile {
   public:
    SdFile(const std::string &path, bool collect_fields, Verify verify = Verify::single_molecule)
        : path_(path) {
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
            if (!read(0, probe.mol, Wanted())) fail(path + ": not an SD file or molfile");
        }
    }

    const std::string &path() const { return path_; }
    long long size() const { return size_; }
    int count() const { return count_; }
    bool partial() const { return partial_; }
    int delimiters() const { return delimiters_; }
    const std::vector<std::string> &fields() const { return fields_; }
    // Offset of molecule index + 1, for index 0 to count - 1; offset(count) is
    // where the text after the last delimiter line begins, when there is one.
    int offset(int index) const { return indices_.get()[index]; }

    // Reads molecule index + 1 into mol, which the caller has initialised (and
    // releases in every case). false when any block fails; a data block that
    // meets the end of the file fails only when a delimiter line closes this
    // molecule, as a molfile has no data block.
    bool read(int index, mdl_mol &mol, const Wanted &wanted) const {
        sfile *stream = stream_.get();
        if (sfseek(stream, offset(index), 0) != 0) return false;
        if (!read_mdl_header_block(stream, &mol.header)) return false;
        if (!read_mdl_ctab_block(stream, &mol.ctab)) return false;
        int data = read_mdl_data_block(stream, &mol.data, wanted.count(), wanted.slots());
        return data != 0 || index >= delimiters_;
    }
    bool read(int index, Molecule &molecule, const Wanted &wanted) const {
        molecule.reset();
        return read(index, molecule.mol, wanted);
    }

    // Reports a molecule that cannot be read, at its number and offset.
    std::string describe(int index) const {
        return path_ + ": molecule " + std::to_string(index + 1) + " at offset " +
               std::to_string(offset(index));
    }

   private:
    void scan(bool collect_fields) {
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
        sdfile_indices_and_properties_fp(stream_.get(), &n_mols, &indices, collect_fields ? 1 : 0,
                                         names.get(), &n_fields, 0);
        g_progress.untrack();
        g_progress.clear();
        indices_.reset(indices);
        partial_ = g_interrupted != 0;
        count_ = indices_ ? n_mols : 0;
        if (collect_fields && n_fields > 0) fields_ = split(names.get(), ',');
    }

    // The number of delimiter lines: the count itself when there are two
    // molecules or more; one molecule may also be a lone molfile without one.
    int count_delimiters() const {
        if (count_ != 1) return count_;
        int delimiters = 0;
        int *positions = nullptr;
        MessageCapture quiet;
        int built = store_sd_file_positions(path_.c_str(), &delimiters, &positions);
        std::free(positions);
        if (!built) fail(path_ + ": cannot be read");
        return delimiters > 0 ? 1 : 0;
    }

    std::string path_;
    long long size_ = 0;
    std::unique_ptr<sfile, SfileCloser> stream_;
    std::unique_ptr<int, FreeDeleter> indices_;
    int count_ = 0;
    int delimiters_ = 0;
    bool partial_ = false;
    std::vector<std::string> fields_;
};

// ---- Command line ----------------------------------------------------------

enum OptionFlags : unsigned { opt_fields = 1, opt_tsv = 2, opt_output = 4 };

struct Options {
    std::vector<std::string> operands;
    std::vector<std::string> fields;
    bool fields_given = false;
    bool tsv = false;
    bool quiet = false;
    std::string output;
    bool output_given = false;
};

struct Command {
    const char *name;
    const char *synopsis;
    const char *description;
    unsigned options;
    int min_operands;
    int max_operands;  // -1: no limit
    int (*run)(const Options &);
};

[[noreturn]] void usage_error(const char *command, const std::string &message) {
    if (command) {
        std::fprintf(stderr, "vyrsd: %s: %s\nTry 'vyrsd %s --help'.\n", command, message.c_str(),
                     command);
    } else {
        std::fprintf(stderr, "vyrsd: %s\nTry 'vyrsd --help'.\n", message.c_str());
    }
    throw Exit{exit_usage};
}

// A molecule number counts from 1.
int parse_number(const char *command, const std::string &text) {
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > INT_MAX ||
        !std::isdigit(static_cast<unsigned char>(text[0])))
        usage_error(command, "not a molecule number: '" + text + "'");
    return static_cast<int>(value);
}

void check_range(const SdFile &file, int number) {
    if (number > file.count())
        fail(file.path() + ": molecule " + std::to_string(number) +
             " out of range: the file holds " + std::to_string(file.count()) +
             (file.count() == 1 ? " molecule" : " molecules"));
}

int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error(std::string("standard output: ") + std::strerror(errno));
        return exit_failure;
    }
    return status;
}

// ---- Commands --------------------------------------------------------------

int run_count(const Options &options) {
    int status = 0;
    for (const std::string &path : options.operands) {
        try {
            SdFile file(path, false);
            std::printf("%d\t%s\n", file.count(), path.c_str());
            if (file.partial()) return interrupted();
        } catch (const Exit &failure) {
            status = failure.status;
        }
    }
    return status;
}

int run_fields(const Options &options) {
    SdFile file(options.operands[0], true);
    for (const std::string &name : file.fields()) std::printf("%s\n", name.c_str());
    return file.partial() ? interrupted() : 0;
}

int run_index(const Options &options) {
    SdFile file(options.operands[0], false);
    std::printf("molecule\toffset\n");
    for (int i = 0; i < file.count(); ++i) std::printf("%d\t%d\n", i + 1, file.offset(i));
    return file.partial() ? interrupted() : 0;
}

void print_text(const char *label, const char *text) {
    std::printf("%s\t%s\n", label, std::string(trim(text)).c_str());
}

int run_show(const Options &options) {
    int number = parse_number("show", options.operands[1]);
    SdFile file(options.operands[0], true);
    if (file.partial()) return interrupted();
    check_range(file, number);
    Molecule molecule;
    if (!file.read(number - 1, molecule,
                   Wanted(options.fields_given ? options.fields : file.fields())))
        fail(file.describe(number - 1) + " cannot be read");
    const mdl_header_struc &h = molecule.mol.header;
    const mdl_ctab_struc &c = molecule.mol.ctab;
    std::printf("molecule\t%d\noffset\t%d\n", number, file.offset(number - 1));
    print_text("name", h.molname);
    print_text("initials", h.initials);
    print_text("program", h.program);
    print_text("date", h.date);
    print_text("dimension", h.dimension);
    std::printf("scale\t%d\t%.5f\nenergy\t%.5f\nregistry\t%d\n", h.scale1, h.scale2, h.energy,
                h.registry);
    print_text("comment", h.comment);
    std::printf(
        "counts\tatoms %d\tbonds %d\tatom lists %d\tstext %d\tproperties %d\tchiral %d\t%s\n",
        c.n_atoms, c.n_bonds, c.n_atom_lists, c.n_stext, c.n_properties, c.chiral_flag,
        std::string(trim(c.version)).c_str());
    std::printf("atoms\tsymbol\tx\ty\tz\tcharge\tmass difference\n");
    for (int i = 0; i < c.n_atoms; ++i) {
        const mdl_atom_structure &a = c.atoms[i];
        std::printf("%d\t%s\t%.4f\t%.4f\t%.4f\t%ld\t%d\n", i + 1,
                    std::string(trim(a.symbol)).c_str(), a.x, a.y, a.z, std::lround(a.charge2),
                    a.mass_diff);
    }
    std::printf("bonds\tatom 1\tatom 2\ttype\tstereo\n");
    for (int i = 0; i < c.n_bonds; ++i) {
        const mdl_bond_structure &b = c.bonds[i];
        std::printf("%d\t%d\t%d\t%d\t%d\n", i + 1, b.atom1, b.atom2, b.type, b.stereo);
    }
    std::printf("properties\n");
    for (int i = 0; i < c.n_properties; ++i) std::printf("%d\t%s\n", i + 1, c.properties[i].line);
    std::printf("data\n");
    const mdl_data_block &d = molecule.mol.data;
    for (int i = 0; i < d.n_data; ++i)
        std::printf("%s\t%s\n", d.items[i].field_name,
                    d.items[i].value ? mdl_process_data_value(d.items[i].value) : "");
    return 0;
}

int run_table(const Options &options) {
    SdFile file(options.operands[0], true);
    const std::vector<std::string> &columns = options.fields_given ? options.fields : file.fields();
    Wanted wanted(columns);
    auto cell = [&options](std::string_view text) {
        return options.tsv ? tsv_cell(text) : csv_cell(text);
    };
    const char separator = options.tsv ? '\t' : ',';
    std::string line = "molecule";
    line += separator;
    line += "name";
    for (const std::string &column : columns) line += separator + cell(column);
    std::printf("%s\n", line.c_str());
    int status = 0;
    Molecule molecule;
    for (int i = 0; i < file.count(); ++i) {
        if (g_interrupted) return interrupted();
        g_progress.reading(i + 1, file.count());
        if (!file.read(i, molecule, wanted)) {
            g_progress.clear();
            error(file.describe(i) + " cannot be read");
            status = exit_failure;
            continue;
        }
        line = std::to_string(i + 1);
        line += separator + cell(trim(molecule.mol.header.molname));
        for (const std::string &column : columns) {
            const mdl_data_item *item = molecule.item(column);
            line += separator;
            if (item && item->value) line += cell(item->value);
        }
        std::printf("%s\n", line.c_str());
    }
    g_progress.clear();
    return file.partial() ? interrupted() : status;
}

struct Range {
    int first;
    int last;
};

int run_extract(const Options &options) {
    std::vector<Range> ranges;
    for (size_t i = 1; i < options.operands.size(); ++i) {
        const std::string &range_text = options.operands[i];
        std::string::size_type dash = range_text.find('-');
        Range range{};
        range.first = parse_number("extract", range_text.substr(0, dash));
        range.last = dash == std::string::npos
                         ? range.first
                         : parse_number("extract", range_text.substr(dash + 1));
        if (range.last < range.first) usage_error("extract", "empty range: '" + range_text + "'");
        ranges.push_back(range);
    }
    SdFile file(options.operands[0], true);
    if (file.partial()) return interrupted();
    for (const Range &range : ranges) check_range(file, range.last);
    Wanted wanted(file.fields());
    AtomicOutput output(options.output);
    FILE *out = output.stream();
    Molecule molecule;
    for (const Range &range : ranges) {
        for (int number = range.first; number <= range.last; ++number) {
            if (g_interrupted) return interrupted();
            g_progress.reading(number, file.count());
            if (!file.read(number - 1, molecule, wanted))
                fail(file.describe(number - 1) + " cannot be read; " + output.target() +
                     " is left as it was");
            // R-group atoms are kept as they are: a copy changes nothing.
            const mdl_mol &mol = molecule.mol;
            bool written = write_mdl_header_to_file(&mol.header, out) &&
                           write_mdl_ctab_to_file(&mol.ctab, out, 0, 0) &&
                           write_mdl_data_block_to_file(&mol.data, out) &&
                           add_4dollar_line_to_file_fp(out) == 5;
            if (!written || std::ferror(out)) fail(output.target() + ": cannot write");
        }
    }
    g_progress.clear();
    output.commit();
    return 0;
}

int run_check(const Options &options) {
    SdFile file(options.operands[0], true, Verify::no);
    Wanted wanted(file.fields());
    int failed = 0;
    int with_messages = 0;
    int read = 0;
    Molecule molecule;
    for (int i = 0; i < file.count(); ++i) {
        if (g_interrupted) break;
        g_progress.reading(i + 1, file.count());
        MessageCapture capture;
        bool ok = file.read(i, molecule, wanted);
        ++read;
        if (ok && capture.messages().empty()) continue;
        g_progress.clear();
        (ok ? with_messages : failed) += 1;
        std::printf("molecule %d at offset %d: %s\n", i + 1, file.offset(i),
                    ok ? "read with messages" : "failed");
        for (const std::string &message : capture.messages()) {
            std::string_view text = message;
            if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            std::printf("  %.*s\n", static_cast<int>(text.size()), text.data());
        }
    }
    g_progress.clear();
    std::printf("%d molecules read: %d failed, %d with messages\n", read, failed, with_messages);
    if (file.partial() || g_interrupted) return interrupted();
    return failed ? exit_failure : 0;
}

// True when nothing but blanks and line ends follows offset in the file.
bool blank_after(const std::string &path, long long offset) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    bool blank = std::fseek(in, static_cast<long>(offset), SEEK_SET) == 0;
    for (int c; blank && (c = std::fgetc(in)) != EOF;)
        blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    std::fclose(in);
    return blank;
}

bool ends_without_line_end(const std::string &path) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    bool open_line = std::fseek(in, -1, SEEK_END) == 0 && std::fgetc(in) != '\n';
    std::fclose(in);
    return open_line;
}

int run_join(const Options &options) {
    // Every input is checked before the output is touched. An input that
    // already ends with its delimiter line (and blanks at most) is copied up
    // to it, as another delimiter line would add an empty molecule; any other
    // goes through append_to_sdfile, which closes it with one.
    struct Part {
        std::string path;
        long long copy_up_to;  // -1: append_to_sdfile
    };
    std::vector<Part> parts;
    for (size_t i = 1; i < options.operands.size(); ++i) {
        SdFile input(options.operands[i], false);
        if (input.partial()) return interrupted();
        long long end = input.delimiters() > 0 ? input.offset(input.delimiters()) : -1;
        if (end >= 0 && !blank_after(input.path(), end)) end = -1;
        parts.push_back({input.path(), end});
    }
    const std::string &target = options.operands[0];
    AtomicOutput output(target);
    FILE *out = output.stream();
    struct stat info {};
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (!copy_file_bytes(target, out)) fail(target + ": cannot be copied");
        if (ends_without_line_end(target)) std::fputc('\n', out);
    }
    for (const Part &part : parts) {
        if (g_interrupted) return interrupted();
        if (part.copy_up_to >= 0) {
            if (!copy_file_bytes(part.path, out, part.copy_up_to))
                fail(part.path + ": cannot be copied");
        } else {
            append_to_sdfile(out, part.path.c_str());
        }
        if (std::ferror(out)) fail(target + ": cannot write");
    }
    output.commit();
    return 0;
}

int run_strip(const Options &options) {
    const std::string &path = options.operands[0];
    {
        SdFile input(path, false);
        if (input.partial()) return interrupted();
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) fail(path + ": " + std::strerror(errno));
    // The library writes its filtered copy as "<path>_new" and renames it onto
    // the path; it works on a copy in a private directory so that no file of
    // that name is overwritten and nothing half-done is left behind.
    ScratchDir scratch(directory_of(path));
    std::string copy = scratch.file("sd");
    if (copy.size() + sizeof "_new" > 1024) fail(path + ": path too long");
    {
        FILE *out = std::fopen(copy.c_str(), "wb");
        bool copied = out && copy_file_bytes(path, out);
        if (out && std::fclose(out) != 0) copied = false;
        if (!copied) fail(path + ": cannot write a copy beside it");
    }
    if (remove_4dollar_line(copy.c_str()) != 0)
        fail(path + ": the delimiter lines could not be removed");
    if (chmod(copy.c_str(), info.st_mode & 07777) != 0 ||
        std::rename(copy.c_str(), path.c_str()) != 0)
        fail(path + ": cannot be replaced: " + std::strerror(errno));
    return 0;
}

// Holds a whole collection; released when it goes.
struct Collection {
    sd_struct sd{};
    ~Collection() { free_sd(&sd); }
};

int run_dump(const Options &options) {
    std::string directory = options.output_given ? options.output : ".";
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) fail(directory + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) fail(directory + ": Not a directory");
    SdFile file(options.operands[0], true);
    if (file.partial()) return interrupted();
    Wanted wanted(file.fields());
    Collection all;
    all.sd.mols =
        static_cast<mdl_mol *>(std::calloc(static_cast<size_t>(file.count()), sizeof(mdl_mol)));
    if (!all.sd.mols) fail(file.path() + ": not enough memory for the whole file");
    for (int i = 0; i < file.count(); ++i) {
        if (g_interrupted) return interrupted();
        g_progress.reading(i + 1, file.count());
        init_mol(all.sd.mols[i]);
        all.sd.n_mols = i + 1;
        if (!file.read(i, all.sd.mols[i], wanted)) fail(file.describe(i) + " cannot be read");
    }
    g_progress.clear();
    // The dump goes to "sd_struct.tmp" in the current directory: it is written
    // in a private directory inside the chosen one, then moved into place.
    ScratchDir scratch(directory);
    int here = open(".", O_RDONLY | O_DIRECTORY);
    if (here < 0) fail(std::string(".: ") + std::strerror(errno));
    bool moved = chdir(scratch.path().c_str()) == 0;
    if (moved) print_mdl_sd(&all.sd);
    bool back = fchdir(here) == 0;
    close(here);
    if (!back) fail("cannot return to the working directory");
    if (!moved) fail(directory + ": " + std::strerror(errno));
    std::string target = directory + "/sd_struct.tmp";
    if (std::rename(scratch.file("sd_struct.tmp").c_str(), target.c_str()) != 0)
        fail(target + ": the dump could not be written");
    std::printf("%s\n", target.c_str());
    return 0;
}

// ---- Dispatch --------------------------------------------------------------

const Command commands[] = {
    {"count", "FILE...", "Print the number of molecules of each file, then its name.", 0, 1, -1,
     run_count},
    {"fields", "FILE",
     "Print the distinct data-field names, one a line, in order of first occurrence.", 0, 1, 1,
     run_fields},
    {"index", "FILE",
     "Print where each molecule starts: its number and byte offset, tab-separated.", 0, 1, 1,
     run_index},
    {"show", "FILE N [--fields A,B]",
     "Print molecule N (counted from 1): header, counts, atoms, bonds, property lines and\n"
     "data items (all, or those named), values on one line.",
     opt_fields, 2, 2, run_show},
    {"table", "FILE [--fields A,B] [--tsv]",
     "Print one row per molecule: its number, its name and the data fields (all, or those\n"
     "named), as CSV (RFC 4180 quoting) or, with --tsv, tab-separated.",
     opt_fields | opt_tsv, 1, 1, run_table},
    {"extract", "FILE N[-M]... -o OUT",
     "Copy the chosen molecules, in the order given, into the new SD file OUT.", opt_output, 2, -1,
     run_extract},
    {"check", "FILE",
     "Read every molecule; print each that fails or causes messages, with its offset and\n"
     "messages, then a summary. Exit status 1 when any failed.",
     0, 1, 1, run_check},
    {"join", "OUT FILE...", "Append molfiles and SD files to OUT, each closed by a delimiter line.",
     0, 2, -1, run_join},
    {"strip", "FILE", "Remove the delimiter lines from FILE, in place.", 0, 1, 1, run_strip},
    {"dump", "FILE [-o DIR]",
     "Read the whole file and write its structure dump to DIR/sd_struct.tmp (DIR: the\n"
     "working directory unless given).",
     opt_output, 1, 1, run_dump},
};

void print_command_help(const Command &command) {
    std::printf("Usage: vyrsd %s %s\n%s\n\nOptions:\n", command.name, command.synopsis,
                command.description);
    if (command.options & opt_fields)
        std::printf("  --fields A,B  the data fields to use, separated by commas\n");
    if (command.options & opt_tsv) std::printf("  --tsv         tab-separated output\n");
    if (command.options & opt_output)
        std::printf("  -o PATH       the output %s\n",
                    std::strcmp(command.name, "dump") == 0 ? "directory" : "file");
    std::printf("  -q, --quiet   no progress line\n  -h, --help    this help\n");
}

void print_help() {
    std::printf(
        "Usage: vyrsd COMMAND [OPTIONS] ARGUMENTS\n"
        "Reads, indexes and writes SD files and molfiles. Molecules count from 1.\n\nCommands:\n");
    for (const Command &command : commands)
        std::printf("  %-8s %s\n", command.name, command.synopsis);
    std::printf(
        "\n'vyrsd COMMAND --help' describes a command. --version prints the version.\n"
        "Exit status: 0 success, 1 failure, 2 usage error, 130 interrupted.\n");
}

Options parse_options(const Command &command, int argc, char **argv, bool &help) {
    Options options;
    bool operands_only = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const std::string &option) -> std::string {
            std::string::size_type equals = arg.find('=');
            if (arg.rfind("--", 0) == 0 && equals != std::string::npos)
                return arg.substr(equals + 1);
            if (i + 1 >= argc) usage_error(command.name, "option '" + option + "' needs a value");
            return argv[++i];
        };
        std::string name = arg.substr(0, arg.find('='));
        if (operands_only || arg == "-" || arg.empty() || arg[0] != '-') {
            options.operands.push_back(arg);
        } else if (arg == "--") {
            operands_only = true;
        } else if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if ((command.options & opt_fields) && name == "--fields") {
            options.fields = split(value("--fields"), ',');
            options.fields_given = true;
            for (const std::string &field : options.fields)
                if (field.size() > 80)
                    usage_error(command.name,
                                "field name longer than 80 characters: '" + field + "'");
        } else if ((command.options & opt_tsv) && arg == "--tsv") {
            options.tsv = true;
        } else if ((command.options & opt_output) && (arg == "-o" || name == "--output")) {
            options.output = value(arg);
            options.output_given = true;
        } else {
            usage_error(command.name, "unknown option '" + arg + "'");
        }
    }
    return options;
}

int run(int argc, char **argv) {
    if (argc < 2) usage_error(nullptr, "no command given");
    std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        print_help();
        return 0;
    }
    if (name == "--version") {
        std::printf("vyrsd " VYRSD_VERSION "\n");
        return 0;
    }
    for (const Command &command : commands) {
        if (name != command.name) continue;
        bool help = false;
        Options options = parse_options(command, argc - 2, argv + 2, help);
        if (help) {
            print_command_help(command);
            return 0;
        }
        int n = static_cast<int>(options.operands.size());
        if (n < command.min_operands)
            usage_error(command.name, "missing arguments: " + std::string(command.synopsis));
        if (command.max_operands >= 0 && n > command.max_operands)
            usage_error(command.name, "too many arguments: " + std::string(command.synopsis));
        if ((command.options & opt_output) && !options.output_given &&
            std::strcmp(command.name, "extract") == 0)
            usage_error(command.name, "the output file is missing: -o OUT");
        g_progress.enable(!options.quiet && isatty(STDERR_FILENO));
        return command.run(options);
    }
    usage_error(nullptr, "unknown command '" + name + "'");
}

}  // namespace
}  // namespace vyrsd

int main(int argc, char **argv) {
    using namespace vyrsd;
    g_raise_sigint_for_test = std::getenv("VYRSD_TEST_SIGINT") != nullptr;
    install_sigint_handler();
    textport_set_sink(on_message, nullptr);
    tqU_set_handlers(on_status, on_interrupt, nullptr);
    int status;
    try {
        status = run(argc, argv);
    } catch (const Exit &failure) {
        status = failure.status;
    } catch (const std::bad_alloc &) {
        error("out of memory");
        status = exit_failure;
    }
    g_progress.clear();
    return finish(status);
}
