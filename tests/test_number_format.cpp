// The writers format their lines in memory instead of with printf. Every
// field must come out as snprintf writes it with the same conversion, and
// every line a writer puts out as the printf format of that line writes it:
// over generated values (negative zero, exact halves of the last decimal and
// their neighbours, huge and tiny values, NaN and infinities, values wider
// than their field, random doubles and ints) and generated records. Writers
// given no record write nothing.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "molfile_blocks/line_writer.hpp"
#include "test_support.hpp"
#include "writer_fixtures.hpp"

using namespace vyrtest;
namespace lw = vyr::line_writer;

namespace {

// ---------------------------------------------------------------------------
// References and generated values

std::string printf_text(const char *format, ...)
#if defined(__GNUC__) && !defined(__clang__) && defined(_WIN32)
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The text is formatted twice from the same arguments, first into no buffer to learn its length,
// then into a string of that size. A va_list that vsnprintf has read can't be read again, so the
// second pass needs its own copy, taken before the first pass.
std::string printf_text(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than the length leaves room for the terminator that vsnprintf writes; the
    // resize below drops it again, so that comparisons see only the text.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string formatted_real(double value, int width, int precision,
                           lw::Rounding rounding = lw::Rounding::nearest) {
    char text[lw::kMaxFieldBytes];
    // The formatter fills the buffer while the constructor's arguments are evaluated, so the
    // string copies finished text. Its extent comes from what format_real returns, not from a
    // terminator.
    return std::string(text, lw::format_real(text, value, width, precision, rounding));
}

std::string formatted_int(int value, int width) {
    char text[lw::kMaxFieldBytes];
    return std::string(text, lw::format_int(text, value, width));
}

// The width and precision of every real field that the writers write, and
// fields narrower than their values.
struct RealField {
    // A minimum, as in printf: a shorter text is padded with blanks on the left, a longer one is
    // written whole.
    int width;
    int precision;
};
// Width 0 never pads. In {3, 5} even 0.00000 takes seven characters, so every finite value is
// wider than its field.
constexpr RealField kRealFields[] = {{10, 4}, {10, 5}, {12, 5}, {0, 4}, {3, 5}};

class Values {
   public:
    // The engine's sequence is fixed by the standard for a given seed, and the draws below reduce
    // it with plain arithmetic rather than library distributions, whose results differ between
    // implementations. A failure can therefore be repeated from the seed. Adding or reordering
    // draws changes every value after them.
    explicit Values(std::uint64_t seed) : random_(seed) {}

    std::uint64_t bits() { return random_(); }
    // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative n would turn
    // into a huge unsigned divisor.
    int below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
    int any_int() { return static_cast<int>(static_cast<std::uint32_t>(random_())); }

