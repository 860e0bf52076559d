// The reference optima of the core tests (tests/core/optimum_reference.inc), by an independent
// method: Ipopt on the epigraph form at tol 1e-12 from the point the cases are made from, each
// answer verified (the worst residual at Ipopt's point and a lower bound checked from Ipopt's
// multipliers agree within 1e-9). Prints the table; exits non-zero when a case is not verified.
//
//   optimum_reference > tests/core/optimum_reference.inc
#include <cstdio>

#include "alternatives.h"
#include "optimum_cases.h"
#include "reference.h"

int main() {
    qbench::ipopt_solver ipopt(1e-12);
    int bad = 0;
    std::printf(
        "// Written by bench/optimum_reference.cpp (Ipopt, tol 1e-12, verified within 1e-9).\n");
    for (const optcases::camcase& c : optcases::cases()) {
        qtable::problem p;
        p.name = c.name;
        const std::vector<optcases::view_row> rows = optcases::rows(c);
        p.m = static_cast<int>(rows.size());
        p.A1.assign(3 * rows.size(), 0);
        p.A2 = p.C = p.A1;
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                p.A1[i + k * rows.size()] = rows[i].a1[k];
                p.A2[i + k * rows.size()] = rows[i].a2[k];
                p.C[i + k * rows.size()] = rows[i].c[k];
            }
        for (const optcases::view_row& r : rows) {
            p.b1.push_back(r.b1);
            p.b2.push_back(r.b2);
            p.d.push_back(r.d);
        }
        p.x0[0] = 0.2;
        p.x0[1] = -0.1;
        p.x0[2] = 0.3;
        const qbench::verified v = qbench::verify_ipopt(ipopt, p, p.x0);
        if (!v.ok) ++bad;
        std::printf("    {\"%s\", %.17g},  // upper %.17g lower %.17g%s\n", c.name, v.upper,
                    v.upper, v.lower, v.ok ? "" : " NOT VERIFIED");
    }
    return bad ? 1 : 0;
}
