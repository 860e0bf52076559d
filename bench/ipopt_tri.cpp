// The minimax optimum by Ipopt on the epigraph form (see alternatives.h for the formulation).
#include <cmath>
#include <vector>

#include "IpIpoptApplication.hpp"
#include "IpSolveStatistics.hpp"
#include "IpTNLP.hpp"
#include "alternatives.h"

namespace qbench {

bool have_ipopt() { return true; }

namespace {

using Ipopt::Index;
using Ipopt::Number;

// Variables (x, y, z, g). Constraints 0..m-1: u^2 + v^2 - g^2 w^2 <= 0; m..2m-1: w >= 1e-6.
class epigraph : public Ipopt::TNLP {
public:
    // Each row is scaled by 1/w at the start point, so its scaled w begins at 1, well inside w >=
    // 1e-6. The same factor multiplies u, v and w, which leaves the ratio |(u, v)| / w as it was.
    // Rows whose w is not positive there keep the factor 1.
    epigraph(const qtable::problem& p, const double start[3]) : p_(p) {
        const int m = p.m;
        s_.assign(static_cast<std::size_t>(m), 1.0);
        double g0 = 0;
        for (int i = 0; i < m; ++i) {
            const double w = row(p.C, p.d, i, start);
            if (w > 0 && std::isfinite(w)) s_[i] = 1.0 / w;
            const double u = row(p.A1, p.b1, i, start), v = row(p.A2, p.b2, i, start);
            const double r = std::sqrt(u * u + v * v) / w;
            if (r > g0) g0 = r;
        }
        for (int k = 0; k < 3; ++k) start_[k] = start[k];
        // g starts just above the worst starting residual, so the cone constraints begin with a
        // little slack: a worst value of 0.5 gives about 0.505. The added 1e-12 keeps g positive
        // when every residual is zero.
        start_[3] = g0 * 1.01 + 1e-12;
    }

    double x[4] = {0, 0, 0, 0};
    std::vector<double> lambda;
    // The values of x, lambda and status set here remain if finalize_solution is never called, and
    // solve() then reads them as they stand.
    int status = -1;

    bool get_nlp_info(Index& n, Index& m, Index& nnz_jac_g, Index& nnz_h_lag,
                      IndexStyleEnum& index_style) override {
        n = 4;
        m = 2 * p_.m;
        // Each cone row depends on all four variables and each w row on x, y and z alone, so a
        // view brings 4 + 3 entries.
        nnz_jac_g = 7 * p_.m;
        nnz_h_lag = 10;
        index_style = C_STYLE;
        return true;
    }

    bool get_bounds_info(Index, Number* x_l, Number* x_u, Index, Number* g_l,
                         Number* g_u) override {
        for (int k = 0; k < 3; ++k) {
            // Ipopt by default treats bounds of magnitude 1e19 or more as infinite, so these
            // variables are free.
            x_l[k] = -1e19;
            x_u[k] = 1e19;
        }
        x_l[3] = 0;
        x_u[3] = 1e19;
        for (int i = 0; i < p_.m; ++i) {
            g_l[i] = -1e19;
            g_u[i] = 0;
            // The squared cone constraint cannot see the sign of w, so this bound is what rules
            // out points with negative w.
            g_l[p_.m + i] = 1e-6;
            g_u[p_.m + i] = 1e19;
        }
        return true;
    }

    bool get_starting_point(Index, bool, Number* xs, bool, Number*, Number*, Index, bool,
                            Number*) override {
        for (int k = 0; k < 4; ++k) xs[k] = start_[k];
        return true;
    }

    bool eval_f(Index, const Number* xs, bool, Number& f) override {
        f = xs[3];
        return true;
    }

    bool eval_grad_f(Index, const Number*, bool, Number* g) override {
        g[0] = g[1] = g[2] = 0;
        g[3] = 1;
        return true;
    }

    bool eval_g(Index, const Number* xs, bool, Index, Number* g) override {
        const double G = xs[3];
        for (int i = 0; i < p_.m; ++i) {
            const double u = s_[i] * row(p_.A1, p_.b1, i, xs);
            const double v = s_[i] * row(p_.A2, p_.b2, i, xs);
            const double w = s_[i] * row(p_.C, p_.d, i, xs);
            g[i] = u * u + v * v - G * G * w * w;
            g[p_.m + i] = w;
        }
        return true;
    }

