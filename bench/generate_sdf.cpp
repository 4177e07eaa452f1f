#include "generate_sdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "random.hpp"

namespace vyrbench {
namespace {

// Buffers the file in large blocks; lines end in LF or CR LF.
class Writer {
   public:
    Writer(const std::string &path, bool crlf)
        : fp_(std::fopen(path.c_str(), "wb")), eol_(crlf ? "\r\n" : "\n") {
        if (!fp_) throw std::runtime_error("cannot create " + path);
        buffer_.reserve(kFlushAt + 64 * 1024);
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() {
        if (fp_) std::fclose(fp_);
    }
    template <class... Args>
    void line(const char *format, Args... args) {
        char text[512];
        int n = std::snprintf(text, sizeof text, format, args...);
        buffer_.append(text, static_cast<size_t>(std::clamp(n, 0, int{sizeof text} - 1)));
        end_line();
    }
    void text(std::string_view text) {
        buffer_ += text;
        end_line();
    }
    void close() {
        flush();
        if (std::fclose(fp_) != 0) throw std::runtime_error("cannot write the SD file");
        fp_ = nullptr;
    }
    std::uint64_t bytes() const { return bytes_ + buffer_.size(); }
    std::uint64_t lines() const { return lines_; }

   private:
    void end_line() {
        buffer_ += eol_;
        ++lines_;
        if (buffer_.size() >= kFlushAt) flush();
    }
    void flush() {
        if (!buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), fp_) != buffer_.size()) {
            throw std::runtime_error("cannot write the SD file");
        }
        bytes_ += buffer_.size();
        buffer_.clear();
    }