    // Takes 64 random bits as a double, so every exponent is equally likely and the value may be a
    // NaN, an infinity or subnormal. memcpy is the defined way to reinterpret the bits.
    double any_bits() {
        std::uint64_t pattern = random_();
        double value;
        std::memcpy(&value, &pattern, sizeof value);
        return value;
    }
    // A random 53-bit mantissa times 2^e for e in [low, high], either sign.
    double across_exponents(int low, int high) {
        // Dropping 11 of the 64 bits leaves 53, which a double holds exactly, so nothing is
        // rounded before ldexp scales it. The top bits may be zero, so 2^(e + 1) bounds the
        // magnitude from above, but nothing but zero bounds it from below.
        double mantissa = static_cast<double>(random_() >> 11);
        double value = std::ldexp(mantissa, low + below(high - low + 1) - 52);
        return random_() & 1 ? -value : value;
    }
    // What files hold: a number of 4 or 5 decimals, read back as the nearest
    // double, now and then a few units in the last place off.
    double decimal() {
        // The numerator runs from -2000000000 to 2000000000, so values reach 200000 with four
        // decimals and 20000 with five. Both ends overflow a field of width 10: 200000.0000 has 11
        // characters.
        double scale = below(2) ? 1e4 : 1e5;
        double value =
            static_cast<double>(static_cast<std::int64_t>(random_() % 4000000001ULL) - 2000000000) /
            scale;
        // One value in four is moved by zero to four steps. Each step picks its own direction, so
        // steps may cancel out.
        for (int steps = below(4) == 0 ? below(5) : 0; steps > 0; --steps) {
            value = std::nextafter(value, random_() & 1 ? HUGE_VAL : -HUGE_VAL);
        }
        return value;
    }
    // An exact half of the last of `precision` decimals: an odd number over
    // 2^(precision + 1), of up to 53 bits.
    double halfway(int precision) {
        // The shift keeps between 4 and 53 bits, and setting the lowest makes the number odd.
        // Times 10^precision the value is odd * 5^precision / 2, an odd number over two, hence an
        // exact half. For precision 4 and odd 1 it is 1/32 = 0.03125, midway between 0.0312 and
        // 0.0313.
        std::uint64_t odd = ((random_() >> (11 + below(50))) | 1);
        double value = std::ldexp(static_cast<double>(odd), -(precision + 1));
        return random_() & 1 ? -value : value;
    }
    // Any of the above, or a value the formatter treats specially.
    double mixed() {
        // Half of the draws fall to the default and give decimals as in files; the four other
        // kinds get an eighth each.
        switch (below(8)) {
            case 0:
                return special();
            case 1:
                return halfway(4 + below(2));
            case 2:
                return across_exponents(-80, 100);
            case 3:
                return any_bits();
            default:
                return decimal();
        }
    }
    double special() {
        // Besides zeros, NaNs and infinities, the table has the limits of double, the
        // neighbourhood of 2^53 and 2^64, and values whose rounding carries through all their
        // digits: 99999.999995 with four decimals becomes 100000.0000, a digit longer and wider
        // than a field of 10.
        static const double kSpecial[] = {0.0,
                                          -0.0,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          -std::numeric_limits<double>::quiet_NaN(),
                                          HUGE_VAL,
                                          -HUGE_VAL,
                                          DBL_MAX,
                                          -DBL_MAX,
                                          DBL_MIN,
                                          std::numeric_limits<double>::denorm_min(),
                                          -std::numeric_limits<double>::denorm_min(),
                                          1e300,
                                          -1e-300,
                                          0x1p53,
                                          0x1p64,
                                          -0x1p64,
                                          std::nextafter(0x1p64, 0.0),
                                          -std::nextafter(0x1p64, 0.0),
                                          0.00005,
                                          -0.00015,
                                          0.000005,
                                          2.675,
                                          1.00005,
                                          9999.99995,
                                          99999.999995,
                                          -99999.999995,
                                          0.03125,
                                          0.015625,
                                          123456789.12345,
                                          1e15 + 0.5};
        return kSpecial[below(static_cast<int>(sizeof kSpecial / sizeof kSpecial[0]))];
    }
    // An int of any size, or one of the edges.
    int mixed_int() {
        // Both sides of the places where the number of digits changes, and INT_MIN, whose
        // magnitude doesn't fit in an int.
        static const int kEdges[] = {INT_MIN, INT_MIN + 1, INT_MAX, -1,   0,     1,
                                     9,       10,          -9,      -10,  99,    100,
                                     -99,     -100,        999,     1000, 99999, 100000};
        // A quarter edges, a quarter ints of any size, and half from -1000 to 999, around the
        // width of the three-character columns.
        switch (below(4)) {
            case 0:
                return kEdges[below(static_cast<int>(sizeof kEdges / sizeof kEdges[0]))];
            case 1:
                return any_int();
            default:
                return below(2000) - 1000;
        }
    }
    // Printable ASCII, blanks included, of up to max_length characters.
    std::string text(int max_length) {
        // The length is 0 to max_length, so empty texts occur. The characters run from blank to
        // '~' and include '%', so such a text may only be an argument of a printf format, never
        // the format itself.
        std::string value(static_cast<size_t>(below(max_length + 1)), ' ');
        for (char &c : value) c = static_cast<char>(' ' + below(95));
        return value;
    }