    bool eval_jac_g(Index, const Number* xs, bool, Index, Index, Index* iRow, Index* jCol,
                    Number* val) override {
        const int m = p_.m;
        // Ipopt asks first for the positions, with val null, and later for the values, which must
        // follow the same order. Cone entry (i, k) sits at 4i + k and w entry (i, k) at 4m + 3i +
        // k; with m = 2 the last is 8 + 3 + 2 = 13.
        if (!val) {
            int e = 0;
            for (int i = 0; i < m; ++i)
                for (int k = 0; k < 4; ++k, ++e) {
                    iRow[e] = i;
                    jCol[e] = k;
                }
            for (int i = 0; i < m; ++i)
                for (int k = 0; k < 3; ++k, ++e) {
                    iRow[e] = m + i;
                    jCol[e] = k;
                }
            return true;
        }
        const double G = xs[3];
        int e = 0;
        for (int i = 0; i < m; ++i) {
            const double s = s_[i];
            const double u = s * row(p_.A1, p_.b1, i, xs);
            const double v = s * row(p_.A2, p_.b2, i, xs);
            const double w = s * row(p_.C, p_.d, i, xs);
            for (int k = 0; k < 3; ++k) {
                const double a1 = s * at(p_.A1, i, k), a2 = s * at(p_.A2, i, k),
                             c = s * at(p_.C, i, k);
                val[e++] = 2 * (u * a1 + v * a2 - G * G * w * c);
            }
            val[e++] = -2 * G * w * w;
        }
        for (int i = 0; i < m; ++i)
            for (int k = 0; k < 3; ++k) val[e++] = s_[i] * at(p_.C, i, k);
        return true;
    }

    // The objective g and the w constraints are linear and have no second derivatives. The
    // objective factor is therefore ignored, and only the first m multipliers are read.
    bool eval_h(Index, const Number* xs, bool, Number, Index, const Number* lam, bool, Index,
                Index* iRow, Index* jCol, Number* val) override {
        // Lower triangle of (x, y, z, g): (0,0) (1,0) (1,1) (2,0) (2,1) (2,2) (3,0) .. (3,3).
        if (!val) {
            int e = 0;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c <= r; ++c, ++e) {
                    iRow[e] = r;
                    jCol[e] = c;
                }
            return true;
        }
        for (int e = 0; e < 10; ++e) val[e] = 0;
        const double G = xs[3];
        for (int i = 0; i < p_.m; ++i) {
            const double l = lam[i];
            if (l == 0) continue;
            const double s = s_[i];
            const double w = s * row(p_.C, p_.d, i, xs);
            double a1[3], a2[3], c[3];
            for (int k = 0; k < 3; ++k) {
                a1[k] = s * at(p_.A1, i, k);
                a2[k] = s * at(p_.A2, i, k);
                c[k] = s * at(p_.C, i, k);
            }
            int e = 0;
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q <= r; ++q, ++e)
                    val[e] += l * 2 * (a1[r] * a1[q] + a2[r] * a2[q] - G * G * c[r] * c[q]);
            // Entry (r, c) of the triangle sits at r(r + 1) / 2 + c, so the g row starts at 6 and
            // its diagonal is 9.
            for (int q = 0; q < 3; ++q) val[6 + q] += l * (-4 * G * w * c[q]);
            val[9] += l * (-2 * w * w);
        }
        return true;
    }

    void finalize_solution(Ipopt::SolverReturn st, Index, const Number* xs, const Number*,
                           const Number*, Index mc, const Number*, const Number* lam, Number,
                           const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
        status = static_cast<int>(st);
        // Ipopt's arrays belong to the solver, so the point and the multipliers are copied for use
        // after the run.
        for (int k = 0; k < 4; ++k) x[k] = xs[k];
        lambda.assign(lam, lam + mc);
    }

    double scale(int i) const { return s_[static_cast<std::size_t>(i)]; }

    // Matrices are stored by column with three columns, so the row count is size / 3: with 5 rows,
    // (2, 1) is element 7.
    static double at(const std::vector<double>& M, int i, int k) {
        return M[static_cast<std::size_t>(i) + static_cast<std::size_t>(k) * (M.size() / 3)];
    }
    // Only the first three entries of X are read, so the four-variable iterate can be passed as it
    // is.
    static double row(const std::vector<double>& M, const std::vector<double>& b, int i,
                      const double* X) {
        return (X[0] * at(M, i, 0) + X[1] * at(M, i, 1)) + X[2] * at(M, i, 2) +
               b[static_cast<std::size_t>(i)];
    }

private:
    // Held by reference: the problem must outlive this object, as it does within solve().
    const qtable::problem& p_;
    std::vector<double> s_;
    double start_[4];
};

}  // namespace

struct ipopt_solver::impl {
    Ipopt::SmartPtr<Ipopt::IpoptApplication> app;
};

ipopt_solver::ipopt_solver(double tol) : d_(new impl) {
    d_->app = IpoptApplicationFactory();
    d_->app->Options()->SetIntegerValue("print_level", 0);
    d_->app->Options()->SetStringValue("sb", "yes");
    d_->app->Options()->SetNumericValue("tol", tol);
    d_->app->Options()->SetIntegerValue("max_iter", 3000);
    d_->app->Initialize();
}

