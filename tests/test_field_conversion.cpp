// The numeric field readers convert the common forms of molfiles without
// strtol and strtod. Over many generated fields, each must give exactly what
// the library's reference conversion gives: strtol in base 10 (refusing what
// does not fit 32 bits) and strtod, bit for bit, with the same result and the
// same "not a number" message.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace vyrtest;

namespace {

// splitmix64, so that the fields are the same on every run.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// Fields built mostly from the characters of numbers, with the odd blank,
// tab, exponent or letter, up to 24 characters long.
std::vector<std::string> generated_fields(std::uint64_t seed, int count) {
    static const char kAlphabet[] = "0123456789012345678901234567890123456789   ..--++eE\tx";
    Random random{seed};
    std::vector<std::string> fields = {"-0",
                                       "+0",
                                       "-0.0",
                                       "0.",
                                       ".5",
                                       ".",
                                       "-",
                                       "+",
                                       "2147483647",
                                       "2147483648",
                                       "-2147483648",
                                       "-2147483649",
                                       "999999999999999999",
                                       "1234567890123456789",
                                       "123456789012345",
                                       "1234567890123456",
                                       "0.1",
                                       "1e5",
                                       "9007199254740993",
                                       "0.000000000000001",
                                       "  -1.2345"};
    for (int i = 0; i < count; ++i) {
        std::string field;
        int length = 1 + random.below(24);
        for (int k = 0; k < length; ++k) {
            field += kAlphabet[random.below(static_cast<int>(sizeof kAlphabet) - 1)];
        }
        fields.push_back(field);
    }
    return fields;
}

struct Expected {
    int result;
    std::string message;
};

Expected reference_int(const std::string &field, int *value) {
    if (field.find_first_not_of(' ') == std::string::npos) {
        *value = 0;
        return {1, ""};
    }
    char *end = nullptr;
    errno = 0;
    long number = std::strtol(field.c_str(), &end, 10);
    if (end == field.c_str() || *end != '\0' || errno == ERANGE || number < INT_MIN ||
        number > INT_MAX) {
        *value = 0;
        return {0, "\"" + field + "\" is not a number\n"};
    }
    *value = static_cast<int>(number);
    return {1, ""};
}

Expected reference_real(const std::string &field, double *value) {
    if (field.find_first_not_of(' ') == std::string::npos) {
        *value = 0.0;
        return {1, ""};
    }
    char *end = nullptr;
    double number = std::strtod(field.c_str(), &end);
    if (end == field.c_str() || *end != '\0') {
        *value = 0.0;
        return {0, "\"" + field + "\" is not a number\n"};
    }
    *value = number;
    return {1, ""};
}

// All fields one per line, each read at exactly its own width.
std::string lines_of(const std::vector<std::string> &fields) {
    std::string text;
    for (const std::string &field : fields) text += field + "\n";
    return text;
}

// Reads every field at its own width with `read` and checks result, value
// (bit for bit) and message against `reference`.
template <class T, class Read, class Reference>
void expect_agreement(const std::vector<std::string> &fields, Read read, Reference reference) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("fields", lines_of(fields)));
    for (const std::string &field : fields) {
        MessageCapture capture;
        T expected_value = -7;
        Expected expected = reference(field, &expected_value);
        T value = -7;
        int eol = 0;
        int result = read(&value, static_cast<int>(field.size()), stream.get(), &eol);
        ASSERT_EQ(result, expected.result) << '"' << field << '"';
        ASSERT_EQ(std::memcmp(&value, &expected_value, sizeof value), 0)
            << '"' << field << "\": " << value << " instead of " << expected_value;
        std::string message = capture.messages().empty() ? "" : capture.messages()[0];
        ASSERT_EQ(message, expected.message) << '"' << field << '"';
        ASSERT_TRUE(get_eol(stream.get(), &eol) && eol);
    }
}

TEST(FieldConversion, IntegersAgreeWithStrtol) {
    expect_agreement<int>(generated_fields(1, 20000), get_int_from_file, reference_int);
}

TEST(FieldConversion, RealsAgreeWithStrtodBitForBit) {
    std::vector<std::string> fields = generated_fields(2, 20000);
    // The coordinates of atom lines, with every number of decimals.
    Random random{3};
    for (int i = 0; i < 20000; ++i) {
        char text[32];
        int decimals = random.below(8);
        std::snprintf(text, sizeof text, "%10.*f", decimals,
                      (static_cast<double>(random.next() % 2000000001ULL) - 1e9) / 1e4);
        fields.push_back(text);
    }
    expect_agreement<double>(fields, get_real_from_file, reference_real);
}

}  // namespace