    static constexpr size_t kFlushAt = 1 << 20;
    FILE *fp_;
    const char *eol_;
    std::string buffer_;
    std::uint64_t bytes_ = 0;
    std::uint64_t lines_ = 0;
};

// ---- The connection table --------------------------------------------------

struct Element {
    const char *symbol;
    int mass;  // of the most common isotope, for "M  ISO"
    int weight;
};
// Heavy atoms weighted roughly as in drug-like molecules.
constexpr Element kHeavyElements[] = {
    {"C", 12, 70}, {"N", 14, 11}, {"O", 16, 10}, {"S", 32, 3},  {"F", 19, 2},
    {"Cl", 35, 2}, {"Br", 79, 1}, {"P", 31, 1},  {"I", 127, 1}, {"Si", 28, 1},
};
constexpr Element kHydrogen{"H", 1, 0};

const Element &pick_heavy(Random &random) {
    int total = 0;
    for (const Element &e : kHeavyElements) total += e.weight;
    int r = random.below(total);
    for (const Element &e : kHeavyElements) {
        if ((r -= e.weight) < 0) return e;
    }
    return kHeavyElements[0];
}

struct Atom {
    const Element *element;
    double x, y, z;
    int charge = 0;     // formal charge
    int mass_diff = 0;  // atom-block mass difference
    int isotope = 0;    // absolute mass for "M  ISO", 0: none
    bool radical = false;
};

struct Bond {
    int first, second;  // 1-based
    int type;
    int stereo;
};

struct Molecule {
    bool three_d;
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
};

// The V2000 charge code of a formal charge: 1..3 for +3..+1, 5..7 for -1..-3.
int charge_code(int charge) { return charge == 0 ? 0 : 4 - charge; }

// Heavy atoms as a chain with branches and a few six-membered ring closures;
// 3D records add hydrogens on carbon. Each atom stands one bond length from
// the atom it hangs on, turned away from the way that atom was reached, so that
// the drawing spreads out: 1.5 in 2D, in the zig-zag steps of 60 degrees of a
// drawn chain; 1.54 (1.09 for hydrogen) in 3D.
Molecule make_molecule(Random &random) {
    Molecule mol;
    mol.three_d = random.one_in(2);
    int total = random.between(10, 80);
    int heavy = mol.three_d ? std::max(6, total * 11 / 20) : total;
    constexpr double kPi = 3.14159265358979;
    // The direction in which each atom was reached from its parent.
    std::vector<double> dx, dy, dz;
    auto place = [&](int parent, double length, bool branch) {
        const Atom &from = mol.atoms[parent];
        double x, y, z;
        if (mol.three_d) {
            // A random direction, not back towards the parent's own parent.
            do {
                double theta = random.below(3600) * kPi / 1800;
                double cos_phi = 1.0 - random.below(2001) / 1000.0;
                double sin_phi = std::sqrt(1.0 - cos_phi * cos_phi);
                x = sin_phi * std::cos(theta);
                y = sin_phi * std::sin(theta);
                z = cos_phi;
            } while (x * dx[parent] + y * dy[parent] + z * dz[parent] < 0.2);
        } else {
            double heading = std::atan2(dy[parent], dx[parent]);
            double turn = (branch ? 120 : 60) * (random.one_in(2) ? 1 : -1) * kPi / 180;
            x = std::cos(heading + turn);
            y = std::sin(heading + turn);
            z = 0;
        }
        Atom atom{};
        atom.x = from.x + length * x;
        atom.y = from.y + length * y;
        atom.z = from.z + length * z;
        dx.push_back(x);
        dy.push_back(y);
        dz.push_back(z);
        return atom;
    };
    Atom first{};
    first.element = &kHeavyElements[0];
    first.x = (random.below(20001) - 10000) / 1000.0;
    first.y = (random.below(20001) - 10000) / 1000.0;
    first.z = mol.three_d ? (random.below(20001) - 10000) / 1000.0 : 0;
    mol.atoms.push_back(first);
    dx.push_back(1);
    dy.push_back(0);
    dz.push_back(0);
    for (int i = 1; i < heavy; ++i) {
        // Mostly the previous atom (a chain), sometimes an earlier one (a branch).
        bool branch = random.one_in(4);
        int parent = branch ? random.below(i) : i - 1;
        Atom atom = place(parent, mol.three_d ? 1.54 : 1.5, branch);
        atom.element = &pick_heavy(random);
        mol.atoms.push_back(atom);
        int type = random.one_in(6) ? 2 : (random.one_in(40) ? 3 : 1);
        mol.bonds.push_back({parent + 1, i + 1, type, 0});
        if (i >= 5 && !branch && random.one_in(7)) mol.bonds.push_back({i - 4, i + 1, 1, 0});
    }
    // One wedge or hash in a 2D drawing, now and then, on a single bond from a
    // branch point.
    if (!mol.three_d && random.one_in(3)) {
        std::vector<int> degree(mol.atoms.size() + 1);
        for (const Bond &bond : mol.bonds) ++degree[bond.first], ++degree[bond.second];
        for (Bond &bond : mol.bonds) {
            if (bond.type == 1 && degree[bond.first] >= 3) {
                bond.stereo = random.one_in(2) ? 1 : 6;
                break;
            }
        }
    }
    if (mol.three_d) {
        for (int i = heavy; i < total; ++i) {
            int parent = random.below(heavy);
            Atom atom = place(parent, 1.09, true);
            atom.element = &kHydrogen;
            mol.atoms.push_back(atom);
            mol.bonds.push_back({parent + 1, i + 1, 1, 0});
        }
    }
    // Charges: an ammonium and a carboxylate now and then, a rare radical,
    // isotope labels (deuterium, carbon 13) in one record in twenty.
    if (random.one_in(5)) {
        for (int k = random.between(1, 3); k > 0; --k) {
            Atom &atom = mol.atoms[random.below(heavy)];
            atom.charge = random.one_in(2) ? 1 : -1;
            if (random.one_in(30)) atom.charge *= 2;
        }
    }
    if (random.one_in(100)) mol.atoms[random.below(heavy)].radical = true;
    if (random.one_in(20)) {
        for (int k = random.between(1, 4); k > 0; --k) {
            Atom &atom = mol.atoms[random.below(static_cast<int>(mol.atoms.size()))];
            atom.isotope = atom.element->mass + 1;  // deuterium, carbon 13, ...
            atom.mass_diff = random.one_in(3) ? 1 : 0;
        }
    }
    return mol;
}

// Property lines of pairs, at most eight entries a line as V2000 allows.
template <class Value>
void pair_lines(Writer &out, const char *tag, const std::vector<int> &atoms, Value value) {
    for (size_t start = 0; start < atoms.size(); start += 8) {
        size_t n = std::min<size_t>(8, atoms.size() - start);
        char text[128];
        int length = std::snprintf(text, sizeof text, "%s%3zu", tag, n);
        for (size_t k = start; k < start + n; ++k) {
            length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                    "%4d%4d", atoms[k] + 1, value(atoms[k]));
        }
        out.text(text);
    }
}

