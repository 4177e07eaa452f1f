// The conversions of whole columns, whose width is known when compiling, must
// accept exactly the pieces that the general conversion of a piece accepts and
// give the same values, bit for bit: every piece of a few characters of the
// number alphabet, and many generated longer ones, at every width they are
// made for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "plain_numbers.hpp"

namespace {

// The characters that decide a conversion, and some that refuse one.
constexpr char kAlphabet[] = " 0123456789-+.e\t\r\nx";
constexpr int kLetters = static_cast<int>(sizeof kAlphabet) - 1;

// The same pieces on every run.
struct Random {
    std::mt19937_64 engine;
    std::uint64_t next() { return engine(); }
    int below(int n) { return static_cast<int>(engine() % static_cast<std::uint64_t>(n)); }
};

// Every piece of width letters when there are few of them, generated ones
// otherwise; the generated ones lean towards the forms that convert.
std::vector<std::string> pieces_of_width(int width, std::uint64_t seed) {
    std::vector<std::string> pieces;
    long long every = 1;
    for (int i = 0; i < width && every <= 200000; ++i) every *= kLetters;
    if (every <= 200000) {
        for (long long n = 0; n < every; ++n) {
            std::string piece;
            for (long long rest = n, i = 0; i < width; ++i, rest /= kLetters) {
                piece += kAlphabet[rest % kLetters];
            }
            pieces.push_back(piece);
        }
        return pieces;
    }
    Random random{std::mt19937_64(seed)};
    for (int n = 0; n < 100000; ++n) {
        std::string piece(static_cast<size_t>(width), ' ');
        int blanks = random.below(width + 1);
        for (int i = blanks; i < width; ++i) {
            // Mostly digits, with a sign or a point here and there.
            int pick = random.below(4 * 10 + kLetters);
            piece[static_cast<size_t>(i)] = pick < 40 ? static_cast<char>('0' + pick % 10)
                                                      : kAlphabet[pick - 40];
        }
        pieces.push_back(piece);
    }
    return pieces;
}

// Reals as the writers of atom lines put them, with every number of
// decimals, and the odd one too wide for its column.
std::vector<std::string> formatted_reals(int width, std::uint64_t seed) {
    std::vector<std::string> pieces;
    Random random{std::mt19937_64(seed)};
    for (int n = 0; n < 50000; ++n) {
        char text[64];
        double number = (static_cast<double>(random.next() % 2000000001ULL) - 1e9) /
                        static_cast<double>(1ULL << random.below(30));
        std::snprintf(text, sizeof text, "%*.*f", width, random.below(8), number);
        std::string piece(text);
        if (piece.size() > static_cast<size_t>(width)) piece.resize(static_cast<size_t>(width));
        pieces.push_back(piece);
    }
    for (const char *piece : {"    0.0000", "   -0.0000", "   +1.2345", "    -.5000", "     .0001",
                              "         .", "-999.99999", "9999999999", "      -1.0"}) {
        pieces.emplace_back(piece);
    }
    return pieces;
}

template <int W>
void expect_integers_agree() {
    SCOPED_TRACE(W);
    for (const std::string &piece : pieces_of_width(W, W)) {
        int general = -7, whole = -7;
        bool general_ok = vyr::plain_integer(piece.data(), piece.data() + W, &general);
        bool whole_ok = vyr::plain_integer_of_width<W>(piece.data(), &whole);
        ASSERT_EQ(whole_ok, general_ok) << '"' << piece << '"';
        if (general_ok) {
            ASSERT_EQ(whole, general) << '"' << piece << '"';
        }
    }
}

template <int W>
void expect_reals_agree() {
    SCOPED_TRACE(W);
    std::vector<std::string> pieces = pieces_of_width(W, 100 + W);
    std::vector<std::string> formatted = formatted_reals(W, 200 + W);
    pieces.insert(pieces.end(), formatted.begin(), formatted.end());
    for (const std::string &piece : pieces) {
        double general = -7, whole = -7;
        bool general_ok = vyr::plain_real(piece.data(), piece.data() + W, &general);
        bool whole_ok = vyr::plain_real_of_width<W>(piece.data(), &whole);
        ASSERT_EQ(whole_ok, general_ok) << '"' << piece << '"';
        if (general_ok) {
            ASSERT_EQ(std::memcmp(&whole, &general, sizeof whole), 0)
                << '"' << piece << "\": " << whole << " instead of " << general;
        }
    }
}

template <int... W>
void expect_integers_agree_at(std::integer_sequence<int, W...>) {
    (expect_integers_agree<W + 1>(), ...);
}

template <int... W>
void expect_reals_agree_at(std::integer_sequence<int, W...>) {
    (expect_reals_agree<W + 5>(), ...);
}

TEST(WholeColumns, IntegersAsThePieceConversionTakesThem) {
    expect_integers_agree_at(std::make_integer_sequence<int, 9>{});
}

TEST(WholeColumns, RealsAsThePieceConversionTakesThemBitForBit) {
    expect_reals_agree_at(std::make_integer_sequence<int, 11>{});
}

TEST(WholeColumns, FourDigitsOrNone) {
    const std::pair<const char *, int> kCases[] = {
        {"0000", 0},  {"0001", 1},  {"1234", 1234}, {"9999", 9999}, {"5000", 5000},
        {"123/", -1}, {"123:", -1}, {"/234", -1},   {" 234", -1},   {"12\xb0" "4", -1},
        {"\xff" "999", -1}, {"99\x80" "9", -1}};
    for (const auto &[text, expected] : kCases) {
        EXPECT_EQ(vyr::four_digits(text), expected) << '"' << text << '"';
    }
    // Every byte in every place.
    for (int place = 0; place < 4; ++place) {
        for (int byte = 0; byte < 256; ++byte) {
            char text[5] = "7777";
            text[place] = static_cast<char>(byte);
            bool digit = byte >= '0' && byte <= '9';
            int expected = 0;
            for (int i = 0; i < 4; ++i) expected = expected * 10 + (text[i] - '0');
            ASSERT_EQ(vyr::four_digits(text), digit ? expected : -1) << place << ' ' << byte;
        }
    }
}

}  // namespace