   private:
    std::mt19937_64 random_;
};

// Runs a block under a floating-point rounding mode and restores round to
// nearest afterwards.
class RoundingMode {
   public:
    // fesetround returns zero on success. A platform may refuse a mode, so callers check ok()
    // before they rely on it.
    explicit RoundingMode(int mode) { ok_ = std::fesetround(mode) == 0; }
    // Sets nearest rather than the mode found on entry, so these objects must not be nested: the
    // inner one would end the outer one's mode too.
    ~RoundingMode() { std::fesetround(FE_TONEAREST); }
    // The destructor of a copy would reset the mode while the original is still in use.
    RoundingMode(const RoundingMode &) = delete;
    RoundingMode &operator=(const RoundingMode &) = delete;
    bool ok() const { return ok_; }

   private:
    bool ok_;
};

// Compares the formatter with snprintf for every value at every field width and precision; stops
// at the first difference.
void expect_reals_as_printf(const std::vector<double> &values,
                            lw::Rounding rounding = lw::Rounding::nearest) {
    // ASSERT_EQ returns from this function only; a caller that has more to do must ask
    // HasFatalFailure().
    for (double value : values) {
        for (const RealField &field : kRealFields) {
            // The reference is printed in whatever rounding mode is in force, so the rounding
            // passed in has to be the one printf uses in that mode.
            std::string expected = printf_text("%*.*f", field.width, field.precision, value);
            ASSERT_EQ(formatted_real(value, field.width, field.precision, rounding), expected)
                << "%" << field.width << "." << field.precision << "f of "
                << printf_text("%a", value);
        }
    }
}

// ---------------------------------------------------------------------------
// Fields

TEST(RealFields, SpecialValuesAsPrintf) {
    Values values(1);
    std::vector<double> cases;
    for (int i = 0; i < 30; ++i) cases.push_back(values.special());
    for (double value : {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.5, 0.00004999, -0.00001}) {
        cases.push_back(value);
    }
    expect_reals_as_printf(cases);
    // These literal texts hold without asking the C library. Negative zero keeps its sign, which a
    // test such as value < 0 would lose.
    EXPECT_EQ(formatted_real(-0.0, 10, 4), "   -0.0000");
    // Binary holds 0.00015 a little below the half, 0.00005 a little above.
    EXPECT_EQ(formatted_real(0.00015, 10, 4), "    0.0001");
    EXPECT_EQ(formatted_real(0.00005, 10, 4), "    0.0001");
    EXPECT_EQ(formatted_real(0.03125, 10, 4), "    0.0312");  // an exact half: to even
    // 0.09375 is 3/32, so the fourth decimal is an exact half again: 937.5 goes to the even 938,
    // where 312.5 above went down to 312.
    EXPECT_EQ(formatted_real(0.09375, 10, 4), "    0.0938");
    // Eleven characters in a field of three: the width never cuts a number.
    EXPECT_EQ(formatted_real(123456.5, 3, 4), "123456.5000");
}

TEST(RealFields, HalvesOfTheLastDecimalAndTheirNeighboursAsPrintf) {
    Values values(2);
    std::vector<double> cases;
    for (int precision : {4, 5}) {
        for (int i = 0; i < 15000; ++i) {
            // The half goes to the even digit, while its neighbours one unit in the last place
            // away must go to their own sides. A formatter that loses the lowest bit of the value
            // fails on one of the three.
            double half = values.halfway(precision);
            cases.push_back(half);
            cases.push_back(std::nextafter(half, HUGE_VAL));
            cases.push_back(std::nextafter(half, -HUGE_VAL));
        }
        // Decimal halves, which binary holds a little above or below half.
        for (int i = 0; i < 10000; ++i) {
            double unit = precision == 4 ? 1e-4 : 1e-5;
            // For precision 4, a draw that gives 12345 yields 12345.5 * 1e-4, about 1.23455.
            cases.push_back((values.below(2000000) - 1000000 + 0.5) * unit);
        }
    }
    expect_reals_as_printf(cases);
}

TEST(RealFields, RandomDoublesAsPrintf) {
    Values values(3);
    std::vector<double> cases;
    for (int i = 0; i < 60000; ++i) cases.push_back(values.decimal());
    // This range runs from values that print as zero to integers far above 2^64, which no 64-bit
    // integer can hold.
    for (int i = 0; i < 40000; ++i) cases.push_back(values.across_exponents(-80, 90));
    for (int i = 0; i < 2000; ++i) cases.push_back(values.any_bits());
    expect_reals_as_printf(cases);
}

// printf rounds the last decimal in the floating-point rounding mode where
// the C library does so (glibc), to nearest where it does not (mingw).
TEST(RealFields, DirectedRoundingModesAsPrintf) {
    Values values(4);
    // The cases are made before any mode is set, because the divisions in the generator would
    // otherwise round in that mode too.
    std::vector<double> cases;
    for (int i = 0; i < 8000; ++i) cases.push_back(values.mixed());
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        RoundingMode rounding(mode);
        ASSERT_TRUE(rounding.ok());
        // printf_rounding() is called after the mode is set, and for each mode anew.
        expect_reals_as_printf(cases, lw::printf_rounding());
        // A failed ASSERT in the helper leaves only the helper; without this check the remaining
        // modes would still run.
        if (HasFatalFailure()) return;
    }
}

