// Outliers of one point at a threshold eps (pixels), every decision backed by a proof.
//
// A set S of rows is consistent at eps when some point X in front of every row of S has
// r_i(X) <= eps for every i in S. Every decision here comes from the certified optimum of S
// (optimum.h) and nothing else:
//   consistent    at the optimum's point x every row's residual, bounded above with the rounding
//                 errors of its evaluation (upper_residual), is at most eps;
//   inconsistent  the optimum's certified lower bound exceeds eps (its certificate, on at most
//                 four rows of S, shows that no point fits those rows within eps), or no point is
//                 in front of every row (a checked Farkas certificate, again on at most four);
//   undecided     neither (the optimum is not certified, or eps lies within its gap).
//
// Views (outlieropts::view): "consistent" below is said only of sets with rows of two distinct
// views at least; the removal stops, and the search prunes, where the rows left are of one view.
//
// Removal (threshold): while the rows kept are inconsistent, remove the rows of the proof (the
// support set: the rows of the certificate with positive weight). Every removed set is itself
// inconsistent, so every set that is consistent misses at least one of its rows: removal never
// removes only inliers. Then every removed row whose residual at the final point is at most eps
// is given back, and the rows kept are solved again, while any comes back. Where removal leaves
// rows of one view, the pair of one of them and a removed row of another view proven to fit, at
// whose point the most rows fit (then the least F, then the first), comes back first, and the
// give-back starts from that point; two removed rows that fit each other but not the ones left
// are not looked for (the search is). An undecided set stops the removal: a row is never
// removed without a proof. Where the set's optimum ends without a point shown in front of every
// row and without a proof (depth directions that cancel but for a rounding), the first of its
// pairs in row order whose own optimum proves it inconsistent (at most 16 pairs tried) is the
// set's proof instead.
//
// Maximum consensus: the largest consistent set, by a best-first search over the sets of rows
// removed. A node's rows, when inconsistent, branch on the rows of its proof (every consistent
// subset misses one of them); its bound is the rows removed plus the count of disjoint
// inconsistent sets that removal from it finds, which no consistent subset can avoid. The
// removal above gives the first incumbent and the root's bound; every incumbent is a set proven
// consistent at a point. The search ends when no open node's bound is below the incumbent's
// removals (maximum), or after `budget` optimum calls (budget: the best set found and an upper
// bound on the largest size). An undecided node is never taken as consistent, never pruned as
// inconsistent: it still branches on its optimum's support, and its own size stays an upper bound
// on the largest consistent set; if that bound exceeds the incumbent, the answer is undecided.
//
// Exactness: a fixed sequence of the optimum's calls on the rows in their given order, so every
// build returns the same bits and the result depends on nothing but the rows and their order (the
// scene gives each point's rows in a canonical order). No allocation (the caller's scratch), no
// state; any number of threads at once.
#ifndef QUELLAN_OUTLIERS_H
#define QUELLAN_OUTLIERS_H

#include "quellan/optimum.h"

namespace quellan {

// How the inliers of a point came out.
enum class fitstatus : int {
    fit = 0,        // the inliers are proven consistent at opt.x (at least two of them)
    undecided = 1,  // the removal (or the search) met a set neither proven consistent nor
                    // proven inconsistent: its rows are all kept as inliers, unproven
    fewviews = 2,   // the rows kept are of fewer than two views (removal: no row left fits
                    // with a removed row of another view; proven that no set of two views fits
                    // where upper < 2): no point
    badeps = 3      // not run (every flag 0): eps or the relative gap is not a positive finite
                    // number, or the budget is negative or too large for the scratch
};

// How the search for the largest consistent set ended (outlieropts::maximum).
enum class consensusstatus : int {
    none = 0,      // not searched (threshold alone)
    maximum = 1,   // the inliers are a largest consistent set, proven
    budget = 2,    // the optimum-call budget ran out: the best set found; upper bounds the largest
    undecided = 3  // an undecided set (or its subsets) might be larger than the best set found
};

// Short lower-case names ("fit", "undecided", ...; "none", "maximum", "budget", "undecided").
const char* fitname(fitstatus s);
const char* consensusname(consensusstatus s);

// One removed set and its proof that no point fits all its rows within eps.
struct removedset {
    int n;             // 1..4 rows
    int rows[4];       // row indices of the problem, ascending
    double lower;      // the certified lower bound on the minimax value of these rows (> eps);
                       // 0 when the proof is a Farkas certificate (no point in front of them all)
    certificate cert;  // the proof of lower (checkbound(p, cert) holds; cert.n = 0 with Farkas)
    farkas infeas;     // the Farkas proof (checkfarkas(p, infeas) holds; infeas.n = 0 otherwise)
};

struct outlieropts {
    double eps;        // the threshold in pixels (positive, finite)
    double relgap;     // the optimum's relative gap (e.g. 1e-9)
    bool maximum;      // search the largest consistent set after the removal
    long long budget;  // the search's optimum calls at most (>= 0)
    // The view of each row (m ints; rows of one view need not be adjacent), or null: every row a
    // view of its own. A set of rows from fewer than two distinct views is never taken as
    // consistent (nothing fixes its point's depth along the ray), nor searched below.
    const int* view = nullptr;
};

struct outlierresult {
    optresult opt;  // the optimum of the inliers (opt.x the point, opt.F its worst
                    // residual); status notcertified with x NaN where there is no point
    fitstatus fit;
    consensusstatus consensus;
    int inliers;      // rows flagged as inliers
    int nremoved;     // removed sets written into sets[0 .. nremoved-1]
    int upper;        // an upper bound on the size of the largest consistent set
                      // (== inliers when consensus is maximum; m without a search)
    long long calls;  // the optimum's calls made
};

// Bytes of scratch `outliers` needs for m rows and the given budget; -1 when it overflows.
long long outliers_scratch(int m, long long budget);

// An upper bound on r_i(x), rigorous: the rounding errors of u, v and w in double bounded and
// added; the largest double when the depth w is not proven positive.
double upper_residual(const probdata& p, int i, const vec3& x);

// The outliers of p's rows from the start point. inlier: m bytes (1 inlier, 0 outlier);
// sets: room for m removed sets; scratch: outliers_scratch(p.m, o.budget) bytes, 8-byte aligned.
outlierresult outliers(const probdata& p, const vec3& start, const outlieropts& o,
                       unsigned char* inlier, removedset* sets, void* scratch);

}  // namespace quellan

#endif
