// Helpers of the core tests: exact comparison of doubles and a small builder of problems.
#ifndef QUELLAN_TESTS_CORE_EXACT_H
#define QUELLAN_TESTS_CORE_EXACT_H

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "optimum_cases.h"
#include "problems.h"
#include "quellan_internal.h"

namespace coretest {

using quellan::vec3;

using qtable::bits;
using qtable::from_bits;

inline std::string show(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g (0x%016" PRIx64 ")", v, bits(v));
    return buf;
}

// The same double: the same 64 bits (so +0 and -0 differ), or NaN on both sides (the payload
// of a NaN is not part of the result).
inline ::testing::AssertionResult same_double(const char* e_expr, const char* a_expr, double e,
                                              double a) {
    if ((std::isnan(e) && std::isnan(a)) || bits(e) == bits(a))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << a_expr << " is " << show(a) << ", expected " << e_expr << " = " << show(e);
}

inline ::testing::AssertionResult same_vec(const char* e_expr, const char* a_expr, const vec3& e,
                                           const vec3& a) {
    const double ev[3] = {e.x, e.y, e.z}, av[3] = {a.x, a.y, a.z};
    for (int k = 0; k < 3; ++k) {
        if (!same_double("", "", ev[k], av[k]))
            return ::testing::AssertionFailure()
                   << a_expr << " = (" << show(a.x) << ", " << show(a.y) << ", " << show(a.z)
                   << "), expected " << e_expr << " = (" << show(e.x) << ", " << show(e.y) << ", "
                   << show(e.z) << "); component "
                   << "xyz"[k] << " differs";
    }
    return ::testing::AssertionSuccess();
}

#define EXPECT_SAME(expected, actual) EXPECT_PRED_FORMAT2(::coretest::same_double, expected, actual)
#define ASSERT_SAME(expected, actual) ASSERT_PRED_FORMAT2(::coretest::same_double, expected, actual)
#define EXPECT_SAME_VEC(expected, actual) \
    EXPECT_PRED_FORMAT2(::coretest::same_vec, expected, actual)

inline const double NaN = std::numeric_limits<double>::quiet_NaN();
inline const double inf = std::numeric_limits<double>::infinity();

// One row of a problem: the numerator coefficients a1, a2 with offsets b1, b2 and the depth c, d.
struct row {
    vec3 a1, a2;
    double b1, b2;
    vec3 c;
    double d;
};

// A problem in the core's layout: m-by-3 matrices column-major, vectors of m.
struct problem {
    std::vector<double> A1, A2, b1, b2, C, d;
    int m = 0;

    problem() = default;
    explicit problem(const std::vector<row>& rows) {
        m = static_cast<int>(rows.size());
        A1.assign(3 * rows.size(), 0.0);
        A2 = A1;
        C = A1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const row& r = rows[i];
            const std::size_t n = rows.size();
            A1[i] = r.a1.x, A1[i + n] = r.a1.y, A1[i + 2 * n] = r.a1.z;
            A2[i] = r.a2.x, A2[i + n] = r.a2.y, A2[i + 2 * n] = r.a2.z;
            C[i] = r.c.x, C[i + n] = r.c.y, C[i + 2 * n] = r.c.z;
            b1.push_back(r.b1);
            b2.push_back(r.b2);
            d.push_back(r.d);
        }
    }
    quellan::probdata data() const {
        return quellan::probdata{A1.data(), A2.data(), b1.data(), b2.data(), C.data(), d.data(), m};
    }
};

// The problem of a camera case of the optimum's tests (optimum_cases.h).
inline problem fromcase(const optcases::camcase& c) {
    std::vector<row> rs;
    for (const optcases::view_row& v : optcases::rows(c))
        rs.push_back(row{{v.a1[0], v.a1[1], v.a1[2]},
                         {v.a2[0], v.a2[1], v.a2[2]},
                         v.b1,
                         v.b2,
                         {v.c[0], v.c[1], v.c[2]},
                         v.d});
    return problem(rs);
}

}  // namespace coretest

#endif