TEST(IntegerFields, AsPrintf) {
    Values values(5);
    std::vector<int> cases = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 0, -1, 1};
    for (int power = 1; power <= 1000000000; power *= 10) {
        // For power 100 these are 99, 100, -100 and -99, the values on both sides of a change in
        // length.
        for (int value : {power - 1, power, -power, 1 - power}) cases.push_back(value);
        // The next multiplication would give 10^10, which overflows int, so the loop has to end
        // here; its own condition would come too late.
        if (power == 1000000000) break;
    }
    for (int i = 0; i < 100000; ++i) cases.push_back(values.mixed_int());
    for (int value : cases) {
        // Width 12 pads even INT_MIN, which has 11 characters, and width 0 pads nothing.
        for (int width : {0, 2, 3, 6, 12}) {
            ASSERT_EQ(formatted_int(value, width), printf_text("%*d", width, value))
                << "%" << width << "d of " << value;
        }
    }
}

TEST(LineFormats, TextFieldsAsPrintfAndTheFormsKnown) {
    // It is constexpr so that static_assert can check the parsed format, and static so that it can
    // serve as the template argument of put below.
    static constexpr lw::LineFormat kText{"%2s|%3s.%10s"};
    static_assert(kText.valid && kText.count == 3, "three conversions");
    EXPECT_EQ(kText.conversions[1].before, "|");
    EXPECT_EQ(kText.conversions[2].width, 10);
    EXPECT_EQ(kText.after, "");
    // printf accepts most of these, but the line formats don't. Built at run time, such a format
    // reports itself through valid instead of stopping compilation.
    for (const char *format : {"%3.1d", "%-3d", "%x", "%10f", "%3.10f", "%21d", "%", "%%"}) {
        EXPECT_FALSE(lw::LineFormat(format).valid) << format;
    }
    TempDir dir;
    std::string path = dir.file("texts");
    const std::string long_text(9000, 'x');  // longer than the output's buffer
    // Empty, shorter than a field, exactly as wide and longer, to show that fields are padded but
    // never cut.
    const char *texts[] = {
        "", "C", "C  ", "Cl", "ABCD", "a text longer than ten", long_text.c_str()};
    std::string expected;
    {
        SfilePtr stream = open_sfile(path, "wb");
        // Declared after the stream and so destroyed before it. Both are gone by the end of the
        // block, before the file is read back.
        lw::Output output(stream.get());
        for (const char *a : texts) {
            for (const char *b : texts) {
                // The second text goes into both the field of 3 and the field of 10, so each pair
                // tries it at two widths.
                lw::put<kText>(output, a, b, b);
                expected += printf_text(kText.printf_format, a, b, b);
            }
        }
    }
    EXPECT_EQ(read_file(path), expected);
}

