// The library and the scalar transcription give the same bits: the whole descent (x, err, iters,
// exit) and each operation at the start point, on the table of problems, on every real track of
// the data folder (from the linear estimate and from the origin) and on large synthetic scenes.
// Each form of the library's row passes that this processor runs is checked: one row at a time,
// two lanes (SSE2) and four (AVX2); the public functions take the widest.
//
//   same_bits [--quick] [DATA]
//
// --quick leaves out the real tracks beyond those in the table and the synthetic scenes of 10^5
// rows (for the builds by other compilers and optimisation levels, bench/paths).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "baseline.h"
#include "problems.h"
#include "quellan/quellan.h"
#include "quellan_internal.h"
#include "synth.h"

namespace {

using qtable::bits;
using qtable::problem;

// Runs on over the whole program and is never reset, so once one form has a mismatch the later
// summary lines say MISMATCH too.
int failures = 0;
using quellan::detail::lanes;
// The form of row passes under test. main sets it before each sweep, and check_line, check_parts
// and check_descent hand it to the functions ending in _on.
lanes form = lanes::one;
// Indexes every_form by the enum's value, so that table must stay in the enum's order.
const char* form_name() { return quellan::detail::every_form[static_cast<int>(form)].name; }

// Compares bit patterns, which is stricter than ==: +0 and -0 differ, and a NaN equals only a NaN
// with the same bits.
bool same(double a, double b) { return bits(a) == bits(b); }

// Counts each mismatch but prints only the first 40, so a broken build does not flood the output
// and the exit code still reflects it.
void fail(const problem& p, const char* what, const std::string& detail) {
    if (++failures <= 40)
        std::fprintf(stderr, "%s (m=%d, %s): %s differs: %s\n", p.name.c_str(), p.m, form_name(),
                     what, detail.c_str());
}

std::string pair(double core, double base) {
    return "core " + qtable::hex(core) + " baseline " + qtable::hex(base);
}

// Reports a vector once with its three components, even when several of them differ.
void check_vec(const problem& p, const char* what, const quellan::vec3& c, const qbaseline::pt& b) {
    if (!same(c.x, b.x) || !same(c.y, b.y) || !same(c.z, b.z))
        fail(p, what, pair(c.x, b.x) + ", " + pair(c.y, b.y) + ", " + pair(c.z, b.z));
}

// getbound and stepsize along one direction from one point.
void check_line(const problem& p, const char* what, const quellan::vec3& X,
                const quellan::vec3& dir) {
    // The baseline has its own point type, so the same doubles are copied over; no arithmetic
    // happens that could change a bit.
    const qbaseline::pt bX{X.x, X.y, X.z}, bdir{dir.x, dir.y, dir.z};
    double lo, hi, blo, bhi;
    quellan::detail::getbound_on(form, p.C.data(), p.d.data(), p.m, &X, &dir, &lo, &hi);
    qbaseline::getbound(p.C.data(), p.d.data(), p.m, &bX, &bdir, &blo, &bhi);
    if (!same(lo, blo) || !same(hi, bhi))
        fail(p, what, "getbound " + pair(lo, blo) + ", " + pair(hi, bhi));
    // Both searches get the baseline's bounds. A mismatch in getbound is then reported once,
    // above, and does not cause a second one here.
    const double t =
        quellan::detail::stepsize_on(form, p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                     p.C.data(), p.d.data(), p.m, &X, &dir, blo, bhi);
    const double bt = qbaseline::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                          p.C.data(), p.d.data(), p.m, &bX, &bdir, blo, bhi);
    if (!same(t, bt)) fail(p, what, "stepsize " + pair(t, bt));
    // The uncapped bracket too: [0, 10] whatever the depths say.
    const double t2 =
        quellan::detail::stepsize_on(form, p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                     p.C.data(), p.d.data(), p.m, &X, &dir, 0.0, quellan::Inf);
    const double bt2 =
        qbaseline::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                            p.d.data(), p.m, &bX, &bdir, 0.0, quellan::Inf);
    if (!same(t2, bt2)) fail(p, what, "stepsize on [0, 10] " + pair(t2, bt2));
}

