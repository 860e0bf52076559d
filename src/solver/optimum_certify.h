// The certificate's preparation: from a small set's solution (its point, value gamma and
// multipliers) the weights and vectors of a certificate of L = gamma (1 - delta), closed on the
// three equations and handed to checkbound() (certificate.h), which alone decides.
#ifndef QUELLAN_OPTIMUM_CERTIFY_H
#define QUELLAN_OPTIMUM_CERTIFY_H

#include "optimum_internal.h"

namespace quellan {
namespace opt {

// The rows of a certificate at the small set's point: unit numerator directions and the
// numerator gradients.
struct cert_rows {
    double n1[4], n2[4], an[4][3], hv[4][3], w[4];
};

// Fills *cr at s.X (its double part); false where a row's numerator length or depth is not
// positive there.
bool prepare_cert_rows(const probdata& P, const small_set& s, cert_rows* cr);

// A certificate of L = gamma (1 - delta) from the small set's solution: weights mu_t from the
// multipliers (mu = lam / w), vectors z_t = mu_t (1 - delta/2) n_t + tau_t n_t^perp (n_t the unit
// numerator direction), mu and tau corrected together (the residual of the three equations in
// double) until the equations hold, then rounded; checkbound_in_unit_range() decides, after the
// first correction and again after a second.
bool make_certificate(const probdata& P, const small_set& s, const cert_rows& cr, double delta,
                      certificate* c, const vec3* centre = nullptr);

// checkbound() where it checks c on its rows brought to unit range by exact powers of two
// (certificate.cpp), false where that scaling would round. A certificate that passes it passes
// checkbound() on the same rows and certificate rescaled by any exact powers of two (the rows,
// the coordinates or the numerators; the weights and vectors to match) that keep every value a
// normal double or zero: checkbound() brings them to the same rows in unit range, bit for bit.
bool checkbound_in_unit_range(const probdata& p, const certificate& c);

}  // namespace opt
}  // namespace quellan

#endif