// ---------------------------------------------------------------------------
// Whole records: each writer's output against the printf formats of its lines.

struct Record {
    mdl_header_struc header{};
    // ctab and data hold raw pointers into the vectors of the same record, and the items point
    // into values. A copied record would still point into the original, and growing a vector after
    // generate() may leave pointers dangling.
    mdl_ctab_struc ctab{};
    std::vector<mdl_atom_structure> atoms;
    std::vector<mdl_bond_structure> bonds;
    std::vector<mdl_property> properties;
    std::vector<mdl_data_item> items;
    std::vector<std::string> values;  // of the items
    mdl_data_block data{};
    int rgroup_as_h = 0;
    int write_delimiter = 0;
};

template <size_t N>
void set_text(char (&field)[N], const std::string &text) {
    // Cuts the text to N - 1 characters and always terminates it, so callers may pass texts longer
    // than the field.
    std::snprintf(field, N, "%s", text.c_str());
}

// Expects a freshly made record: it appends to the vectors, while the atom count and the item
// indices assume that they started empty.
void generate(Values &values, Record &record) {
    mdl_header_struc &header = record.header;
    set_text(header.molname, values.text(80));
    // Three times in four the text fits its column in the header line; otherwise it may have up to
    // 20 characters, as far as the member holds them.
    set_text(header.initials, values.text(values.below(4) ? 2 : 20));
    set_text(header.program, values.text(values.below(4) ? 8 : 20));
    set_text(header.date, values.text(values.below(4) ? 10 : 20));
    set_text(header.dimension, values.text(values.below(4) ? 2 : 20));
    header.scale1 = values.mixed_int();
    header.scale2 = values.mixed();
    header.energy = values.mixed();
    header.registry = values.mixed_int();
    set_text(header.comment, values.text(80));

    // Now and then a table larger than the output's buffer.
    int atoms = values.below(10) == 0 ? 150 + values.below(300) : values.below(40);
    for (int i = 0; i < atoms; ++i) {
        mdl_atom_structure atom{};
        atom.x = values.mixed();
        atom.y = values.mixed();
        atom.z = values.mixed();
        // One atom in eight gets the symbol that is written as hydrogen when rgroup_as_h is set.
        set_text(atom.symbol, values.below(8) == 0 ? "R# " : values.text(values.below(4) ? 3 : 20));
        for (int *field :
             {&atom.mass_diff, &atom.mdl_charge, &atom.stereo_parity, &atom.hcount,
              &atom.stereo_care, &atom.valence, &atom.h0, &atom.rxn_comp_type,
              &atom.rxn_comp_number, &atom.map_number, &atom.inversion, &atom.exact_change}) {
            *field = values.mixed_int();
        }
        record.atoms.push_back(atom);
    }
    for (int i = values.below(40); i > 0; --i) {
        mdl_bond_structure bond{};
        for (int *field : {&bond.atom1, &bond.atom2, &bond.type, &bond.stereo, &bond.topology,
                           &bond.rc_status}) {
            *field = values.mixed_int();
        }
        record.bonds.push_back(bond);
    }
    for (int i = values.below(6); i > 0; --i) {
        mdl_property property{};
        set_text(property.line, "M  " + values.text(77));
        record.properties.push_back(property);
    }
    mdl_ctab_struc &ctab = record.ctab;
    ctab.n_atoms = atoms;
    ctab.n_bonds = static_cast<int>(record.bonds.size());
    ctab.n_properties = static_cast<int>(record.properties.size());
    for (int *count : {&ctab.n_atom_lists, &ctab.chiral_flag, &ctab.n_stext, &ctab.n_rxn_comp,
                       &ctab.n_rxn_react, &ctab.n_rxn_prod, &ctab.n_rxn_interm}) {
        *count = values.mixed_int();
    }
    set_text(ctab.version, values.below(2) ? " V2000" : values.text(20));
    // The pointers are taken only now that the vectors are complete, since push_back may move
    // their elements. An empty table is passed as null with a count of zero.
    ctab.atoms = record.atoms.empty() ? nullptr : record.atoms.data();
    ctab.bonds = record.bonds.empty() ? nullptr : record.bonds.data();
    ctab.properties = record.properties.empty() ? nullptr : record.properties.data();

    int items = values.below(8);
    for (int i = 0; i < items; ++i) {
        // Now and then a value longer than the output's buffer.
        record.values.push_back(values.below(20) == 0 ? std::string(9000 + values.below(9000), 'v')
                                                      : values.text(300));
    }
    // All values are in place before the items take their addresses. Growing the vector later
    // could move the strings, and short ones usually keep their characters inside the string
    // object itself.
    record.items.resize(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i) {
        mdl_data_item &item = record.items[static_cast<size_t>(i)];
        set_text(item.field_name, values.below(5) == 0 ? "" : values.text(80));
        set_text(item.reg_num, values.below(2) == 0 ? "" : values.text(80));
        // Some items have a null value and others an empty one; both must come out as a blank
        // line. For an empty string, [0] is its terminator, so the pointer is still valid.
        item.value = values.below(6) == 0 ? nullptr : &record.values[static_cast<size_t>(i)][0];
    }
    record.data.n_data = items;
    record.data.items = record.items.empty() ? nullptr : record.items.data();
    record.rgroup_as_h = values.below(2);
    record.write_delimiter = values.below(2);
}