// Each operation at the start point.
void check_parts(const problem& p) {
    // Calls the library and the baseline on equal input, operation by operation, so that a
    // mismatch found by check_descent can be traced to the step that causes it.
    const int m = p.m;
    const std::size_t n = m > 0 ? static_cast<std::size_t>(m) : 0;
    // One element beyond the last row, set to 0 on both sides. The comparison below includes it,
    // so a write past the end by one side alone shows up as a difference.
    std::vector<double> res(n + 1, 0.0), bres(n + 1, 0.0);
    const quellan::vec3 X{p.x0[0], p.x0[1], p.x0[2]};
    const qbaseline::pt bX{p.x0[0], p.x0[1], p.x0[2]};
    const double F =
        quellan::detail::getres_on(form, p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                   p.C.data(), p.d.data(), m, &X, res.data());
    const double bF = qbaseline::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                        p.C.data(), p.d.data(), m, &bX, bres.data());
    if (!same(F, bF)) fail(p, "getres F", pair(F, bF));
    for (std::size_t i = 0; i <= n; ++i) {
        if (!same(res[i], bres[i])) {
            fail(p, "getres res", "row " + std::to_string(i) + " " + pair(res[i], bres[i]));
            // The first differing row is enough; one wrong formula would otherwise use up the
            // printed messages.
            break;
        }
    }
    int active[4], bactive[4];
    // Each side works on its own residuals and its own F, as it would inside a descent.
    const int na = quellan::detail::getactive_on(form, res.data(), m, F, p.tol, active);
    const int nb = qbaseline::getactive(bres.data(), m, bF, p.tol, bactive);
    // The counts are compared first, so memcmp only runs over entries that both sides have
    // written. A count of zero or less compares no bytes.
    if (na != nb ||
        std::memcmp(active, bactive, sizeof(int) * static_cast<std::size_t>(na > 0 ? na : 0)))
        fail(p, "getactive", std::to_string(na) + " rows against " + std::to_string(nb));

    // Gradients of the active rows and of the first rows whatever their residual.
    int rows[4];
    int nr = 0;
    // Takes rows 0 to 3, or fewer when the problem is shorter, so that gradients are also tested
    // on rows that are not active.
    for (int i = 0; i < m && nr < 4; ++i) rows[nr++] = i;
    quellan::vec3 g[4];
    quellan::vec3* const gp[4] = {&g[0], &g[1], &g[2], &g[3]};
    qbaseline::pt bg[4];
    qbaseline::pt* const bgp[4] = {&bg[0], &bg[1], &bg[2], &bg[3]};
    for (int pass = 0; pass < 2; ++pass) {
        const int k = pass == 0 ? na : nr;
        const int* idx = pass == 0 ? active : rows;
        // With different counts the two sides would fill different numbers of gradients and leave
        // nothing to compare; getactive's mismatch is already reported.
        if (pass == 0 && na != nb) continue;
        quellan::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                            p.d.data(), m, &X, k, idx, gp);
        qbaseline::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                              p.d.data(), m, &bX, k, idx, bgp);
        for (int j = 0; j < k; ++j) check_vec(p, "getneggrad", g[j], bg[j]);
    }
    // The direction of the active rows, then the line search along it and along the axes.
    if (na == nb && na > 0) {
        // Computed again because the second pass above has overwritten g and bg with the gradients
        // of the first rows.
        quellan::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                            p.d.data(), m, &X, na, active, gp);
        qbaseline::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                              p.d.data(), m, &bX, na, active, bgp);
        quellan::vec3 dir;
        qbaseline::pt bdir;
        const double r = quellan::meb(gp, na, &dir);
        const double br = qbaseline::meb(bgp, na, &bdir);
        check_vec(p, "meb", dir, bdir);
        // The radius is compared for three rows only, and two NaNs count as equal here whatever
        // their bits. The direction is compared for each count.
        if (na == 3 && !same(r, br) && !(std::isnan(r) && std::isnan(br)))
            fail(p, "meb radius", pair(r, br));
        const double L = std::sqrt((dir.x * dir.x + dir.y * dir.y) + dir.z * dir.z);
        // The search needs a unit direction. A zero or NaN length fails the test and skips it.
        // Both sides then use the library's direction, which check_vec has already compared.
        if (L > 0) check_line(p, "line along the direction", X, {dir.x / L, dir.y / L, dir.z / L});
    }
    // These directions do not depend on the active rows, so the line search is tested even when
    // there are none. The last one has unit length too: 0.36 + 0.64 = 1.
    check_line(p, "line along x", X, {1.0, 0.0, 0.0});
    check_line(p, "line along -z", X, {0.0, 0.0, -1.0});
    check_line(p, "line along (0.6, 0, 0.8)", X, {0.6, 0.0, 0.8});
}