ipopt_solver::~ipopt_solver() = default;

bool ipopt_solver::solve(const qtable::problem& p, const double start[3], optimum* out) {
    // The smart pointer keeps the problem object alive after OptimizeTNLP, so its copied results
    // can still be read below.
    Ipopt::SmartPtr<epigraph> nlp = new epigraph(p, start);
    const Ipopt::ApplicationReturnStatus st = d_->app->OptimizeTNLP(GetRawPtr(nlp));
    (void)st;
    for (int k = 0; k < 3; ++k) out->x[k] = nlp->x[k];
    out->status = nlp->status;
    out->iterations =
        Ipopt::IsValid(d_->app->Statistics()) ? d_->app->Statistics()->IterationCount() : -1;
    // The residual is measured again on the unscaled problem, so F does not rest on the solver's
    // own g.
    out->F = worst_residual(p, out->x);

    // KKT check in the residual form: at an optimum with multipliers mu_i of the squared
    // constraints, sum mu_i * 2 p_i w_i grad r_i = 0 (p_i = |(u_i, v_i)|, scaled rows), so the
    // weights l_i = mu_i p_i w_i make a convex combination of the gradients that vanishes.
    double sum[3] = {0, 0, 0}, norms = 0, wsum = 0;
    std::vector<double> weight(static_cast<std::size_t>(p.m), 0.0), resid(weight);
    // lambda holds 2m multipliers, of which the first m belong to the cones. If it is empty, all
    // weights stay zero.
    for (int i = 0; i < p.m && !nlp->lambda.empty(); ++i) {
        const double mu = std::fabs(nlp->lambda[static_cast<std::size_t>(i)]);
        const double s = nlp->scale(i);
        const double u = s * epigraph::row(p.A1, p.b1, i, out->x);
        const double v = s * epigraph::row(p.A2, p.b2, i, out->x);
        const double w = s * epigraph::row(p.C, p.d, i, out->x);
        const double pp = std::sqrt(u * u + v * v);
        const double l = mu * pp * w;
        // Rows without weight are skipped, as are those with zero residual, where the gradient
        // would divide by pp = 0. They keep weight 0 and so stay out of the spread and the support
        // too.
        if (!(l > 0) || !(pp > 0)) continue;
        double g[3], gn = 0;
        for (int k = 0; k < 3; ++k) {
            const double a1 = s * epigraph::at(p.A1, i, k), a2 = s * epigraph::at(p.A2, i, k),
                         c = s * epigraph::at(p.C, i, k);
            g[k] = (u * a1 + v * a2) / (pp * w) - pp / (w * w) * c;
            gn += g[k] * g[k];
            sum[k] += l * g[k];
        }
        norms += l * std::sqrt(gn);
        wsum += l;
        weight[static_cast<std::size_t>(i)] = l;
        resid[static_cast<std::size_t>(i)] = pp / w;
    }
    // The rows that carry weight must attain the worst residual.
    double spread = 0;
    const double F = out->F;
    for (int i = 0; i < p.m; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // The spread is the largest relative shortfall among weighted rows: with F = 2 and a row
        // at 1.9 it is 0.05. Rows at or below a millionth of the total weight count as inactive.
        if (F > 0 && weight[k] > 1e-6 * wsum && (F - resid[k]) / F > spread)
            spread = (F - resid[k]) / F;
    }
    // The rows of largest weight, for a certificate of the lower bound.
    out->nsupport = 0;
    // Up to four rows are taken in order of falling weight, the lower index first on a tie.
    // Weights 5, 3 and 2 give lambda 0.5, 0.3 and 0.2; the shares are of the total over all rows,
    // so they add up to less than 1 when weight is left outside the picks.
    for (int pick = 0; pick < 4; ++pick) {
        int best = -1;
        for (int i = 0; i < p.m; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            bool taken = false;
            for (int t = 0; t < out->nsupport; ++t) taken = taken || out->support[t] == i;
            if (taken || !(weight[k] > 1e-6 * wsum)) continue;
            if (best < 0 || weight[k] > weight[static_cast<std::size_t>(best)]) best = i;
        }
        if (best < 0) break;
        out->support[out->nsupport] = best;
        out->lambda[out->nsupport++] = weight[static_cast<std::size_t>(best)] / wsum;
    }
    // The length of the weighted gradient sum over the sum of the weighted lengths lies between 0,
    // full cancellation, and 1, up to rounding. With no weighted gradient it is set to 1, the
    // worst value.
    out->stationarity =
        norms > 0 ? std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / norms : 1;
    out->spread = spread;
    return true;
}

}  // namespace qbench