// The record as the printf formats of its lines write it.
std::string printed(const Record &record) {
    const mdl_header_struc &h = record.header;
    std::string text = printf_text("%s\n", h.molname);
    text += printf_text("%2s%8s%10s%2s%2d%10.5f%12.5f%6d\n", h.initials, h.program, h.date,
                        h.dimension, h.scale1, h.scale2, h.energy, h.registry);
    text += printf_text("%s\n", h.comment);

    const mdl_ctab_struc &c = record.ctab;
    // The fourth count is always written as 0, and the property count is one higher than the
    // record's because it includes the M  END line.
    text += printf_text("%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%6s\n", c.n_atoms, c.n_bonds,
                        c.n_atom_lists, 0, c.chiral_flag, c.n_stext, c.n_rxn_comp, c.n_rxn_react,
                        c.n_rxn_prod, c.n_rxn_interm, c.n_properties + 1, c.version);
    for (const mdl_atom_structure &a : record.atoms) {
        // Only the first three characters decide, and the replacement is padded to three as well,
        // so the column keeps its width.
        const char *symbol =
            record.rgroup_as_h && std::strncmp(a.symbol, "R# ", 3) == 0 ? "H  " : a.symbol;
        text += printf_text("%10.4f%10.4f%10.4f %3s%2d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d\n", a.x,
                            a.y, a.z, symbol, a.mass_diff, a.mdl_charge, a.stereo_parity, a.hcount,
                            a.stereo_care, a.valence, a.h0, a.rxn_comp_type, a.rxn_comp_number,
                            a.map_number, a.inversion, a.exact_change);
    }
    for (const mdl_bond_structure &b : record.bonds) {
        text += printf_text("%3d%3d%3d%3d%3d%3d%3d\n", b.atom1, b.atom2, b.type, b.stereo, 0,
                            b.topology, b.rc_status);
    }
    for (const mdl_property &p : record.properties) text += printf_text("%s\n", p.line);
    text += "M  END\n";
    // The delimiter comes before the data items because the connection table's writer puts it out,
    // and write_record calls that one before the data block's.
    if (record.write_delimiter) text += "$$$$\n";

    for (const mdl_data_item &item : record.items) {
        // An item with neither a name nor a number leaves no trace, not even its value.
        if (item.field_name[0] == '\0' && item.reg_num[0] == '\0') continue;
        text += ">  ";
        // A name is followed by a blank even when no number comes after it. Name MW with number 7
        // gives ">  <MW> (7)", number 7 alone ">  (7)".
        if (item.field_name[0] != '\0') text += printf_text("<%s> ", item.field_name);
        if (item.reg_num[0] != '\0') text += printf_text("(%s)", item.reg_num);
        // Passing null to %s is undefined, so a missing value is replaced by an empty text here.
        text += printf_text("\n%s\n\n", item.value ? item.value : "");
    }
    return text;
}

