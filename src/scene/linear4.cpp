// Linear estimates four to twelve at once: linear_solve's cyclic Jacobi rotations, one matrix a
// lane. Every lane does what linear_solve does to its matrix, operation for operation (IEEE
// division and square root are exact per lane, no fused multiply-adds); a lane whose rotations
// linear_solve would skip or stop keeps its values, so each estimate has linear_solve's bits.
#include <cmath>

#include "lanes.h"
#include "quellan_internal.h"

namespace quellan {

#if defined(QUELLAN_LANES)
namespace {

using detail::d4;
using detail::m4;

QUELLAN_AVX2_INLINE d4 pick(m4 m, d4 a, d4 b) { return (d4)((m & (m4)a) | (~m & (m4)b)); }
QUELLAN_AVX2_INLINE bool all(m4 m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }

QUELLAN_AVX2_INLINE bool none(m4 m) { return (m[0] | m[1] | m[2] | m[3]) == 0; }

// The rotation (p, q) of M and V in every lane: what linear_solve does.
QUELLAN_AVX2_INLINE void rotate(d4 (&M)[4][4], d4 (&V)[4][4], int p, int q, d4 c, d4 s) {
    for (int k = 0; k < 4; ++k) {
        const d4 mkp = M[k][p], mkq = M[k][q];
        M[k][p] = c * mkp - s * mkq;
        M[k][q] = s * mkp + c * mkq;
    }
    for (int k = 0; k < 4; ++k) {
        const d4 mpk = M[p][k], mqk = M[q][k];
        M[p][k] = c * mpk - s * mqk;
        M[q][k] = s * mpk + c * mqk;
    }
    for (int k = 0; k < 4; ++k) {
        const d4 vkp = V[k][p], vkq = V[k][q];
        V[k][p] = c * vkp - s * vkq;
        V[k][q] = s * vkp + c * vkq;
    }
}

// The same where the lanes in keep keep their values.
QUELLAN_AVX2_INLINE void rotate_but(m4 keep, d4 (&M)[4][4], d4 (&V)[4][4], int p, int q, d4 c,
                                    d4 s) {
    for (int k = 0; k < 4; ++k) {
        const d4 mkp = M[k][p], mkq = M[k][q];
        M[k][p] = pick(keep, mkp, c * mkp - s * mkq);
        M[k][q] = pick(keep, mkq, s * mkp + c * mkq);
    }
    for (int k = 0; k < 4; ++k) {
        const d4 mpk = M[p][k], mqk = M[q][k];
        M[p][k] = pick(keep, mpk, c * mpk - s * mqk);
        M[q][k] = pick(keep, mqk, s * mpk + c * mqk);
    }
    for (int k = 0; k < 4; ++k) {
        const d4 vkp = V[k][p], vkq = V[k][q];
        V[k][p] = pick(keep, vkp, c * vkp - s * vkq);
        V[k][q] = pick(keep, vkq, s * vkp + c * vkq);
    }
}

// The rotations of G groups of four matrices. One rotation is a chain of two divisions, two
// square roots and a third division, and the next waits for it: the groups are interleaved,
// each rotation computed for all of them before the next, so that the chains of one group run
// while another's wait. Each group stops when all its lanes have (a lane that has stops
// changing), as four matrices on their own would.
template <int G>
QUELLAN_AVX2_INLINE void rotations(d4 (&M)[G][4][4], d4 (&V)[G][4][4]) {
    const d4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1}, two = {2, 2, 2, 2};
    const d4 minus = {-1, -1, -1, -1}, tiny = {1e-300, 1e-300, 1e-300, 1e-300};
    const m4 magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                          0x7fffffffffffffffLL};
    m4 done[G];
    for (int g = 0; g < G; ++g) done[g] = m4{0, 0, 0, 0};
    for (int sweep = 0; sweep < 60; ++sweep) {
        bool finished = true;
        for (int g = 0; g < G; ++g) {
            d4 off = zero;
            for (int a = 0; a < 4; ++a)
                for (int b = a + 1; b < 4; ++b) off = off + M[g][a][b] * M[g][a][b];
            done[g] = done[g] | (m4)(off < tiny);
            finished = finished && all(done[g]);
        }
        if (finished) break;
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                m4 keep[G];
                d4 c[G], s[G];
                for (int g = 0; g < G; ++g) {
                    keep[g] = done[g] | (m4)(M[g][p][q] == zero);
                    const d4 theta = (M[g][q][q] - M[g][p][p]) / (two * M[g][p][q]);
                    const d4 sign = pick((m4)(theta >= zero), one, minus);
                    const d4 t = sign / ((d4)((m4)theta & magnitude) +
                                         __builtin_ia32_sqrtpd256(theta * theta + one));
                    c[g] = one / __builtin_ia32_sqrtpd256(t * t + one);
                    s[g] = t * c[g];
                }
                for (int g = 0; g < G; ++g) {
                    // Where no lane keeps its values (the usual case), no selection.
                    if (none(keep[g])) rotate(M[g], V[g], p, q, c[g], s[g]);
                    else if (!all(keep[g])) rotate_but(keep[g], M[g], V[g], p, q, c[g], s[g]);
                }
            }
        }
    }
}

// Estimates of the 4G matrices N[0..4G-1], matrix 4g + l in lane l of group g.
template <int G>
QUELLAN_AVX2_INLINE void solve_groups(normal4* const* N, double (*X)[3], bool* ok) {
    d4 M[G][4][4], V[G][4][4];
    for (int g = 0; g < G; ++g)
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                normal4* const* n = N + 4 * g;
                M[g][a][b] = d4{n[0]->M[a][b], n[1]->M[a][b], n[2]->M[a][b], n[3]->M[a][b]};
                const double e = a == b ? 1.0 : 0.0;
                V[g][a][b] = d4{e, e, e, e};
            }
    rotations<G>(M, V);
    for (int g = 0; g < G; ++g)
        for (int l = 0; l < 4; ++l) {
            normal4* n = N[4 * g + l];
            double Vl[4][4];
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) {
                    n->M[a][b] = M[g][a][b][l];
                    Vl[a][b] = V[g][a][b][l];
                }
            ok[4 * g + l] = linear_finish(n, Vl, X[4 * g + l]);
        }
}

QUELLAN_AVX2 void solve12(normal4* const* N, double (*X)[3], bool* ok) {
    solve_groups<3>(N, X, ok);
}
QUELLAN_AVX2 void solve8(normal4* const* N, double (*X)[3], bool* ok) { solve_groups<2>(N, X, ok); }
QUELLAN_AVX2 void solve4(normal4* const* N, double (*X)[3], bool* ok) { solve_groups<1>(N, X, ok); }

}  // namespace
#endif

void linear_solve_many(normal4* const* N, int n, double (*X)[3], bool* ok) {
    int k = 0;
#if defined(QUELLAN_LANES)
    if (detail::widest() == detail::lanes::four) {
        for (; k + 12 <= n; k += 12) solve12(N + k, X + k, ok + k);
        if (k + 8 <= n) {
            solve8(N + k, X + k, ok + k);
            k += 8;
        }
        if (k + 4 <= n) {
            solve4(N + k, X + k, ok + k);
            k += 4;
        }
    }
#endif
    for (; k < n; ++k) ok[k] = linear_solve(N[k], X[k]);
}

}  // namespace quellan
