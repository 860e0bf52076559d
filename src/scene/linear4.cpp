// Four linear estimates at once: linear_solve's cyclic Jacobi rotations, one matrix a lane. Every
// lane does what linear_solve does to its matrix, operation for operation (IEEE division and
// square root are exact per lane, no fused multiply-adds); a lane whose rotations linear_solve
// would skip or stop keeps its values, so each estimate has linear_solve's bits.
#include <cmath>

#include "lanes.h"
#include "linear.h"
#include "steps.h"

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

QUELLAN_AVX2 void rotations4(d4 (&M)[4][4], d4 (&V)[4][4]) {
    const d4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1}, two = {2, 2, 2, 2};
    const d4 minus = {-1, -1, -1, -1}, tiny = {1e-300, 1e-300, 1e-300, 1e-300};
    const m4 magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                          0x7fffffffffffffffLL};
    m4 done = {0, 0, 0, 0};
    for (int sweep = 0; sweep < 60; ++sweep) {
        d4 off = zero;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) off = off + M[a][b] * M[a][b];
        done = done | (m4)(off < tiny);
        if (all(done)) break;
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                const m4 keep = done | (m4)(M[p][q] == zero);
                if (all(keep)) continue;
                const d4 theta = (M[q][q] - M[p][p]) / (two * M[p][q]);
                const d4 sign = pick((m4)(theta >= zero), one, minus);
                const d4 t = sign / ((d4)((m4)theta & magnitude) +
                                     __builtin_ia32_sqrtpd256(theta * theta + one));
                const d4 c = one / __builtin_ia32_sqrtpd256(t * t + one), s = t * c;
                // Where no lane keeps its values (the usual case), no selection.
                if (none(keep)) {
                    rotate(M, V, p, q, c, s);
                } else {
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
            }
        }
    }
}

QUELLAN_AVX2 void solve4(normal4* const N[4], double X[4][3], bool ok[4]) {
    d4 M[4][4], V[4][4];
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            M[a][b] = d4{N[0]->M[a][b], N[1]->M[a][b], N[2]->M[a][b], N[3]->M[a][b]};
            const double e = a == b ? 1.0 : 0.0;
            V[a][b] = d4{e, e, e, e};
        }
    rotations4(M, V);
    for (int l = 0; l < 4; ++l) {
        double Vl[4][4];
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                N[l]->M[a][b] = M[a][b][l];
                Vl[a][b] = V[a][b][l];
            }
        ok[l] = linear_finish(N[l], Vl, X[l]);
    }
}

}  // namespace
#endif

void linear_solve4(normal4* const N[4], double X[4][3], bool ok[4]) {
#if defined(QUELLAN_LANES)
    if (detail::widest() == detail::lanes::four) return solve4(N, X, ok);
#endif
    for (int l = 0; l < 4; ++l) ok[l] = linear_solve(N[l], X[l]);
}

}  // namespace quellan