void write_record(const Record &record, sfile *stream) {
    // The order of the three calls must match the order in which printed() builds its text. Each
    // writer returns 1 on success.
    ASSERT_EQ(s_write_mdl_header_to_file(&record.header, stream), 1);
    ASSERT_EQ(
        s_write_mdl_ctab_to_file(&record.ctab, stream, record.rgroup_as_h, record.write_delimiter),
        1);
    ASSERT_EQ(s_write_mdl_data_block_to_file(&record.data, stream), 1);
}

TEST(Writers, RecordsAsTheirLinesPrintfFormats) {
    Values values(6);
    TempDir dir;
    for (int round = 0; round < 200; ++round) {
        // A new record each round, as generate() needs; the path is the same, and opening it with
        // "wb" empties the file.
        Record record;
        generate(values, record);
        std::string path = dir.file("record.sdf");
        {
            SfilePtr stream = open_sfile(path, "wb");
            write_record(record, stream.get());
        }
        ASSERT_EQ(read_file(path), printed(record)) << "record " << round;
    }
}

TEST(Writers, RecordsInADirectedRoundingModeAsPrintf) {
    Values values(7);
    TempDir dir;
    // Created at full size and filled in place, so no record is moved or copied after its pointers
    // are set.
    std::vector<Record> records(20);
    for (Record &record : records) generate(values, record);
    // Set after the records are generated and kept until the test ends, so the writers and the
    // printf reference round in the same mode.
    RoundingMode rounding(FE_UPWARD);
    ASSERT_TRUE(rounding.ok());
    for (const Record &record : records) {
        std::string path = dir.file("record.sdf");
        {
            SfilePtr stream = open_sfile(path, "wb");
            write_record(record, stream.get());
        }
        ASSERT_EQ(read_file(path), printed(record));
    }
}

// Without a record the writers write nothing, whatever else they are asked.
TEST(Writers, WithoutARecordWriteNothing) {
    TempDir dir;
    for (Form form : {Form::sfile_stream, Form::host_file}) {
        std::string text = written_between_host_lines(dir, form, [](FILE *fp, sfile *stream) {
            for (int flags = 0; flags < 4; ++flags) {
                // The four values of flags cover each combination: bit 0 is rgroup_as_h, bit 1
                // write_delimiter.
                int rgroup_as_h = flags & 1, write_delimiter = flags >> 1;
                EXPECT_EQ(
                    fp ? write_mdl_ctab_to_file(nullptr, fp, rgroup_as_h, write_delimiter)
                       : s_write_mdl_ctab_to_file(nullptr, stream, rgroup_as_h, write_delimiter),
                    1);
            }
            EXPECT_EQ(fp ? write_mdl_data_block_to_file(nullptr, fp)
                         : s_write_mdl_data_block_to_file(nullptr, stream),
                      1);
            EXPECT_EQ(fp ? write_mdl_header_to_file(nullptr, fp)
                         : s_write_mdl_header_to_file(nullptr, stream),
                      1);
        });
        // Anything the writers put out, such as a delimiter for write_delimiter, would show
        // between the two host lines.
        EXPECT_EQ(text, "before\nafter\n") << form_name(form);
    }
}

}  // namespace
