// A whole scene in one call: every point of a set of observations triangulated by the descent
// of quellan, on several threads.
//
//   cameras       P, 3-by-4-by-n, column-major: P(r, c, j) at r + 3c + 12j (0-based)
//   observations  obs, K-by-4, column-major: [point, view, u, v] per row, 1-based indices
//   starts        null (the linear estimate of each point) or N-by-3, column-major
//
// Point p's problem has one row per observation of p that can be used, in the canonical order:
// by view, then by u, then by v (each by the total order of its bits), so that any order of obs
// gives the same bits. An observation is left out (out.used 0) when its point index is NaN, its
// view index is NaN, u or v is not finite, or its camera cannot be used (not finite, or with
// P(3,:) zero: no depth; an affine camera, P(3,:) = (0, 0, 0, d), has depth d). Row k of the
// problem:
//   A1 = P(1,1:3) - u P(3,1:3), b1 = P(1,4) - u P(3,4), A2, b2 likewise with v and P(2,:),
//   C = P(3,1:3), d = P(3,4)
// (each element one product and one difference) from each camera scaled by the power of two
// that brings its largest element into [1, 2): an exact scaling, which leaves every residual,
// gradient and step of the descent as the unscaled rows give them and keeps extreme camera
// scales in range. The cameras marked negated are taken as -P. Its descent gives the bits that
// descend() gives on those rows from the same start and tol.
//
// Camera signs: a camera matrix is defined up to scale, and one with the opposite sign puts the
// points in front of it at negative depths. With fixsigns, a camera is negated when more of the
// points it sees lie at a negative depth P(3,:).[X; 1] at their linear estimates (with rowstart,
// at the least-squares points of their rows; neither depends on the signs) than at a positive
// one, once per scene, whatever the starts. A point counts as behind only on the evidence of its
// rows: where its estimate fits at least ten times better than any point at infinity along its
// rays. Nearly parallel rays meet about as well at infinity as anywhere, and their estimates land
// behind the cameras by chance: such votes never negate a camera.
//
// With optimum and direct, no descent runs: each point's certified optimum starts from its start
// itself (exit pointexit::optimum, iters 0). The optimum needs only a point in front of the
// rows, and the least-squares point of the rows (rowstart) is the cheapest good one.
//
// A point is solved unless fewer than two distinct views remain, its start is not finite, no
// camera that sees it has it in front at the start (without the optimum or with a threshold;
// with the optimum alone such a start goes to the optimum, which moves it in front of every row
// itself or proves that no point is: exit pointexit::optimum, starterr NaN, err NaN where X is in
// front of no row), or its rows or its worst residual are out of the range of doubles (not
// finite; a camera whose scaling is not exact, an element falling below the normal doubles and
// losing bits, its elements spanning more than their range; or an error of 0 from squares that
// underflow): then X is NaN, valid 0 and exit says why. A view seen twice is two rows like any
// other (out.repeated counts them). The rest of the scene is unaffected. A solved point is valid
// when X is finite and in front of every camera that sees it.
//
// The call sequence (nothing here allocates; the caller owns every array):
//   scene_check    one pass over obs: the faults that make the whole call meaningless, and N
//   scene_count    the views of each point (into out.views) and the largest count
//   scene_scratch  the bytes of scratch scene_solve needs
//   scene_solve    every point, on the workers; results into each point's own slots, so the
//                  bits do not depend on the number of workers
// No worker calls anything but the core and the C library's maths.
#ifndef QUELLAN_SCENE_H
#define QUELLAN_SCENE_H

#include "quellan.h"