// An abbreviation ("SUP") over the last heavy atoms, or a data Sgroup ("DAT")
// on two atoms, with their member, name and data lines.
void sgroup_lines(Writer &out, Random &random, const Molecule &mol, int heavy) {
    bool abbreviation = random.one_in(2);
    out.line("M  STY  1   1 %s", abbreviation ? "SUP" : "DAT");
    if (abbreviation) {
        out.line("M  SAL   1  3%4d%4d%4d", heavy - 2, heavy - 1, heavy);
        // The bond that joins the first member to the rest: the tree bond that
        // made that atom.
        for (size_t b = 0; b < mol.bonds.size(); ++b) {
            if (mol.bonds[b].second == heavy - 2) {
                out.line("M  SBL   1  1%4zu", b + 1);
                break;
            }
        }
        const char *labels[] = {"CO2H", "CF3", "OMe", "NO2", "Boc"};
        out.line("M  SMT   1 %s", labels[random.below(5)]);
    } else {
        out.line("M  SAL   1  2%4d%4d", 1, 2);
        out.line("M  SDT   1 %-30s%-2s", "PURITY", "N");
        out.line("M  SDD   1 %10.4f%10.4f    DA    ALL  1       5", mol.atoms[0].x,
                 mol.atoms[0].y - 1.0);
        out.line("M  SED   1 %d.%d", random.between(90, 99), random.below(10));
    }
}

struct Style {
    const char *line2;  // header line 2, with the dimension as %s
    bool short_bonds;   // bond lines of four fields
};
constexpr Style kStyles[] = {
    {"     RDKit          %s", true},
    {" OpenBabel0101261200%s", false},
    {"  VyrBench0101261200%s 1   1.00000     0.00000     0", false},
};

void write_ctab(Writer &out, Random &random, std::uint64_t number) {
    Molecule mol = make_molecule(random);
    const Style &style = kStyles[random.below(3)];
    const char *dimension = mol.three_d ? "3D" : "2D";
    // Line 1: a name, or none at all as in many files.
    if (random.one_in(5)) {
        out.text("");
    } else {
        out.line("VYR-%07llu", static_cast<unsigned long long>(number));
    }
    out.line(style.line2, dimension);
    out.text(random.one_in(7) ? "generated for the VyrSdFile benchmarks" : "");
    int heavy = 0;
    for (const Atom &atom : mol.atoms) heavy += atom.element != &kHydrogen;
    out.line("%3zu%3zu  0  0%3d  0  0  0  0  0999 V2000", mol.atoms.size(), mol.bonds.size(),
             random.one_in(3) ? 1 : 0);
    for (const Atom &atom : mol.atoms) {
        out.line("%10.4f%10.4f%10.4f %-3s%2d%3d  0  0  0  0  0  0  0  0  0  0", atom.x, atom.y,
                 atom.z, atom.element->symbol, atom.mass_diff, charge_code(atom.charge));
    }
    for (const Bond &bond : mol.bonds) {
        if (style.short_bonds) {
            out.line("%3d%3d%3d%3d", bond.first, bond.second, bond.type, bond.stereo);
        } else {
            out.line("%3d%3d%3d%3d  0  0  0", bond.first, bond.second, bond.type, bond.stereo);
        }
    }
    std::vector<int> charged, radicals, isotopes;
    for (int i = 0; i < static_cast<int>(mol.atoms.size()); ++i) {
        if (mol.atoms[i].charge) charged.push_back(i);
        if (mol.atoms[i].radical) radicals.push_back(i);
        if (mol.atoms[i].isotope) isotopes.push_back(i);
    }
    pair_lines(out, "M  CHG", charged, [&](int i) { return mol.atoms[i].charge; });
    pair_lines(out, "M  RAD", radicals, [](int) { return 2; });
    pair_lines(out, "M  ISO", isotopes, [&](int i) { return mol.atoms[i].isotope; });
    if (heavy >= 6 && random.one_in(8)) sgroup_lines(out, random, mol, heavy);
    out.text("M  END");
}

// ---- The data items --------------------------------------------------------

// The fields a record may carry, in the order in which records list them.
constexpr const char *kFieldNames[] = {
    "ID",  "NAME", "SMILES",    "MOLECULAR_WEIGHT", "Formula",        "LogP",  "HBA",
    "HBD", "TPSA", "IC50 (nM)", "Supplier",         "Catalog number", "Batch", "Comment",
};
constexpr int kFieldCount = static_cast<int>(std::size(kFieldNames));

