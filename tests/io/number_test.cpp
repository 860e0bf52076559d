// Decimal numbers: every bit as a correctly rounded conversion gives it (the C library's strtod
// is one on this platform), and written numbers read back as the same double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "number.h"

using namespace quellan::io;

namespace {
unsigned long long bits(double x) {
    unsigned long long b;
    std::memcpy(&b, &x, 8);
    return b;
}
bool parse(const char* s, double* x) { return parse_double(s, std::strlen(s), x); }
}  // namespace

TEST(Number, HardCasesAsStrtod) {
    // Ties, the largest and the smallest doubles, subnormals, the edge of underflow, long
    // digit strings and exponents beyond the fast path.
    const char* cases[] = {
        "0", "-0", "1", "0.1", ".5", "5.", "9007199254740993", "9007199254740995", "1e23",
        "8.98846567431158e307", "1.7976931348623157e308", "1.7976931348623158e308",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "2.4703282292062328e-324", "1e-400", "123456789012345678901234567890.123456789e-12",
        "0.000000000000000000000000000001234", "7.2057594037927933e16",
        "3.0000000000000000000000000000000000000001", "1e-5", "-1E+22",
        // The limits of one exact operation (2^53, 10^22) and of the
        // 19-digit integer read eight digits at a time.
        "9007199254740992", "9007199254740992e22", "9007199254740993e-22", "9007199254740991e-22",
        "1e22", "1e-22", "12345678.12345678", "00000000000000001234", ".00000000123456789012",
        "1234567890123456789", "123456789.0123456789", "-0.000000000000000000001",
        "99999999.99999999e-5"};
    for (const char* s : cases) {
        double x, ref = std::strtod(s, nullptr);
        ASSERT_TRUE(parse(s, &x)) << s;
        EXPECT_EQ(bits(x), bits(ref)) << s;
    }
}

TEST(Number, RefusesWhatIsNotAFiniteDecimal) {
    const char* cases[] = {"",    "-",         "+",    ".",   "e5", "1e", "1e+",   "1.2.3",  "nan",
                           "inf", "-Infinity", "0x10", "1,5", "1 ", " 1", "1e309", "-2e308", "1d5"};
    for (const char* s : cases) {
        double x;
        EXPECT_FALSE(parse(s, &x)) << "'" << s << "'";
    }
}

TEST(Number, RandomDecimalsAsStrtodAndDoublesRoundTrip) {
    std::mt19937_64 rng(7);  // the seed of any failure below
    for (int it = 0; it < 200000; ++it) {
        char s[64];
        int p = 0, digits = 1 + static_cast<int>(rng() % 25);
        if (rng() % 2) s[p++] = '-';
        for (int j = 0; j < digits; ++j) {
            s[p++] = static_cast<char>('0' + rng() % 10);
            if (j == 2) s[p++] = '.';
        }
        p += std::snprintf(s + p, 16, "e%d", static_cast<int>(rng() % 700) - 350);
        double x, ref = std::strtod(s, nullptr);
        bool ok = parse_double(s, static_cast<size_t>(p), &x);
        ASSERT_EQ(ok, std::isfinite(ref)) << s;
        if (ok) {
            ASSERT_EQ(bits(x), bits(ref)) << s;
        }

        unsigned long long b = rng();
        double y;
        std::memcpy(&y, &b, 8);
        if (it % 2) {
            y = std::ldexp(static_cast<double>(b >> 11), static_cast<int>(rng() % 120) - 60);
        }
        if (!std::isfinite(y)) continue;
        char out[40];
        size_t n = format_double(y, out);
        ASSERT_LE(n, 32u);
        double back;
        ASSERT_TRUE(parse_double(out, n, &back)) << std::string(out, n);
        ASSERT_EQ(bits(back), bits(y)) << std::string(out, n);
    }
}

TEST(Number, ShortDecimalsAsStrtod) {
    // A second point, wherever it falls, and a character after eight or more digits.
    const char* refused[] = {"0.0.1", "..", "1..2", "12.5.", "+.e1", "12345678901234567x"};
    for (const char* s : refused) {
        double x;
        EXPECT_FALSE(parse(s, &x)) << "'" << s << "'";
    }
    // Up to 19 digits (the integer of one word), the point anywhere or nowhere, leading zeros
    // and small exponents: where the digits are read eight at a time and where one operation on
    // two exact doubles is the answer (their limits are among the hard cases above).
    std::mt19937_64 rng(11);  // the seed of any failure below
    for (int it = 0; it < 200000; ++it) {
        char s[64];
        int p = 0;
        if (rng() % 2) s[p++] = '-';
        for (int z = static_cast<int>(rng() % 4); z > 0; --z) s[p++] = '0';
        const int digits = 1 + static_cast<int>(rng() % 19);
        const int at = static_cast<int>(rng() % (digits + 2)) - 1;  // -1: no point
        for (int j = 0; j < digits; ++j) {
            if (j == at) s[p++] = '.';
            s[p++] = static_cast<char>('0' + rng() % 10);
        }
        if (at == digits) s[p++] = '.';
        if (rng() % 2) p += std::snprintf(s + p, 16, "e%d", static_cast<int>(rng() % 61) - 30);
        s[p] = 0;
        double x, ref = std::strtod(s, nullptr);
        ASSERT_TRUE(parse_double(s, static_cast<size_t>(p), &x)) << s;
        ASSERT_EQ(bits(x), bits(ref)) << s;
    }
}

TEST(Number, ShortFormsOfShortNumbers) {
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},         {1.0, "1"},      {-2.5, "-2.5"},       {1e22, "1e+22"},
        {123456.0, "123456"}, {1e-7, "1e-07"}, {0.00012, "0.00012"}, {-0.0, "-0"}};
    for (auto& c : cases) {
        char out[40];
        EXPECT_EQ(std::string(out, format_double(c.first, out)), c.second);
    }
}

TEST(Number, Integers) {
    i64 v;
    u64 u;
    EXPECT_TRUE(parse_int("-1", 2, -1, 10, &v) && v == -1);
    EXPECT_FALSE(parse_int("-2", 2, -1, 10, &v));
    EXPECT_FALSE(parse_int("11", 2, -1, 10, &v));
    EXPECT_TRUE(parse_uint("18446744073709551615", 20, ~0ull, &u) && u == ~0ull);
    EXPECT_FALSE(parse_uint("18446744073709551616", 20, ~0ull, &u));
    EXPECT_FALSE(parse_uint("4294967296", 10, 0xffffffffu, &u));
    EXPECT_FALSE(parse_uint("1.0", 3, 100, &u));
    EXPECT_FALSE(parse_uint("", 0, 100, &u));
}
