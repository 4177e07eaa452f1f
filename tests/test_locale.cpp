// A host that sets a locale whose decimal point is a comma, as
// setlocale(LC_ALL, "") does for many users, still writes "." in every number
// of a file, and reads the numbers of a file as in the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace vyrtest;

namespace {

// Runs each test in a decimal-comma locale and restores the locale after it;
// skips where the system has none.
class DecimalCommaLocale : public ::testing::Test {
   protected:
    void SetUp() override {
        const char *current = std::setlocale(LC_ALL, nullptr);
        previous_ = current ? current : "C";
        static const char *const kCandidates[] = {"de_DE.UTF-8", "de_DE.utf8",          "de_DE",
                                                  "fr_FR.UTF-8", "German_Germany.1252", "German",
                                                  "French"};
        for (const char *name : kCandidates) {
            if (std::setlocale(LC_ALL, name) &&
                std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                return;
            }
        }
        std::setlocale(LC_ALL, previous_.c_str());
        GTEST_SKIP() << "no locale with a decimal comma on this system (tried de_DE.UTF-8, "
                        "fr_FR.UTF-8, German_Germany.1252 and others)";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

    std::string previous_;
};

std::string printed_in_locale(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A molecule with numbers of every kind that the writers write: the scale
// and energy of the header, coordinates with decimals, a coordinate too wide
// for its field, and one of 2^64 and more.
struct Molecule {
    mdl_header_struc header{};
    mdl_ctab_struc ctab{};
    mdl_atom_structure atoms[2]{};

    Molecule() {
        mdl_init_header_struc(&header);
        std::strcpy(header.molname, "comma");
        std::strcpy(header.program, "VyrSd");
        std::strcpy(header.dimension, "3D");
        header.scale1 = 1;
        header.scale2 = 1.5;
        header.energy = -12.25;
        mdl_init_ctab_struc(&ctab);
        const double coordinates[2][3] = {{1.5, -0.25, 1234.5678}, {123456789.5, 1e20, -0.0}};
        for (int i = 0; i < 2; ++i) {
            init_mdl_atom_structure(&atoms[i]);
            atoms[i].x = coordinates[i][0];
            atoms[i].y = coordinates[i][1];
            atoms[i].z = coordinates[i][2];
            std::strcpy(atoms[i].symbol, "C  ");
        }
        ctab.n_atoms = 2;
        std::strcpy(ctab.version, " V2000");
        ctab.atoms = atoms;
    }
    Molecule(const Molecule &) = delete;
    Molecule &operator=(const Molecule &) = delete;
};

constexpr char kMoleculeText[] =
    "comma\n"
    "     VyrSd          3D 1   1.50000   -12.25000     0\n"
    "\n"
    "  2  0  0  0  0  0  0  0  0  0  1 V2000\n"
    "    1.5000   -0.2500 1234.5678 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "123456789.5000100000000000000000000.0000   -0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "M  END\n"
    "$$$$\n";

TEST_F(DecimalCommaLocale, WrittenNumbersHaveADecimalPoint) {
    ASSERT_EQ(printed_in_locale(1.5), "1,50");  // the locale is in effect
    TempDir dir;
    Molecule mol;
    std::string path = dir.file("comma.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    EXPECT_EQ(read_file(path), kMoleculeText);
}

TEST_F(DecimalCommaLocale, WrittenMoleculesReadBackAsWritten) {
    TempDir dir;
    Molecule mol;
    mol.ctab.n_atoms = 1;  // the second atom's numbers are wider than their fields
    std::string path = dir.file("comma.sdf");
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    SfilePtr stream = open_sfile(path);
    mdl_header_struc header;
    mdl_ctab_struc ctab;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &header), 1);
    EXPECT_EQ(header.scale2, 1.5);
    EXPECT_EQ(header.energy, -12.25);
    ASSERT_EQ(read_mdl_ctab_block(stream.get(), &ctab), 1);
    ASSERT_EQ(ctab.n_atoms, 1);
    EXPECT_EQ(ctab.atoms[0].x, 1.5);
    EXPECT_EQ(ctab.atoms[0].y, -0.25);
    EXPECT_EQ(ctab.atoms[0].z, 1234.5678);
    free_mdl_mol(&ctab, nullptr);
}

// Numbers in the forms that the field readers leave to strtod (exponents,
// hexadecimal, infinities) and the forms that are no numbers in the C locale
// read exactly as they read there: result, value bit for bit, message.
TEST_F(DecimalCommaLocale, NumbersReadAsInTheCLocale) {
    const std::vector<std::string> fields = {"1.5",     "-0.25",   "1.5e3", "-2.5E-3", ".5e1",
                                             "1.e2",    "0x1.8p1", "1,5",   "1.5e3x",  "1e400",
                                             "  1.5e3", "inf",     "-nan",  "1.2.3",   "1,5e3"};
    std::string text;
    for (const std::string &field : fields) text += field + "\n";
    TempDir dir;
    std::string path = dir.write("fields", text);

    struct Read {
        int result;
        std::uint64_t bits;
        std::string messages;
    };
    auto read_all = [&] {
        std::vector<Read> reads;
        SfilePtr stream = open_sfile(path);
        for (const std::string &field : fields) {
            MessageCapture capture;
            double value = -7;
            int eol = 0;
            int result =
                get_real_from_file(&value, static_cast<int>(field.size()), stream.get(), &eol);
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            reads.push_back({result, bits, capture.text()});
            get_eol(stream.get(), &eol);
        }
        return reads;
    };
    std::vector<Read> in_comma_locale = read_all();
    std::string comma_locale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    std::vector<Read> in_c_locale = read_all();
    std::setlocale(LC_ALL, comma_locale.c_str());

    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(in_comma_locale[i].result, in_c_locale[i].result) << fields[i];
        EXPECT_EQ(in_comma_locale[i].bits, in_c_locale[i].bits) << fields[i];
        EXPECT_EQ(in_comma_locale[i].messages, in_c_locale[i].messages) << fields[i];
    }
    double expected = 1500;
    std::uint64_t expected_bits;
    std::memcpy(&expected_bits, &expected, sizeof expected_bits);
    EXPECT_EQ(in_comma_locale[2].result, 1);
    EXPECT_EQ(in_comma_locale[2].bits, expected_bits);  // "1.5e3"
    EXPECT_EQ(in_comma_locale[7].result, 0);            // "1,5"
}

}  // namespace
