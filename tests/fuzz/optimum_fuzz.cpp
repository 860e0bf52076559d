// libFuzzer target: the certified optimum on rows, a start and a relative gap from the bytes.
//
// Invariants, beyond the sanitizers' own: the scratch is written only in its optimum_scratch(m)
// doubles; the same call twice gives the same bits; no exactfit without residuals shown below
// the floor (an upper bound of F at x in double-double); no certified status whose gap, against
// that upper bound at the returned point, exceeds the requested one, whose certificate fails
// checkbound on the problem as given, or whose gap is negative; no infeasible status whose Farkas
// certificate fails checkfarkas; and the same verdict and the same bits, up to the exact scale,
// for the whole problem, its numerators, its coordinates or each coordinate on its own rescaled
// by a power of two (where the rescaled data and answer are exact and the residuals and the
// lower bounds are normal numbers on both sides).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bytes.h"
#include "optimum_scale.h"
#include "optimum_verify.h"
#include "quellan/optimum.h"

namespace {

using quellan::optresult;
using quellan::optstatus;

struct rows {
    std::vector<double> v;  // A1, A2 (3m each), b1, b2 (m each), C (3m), d (m)
    int m;
    quellan::probdata data() const {
        const std::size_t n = static_cast<std::size_t>(m);
        const double* p = v.data();
        return quellan::probdata{p, p + 3 * n, p + 6 * n, p + 7 * n, p + 8 * n, p + 11 * n, m};
    }
};

optresult solve(const rows& r, const quellan::vec3& x0, double relgap) {
    const std::size_t n = static_cast<std::size_t>(quellan::optimum_scratch(r.m));
    // The scratch with a guard on either side, which the optimum must leave as it is.
    std::vector<double> s(n + 2, 1234.5);
    const optresult o = quellan::optimum(r.data(), x0, relgap, s.data() + 1);
    if (fuzz::bits(s[0]) != fuzz::bits(1234.5) || fuzz::bits(s[n + 1]) != fuzz::bits(1234.5))
        fuzz::fail("the optimum wrote outside its scratch");
    return o;
}

bool same(const optresult& a, const optresult& b) {
    return a.status == b.status && fuzz::bits(a.x.x) == fuzz::bits(b.x.x) &&
           fuzz::bits(a.x.y) == fuzz::bits(b.x.y) && fuzz::bits(a.x.z) == fuzz::bits(b.x.z) &&
           fuzz::bits(a.F) == fuzz::bits(b.F) && fuzz::bits(a.lower) == fuzz::bits(b.lower) &&
           fuzz::bits(a.gap) == fuzz::bits(b.gap) && a.iters == b.iters;
}

void check_verdict(const rows& r, const optresult& o, double relgap) {
    const quellan::probdata P = r.data();
    // The checks of F in the data's own units hold where its squares neither underflow nor
    // overflow there (beyond that they are looser than the optimum's own, made on the rows in
    // unit range): every value and the point zero or of a magnitude from 1e-60 to 1e60.
    bool tame = true;
    for (double x : r.v) tame = tame && (x == 0 || (std::fabs(x) >= 1e-60 && std::fabs(x) <= 1e60));
    for (double x : {o.x.x, o.x.y, o.x.z})
        tame = tame && (x == 0 || (std::fabs(x) >= 1e-60 && std::fabs(x) <= 1e60));
    // (The bounds in the data's units carry absolute terms for underflow, about 1e-319: a floor
    // below 1e-280 there, one the rows in unit range fix far below doubles, is not checked.)
    if (o.status == optstatus::exactfit && r.m > 0 && tame && o.floor > 1e-280) {
        const quellan::opt::verified v = quellan::opt::verify_at(P, o.x, true);
        if (!(v.front && v.Fup <= o.floor * (1 + 1e-12)))
            fuzz::fail("exactfit without residuals shown below the floor");
    }
    if (o.lower > 0 && !(o.gap >= 0)) fuzz::fail("a bound with a negative or NaN gap");
    if (o.status == optstatus::certified) {
        // Within relgap, or U - lower within the exact-fit floor on a near-exact fit (U at most
        // 1e5 floors).
        const bool nearexact = o.Fup <= 1e5 * o.floor * (1 + 1e-12);
        if (!(o.lower > 0) || !(o.gap <= relgap || (nearexact && o.Fup - o.lower <= o.floor)))
            fuzz::fail("certified beyond the gap");
        if (o.cert.n > 0 && !quellan::checkbound(P, o.cert))  // (cert.n 0: checked in unit range)
            fuzz::fail("certified on a certificate that fails checkbound");
        const quellan::opt::verified v = quellan::opt::verify_at(P, o.x, true);
        if (tame && o.lower > 1e-140 && !((v.Fup - o.lower) / o.lower <= relgap * 1.000001) &&
            !(nearexact && v.Fup - o.lower <= o.floor * (1 + 1e-12)))
            fuzz::fail("certified: the gap at x against the upper bound exceeds relgap");
    }
    if (o.status == optstatus::infeasible && o.infeas.n > 0 && !quellan::checkfarkas(P, o.infeas))
        fuzz::fail("infeasible on a Farkas certificate that fails");
}

// r with the whole problem (kind 0), the numerators (1), the coordinates (2) rescaled by 2^k[0],
// or each coordinate by its own 2^k[j] (3); false where a value would not be exact.
bool rescaled(const rows& r, quellan::vec3* x0, int kind, const int k[3], rows* out) {
    *out = r;
    const std::size_t n = static_cast<std::size_t>(r.m);
    bool ok = true;
    auto sc = [&](std::size_t from, std::size_t count, int e) {
        for (std::size_t t = from; t < from + count; ++t)
            ok = quellan::opt::scale2_exact(r.v[t], e, &out->v[t]) && ok;
    };
    if (kind == 0) sc(0, 12 * n, k[0]);
    if (kind == 1) sc(0, 8 * n, k[0]);
    if (kind >= 2) {
        double c[3] = {x0->x, x0->y, x0->z};
        for (std::size_t j = 0; j < 3; ++j) {
            const int e = kind == 2 ? k[0] : k[j];
            for (std::size_t block : {0u, 3u, 8u}) sc((block + j) * n, n, -e);
            ok = quellan::opt::scale2_exact(c[j], e, &c[j]) && ok;
        }
        *x0 = quellan::vec3{c[0], c[1], c[2]};
    }
    return ok;
}

// Whether the coordinates' scales follow a rescaling of single coordinates: read from the start,
// they do where every coordinate of it is nonzero.
bool start_sets_each_scale(const quellan::vec3& x) { return x.x != 0 && x.y != 0 && x.z != 0; }

// Whether anything gives the coordinates a length: the start off the origin, or a row with an
// offset and a coefficient of the same form both nonzero (d_i and c_i, or b_i and a_i, for one
// coordinate). Without, the residuals of the rows as given leave no length to read (every offset
// zero: rescaling the coordinates alike is the same data as rescaling the rows), and the scale
// of the point is the unit's.
bool some_length(const rows& r, const quellan::vec3& x) {
    if (x.x != 0 || x.y != 0 || x.z != 0) return true;
    const std::size_t n = static_cast<std::size_t>(r.m);
    const std::size_t coef[3] = {0, 3, 8}, offs[3] = {6, 7, 11};  // A1 b1, A2 b2, C d
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t f = 0; f < 3; ++f)
            for (std::size_t j = 0; j < 3; ++j)
                if (r.v[offs[f] * n + i] != 0 && r.v[(coef[f] + j) * n + i] != 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::bytes in(data, size);
    rows r;
    r.m = 1 + in.byte() % 8;
    const std::uint8_t g = in.byte();
    const double relgap = g % 4 == 0 ? 1e-9 : g % 4 == 1 ? 1e-3 : g % 4 == 2 ? 0.5 : in.value();
    const quellan::vec3 x0{in.value(), in.value(), in.value()};
    r.v.resize(12 * static_cast<std::size_t>(r.m));
    for (double& v : r.v) v = in.value();
    const int kind = in.byte() % 4;
    int k[3];
    for (int& e : k) e = static_cast<int>(static_cast<std::int8_t>(in.byte())) * 8;

    const optresult a = solve(r, x0, relgap);
    if (!same(a, solve(r, x0, relgap))) fuzz::fail("two calls differ");
    check_verdict(r, a, relgap);

    // The same problem rescaled exactly: the same verdict and bits up to the scale.
    rows s;
    quellan::vec3 y0 = x0;
    if ((k[0] != 0 || kind == 3) && rescaled(r, &y0, kind, k, &s)) {
        const optresult b = solve(s, y0, relgap);
        check_verdict(s, b, relgap);
        const int kf = kind == 1 ? k[0] : 0;
        int kx[3] = {0, 0, 0};
        for (int j = 0; j < 3; ++j) kx[j] = kind == 2 ? k[0] : kind == 3 ? k[j] : 0;
        double F, lower, x[3];
        const bool representable = quellan::opt::scale2_exact(a.F, kf, &F) &&
                                   quellan::opt::scale2_exact(a.lower, kf, &lower) &&
                                   quellan::opt::scale2_exact(a.x.x, kx[0], &x[0]) &&
                                   quellan::opt::scale2_exact(a.x.y, kx[1], &x[1]) &&
                                   quellan::opt::scale2_exact(a.x.z, kx[2], &x[2]);
        // Representable to full precision: a worst residual and a point of zero or normal
        // numbers on both sides (a subnormal value has lost its bits to underflow already), and
        // data in range on both (nonfinite: their spread is beyond what doubles hold at one of
        // the scales).
        const auto normal = [](double v) {
            return v == 0 || (std::fabs(v) >= 0x1p-1022 && std::fabs(v) < 0x1p1023);
        };
        // The coordinates rescaled alike where something gives them a length; single ones where
        // the start sets each one's scale.
        const bool follows = kind < 2 || (kind == 2 && some_length(r, x0)) ||
                             (kind == 3 && start_sets_each_scale(x0) && start_sets_each_scale(y0));
        const auto both = [&](double u, double v) {
            return normal(u) && normal(v) && (u == 0) == (v == 0);  // (0 from underflow: not)
        };
        const bool point = both(a.x.x, b.x.x) && both(a.x.y, b.x.y) && both(a.x.z, b.x.z);
        // A lower bound either side gives must be a normal number at the other scale too: where
        // F lies within the gap of the bottom of the normal range, the bound one side proves is
        // subnormal at the other and cannot be handed out there to full precision.
        const auto bound_maps = [&](double v, int e) {
            double w;
            return !(v > 0) || (quellan::opt::scale2_exact(v, e, &w) && normal(w));
        };
        const bool bounds = bound_maps(a.lower, kf) && bound_maps(b.lower, -kf);
        if (representable && follows && point && bounds && normal(a.F) && normal(b.F) &&
            a.status != optstatus::nonfinite && b.status != optstatus::nonfinite) {
            if (a.status != b.status) fuzz::fail("the verdict changes under exact rescaling");
            // The bits: an infeasible answer's x is the start, and F there (no answer) may
            // overflow at one scale and not at another.
            if (a.status != optstatus::infeasible &&
                (fuzz::bits(F) != fuzz::bits(b.F) || fuzz::bits(lower) != fuzz::bits(b.lower) ||
                 a.iters != b.iters || fuzz::bits(x[0]) != fuzz::bits(b.x.x) ||
                 fuzz::bits(x[1]) != fuzz::bits(b.x.y) || fuzz::bits(x[2]) != fuzz::bits(b.x.z)))
                fuzz::fail("the bits change under exact rescaling");
        }
    }
    return 0;
}
