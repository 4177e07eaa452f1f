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
#include "writer_fixtures.hpp"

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

TEST_F(DecimalCommaLocale, WrittenNumbersHaveADecimalPoint) {
    ASSERT_EQ(printed_in_locale(1.5), "1,50");  // the locale is in effect
    TempDir dir;
    std::string path = dir.file("comma.sdf");
    Ethanolate mol;
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    EXPECT_EQ(read_file(path), kRecord + "$$$$\n");

    // Numbers wider than their fields, and one that the C library prints.
    mol.header.energy = -123456.5;
    mol.atoms[0].x = 1e20;
    mol.atoms[0].y = -0.25;
    mol.atoms[0].z = -0.0;
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    std::string text = read_file(path);
    EXPECT_NE(text.find("\n     VyrSd12222612002D 1   1.00000-123456.50000     0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n100000000000000000000.0000   -0.2500   -0.0000 C   0  0"),
              std::string::npos)
        << text;
}

TEST_F(DecimalCommaLocale, WrittenMoleculesReadBackAsWritten) {
    TempDir dir;
    std::string path = dir.file("comma.sdf");
    Ethanolate mol;
    ASSERT_EQ(write_mdl_mol_to_file(&mol.header, &mol.ctab, path.c_str()), 1);
    SfilePtr stream = open_sfile(path);
    OwnedMol back;
    ASSERT_EQ(read_mdl_header_block(stream.get(), &back.header), 1);
    ASSERT_EQ(read_mdl_ctab_block(stream.get(), &back.ctab), 1);
    EXPECT_EQ(back.header.scale2, 1.0);
    ASSERT_EQ(back.ctab.n_atoms, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.ctab.atoms[i].x, mol.atoms[i].x) << i;
        EXPECT_EQ(back.ctab.atoms[i].y, mol.atoms[i].y) << i;
    }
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