class FieldNames {
   public:
    void seen(const char *name) {
        if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
    }
    std::string joined() const {
        std::string text;
        for (const char *name : order_) text += (text.empty() ? "" : ",") + std::string(name);
        return text;
    }

   private:
    std::vector<const char *> order_;
};

// A header line in one of the styles of files from the field.
void header_line(Writer &out, Random &random, const char *name, std::uint64_t number, int style) {
    switch (style) {
        case 0:
            out.line(">  <%s>", name);
            break;
        case 1:
            out.line("> <%s>", name);
            break;
        case 2:  // the record number after the name, and a trailing blank
            out.line(">  <%s>  (%llu) ", name, static_cast<unsigned long long>(number));
            break;
        case 3:  // a registry number after the name
            out.line("> <%s> (VYR%08d)", name, random.below(100000000));
            break;
        case 4:  // a registry number before the name
            out.line(">  (VYR%08d)  <%s>", random.below(100000000), name);
            break;
        default:  // a field number before the name
            out.line("> DT%d <%s>", random.between(1, 40), name);
            break;
    }
}

std::string random_smiles(Random &random, int length) {
    const char *pieces[] = {"C", "C", "C", "c1ccccc1", "N", "O", "(C)", "(=O)", "Cl", "F", "S"};
    std::string smiles;
    while (static_cast<int>(smiles.size()) < length) smiles += pieces[random.below(11)];
    return smiles;
}

std::string value_of(Random &random, int field, std::uint64_t number) {
    char text[160];
    switch (field) {
        case 0:
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(number));
            return text;
        case 1:
            std::snprintf(text, sizeof text, "compound %llu-%c",
                          static_cast<unsigned long long>(number), 'A' + random.below(26));
            return text;
        case 2:
            return random_smiles(random, random.between(20, 90));
        case 3:
            std::snprintf(text, sizeof text, "%.3f", 150 + random.below(60000) / 100.0);
            return text;
        case 4:
            std::snprintf(text, sizeof text, "C%dH%dN%dO%d", random.between(5, 40),
                          random.between(4, 60), random.below(6), random.below(8));
            return text;
        case 5:
            std::snprintf(text, sizeof text, "%.2f", (random.below(1200) - 300) / 100.0);
            return text;
        case 9:
            std::snprintf(text, sizeof text, "%.1f", random.below(100000) / 10.0);
            return text;
        case 10:
            return random.one_in(2) ? "Vendor A" : "Vendor B Laboratories";
        case 11:
            std::snprintf(text, sizeof text, "VB-%06d", random.below(1000000));
            return text;
        case 12:
            std::snprintf(text, sizeof text, "%04d-%02d", 2000 + random.below(26),
                          random.between(1, 12));
            return text;
        case 13:
            return "stored at -20 C, protected from light";
        default:
            return std::to_string(random.below(15));
    }
}

void write_data_items(Writer &out, Random &random, std::uint64_t number, FieldNames &names) {
    // 5 to 10 of the fields, in their usual order.
    int wanted = random.between(5, 10);
    std::vector<int> fields(kFieldCount);
    for (int i = 0; i < kFieldCount; ++i) fields[i] = i;
    while (static_cast<int>(fields.size()) > wanted)
        fields.erase(fields.begin() + random.below(static_cast<int>(fields.size())));
    // Records of one source share a style; sources change every few hundred
    // records.
    int style = static_cast<int>((number / 300) % 6);
    for (int field : fields) {
        names.seen(kFieldNames[field]);
        header_line(out, random, kFieldNames[field], number, style);
        // One value in ten runs over several lines.
        int lines = random.one_in(10) ? random.between(2, 5) : 1;
        for (int k = 0; k < lines; ++k) out.text(value_of(random, field, number));
        out.text("");
    }
}

}  // namespace

GeneratedSdf generate_sdf(const std::string &path, const GeneratorOptions &options) {
    Writer out(path, options.crlf);
    Random random(options.seed);
    FieldNames names;
    GeneratedSdf result;
    while (out.bytes() < options.target_bytes) {
        ++result.molecules;
        write_ctab(out, random, result.molecules);
        write_data_items(out, random, result.molecules, names);
        out.text("$$$$");
    }
    result.bytes = out.bytes();
    result.lines = out.lines();
    result.field_names = names.joined();
    out.close();
    return result;
}

}  // namespace vyrbench
