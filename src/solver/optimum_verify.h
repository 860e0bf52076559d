// What the certified optimum claims of a point, decided by evaluations with rigorous error bounds
// rather than by residuals in double (whose numerators cancel: u = a.X + b with |b| / |u| up to
// 1e6 on real tracks): that every depth is positive beyond its rounding bound, an upper bound on
// the true worst residual (the residuals' numerators and depths in double-double, every later
// operation rounded outwards), and the exact-fit floor at the point. The status a point gets
// (exactfit, certified and the gap it reports) rests on these, never on F in double alone.
#ifndef QUELLAN_OPTIMUM_VERIFY_H
#define QUELLAN_OPTIMUM_VERIFY_H

#include "optimum_internal.h"

namespace quellan {
namespace opt {

// A point's verdict by bounded evaluation.
struct verified {
    bool front;    // every depth shown positive (double-double, outward)
    double Fup;    // >= the true max_i r_i(X) (Inf when not in front or out of range)
    double floor;  // the exact-fit floor at X: 1e-12 min_i (|a1_i.X| + |b1_i| + |a2_i.X| +
                   // |b2_i| + |a1_i| + |a2_i|) / (w_i + |c_i|) (max-norms), the size of each
                   // row's numerator terms at X and over a unit length, over its depth and the
                   // depth's change over a unit length: a residual below it vanishes to 12
                   // digits of every row's own terms, and to 12 digits of the row's image scale
                   // (|a_i| / |c_i|) where the depth at X is small against the unit length
    bool tight;    // the numerators and depths in double-double (else in double: Fup looser by
                   // a few units of the rows' terms, enough for the floor, not always for a gap)
    bool exact() const { return front && Fup <= floor; }
};

// The bounds at X over every row (m >= 1), tight or quick.
verified verify_at(const probdata& P, const vec3& X, bool tight);

// An upper bound on (Fup - L) / L for 0 < L <= Fup; never negative.
double gap_up(double Fup, double L);

// verify_at with the last point's answer kept: the driver asks about the same point more than
// once (the polish, the near-exact fit, the verdict).
class verifier {
public:
    explicit verifier(const probdata& P) : P_(P) {}
    // The quick bounds (or the tight ones where they are known already).
    const verified& at(const vec3& X) {
        if (!have_ || !same(X)) {
            v_ = verify_at(P_, X, false);
            x_ = X;
            have_ = true;
        }
        return v_;
    }
    // The tight bounds.
    const verified& tight(const vec3& X) {
        if (!have_ || !same(X) || !v_.tight) {
            v_ = verify_at(P_, X, true);
            x_ = X;
            have_ = true;
        }
        return v_;
    }
    // The gap against the quick bound, or the tight one where the quick one is above relgap.
    double gap(const vec3& X, double L, double relgap) {
        const double g = gap_up(at(X).Fup, L);
        return g <= relgap ? g : gap_up(tight(X).Fup, L);
    }

private:
    bool same(const vec3& X) const { return X.x == x_.x && X.y == x_.y && X.z == x_.z; }
    const probdata& P_;
    vec3 x_{0, 0, 0};
    verified v_{false, 0, 0, false};
    bool have_ = false;
};

// The exact-fit floor at X as verify_at forms it, in double alone (no bound: for choosing what
// to try, never for a verdict); 0 where a depth is not positive.
double floor_at(const probdata& P, const vec3& X);

}  // namespace opt
}  // namespace quellan

#endif
