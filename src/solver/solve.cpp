// The descent for C++ callers who do not want to manage the scratch.
#include <vector>

#include "quellan/quellan.h"

namespace quellan {

result solve(const probdata& p, const vec3& x0, double tol) {
    std::vector<double> res(p.m > 0 ? static_cast<std::size_t>(p.m) : 0u);
    const double start[3] = {x0.x, x0.y, x0.z};
    double x[3], err, iters;
    result out;
    out.exit =
        descend(p.A1, p.A2, p.b1, p.b2, p.C, p.d, p.m, start, tol, x, &err, &iters, res.data());
    out.x = vec3{x[0], x[1], x[2]};
    out.err = err;
    out.iters = static_cast<int>(iters);
    return out;
}

}  // namespace quellan