// Runs both descents from p.x0 with the same tolerance and compares the end point, err, iters and
// the exit. The residual buffers are only handed to the calls and are not compared.
void check_descent(const problem& p) {
    const std::size_t n = p.m > 0 ? static_cast<std::size_t>(p.m) : 0;
    std::vector<double> res(n + 1), bres(n + 1);
    double x[3], err, iters, bx[3], berr, biters;
    const int how = static_cast<int>(quellan::detail::descend_on(
        form, p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(), p.m, p.x0,
        p.tol, x, &err, &iters, res.data(), nullptr));
    const int bhow =
        qbaseline::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                           p.d.data(), p.m, p.x0, p.tol, bx, &berr, &biters, bres.data());
    for (int k = 0; k < 3; ++k)
        if (!same(x[k], bx[k]))
            fail(p, "descend x", "component " + std::to_string(k) + " " + pair(x[k], bx[k]));
    if (!same(err, berr)) fail(p, "descend err", pair(err, berr));
    if (!same(iters, biters)) fail(p, "descend iters", pair(iters, biters));
    // The library's exit is cast to int, so its enum and the baseline's codes must use the same
    // numbers.
    if (how != bhow)
        fail(p, "descend exit", std::to_string(how) + " against " + std::to_string(bhow));
}

// Four problems side by side (the passes over tracks) against each problem's own pass. A problem
// with fewer rows than the largest of the four is padded with rows of NaN.
void check_tracks(const problem* const* four) {
    // The 0 in the list keeps a negative row count from turning into a huge unsigned size.
    const std::size_t rows = std::max({four[0]->m, four[1]->m, four[2]->m, four[3]->m, 0});
    const int m = static_cast<int>(rows);
    std::vector<double> arr[4][6];
    quellan::detail::tracks t;
    quellan::vec3 X[4], dir[4], axis[4];
    double tol[4];
    for (int k = 0; k < 4; ++k) {
        const problem& p = *four[k];
        const std::size_t own = p.m > 0 ? static_cast<std::size_t>(p.m) : 0;
        const std::vector<double>* from[6] = {&p.A1, &p.A2, &p.b1, &p.b2, &p.C, &p.d};
        for (int a = 0; a < 6; ++a) {
            // A1, A2 and C have three columns; b1, b2 and d have one.
            const std::size_t cols = (a == 0 || a == 1 || a == 4) ? 3 : 1;
            // Filled with NaN first, then the problem's own rows are copied over. The copy goes
            // column by column because the column length changes: with 2 own rows padded to 5, row
            // 1 of column 2 moves from index 5 to index 11.
            arr[k][a].assign(cols * rows, std::nan(""));
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t i = 0; i < own; ++i)
                    arr[k][a][i + c * rows] = (*from[a])[i + c * own];
        }
        // These point into arr, which must therefore stay unchanged for as long as t is used.
        t.A1[k] = arr[k][0].data();
        t.A2[k] = arr[k][1].data();
        t.b1[k] = arr[k][2].data();
        t.b2[k] = arr[k][3].data();
        t.C[k] = arr[k][4].data();
        t.d[k] = arr[k][5].data();
        X[k] = {p.x0[0], p.x0[1], p.x0[2]};
        tol[k] = p.tol;
        axis[k] = {0.6, 0.0, 0.8};
    }
    t.m = m;
    std::vector<double> res[4], own_res[4];
    double* rp[4];
    double F[4], ownF[4];
    for (int k = 0; k < 4; ++k) {
        // The start value only makes the contents defined. Entries past a problem's own rows are
        // not compared.
        res[k].assign(rows + 1, 7.0);
        rp[k] = res[k].data();
    }
    quellan::detail::getres_tracks(t, X, rp, F);
    int act[4][4], n[4];
    int* ap[4] = {act[0], act[1], act[2], act[3]};
    quellan::detail::getactive_tracks(rp, m, F, tol, ap, n);
    for (int k = 0; k < 4; ++k) {
        const problem& p = *four[k];
        own_res[k].assign(rows + 1, 7.0);
        // The expected values come from the public function on the unpadded problem. Agreement
        // therefore also shows that the NaN rows changed neither the worst residual nor the active
        // set.
        ownF[k] = quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                  p.d.data(), p.m, &X[k], own_res[k].data());
        if (!same(F[k], ownF[k])) fail(p, "tracks getres F", pair(F[k], ownF[k]));
        for (int i = 0; i < p.m; ++i)
            if (!same(res[k][static_cast<std::size_t>(i)], own_res[k][static_cast<std::size_t>(i)]))
                fail(p, "tracks getres res", "row " + std::to_string(i));
        int own_act[4];
        const int own_n = quellan::getactive(own_res[k].data(), p.m, ownF[k], p.tol, own_act);
        if (n[k] != own_n ||
            std::memcmp(act[k], own_act,
                        sizeof(int) * static_cast<std::size_t>(own_n > 0 ? own_n : 0)))
            fail(p, "tracks getactive",
                 std::to_string(n[k]) + " rows against " + std::to_string(own_n));
        // The direction of the first iteration, or an axis where there is none.
        dir[k] = axis[k];
        if (own_n > 0) {
            quellan::vec3 g[4], dv;
            quellan::vec3* const gp[4] = {&g[0], &g[1], &g[2], &g[3]};
            quellan::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                p.d.data(), p.m, &X[k], own_n, own_act, gp);
            quellan::meb(gp, own_n, &dv);
            const double L = std::sqrt((dv.x * dv.x + dv.y * dv.y) + dv.z * dv.z);
            if (L > 0) dir[k] = {dv.x / L, dv.y / L, dv.z / L};
        }
    }
    // Each of the two is an array of four directions, one per problem: first the individual ones,
    // then the shared axis.
    for (const quellan::vec3* d : {dir, axis}) {
        double lo[4], hi[4], step[4];
        quellan::detail::getbound_tracks(t, X, d, lo, hi);
        // Uses the bounds of the side-by-side pass, while the expected step below uses the
        // problem's own. A wrong bound can therefore show up a second time as a wrong step.
        quellan::detail::stepsize_tracks(t, X, d, lo, hi, step);
        for (int k = 0; k < 4; ++k) {
            const problem& p = *four[k];
            double olo, ohi;
            quellan::getbound(p.C.data(), p.d.data(), p.m, &X[k], &d[k], &olo, &ohi);
            if (!same(lo[k], olo) || !same(hi[k], ohi))
                fail(p, "tracks getbound", pair(lo[k], olo) + ", " + pair(hi[k], ohi));
            const double os =
                quellan::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                  p.d.data(), p.m, &X[k], &d[k], olo, ohi);
            if (!same(step[k], os)) fail(p, "tracks stepsize", pair(step[k], os));
        }
    }
    // The bisections of eight lanes stored side by side: the four problems along dir in the
    // first block, along axis in the second, run until every lane has ended.
    std::vector<double> packed(48 * rows + 1);
    for (int k = 0; k < 4; ++k) {
        for (std::size_t e = 0; e < 3 * rows; ++e) {
            // Element e of the four problems lies side by side, so one vector load reads it for
            // each of them: element 5 of problem 2 is at 4 * 5 + 2 = 22.
            packed[4 * e + k] = arr[k][0][e];
            packed[12 * rows + 4 * e + k] = arr[k][1][e];
            packed[24 * rows + 4 * e + k] = arr[k][4][e];
        }
        for (std::size_t e = 0; e < rows; ++e) {
            packed[36 * rows + 4 * e + k] = arr[k][2][e];
            packed[40 * rows + 4 * e + k] = arr[k][3][e];
            packed[44 * rows + 4 * e + k] = arr[k][5][e];
        }
    }
    double* q = packed.data();
    // The fields follow probdata's order, in which C comes after b2, whereas the buffer stores C
    // right after A2. Hence the offset of 24 in fifth place.
    const quellan::probdata block{
        q, q + 12 * rows, q + 36 * rows, q + 40 * rows, q + 24 * rows, q + 44 * rows, m};
    // Both halves read the same rows; lanes 0 to 3 and 4 to 7 differ only in their direction.
    const quellan::probdata blocks[2] = {block, block};
    if (m < 1) return;
    quellan::vec3 X8[8], d8[8];
    double lo8[8], hi8[8], own[8];
    for (int k = 0; k < 8; ++k) {
        const problem& p = *four[k % 4];
        X8[k] = X[k % 4];
        d8[k] = k < 4 ? dir[k] : axis[k % 4];
        quellan::getbound(p.C.data(), p.d.data(), p.m, &X8[k], &d8[k], &lo8[k], &hi8[k]);
        // The full public search gives the step that each packed lane has to reach.
        own[k] = quellan::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                   p.d.data(), p.m, &X8[k], &d8[k], lo8[k], hi8[k]);
    }
    // This form is local to the loop and leaves the global one as main set it. The same packed
    // data is run one lane at a time and in the widest form.
    for (quellan::detail::lanes form : {quellan::detail::lanes::one, quellan::detail::widest()}) {
        double lower[8], upper[8], t[8];
        // One bit per lane whose bisection is still running.
        int live = 0;
        for (int k = 0; k < 8; ++k) {
            lower[k] = upper[k] = t[k] = 0.0;
            if (lo8[k] >= hi8[k]) continue;  // stepsize's step 0, no bisection
            // Rebuilds the bracket in which stepsize starts, since the packed function expects it
            // ready. Bounds of -2 and 37 give [0, 10] and a first midpoint of 5. A different start
            // would lead to other bits at the end.
            upper[k] = std::fmin(hi8[k], 10.0);
            lower[k] = std::fmax(0.0, lo8[k]);
            t[k] = (upper[k] + lower[k]) * 0.5;
            live |= 1 << k;
        }
        // Each call returns the lanes that have ended, and these are cleared: with live 1111 and
        // 0101 returned, 1010 goes on. The loop relies on the lanes ending sooner or later.
        while (live)
            live &=
                ~quellan::detail::bisect_packed_until(form, blocks, X8, d8, lower, upper, t, live);
        for (int k = 0; k < 8; ++k)
            if (!same(t[k], own[k])) fail(*four[k % 4], "packed bisection", pair(t[k], own[k]));
    }
}

}  // namespace

