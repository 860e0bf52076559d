// The residuals at a point from numerators and depths in double-double (quellan_internal.h), a
// few rows at a time in the lanes of the widest form the processor runs (accurate_rows.h): every
// form gives every row the bits of the one-row form.
#include <cmath>

#include "lanes.h"
#include "quellan_internal.h"

namespace quellan {
namespace detail {

namespace narrow {
#include "accurate_rows.h"

// One row at a time, or two (SSE2) and the last one alone.
template <class L>
void accurate_rows(const probdata& p, const vec3& X, double* res) {
    coord<double> one[3] = {coord_of(X.x), coord_of(X.y), coord_of(X.z)};
    int i = 0;
    if (L::n > 1) {
        coord<typename L::V> x[3];
        for (int k = 0; k < 3; ++k)
            x[k] = coord<typename L::V>{L::splat(one[k].a), L::splat(one[k].h), L::splat(one[k].l)};
        for (; i + L::n <= p.m; i += L::n) accurate_step<L>(p, i, x, res);
    }
    for (; i < p.m; ++i) accurate_step<lane1>(p, i, one, res);
}

}  // namespace narrow

#if defined(QUELLAN_LANES)
QUELLAN_AVX2_BEGIN
namespace wide {
#include "accurate_rows.h"

// Four rows at a time. From four rows on, the last step takes the last four (rows of the step
// before it again, with the same bits); two rows take two lanes, three four lanes of a copy
// padded with zeros.
void accurate_rows4(const probdata& p, const vec3& X, double* res) {
    const int m = p.m;
    const double c[3] = {X.x, X.y, X.z};
    coord<d4> x4[3];
    coord<d2> x2[3];
    coord<double> x1[3];
    for (int k = 0; k < 3; ++k) {
        x1[k] = coord_of(c[k]);
        x4[k] = coord<d4>{lane4::splat(x1[k].a), lane4::splat(x1[k].h), lane4::splat(x1[k].l)};
        x2[k] = coord<d2>{lane2::splat(x1[k].a), lane2::splat(x1[k].h), lane2::splat(x1[k].l)};
    }
    if (m >= 4) {
        for (int i = 0; i < m; i += 4) accurate_step<lane4>(p, i + 4 <= m ? i : m - 4, x4, res);
    } else if (m == 3) {
        double rows[48], r4[4];
        for (int e = 0; e < 48; ++e) rows[e] = 0.0;
        const double* from[6] = {p.A1, p.A2, p.C, p.b1, p.b2, p.d};
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i) rows[12 * a + 4 * k + i] = from[a][i + 3 * k];
        for (int a = 3; a < 6; ++a)
            for (int i = 0; i < 3; ++i) rows[36 + 4 * (a - 3) + i] = from[a][i];
        const probdata q{rows, rows + 12, rows + 36, rows + 40, rows + 24, rows + 44, 4};
        accurate_step<lane4>(q, 0, x4, r4);
        for (int i = 0; i < 3; ++i) res[i] = r4[i];
    } else if (m == 2) {
        accurate_step<lane2>(p, 0, x2, res);
    } else if (m == 1) {
        accurate_step<lane1>(p, 0, x1, res);
    }
}

}  // namespace wide
QUELLAN_AVX2_END
#endif

double getres_accurate_on(lanes l, const probdata& p, const vec3& X, double* res) {
    const int m = p.m;
#if defined(QUELLAN_LANES)
    if (l == lanes::four) wide::accurate_rows4(p, X, res);
    else if (l == lanes::two) narrow::accurate_rows<lane2>(p, X, res);
    else narrow::accurate_rows<lane1>(p, X, res);
#else
    (void)l;
    narrow::accurate_rows<lane1>(p, X, res);
#endif
    double F = 0;
    for (int i = 0; i < m; ++i) {
        if (res[i] != res[i]) {
            // The splitting of a product overflows beyond about 2^996 (a far point): in double.
            const double ud = affine(p.A1, p.b1[i], i, m, X), vd = affine(p.A2, p.b2[i], i, m, X);
            res[i] = std::sqrt(ud * ud + vd * vd) / affine(p.C, p.d[i], i, m, X);
        }
        if (i == 0 || res[i] > F) F = res[i];
    }
    return F;
}

double getres_accurate(const probdata& p, const vec3& X, double* res) {
    return getres_accurate_on(widest(), p, X, res);
}

}  // namespace detail
}  // namespace quellan