namespace quellan {

// Point and view indices are below 2^31.
inline constexpr long long max_index = 2147483647LL;

// The descent indexes the rows of one point with 32-bit ints: 3m - 1 <= 2^31 - 1.
inline constexpr long long max_views = 715827882LL;

// At most this many threads work on one scene.
inline constexpr int max_threads = 1024;

struct scene {
    const double* P = nullptr;      // 12n doubles
    int n = 0;                      // cameras
    const double* obs = nullptr;    // 4K doubles
    long long K = 0;                // observations
    const double* start = nullptr;  // 3N doubles, or null for the linear estimates
    long long N = 0;          // points: the rows of start; set by scene_check when start is null
    double tol = 1e-2;        // the active band of the descent
    bool fixsigns = true;     // negate the cameras that see most of their points behind them
    bool optimum = false;     // run the certified optimum after the descent
    bool direct = false;      // with optimum: the optimum straight from the start, no descent
    bool rowstart = false;    // without starts: the least-squares point of each point's rows
                              // (start_normal3) instead of its linear estimate
    bool residuals = false;   // fill out.res
    bool details = false;     // fill out.used, out.meanerr and out.worst
    int threads = 0;          // workers, 1 to max_threads; 0: as many as the work warrants
    bool signs_only = false;  // with fixsigns: decide the signs (and out.votes) and stop there
    double threshold = 0;     // > 0: each point's outliers at this many pixels (outliers.h), X
                              // and err from its inliers; runs the certified optimum
    bool maximum = false;     // with threshold: the largest consistent set, proven
    long long budget = 5000;  // with maximum: the search's optimum calls per point at most
    bool l2 = false;          // with optimum: the least-squares point from the optimum's point
                              // (l2.h), proved global where a proof exists: X, err and out.cost
                              // are its, out.status its l2status + 1, out.gap (cost - lower) /
                              // lower of its proof
};

// Per point (N each) and per camera (n), written by scene_count and scene_solve.
struct sceneout {
    double* X;           // N-by-3, column-major
    double* err;         // the worst residual at X (NaN where not solved); where the optimum
                         // ran, from numerators and depths in double-double
                         // (detail::getres_accurate), never above its error-bounded upper value
    double* iters;       // iterations of the descent (0 where not solved)
    double* exit;        // a pointexit code
    double* status;      // the optimum's optstatus + 1 (with l2: l2status + 1); NaN where it
                         // did not run
    double* valid;       // 1 or 0
    double* gap;         // at the optimum's point its gap (U - lower) / lower, U an
                         // error-bounded upper value of err; at the descent's point, and with a
                         // threshold, (err - lower) / lower; never negative; NaN where the
                         // optimum did not run
    double* views;       // the rows of the point's problem (scene_count: its observations)
    double* negated;     // per camera: 1 when it was negated, else 0
    double* res;         // K: each observation's residual at its point's X (NaN where not solved);
                         // written only with scene::residuals
    double* start;       // N-by-3: the start of each point (NaN where it has none)
    double* starterr;    // the worst residual at the start (NaN where not solved)
    double* votes;       // null, or per camera j: [2j] the points ahead of it, [2j + 1] those
                         // behind it at their linear estimates on the evidence of their rows
                         // (see Camera signs; written with fixsigns); summed
                         // over parts of a scene, they decide its signs as the whole scene does
    double* repeated;    // the rows of the point whose view an earlier row has too
    double* degenerate;  // per camera: 1 when it cannot be used (not finite, or no depth)
    double* used;        // K: 1 where the observation is a row of its point's problem and the
                         // point was solved, else 0; written only with scene::details
    double* meanerr;     // the mean of the point's residuals at X (NaN where not solved)
    double* worst;       // the 1-based row of obs with the worst residual at X (the first in the
                         // canonical order among equals; NaN where not solved); with details
    // With scene::threshold (else null): K, 1 where the observation is an inlier of its point, 0
    // an outlier, NaN where it is no row of a solved point; per point (N) its outliers, how its
    // inliers came out (a consensuscode) and a bound: at most maxinliers of its rows fit
    // together within the threshold (NaN where not solved).
    double* inlier = nullptr;
    double* outliers = nullptr;
    double* consensus = nullptr;
    double* maxinliers = nullptr;
    double* cost = nullptr;  // the sum of the squared residuals at X (NaN where not solved);
                             // written only with scene::l2
};

// How a point's inliers came out at the threshold (sceneout::consensus).
enum class consensuscode : int {
    fit = 1,        // removal's inliers, proven to fit within the threshold at X
    maximum = 2,    // a largest set that fits, proven
    budget = 3,     // the search's budget ran out: the best set found (maxinliers bounds it)
    undecided = 4,  // a set neither proven to fit nor proven not to stopped removal or the
                    // search (its rows kept, unproven)
    fewviews = 5    // fewer than two observations fit together: no point (not valid)
};

// Why a point came out as it did.
enum class pointexit : int {
    looptest = 1,  // the descent's exits, as exitkind
    revert = 2,
    direction = 3,
    step = 4,
    nonfinite = 5,  // the rows, or the worst residual, out of the range of doubles
    repeated = 6,   // no longer given: a view seen twice is solved as two rows
    fewviews = 7,   // fewer than two distinct views that can be used
    nostart = 8,    // the start is not finite (or there is no linear estimate)
    behind = 9,     // the start is behind every camera that sees the point
    optimum = 10    // solved by the optimum from the start, no descent (scene::direct)
};

// Faults of a whole call.
enum class scenefault : int {
    none = 0,
    point = 1,       // obs(row, 1) is not an integer from 1 to max_index
    pointabove = 2,  // obs(row, 1) is above N, the rows of start
    view = 3,        // obs(row, 2) is not an integer from 1 to max_index
    viewabove = 4,   // obs(row, 2) is above n
    toomany = 6      // a point has more than max_views observations (row: the point)
};

struct scenecheck {
    scenefault fault;
    long long row;  // 0-based row of obs with the first fault
};

// The first fault of obs, in row order (within a row the point before the view); a NaN index
// is no fault (the observation is left out). Without starts, sets s->N to the largest point
// index (0 for no observations).
scenecheck scene_check(scene* s);

// out.views[p] = observations of point p (a NaN point index counts for none); returns the
// largest.
long long scene_count(const scene& s, const sceneout& out);

// The workers scene_solve runs: s.threads, or with 0 as many as the work warrants (a minimum
// number of observations each, measured in bench/), at most the processors online.
int scene_workers(const scene& s);

// Bytes of scratch for scene_solve, given scene_count's answer; -1 when it overflows. Shared:
// the grouping (8 bytes per point and per observation), with fixsigns a byte per point, and the
// scaled cameras (97 bytes each);
// per worker: the rows of the largest point (104 bytes each), the optimum's scratch and, when the
// cameras are few, 16 bytes per camera for the sign counts.
long long scene_scratch(const scene& s, long long most_views);

// Every point. out.views must hold scene_count's counts.
void scene_solve(const scene& s, const sceneout& out, long long most_views, void* scratch);

// The rows of camera j from its 12 elements Pj (column-major 3-by-4), negated when asked.
void camera_rows(const double* Pj, bool negate, double P1[4], double P2[4], double P3[4]);

// Row k of an m-row problem (column-major, stride m) from a camera's rows and the image point
// (u, v): A1 = P1(1:3) - u P3(1:3), b1 = P1(4) - u P3(4), A2, b2 likewise with v and P2,
// C = P3(1:3), d = P3(4), each element one product and one difference.
void view_row(const double P1[4], const double P2[4], const double P3[4], double u, double v, int k,
              int m, double* A1, double* A2, double* b1, double* b2, double* C, double* d);

// Whether this build has the certified optimum: every build has it (true); kept for callers
// that ask.
bool scene_has_optimum();

// The exact power-of-two scaling of a camera's 12 elements: Pj times 2^e with its largest
// magnitude in [1, 2) (as given where it is 0 or not finite). Every bit of what is computed from
// the scaled rows and is homogeneous in them (residuals, unit gradients, steps, the linear
// estimate's unit equations) is as from the given ones wherever neither under- nor overflows.
void camera_scaled(const double* Pj, double out[12]);

// Whether camera j can be used: finite, and P(3,:) not all zero.
bool camera_usable(const double* Pj);

// The processors the system has online.
int scene_cores();

}  // namespace quellan

#endif
