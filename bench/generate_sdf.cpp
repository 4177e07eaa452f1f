#include "generate_sdf.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vyrbench {
namespace {

// splitmix64: small, fast and the same on every platform.
class Random {
   public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // A coordinate with four decimals, from an integer so that its text does
    // not depend on floating-point rounding.
    double coordinate() { return (below(200001) - 100000) / 10000.0; }

   private:
    std::uint64_t state_;
};

constexpr const char *kFieldNames[] = {
    "ID",  "NAME", "FORMULA", "MOLECULAR_WEIGHT", "SMILES",   "LOGP",
    "HBA", "HBD",  "TPSA",    "ROTATABLE_BONDS",  "SUPPLIER", "COMMENT",
};

// Element symbols weighted roughly as in drug-like molecules.
constexpr const char *kElements[] = {"C", "C", "C", "C", "C", "C",  "C",  "N",
                                     "N", "O", "O", "S", "F", "Cl", "Br", "P"};

class Writer {
   public:
    explicit Writer(const std::string &path) : fp_(std::fopen(path.c_str(), "wb")) {
        if (!fp_) throw std::runtime_error("cannot create " + path);
        buffer_.reserve(kFlushAt + 64 * 1024);
    }
    ~Writer() {
        if (fp_) std::fclose(fp_);
    }
    template <class... Args>
    void line(const char *format, Args... args) {
        char text[512];
        int n = std::snprintf(text, sizeof text, format, args...);
        buffer_.append(text, static_cast<size_t>(std::min(n, static_cast<int>(sizeof text) - 1)));
        buffer_ += '\n';
        ++lines_;
        if (buffer_.size() >= kFlushAt) flush();
    }
    void text_line(const std::string &text) {
        buffer_ += text;
        buffer_ += '\n';
        lines_ += 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    }
    void flush() {
        if (!buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), fp_) != buffer_.size()) {
            throw std::runtime_error("cannot write the SD file");
        }
        bytes_ += buffer_.size();
        buffer_.clear();
    }
    void close() {
        flush();
        if (std::fclose(fp_) != 0) throw std::runtime_error("cannot write the SD file");
        fp_ = nullptr;
    }
    std::uint64_t bytes() const { return bytes_ + buffer_.size(); }
    std::uint64_t lines() const { return lines_; }

   private:
    static constexpr size_t kFlushAt = 1 << 20;
    FILE *fp_;
    std::string buffer_;
    std::uint64_t bytes_ = 0;
    std::uint64_t lines_ = 0;
};

void write_record(Writer &out, Random &random, std::uint64_t number) {
    int atoms = 12 + random.below(59);
    int bonds = atoms - 1 + random.below(atoms / 6 + 1);
    out.line("MOL%08llu", static_cast<unsigned long long>(number));
    out.line("  VyrBench  0101260000%s", "3D");
    out.line("%s", number % 7 == 0 ? "generated for the scan benchmark" : "");
    out.line("%3d%3d  0  0  0  0  0  0  0  0999 V2000", atoms, bonds);
    int charged = 0;
    for (int i = 0; i < atoms; ++i) {
        const char *element = kElements[random.below(16)];
        int charge = random.below(40) == 0 ? (random.below(2) ? 3 : 5) : 0;
        charged += charge != 0;
        out.line("%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0  0  0  0", random.coordinate(),
                 random.coordinate(), random.coordinate(), element, charge);
    }
    // A spanning tree, then a few ring-closing bonds.
    for (int i = 0; i < bonds; ++i) {
        int first = i < atoms - 1 ? i + 2 : 1 + random.below(atoms);
        int second = i < atoms - 1 ? 1 + random.below(i + 1) : 1 + random.below(atoms);
        out.line("%3d%3d%3d  0  0  0  0", first, second, 1 + (random.below(5) == 0));
    }
    if (charged) out.line("M  CHG  1%4d%4d", 1 + random.below(atoms), random.below(2) ? 1 : -1);
    out.line("M  END");

    auto item = [&](const char *name, const std::string &value) {
        out.line("> <%s>", name);
        out.text_line(value);
        out.text_line("");
    };
    char text[128];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(100000 + number));
    item(kFieldNames[0], text);
    std::snprintf(text, sizeof text, "compound-%llu-%d", static_cast<unsigned long long>(number),
                  random.below(1000));
    item(kFieldNames[1], text);
    std::snprintf(text, sizeof text, "C%dH%dN%dO%d", atoms / 2, atoms, random.below(5),
                  random.below(6));
    item(kFieldNames[2], text);
    std::snprintf(text, sizeof text, "%.3f", atoms * 12.5 + random.below(10000) / 100.0);
    item(kFieldNames[3], text);
    std::string smiles;
    for (int i = 0; i < atoms; ++i) smiles += (i % 9 == 4) ? "(C)" : kElements[random.below(16)];
    item(kFieldNames[4], smiles);
    std::snprintf(text, sizeof text, "%.2f", (random.below(1200) - 300) / 100.0);
    item(kFieldNames[5], text);
    item(kFieldNames[6], std::to_string(random.below(12)));
    item(kFieldNames[7], std::to_string(random.below(6)));
    std::snprintf(text, sizeof text, "%.2f", random.below(20000) / 100.0);
    item(kFieldNames[8], text);
    item(kFieldNames[9], std::to_string(random.below(15)));
    item(kFieldNames[10], random.below(2) ? "Vendor A" : "Vendor B");
    // A multi-line value; one record in 50 carries a long line as well.
    std::string comment = "first line of a note\nsecond line of a note";
    if (number % 50 == 0) comment += "\n" + std::string(300 + random.below(700), 'x');
    item(kFieldNames[11], comment);
    out.line("$$$$");
}

}  // namespace

GeneratedSdf generate_sdf(const std::string &path, std::uint64_t target_bytes, std::uint64_t seed) {
    Writer out(path);
    Random random(seed);
    GeneratedSdf result;
    while (out.bytes() < target_bytes) write_record(out, random, ++result.molecules);
    result.bytes = out.bytes();
    result.lines = out.lines();
    out.close();
    return result;
}

std::string generated_field_names() {
    std::string names;
    for (const char *name : kFieldNames) names += (names.empty() ? "" : ",") + std::string(name);
    return names;
}

}  // namespace vyrbench
