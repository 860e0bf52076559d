// Stand-ins when Ipopt or Eigen is not installed: the benchmarks then skip those methods.
#include "alternatives.h"

namespace qbench {

#ifndef QBENCH_HAVE_IPOPT
bool have_ipopt() { return false; }
struct ipopt_solver::impl {};
ipopt_solver::ipopt_solver(double) {}
ipopt_solver::~ipopt_solver() = default;
bool ipopt_solver::solve(const qtable::problem&, const double*, optimum*) { return false; }
#endif

#ifndef QBENCH_HAVE_EIGEN
bool have_eigen() { return false; }
bool dlt(const qtable::problem&, double*) { return false; }
#endif

}  // namespace qbench