// Builds the list of problems once, then runs it through each form this processor has, and last
// through the checks of four problems side by side. The exit code is 1 when anything differed.
int main(int argc, char** argv) {
    bool quick = false;
    const char* data = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (argv[i][0]) data = argv[i];
    }
    std::vector<problem> all = qtable::make_table(data);
    // Taken before anything is appended: the summary needs the size of the table, and the mixed
    // groups at the end draw only from its entries.
    const std::size_t table = all.size();
    std::size_t tracks = 0;
    if (data && !quick) {
        for (const char* seq : {"dinosaur", "house"}) {
            for (problem& p : qtable::load_tracks(data, seq, 1, 1e-3)) {
                // The copy must be made before p is moved into the list. It differs from p only in
                // its name and in starting from the origin.
                problem o = p;
                o.name += "-origin";
                o.x0[0] = o.x0[1] = o.x0[2] = 0.0;
                all.push_back(std::move(p));
                all.push_back(std::move(o));
                tracks += 2;
            }
        }
    }
    // Synthetic scenes: every remainder of m modulo the vector widths, and large m.
    const int ms[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 1000, 1001, 1002, 1003, 100000, 100003};
    const double tols[] = {1e-3, 0.1, 0.5};
    std::uint64_t seed = 1;
    for (int m : ms) {
        if (quick && m >= 100000) continue;
        for (double sigma : {0.0, 0.5, 3.0}) {
            if (m >= 100000 && sigma == 0.0) continue;
            // The seed also picks the tolerance: seed 1 gives 0.1, seed 2 gives 0.5 and seed 3
            // gives 1e-3. It advances only when a scene is built. As the large sizes come last,
            // leaving them out does not change the smaller scenes.
            problem p = qbench::make_scene(m, sigma, seed, tols[seed % 3], false).prob;
            p.name = "synth" + std::to_string(m) + "-" + std::to_string(seed);
            ++seed;
            all.push_back(std::move(p));
        }
    }
    // Upper step bounds of +0 and -0 from two rows (the first one in row order is the bound),
    // at every pair of positions among rows whose bound is 5.
    std::vector<problem> zeros;
    // One row more than four and than eight, so a pass in lanes also has a row left over. The
    // ordered pairs give 5 * 4 + 9 * 8 = 92 problems.
    for (int m : {5, 9}) {
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j) {
                if (i == j) continue;
                problem p;
                p.name =
                    "zeros" + std::to_string(m) + "-" + std::to_string(i) + "-" + std::to_string(j);
                p.m = m;
                p.tol = 1e-3;
                const std::size_t n = static_cast<std::size_t>(m);
                p.A1.assign(3 * n, 1.0);
                p.A2.assign(3 * n, 0.5);
                p.b1.assign(n, 1.0);
                p.b2.assign(n, 2.0);
                p.C.assign(3 * n, 0.0);
                p.d.assign(n, 5.0);
                for (std::size_t r = 0; r < n; ++r) p.C[r + 2 * n] = -1.0;  // depth 5 - z
                const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
                // Row a gets -1 in each column with d = -0, so that the sum at the origin consists
                // of negative zeros only and keeps its sign. A single +0 term would turn it into
                // +0.
                p.C[a] = p.C[a + n] = p.C[a + 2 * n] = -1.0;  // depth -0 at the origin: t = -0
                p.d[a] = -0.0;
                // Row b keeps its zero coefficients, so its depth is +0. The two bounds are equal
                // under == and only the bit comparison tells which row was taken.
                p.d[b] = 0.0;  // depth +0 at the origin: t = +0
                zeros.push_back(std::move(p));
            }
        }
    }
    const lanes widest = quellan::detail::widest();
    for (const quellan::detail::lane_form& f : quellan::detail::every_form) {
        // Relies on the enum's values growing with the width; a wider form than the processor has
        // would stop the program on an unknown instruction.
        if (static_cast<int>(f.l) > static_cast<int>(widest)) {
            std::printf("%s: not run, this processor lacks it\n", f.name);
            continue;
        }
        form = f.l;
        for (const problem& p : all) {
            check_descent(p);
            check_parts(p);
        }
        // Only the line search is run on these, from the origin along z, since the signed zeros
        // arise at that point.
        for (const problem& p : zeros) check_line(p, "line along z", {0, 0, 0}, {0, 0, 1});
        std::printf(
            "%s: %zu problems (%zu from the table, %zu real tracks, %zu synthetic) and "
            "%zu zero bounds: %s\n",
            form_name(), all.size(), table, tracks, all.size() - table - tracks, zeros.size(),
            failures ? "MISMATCH" : "same bits");
    }
    // Four problems side by side: runs of four in the order above (mostly of one row count),
    // and four of different row counts, padded.
    form = widest;
    std::size_t groups = 0;
    // Takes neighbours in groups that do not overlap. Up to three problems at the end of the list
    // are left without a group.
    for (std::size_t i = 0; i + 4 <= all.size(); i += 4, ++groups) {
        const problem* four[4] = {&all[i], &all[i + 1], &all[i + 2], &all[i + 3]};
        check_tracks(four);
    }
    // The multipliers spread the other three picks over the table, so row counts differ within a
    // group and the padding gets used. For i = 0 the picks are 0, 3, 5 and 11, each reduced modulo
    // the table's size. A problem may occur twice in a group, as check_tracks only reads it.
    for (std::size_t i = 0; i + 4 <= table; ++i, ++groups) {
        const problem* four[4] = {&all[i], &all[(i * 7 + 3) % table], &all[(i * 13 + 5) % table],
                                  &all[(i * 29 + 11) % table]};
        check_tracks(four);
    }
    std::printf("four problems side by side (%s): %zu groups: %s\n",
                widest == lanes::four ? "in four lanes" : "one after the other", groups,
                failures ? "MISMATCH" : "same bits");
    // Gives the full count, including mismatches beyond the 40 that were printed.
    if (failures) std::fprintf(stderr, "%d mismatches\n", failures);
    return failures ? 1 : 0;
}
