// libFuzzer target: the descent of the core on rows, a start and a tol taken from the bytes.
//
// Invariants, beyond the sanitizers' own (no read or write out of bounds, no undefined
// behaviour): iters is a whole number from 1 to 100; the same call twice gives the same bits;
// a finite start never comes back as a non-finite point with err = 0 (a failure that reads as
// a perfect fit); the scratch is written only in its m doubles.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bytes.h"
#include "quellan/quellan.h"

namespace {

struct answer {
    double x[3], err, iters;
    quellan::exitkind exit;
};

answer solve(const std::vector<double>& rows, int m, const double* x0, double tol) {
    const std::size_t n = static_cast<std::size_t>(m);
    // The scratch with a guard on either side, which the descent must leave as it is.
    std::vector<double> res(n + 2, 1234.5);
    answer a;
    a.exit = quellan::descend(rows.data(), rows.data() + 3 * n, rows.data() + 6 * n,
                              rows.data() + 7 * n, rows.data() + 8 * n, rows.data() + 11 * n, m, x0,
                              tol, a.x, &a.err, &a.iters, res.data() + 1);
    if (fuzz::bits(res[0]) != fuzz::bits(1234.5) || fuzz::bits(res[n + 1]) != fuzz::bits(1234.5))
        fuzz::fail("the descent wrote outside its scratch");
    return a;
}

// Zero, or a magnitude from 2^-240 to 2^240 (finite).
bool in_range(const double* v, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const double a = v[k] < 0 ? -v[k] : v[k];
        if (!(a == 0 || (a >= 0x1p-240 && a <= 0x1p240))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::bytes in(data, size);
    const int m = in.byte() % 13;
    const double tol = in.value();
    const double x0[3] = {in.value(), in.value(), in.value()};
    // A1, A2 (3m each), b1, b2 (m each), C (3m), d (m): 12m values, column by column.
    std::vector<double> rows(12 * static_cast<std::size_t>(m));
    for (double& v : rows) v = in.value();

    const answer a = solve(rows, m, x0, tol);
    if (!(a.iters >= 1 && a.iters <= 100 && a.iters == static_cast<int>(a.iters)))
        fuzz::fail("iters is not a whole number from 1 to 100");
    const answer b = solve(rows, m, x0, tol);
    for (int k = 0; k < 3; ++k)
        if (fuzz::bits(a.x[k]) != fuzz::bits(b.x[k])) fuzz::fail("x differs between two calls");
    if (fuzz::bits(a.err) != fuzz::bits(b.err) || fuzz::bits(a.iters) != fuzz::bits(b.iters) ||
        a.exit != b.exit)
        fuzz::fail("err, iters or the exit differs between two calls");
    // Within the range the help documents (every number zero or of a magnitude from 2^-240 to
    // 2^240), a finite start never comes back as a non-finite point reported with err = 0.
    // Beyond it the steps themselves may overflow (a start at the largest double does), as the
    // help says.
    const bool x_finite = fuzz::finite(a.x[0]) && fuzz::finite(a.x[1]) && fuzz::finite(a.x[2]);
    if (in_range(x0, 3) && in_range(rows.data(), rows.size()) && !x_finite && a.err == 0.0)
        fuzz::fail("a start in range came back as a non-finite point with err = 0");
    return 0;
}
