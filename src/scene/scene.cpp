// The scene: grouping of the observations by point, camera signs, and every point's descent on
// the workers.
#include "quellan/scene.h"

#include <cmath>

#include "quellan/l2.h"
#include "quellan/optimum.h"
#include "quellan/outliers.h"
#include "quellan/quellan.h"
#include "quellan_internal.h"
#include "threads.h"

namespace quellan {

static_assert(max_threads == detail::max_workers, "one limit of threads");

namespace {

// Points go to the workers in chunks of this many, each worker claiming the next chunk of a pass
// when it has finished its last: a worker on a processor that other work shares takes fewer
// chunks instead of holding up the call. What a point gets depends on its own data alone, not
// on the worker that solves it, and the camera-sign counts are integers: the same bits whoever
// takes which chunk.
const long long chunk = 16;

// The passes over the points, each with its own chunk counter: the linear estimates; in the
// second pass, the points of 2 to 8 views (one per view count) and the others.
const int passes = 10;
const int pass_linear = 0, pass_rest = 1;

// The counters lie this many apart (64 bytes), each on a cache line of its own. After the
// passes' chunk counters: the points whose first pass is done, and whether the second may begin
// (the camera signs decided).
const int counter_stride = 8;
const int slot_done = passes, slot_ready = passes + 1, slots = passes + 2;

// Each worker's part of the scratch starts on a cache line of its own.
const long long line = 64;

// What a point that is not solved reports.
const double nan_value = __builtin_nan("");

// The relative gap the optimum is asked to certify.
const double optimum_relgap = 1e-9;
// The least-squares point's proof: its relative gap and the parts its second chance may split.
const double l2_relgap = 1e-12;
const int l2_budget = 64;

// An index from 1 to max_index, as a double; -1 when it is anything else.
long long index_of(double v) {
    if (!(v >= 1.0 && v <= static_cast<double>(max_index))) return -1;
    const long long k = static_cast<long long>(v);
    return static_cast<double>(k) == v ? k : -1;
}

bool finite(double v) { return v - v == 0.0; }

bool scaled_exactly(const double* Pj, const double* Q);

// The default: a worker for each this many observations, at most the processors online. A
// thread costs tens of microseconds to start and join; measured (quellan_scene_bench
// --default-threads, bench/results/scene_threads.md), two threads were slower than one up to
// about 600 observations and faster from about 1200.
const long long obs_per_worker = 1024;

long long workers_for(const scene& s) {
    const long long chunks = (s.N + chunk - 1) / chunk;
    long long w = s.threads;
    if (w < 1) {
        w = s.K / obs_per_worker;
        const long long most = detail::cores();
        if (w > most) w = most;
    }
    if (w > detail::max_workers) w = detail::max_workers;
    if (w > chunks) w = chunks;
    return w < 1 ? 1 : w;
}

// The cameras up to which each worker counts the signs of its points in scratch of its own (16
// bytes a camera); beyond, one pass after the estimates counts them, so that no scratch grows as
// workers times cameras.
const long long counted_cameras = 4096;

bool counts_per_worker(const scene& s) { return s.fixsigns && s.n <= counted_cameras; }

// The scratch, carved from the caller's block in this order, each part a multiple of 8 bytes.
struct layout {
    long long first, order, cams, camok, trusted, counts, touched, worker;  // byte offsets
    long long rows, res, opt;  // within one worker's part
    long long flags;           // the outliers' flags and scratch, from opt (with a threshold)
    long long per_worker, total;
    long long workers;  // workers_for(s), asked once
};

bool add(long long a, long long b, long long* out) { return !__builtin_add_overflow(a, b, out); }
bool mul(long long a, long long b, long long* out) { return !__builtin_mul_overflow(a, b, out); }

bool plan(const scene& s, long long most_views, layout* L) {
    const long long mm = most_views > 0 ? most_views : 1;
    const long long T = workers_for(s);
    L->workers = T;
    long long a, b;
    bool ok = true;
    L->first = 0;
    ok = ok && add(s.N, 1, &a) && mul(a, 8, &a) && add(L->first, a, &L->order);
    ok = ok && mul(s.K, 8, &a) && add(L->order, a, &L->cams);
    ok = ok && mul(s.n, 96, &a) && add(L->cams, a, &L->camok);
    ok = ok && add(s.n, 7, &a) && add(L->camok, a / 8 * 8, &L->trusted);
    ok = ok && add(s.fixsigns ? s.N : 0, 7, &a) && add(L->trusted, a / 8 * 8, &L->counts);
    ok = ok && mul(counts_per_worker(s) ? s.n : 0, 16, &a) && mul(a, T, &a) &&
         add(L->counts, a, &L->touched);
    // Then a byte a worker (its counts are zeroed), and room to start the workers' parts on a
    // cache line.
    ok = ok && add(T, 7, &a) && add(L->touched, a / 8 * 8, &L->worker);
    // One worker: the problem's rows (12 doubles each), its residuals, and the optimum's
    // scratch.
    L->rows = 0;
    ok = ok && mul(mm, 96, &a) && add(L->rows, a, &L->res);
    ok = ok && mul(mm, 8, &a) && add(L->res, a, &L->opt);
    b = 0;
    if (s.optimum) {
        // The least-squares point runs after the optimum, in the same scratch.
        long long need = mm > max_index ? -1 : optimum_scratch(static_cast<int>(mm));
        if (s.l2 && need >= 0) {
            const long long more = l2_scratch(static_cast<int>(mm), l2_budget);
            if (more > need) need = more;
        }
        ok = ok && need >= 0 && mul(need, 8, &b);
    }
    L->flags = b;
    if (s.threshold > 0) {
        // The outliers: a flag a row, the view of each row (an int), then their own scratch
        // (which holds the optimum's).
        long long need =
            mm > max_index ? -1 : outliers_scratch(static_cast<int>(mm), s.maximum ? s.budget : 0);
        if (s.l2 && need >= 0) {
            // After them, in the same scratch, the inliers' rows and their least-squares point.
            const long long more = (12 * mm + l2_scratch(static_cast<int>(mm), l2_budget)) * 8;
            if (more > need) need = more;
        }
        ok = ok && need >= 0 && add(b, (mm + 7) / 8 * 8, &b) && add(b, (4 * mm + 7) / 8 * 8, &b) &&
             add(b, need, &b);
    }
    ok = ok && add(L->opt, b, &a) && add(a, line - 1, &a);
    L->per_worker = a / line * line;
    ok = ok && mul(L->per_worker, T, &a) && add(a, line, &a) && add(L->worker, a, &L->total);
    return ok;
}

// Everything the workers share; each writes only the slots of its own points and its own part
// of the scratch.
struct job {
    const scene* s;
    const sceneout* out;
    const long long* first;  // N + 1: point p's observations are order[first[p] .. first[p+1]),
                             // the rows of its problem first, in the canonical order
    long long* order;
    const double* cams;          // 12n: the cameras, each scaled by its power of two
    const unsigned char* camok;  // camera j can be used: 1, or 2 where its elements span more
                                 // than the normal doubles (its points refused as nonfinite)
    unsigned char* trusted;      // with fixsigns, per point: its estimate's vote behind a camera
                                 // counts (trusted_behind)
    long long* counts;           // per worker, n pairs: points ahead, points behind (or null)
    unsigned char* touched;      // per worker: 1 once its counts are zeroed
    char* worker_base;           // on a cache line
    layout L;
    long long workers;
    long long most;   // the views of the largest point
    bool estimates;   // the first pass computes the linear estimates (into X)
    long long* next;  // the counters (slots of them, counter_stride apart): per pass the next
                      // chunk to claim, then slot_done and slot_ready
};

// The next chunk of the pass for the calling worker (at or past the end when there are none).
inline long long claim(const job& J, int pass) {
    return __atomic_fetch_add(J.next + counter_stride * pass, 1LL, __ATOMIC_RELAXED);
}

struct workspace {
    double *A1, *A2, *b1, *b2, *C, *d, *res;
    double* opt;
};

workspace workspace_of(const job& J, int w) {
    char* base = J.worker_base + J.L.per_worker * w;
    const long long mm = J.most > 0 ? J.most : 1;
    double* rows = reinterpret_cast<double*>(base + J.L.rows);
    workspace ws;
    ws.A1 = rows;
    ws.A2 = rows + 3 * mm;
    ws.C = rows + 6 * mm;
    ws.b1 = rows + 9 * mm;
    ws.b2 = rows + 10 * mm;
    ws.d = rows + 11 * mm;
    ws.res = reinterpret_cast<double*>(base + J.L.res);
    ws.opt = reinterpret_cast<double*>(base + J.L.opt);
    return ws;
}

// The 0-based camera of observation i.
inline long long camera_of(const scene& s, long long i) {
    return static_cast<long long>(s.obs[i + s.K]) - 1;
}

// A double's bits as a signed integer in the order of its value (-0 before +0, NaN at the ends):
// a total order, so that the canonical order does not depend on the order of obs.
inline long long order_key(double v) {
    long long k;
    __builtin_memcpy(&k, &v, sizeof k);
    return k < 0 ? k ^ 0x7fffffffffffffffLL : k;
}

// Observation i before k in a point's canonical order: by view, then u, then v.
inline bool canonical_before(const scene& s, long long i, long long k) {
    const double vi = s.obs[i + s.K], vk = s.obs[k + s.K];
    if (vi != vk) return vi < vk;
    const long long ui = order_key(s.obs[i + 2 * s.K]), uk = order_key(s.obs[k + 2 * s.K]);
    if (ui != uk) return ui < uk;
    return order_key(s.obs[i + 3 * s.K]) < order_key(s.obs[k + 3 * s.K]);
}

// Whether observation i can be a row: its view known, its camera usable, u and v finite.
inline bool usable_row(const job& J, long long i) {
    const scene& s = *J.s;
    const double v = s.obs[i + s.K];
    return v == v && J.camok[static_cast<long long>(v) - 1] && finite(s.obs[i + 2 * s.K]) &&
           finite(s.obs[i + 3 * s.K]);
}

inline void swap_slots(long long* a, long long* b) {
    const long long t = *a;
    *a = *b;
    *b = t;
}

// Sorts o[0..m) by before: insertion for a few, heapsort beyond (in place, no allocation).
template <class Less>
void sort_slots(long long* o, long long m, Less before) {
    if (m <= 16) {
        for (long long k = 1; k < m; ++k)
            for (long long l = k; l > 0 && before(o[l], o[l - 1]); --l)
                swap_slots(o + l, o + l - 1);
        return;
    }
    const auto sift = [&](long long root, long long end) {
        for (long long child; (child = 2 * root + 1) < end; root = child) {
            if (child + 1 < end && before(o[child], o[child + 1])) ++child;
            if (!before(o[root], o[child])) return;
            swap_slots(o + root, o + child);
        }
    };
    for (long long k = m / 2; k-- > 0;) sift(k, m);
    for (long long end = m - 1; end > 0; --end) {
        swap_slots(o, o + end);
        sift(0, end);
    }
}

// Point p's rows: the observations that can be used, moved to the front of its slots in the
// canonical order, their count into out.views and the repeated views into out.repeated. Why the
// point cannot be solved whatever its start (0 when it can).
int refusal(const job& J, long long p) {
    const scene& s = *J.s;
    long long* o = J.order + J.first[p];
    const long long all = J.first[p + 1] - J.first[p];
    long long m = 0;
    for (long long k = 0; k < all; ++k)
        if (usable_row(J, o[k])) swap_slots(o + m++, o + k);
    sort_slots(o, m, [&s](long long i, long long k) { return canonical_before(s, i, k); });
    long long distinct = m > 0 ? 1 : 0;
    for (long long k = 1; k < m; ++k) distinct += s.obs[o[k] + s.K] != s.obs[o[k - 1] + s.K];
    J.out->views[p] = static_cast<double>(m);
    J.out->repeated[p] = static_cast<double>(m - distinct);
    if (distinct < 2) return static_cast<int>(pointexit::fewviews);
    return 0;
}

// The rows of point p's problem (after refusal): order[first[p] .. first[p] + rows_of(p)).
inline long long rows_of(const job& J, long long p) {
    return static_cast<long long>(J.out->views[p]);
}

// The camera's rows from its scaled elements, negated where marked (and fixed asks for the
// signs as fixed).
inline void camera_rows(const job& J, long long j, double P1[4], double P2[4], double P3[4],
                        bool fixed) {
    quellan::camera_rows(J.cams + 12 * j, fixed && J.out->negated[j] != 0, P1, P2, P3);
}

// Row k of m of a point's problem, observation i seen by camera j (negated where negate): what
// camera_rows and view_row make of the camera's scaled elements, the same operations.
inline void scene_row(const job& J, long long i, long long j, bool negate, int k, int m, double* A1,
                      double* A2, double* b1, double* b2, double* C, double* d) {
    const scene& s = *J.s;
    const double* P = J.cams + 12 * j;
    double minus[12];
    if (negate) {
        for (int e = 0; e < 12; ++e) minus[e] = -P[e];
        P = minus;
    }
    const double u = s.obs[i + 2 * s.K], v = s.obs[i + 3 * s.K];
    for (int c = 0; c < 3; ++c) {
        A1[k + c * m] = P[3 * c] - u * P[2 + 3 * c];
        A2[k + c * m] = P[1 + 3 * c] - v * P[2 + 3 * c];
        C[k + c * m] = P[2 + 3 * c];
    }
    b1[k] = P[9] - u * P[11];
    b2[k] = P[10] - v * P[11];
    d[k] = P[11];
}

template <class F>
void each_point(const job& J, int pass, F&& f) {
    const long long N = J.s->N;
    for (long long c = claim(J, pass); c * chunk < N; c = claim(J, pass)) {
        const long long end = (c + 1) * chunk < N ? (c + 1) * chunk : N;
        for (long long p = c * chunk; p < end; ++p) f(p);
    }
}

// The normal matrix of point p's equations.
void normal_of(const job& J, long long p, normal4* M) {
    const scene& s = *J.s;
    *M = normal4{};
    for (long long k = J.first[p]; k < J.first[p] + rows_of(J, p); ++k) {
        const long long i = J.order[k];
        double P1[4], P2[4], P3[4];
        camera_rows(J, camera_of(s, i), P1, P2, P3, false);
        linear_add(M, P1, P2, P3, s.obs[i + 2 * s.K], s.obs[i + 3 * s.K]);
    }
}

double pow2(int k);
int exponent_of(double v);

// x times a power of two that brings its largest element near 1, where that element is normal
// and its square would leave the range of doubles (below 2^-400 or above 2^400); else x as it is.
void near_one(double x[3]) {
    const double big = std::fmax(std::fmax(std::fabs(x[0]), std::fabs(x[1])), std::fabs(x[2]));
    if (!(big >= 0x1p-1022 && big < Inf) || (big >= 0x1p-400 && big <= 0x1p400)) return;
    const int e = exponent_of(big);
    const double f1 = pow2(-(e / 2)), f2 = pow2(-(e - e / 2));
    for (int j = 0; j < 3; ++j) x[j] = x[j] * f1 * f2;
}

// How many times the worst residual at a point's estimate must fall below that of every point at
// infinity along its rays for its vote behind a camera to count (trusted_behind).
const double behind_evidence = 10;

// The residual of row k at the homogeneous point (X, t), its depth taken by its magnitude: a
// point behind the camera is measured as one in front (Inf where the depth is 0, or NaN).
double unsigned_residual(const workspace& ws, int k, int m, const double X[3], double t) {
    const auto at = [&](const double* M, double c) {
        return ((X[0] * M[k] + X[1] * M[k + m]) + X[2] * M[k + 2 * m]) + c * t;
    };
    double u = at(ws.A1, ws.b1[k]), v = at(ws.A2, ws.b2[k]), w = std::fabs(at(ws.C, ws.d[k]));
    // The quotient is the same for (u, v, w) times any power of two: where their squares would
    // leave the range of doubles, the largest is brought near 1 first.
    double uvw[3] = {u, v, w};
    near_one(uvw);
    u = uvw[0];
    v = uvw[1];
    w = uvw[2];
    const double r = std::sqrt(u * u + v * v) / w;
    return r == r ? r : Inf;
}

// Whether point p's estimate X, at a negative depth for a camera that sees it, lies there on the
// evidence of its rows rather than of its noise: its worst residual (depths by their magnitude)
// is below 1/behind_evidence of that of the best point at infinity along the rays of its first
// four rows (each ray's direction A1_k x A2_k). Rays that are nearly parallel meet about as well
// at infinity as anywhere, and their estimate lands on either side of it by chance: the camera
// signs are then no longer decided by a coin toss of estimates (two correct cameras negated
// because the estimates of half their points fell behind them). The rows are built into ws.
bool trusted_behind(const job& J, long long p, const double X[3], const workspace& ws) {
    const scene& s = *J.s;
    const int m = static_cast<int>(rows_of(J, p));
    for (int k = 0; k < m; ++k) {
        const long long i = J.order[J.first[p] + k];
        scene_row(J, i, camera_of(s, i), false, k, m, ws.A1, ws.A2, ws.b1, ws.b2, ws.C, ws.d);
    }
    double F = 0;
    for (int k = 0; k < m; ++k) F = std::fmax(F, unsigned_residual(ws, k, m, X, 1));
    double far = Inf;
    for (int q = 0; q < m && q < 4; ++q) {
        // The ray's direction from the two rows each brought near 1 by a power of two (only its
        // direction counts, and products of small rows would underflow).
        double a[3], b[3];
        for (int j = 0; j < 3; ++j) {
            a[j] = ws.A1[q + j * m];
            b[j] = ws.A2[q + j * m];
        }
        near_one(a);
        near_one(b);
        const double ray[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                               a[0] * b[1] - a[1] * b[0]};
        double worst = 0;
        for (int k = 0; k < m; ++k) worst = std::fmax(worst, unsigned_residual(ws, k, m, ray, 0));
        far = std::fmin(far, worst);
    }
    return F < Inf && F * behind_evidence < far;
}

// The depth of X for camera j as given.
inline double depth_of(const scene& s, long long j, const double X[3]) {
    const double* Pj = s.P + 12 * j;
    return ((X[0] * Pj[2] + X[1] * Pj[5]) + X[2] * Pj[8]) + Pj[11];
}

// Point p's vote at its estimate X: whether its vote behind a camera counts (into J.trusted:
// where X lies behind a camera that sees it, it does so on the evidence, trusted_behind), and
// with counts, its vote added to each camera that sees it: ahead when X is at a positive depth,
// behind when at a negative one (where the vote behind is trusted: a vote ahead never
// negates). Nothing is counted of an X that is not finite. The depths go through ws.res.
void vote(const job& J, long long p, const double X[3], const workspace& ws, long long* counts) {
    const scene& s = *J.s;
    const long long lo = J.first[p];
    const int m = static_cast<int>(rows_of(J, p));
    const bool count = counts && finite(X[0]) && finite(X[1]) && finite(X[2]);
    bool behind = false;
    for (int k = 0; k < m; ++k) {
        const long long j = camera_of(s, J.order[lo + k]);
        const double depth = depth_of(s, j, X);
        ws.res[k] = depth;
        behind = behind || depth < 0;
        if (count && depth > 0) ++counts[2 * j];
    }
    // The depths are kept: trusted_behind writes only the rows.
    const bool trusted = !behind || trusted_behind(J, p, X, ws);
    J.trusted[p] = trusted ? 1 : 0;
    if (!count || !behind || !trusted) return;
    for (int k = 0; k < m; ++k)
        if (ws.res[k] < 0) ++counts[2 * camera_of(s, J.order[lo + k]) + 1];
}

// The least-squares point of point p's rows (the signs as given: the start does not depend on
// them) to report; false when it has none (then the linear estimate is the start). The sums of
// start_normal3 on the rows' elements as scene_row forms them, without the rows.
template <class Report>
bool row_start(const job& J, long long p, Report&& report) {
    const scene& s = *J.s;
    const long long lo = J.first[p];
    const long long m = rows_of(J, p);
    double n[6] = {0, 0, 0, 0, 0, 0}, r[3] = {0, 0, 0};
    for (int e = 0; e < 2; ++e) {
        // The u equations (camera row 1 and u), then the v equations (row 2 and v).
        const double* obs = s.obs + (2 + e) * s.K;
        for (long long k = 0; k < m; ++k) {
            const long long i = J.order[lo + k];
            const double* Q = J.cams + 12 * camera_of(s, i);
            const double w = obs[i];
            const double x = Q[e] - w * Q[2], y = Q[e + 3] - w * Q[5], z = Q[e + 6] - w * Q[8];
            start_normal3_add(n, r, x, y, z, Q[e + 9] - w * Q[11]);
        }
    }
    vec3 X;
    if (!start_normal3_of(n, r, &X)) return false;
    const double x[3] = {X.x, X.y, X.z};
    report(p, x);
    return true;
}

// After the first pass of every point (called by the worker that finished the last): the camera
// signs from the points' votes, then the second pass let begin. The counts, summed over the
// workers' own (a worker that has not zeroed its counts has counted no point); or, with many
// cameras, counted here (into out.votes, or as ahead minus behind into out.negated; exact in a
// double below 2^53 points).
void decide_signs(const job& J) {
    const scene& s = *J.s;
    const sceneout& out = *J.out;
    if (s.fixsigns) {
        if (!J.counts) {
            double* votes = out.votes;
            for (long long j = 0; votes && j < 2 * s.n; ++j) votes[j] = 0;
            for (long long p = 0; p < s.N; ++p) {
                if (out.exit[p] != 0) continue;
                const double X[3] = {out.X[p], out.X[p + s.N], out.X[p + 2 * s.N]};
                if (!(finite(X[0]) && finite(X[1]) && finite(X[2]))) continue;
                for (long long k = J.first[p]; k < J.first[p] + rows_of(J, p); ++k) {
                    const long long j = camera_of(s, J.order[k]);
                    const double depth = depth_of(s, j, X);
                    const bool behind = depth < 0 && J.trusted[p];
                    if (votes) {
                        votes[2 * j] += depth > 0 ? 1 : 0;
                        votes[2 * j + 1] += behind ? 1 : 0;
                    } else {
                        out.negated[j] += depth > 0 ? 1 : behind ? -1 : 0;
                    }
                }
            }
            for (int j = 0; j < s.n; ++j)
                out.negated[j] =
                    (votes ? votes[2 * j + 1] > votes[2 * j] : out.negated[j] < 0) ? 1 : 0;
        } else {
            for (int j = 0; j < s.n; ++j) {
                long long ahead = 0, behind = 0;
                for (long long w = 0; w < J.workers; ++w) {
                    if (!__atomic_load_n(J.touched + w, __ATOMIC_ACQUIRE)) continue;  // no points
                    ahead += J.counts[2 * (s.n * w + j)];
                    behind += J.counts[2 * (s.n * w + j) + 1];
                }
                out.negated[j] = behind > ahead ? 1 : 0;
                if (out.votes) {
                    out.votes[2 * j] = static_cast<double>(ahead);
                    out.votes[2 * j + 1] = static_cast<double>(behind);
                }
            }
        }
    }
    __atomic_store_n(J.next + counter_stride * slot_ready, 1LL, __ATOMIC_RELEASE);
}

// First pass: every point's rows in the canonical order, the refusals, and (with estimates)
// the linear estimate of every other point into X, twelve at a time (with rowstart, the
// least-squares point of its rows where it has one); with counts per worker,
// each camera's count of points ahead of it and behind it.
void linear_worker(void* ctx, int w) {
    const job& J = *static_cast<const job*>(ctx);
    const scene& s = *J.s;
    const sceneout& out = *J.out;
    const workspace ws = workspace_of(J, w);
    long long* counts = J.counts ? J.counts + 2 * s.n * w : nullptr;
    if (counts) {
        for (long long j = 0; j < 2 * s.n; ++j) counts[j] = 0;
        __atomic_store_n(J.touched + w, 1, __ATOMIC_RELEASE);
    }
    long long reported = 0;  // points done since the last publish
    const auto report = [&](long long p, const double* X) {
        for (int k = 0; k < 3; ++k) out.X[p + k * s.N] = X ? X[k] : nan_value;
        if (s.fixsigns && X) vote(J, p, X, ws, counts);
        ++reported;
    };
    // The points done so far counted in; the worker that counts in the last decides the signs.
    const auto publish = [&] {
        if (reported == 0) return;
        const long long before =
            __atomic_fetch_add(J.next + counter_stride * slot_done, reported, __ATOMIC_ACQ_REL);
        if (before + reported == s.N) decide_signs(J);
        reported = 0;
    };
    const int many = 12;
    normal4 M[many];
    normal4* N[many];
    for (int k = 0; k < many; ++k) N[k] = &M[k];
    long long pending[many];
    int n = 0;
    const auto solve = [&] {
        double X[many][3];
        bool ok[many];
        linear_solve_many(N, n, X, ok);
        for (int l = 0; l < n; ++l) report(pending[l], ok[l] ? X[l] : nullptr);
        n = 0;
    };
    const auto one = [&](long long p) {
        const int why = refusal(J, p);
        out.exit[p] = why;
        if (why != 0 || !J.estimates) {
            report(p, nullptr);
            return;
        }
        if (s.rowstart && row_start(J, p, report)) return;
        normal_of(J, p, N[n]);
        pending[n++] = p;
        if (n == many) solve();
    };
    for (long long c = claim(J, pass_linear); c * chunk < s.N; c = claim(J, pass_linear)) {
        const long long end = (c + 1) * chunk < s.N ? (c + 1) * chunk : s.N;
        for (long long p = c * chunk; p < end; ++p) one(p);
        publish();
    }
    solve();
    publish();
}

// A point refused: x0 is its start where it has one (or null).
void unsolved(const job& J, long long p, int why, const double* x0) {
    const scene& s = *J.s;
    const sceneout& out = *J.out;
    out.X[p] = out.X[p + s.N] = out.X[p + 2 * s.N] = nan_value;
    for (int k = 0; k < 3; ++k) out.start[p + k * s.N] = x0 ? x0[k] : nan_value;
    out.starterr[p] = nan_value;
    out.err[p] = nan_value;
    out.iters[p] = 0;
    out.exit[p] = why;
    out.status[p] = nan_value;
    out.valid[p] = 0;
    out.gap[p] = nan_value;
    if (s.details) out.meanerr[p] = out.worst[p] = nan_value;
    if (s.l2) out.cost[p] = nan_value;
    if (s.residuals)
        for (long long k = J.first[p]; k < J.first[p + 1]; ++k) out.res[J.order[k]] = nan_value;
    if (s.threshold > 0) {
        out.outliers[p] = out.consensus[p] = out.maxinliers[p] = nan_value;
        for (long long k = J.first[p]; k < J.first[p + 1]; ++k) out.inlier[J.order[k]] = nan_value;
    }
}

// The rows of one problem: A1, A2 and C m-by-3 (column-major), b1, b2 and d m each, and the
// residuals.
struct rowset {
    double *A1, *A2, *b1, *b2, *C, *d, *res;
};

void finish(const job& J, long long p, const rowset& R, double* opt, vec3 X, double iters, int exit,
            const double* FX);

// Point p's problem and start, before its descent: false when the point is not solved or is
// solved here (its slots then written). Otherwise its rows into R, its start into x0 and
// out.start, and (with starterr) the worst residual there into out.starterr. A start behind
// every camera that sees the point refuses it (behind), but with the optimum (with a threshold
// too: the outliers' first optimum) goes to the optimum straight, which moves it in front of every
// row itself or proves that no point is (exit optimum, starterr NaN); opt: the optimum's scratch.
bool prepare(const job& J, long long p, const rowset& R, double x0[3], bool starterr, double* opt) {
    const scene& s = *J.s;
    const sceneout& out = *J.out;
    const long long N = s.N;
    const int why = static_cast<int>(out.exit[p]);
    if (why != 0) {
        unsolved(J, p, why, nullptr);
        return false;
    }
    if (s.start) {
        x0[0] = s.start[p];
        x0[1] = s.start[p + N];
        x0[2] = s.start[p + 2 * N];
    } else {
        x0[0] = out.X[p];
        x0[1] = out.X[p + N];
        x0[2] = out.X[p + 2 * N];
    }
    if (!(finite(x0[0]) && finite(x0[1]) && finite(x0[2]))) {
        unsolved(J, p, static_cast<int>(pointexit::nostart), x0);
        return false;
    }
    const int m = static_cast<int>(rows_of(J, p));
    bool inrange = true;
    for (int k = 0; k < m; ++k) {
        const long long i = J.order[J.first[p] + k];
        const long long j = camera_of(s, i);
        inrange = inrange && J.camok[j] == 1;
        scene_row(J, i, j, out.negated[j] != 0, k, m, R.A1, R.A2, R.b1, R.b2, R.C, R.d);
        for (int c = 0; c < 3; ++c)
            inrange = inrange && finite(R.A1[k + c * m]) && finite(R.A2[k + c * m]);
        inrange = inrange && finite(R.b1[k]) && finite(R.b2[k]);
    }
    if (!inrange) {  // a camera out of range, or an image point so far out that its row
                     // overflows
        unsolved(J, p, static_cast<int>(pointexit::nonfinite), x0);
        return false;
    }
    const vec3 S{x0[0], x0[1], x0[2]};
    bool ahead = false;
    for (int k = 0; k < m && !ahead; ++k) ahead = detail::affine(R.C, R.d[k], k, m, S) > 0;
    if (!ahead && s.optimum) {
        for (int k = 0; k < 3; ++k) out.start[p + k * N] = x0[k];
        out.starterr[p] = nan_value;
        finish(J, p, R, opt, S, 0, static_cast<int>(pointexit::optimum), &Inf);
        return false;
    }
    if (!ahead) {
        unsolved(J, p, static_cast<int>(pointexit::behind), x0);
        return false;
    }
    for (int k = 0; k < 3; ++k) out.start[p + k * N] = x0[k];
    if (starterr) out.starterr[p] = getres(R.A1, R.A2, R.b1, R.b2, R.C, R.d, m, &S, R.res);
    return true;
}

// Whether every row's u and v (of the inliers in, where not null) are exactly 0 at X: an error
// of 0 that is no underflow.
bool exact_fit(const rowset& R, int m, const vec3& X, const unsigned char* in) {
    for (int k = 0; k < m; ++k)
        if ((!in || in[k]) && (detail::affine(R.A1, R.b1[k], k, m, X) != 0 ||
                               detail::affine(R.A2, R.b2[k], k, m, X) != 0))
            return false;
    return m > 0;
}

// What is reported of point p after its descent ended at X (exit: a pointexit code; without a
// descent, X is the start). FX: the worst residual at X where it is known (and the residuals
// are not asked for), else null.
void finish(const job& J, long long p, const rowset& R, double* opt, vec3 X, double iters, int exit,
            const double* FX) {
    const scene& s = *J.s;
    const sceneout& out = *J.out;
    const long long N = s.N;
    const int m = static_cast<int>(rows_of(J, p));
    double F = FX ? *FX : getres(R.A1, R.A2, R.b1, R.b2, R.C, R.d, m, &X, R.res);
    double status = nan_value, gap = nan_value, cost = nan_value;
    const unsigned char* in = nullptr;  // the inliers (with a threshold)
    int* view = nullptr;                // with a threshold, each row's view: 0, 1, ... in order
    if (s.threshold > 0) {
        unsigned char* flags = reinterpret_cast<unsigned char*>(opt) + J.L.flags;
        const long long most = J.most > 0 ? J.most : 1;
        view = reinterpret_cast<int*>(flags + (most + 7) / 8 * 8);
        void* scratch = flags + (most + 7) / 8 * 8 + (4 * most + 7) / 8 * 8;
        // The rows of one view are adjacent (the canonical order).
        for (int k = 0; k < m; ++k)
            view[k] = k == 0 ? 0
                             : view[k - 1] + (camera_of(s, J.order[J.first[p] + k]) !=
                                              camera_of(s, J.order[J.first[p] + k - 1]));
        const probdata pd{R.A1, R.A2, R.b1, R.b2, R.C, R.d, m};
        const outlieropts oo{s.threshold, optimum_relgap, s.maximum, s.budget, view};
        const outlierresult r = outliers(pd, X, oo, flags, nullptr, scratch);
        in = flags;
        X = r.opt.x;  // NaN where no two rows fit together
        detail::getres_accurate(pd, X, R.res);
        status = static_cast<double>(static_cast<int>(r.opt.status) + 1);
        // fewviews where the removal alone ran or the search proved it; a search stopped by its
        // budget (or an undecided set) before it found two views that fit says so instead.
        const bool proven =
            r.consensus == consensusstatus::none || r.consensus == consensusstatus::maximum;
        const consensuscode c = r.fit == fitstatus::fewviews && proven    ? consensuscode::fewviews
                                : r.fit == fitstatus::undecided           ? consensuscode::undecided
                                : r.consensus == consensusstatus::maximum ? consensuscode::maximum
                                : r.consensus == consensusstatus::budget  ? consensuscode::budget
                                : r.consensus == consensusstatus::undecided
                                    ? consensuscode::undecided
                                    : consensuscode::fit;
        int outl = 0;
        F = 0;  // the worst residual of the inliers
        for (int k = 0; k < m; ++k) {
            outl += flags[k] == 0;
            if (flags[k] && R.res[k] > F) F = R.res[k];
        }
        if (r.fit == fitstatus::fewviews) F = status = nan_value;
        if (!(finite(X.x) && finite(X.y) && finite(X.z))) F = nan_value;  // no point: no error
        if (r.opt.lower > 0) gap = std::fmax(0.0, (F - r.opt.lower) / r.opt.lower);
        if (s.l2 && r.fit != fitstatus::fewviews) {
            // The least-squares point of the inliers, from their optimum: their rows in order.
            double* rows = static_cast<double*>(scratch);
            int mi = 0;
            for (int k = 0; k < m; ++k) mi += flags[k] != 0;
            double *A1 = rows, *A2 = rows + 3 * mi, *C = rows + 6 * mi, *b1 = rows + 9 * mi,
                   *b2 = rows + 10 * mi, *d = rows + 11 * mi;
            for (int k = 0, q = 0; k < m; ++k) {
                if (!flags[k]) continue;
                for (int j = 0; j < 3; ++j) {
                    A1[q + j * mi] = R.A1[k + j * m];
                    A2[q + j * mi] = R.A2[k + j * m];
                    C[q + j * mi] = R.C[k + j * m];
                }
                b1[q] = R.b1[k];
                b2[q] = R.b2[k];
                d[q] = R.d[k];
                ++q;
            }
            const probdata pi{A1, A2, b1, b2, C, d, mi};
            const l2result lr = l2fromoptimum(pi, r.opt, l2_relgap, l2_budget, rows + 12 * mi);
            status = static_cast<double>(static_cast<int>(lr.status) + 1);
            gap = lr.lower > 0 ? (lr.cost - lr.lower) / lr.lower : nan_value;
            cost = lr.cost;
            if (finite(lr.x.x) && finite(lr.x.y) && finite(lr.x.z)) {
                X = lr.x;
                getres(R.A1, R.A2, R.b1, R.b2, R.C, R.d, m, &X, R.res);
                F = 0;
                for (int k = 0; k < m; ++k)
                    if (flags[k] && R.res[k] > F) F = R.res[k];
            }
        }
        out.outliers[p] = outl;
        out.consensus[p] = static_cast<double>(static_cast<int>(c));
        out.maxinliers[p] = r.upper;
        for (int k = 0; k < m; ++k) out.inlier[J.order[J.first[p] + k]] = flags[k];
    } else if (s.optimum) {
        const probdata pd{R.A1, R.A2, R.b1, R.b2, R.C, R.d, m};
        const optresult o = optimum(pd, X, optimum_relgap, opt);
        status = static_cast<double>(static_cast<int>(o.status) + 1);
        bool taken = false;
        // The point the optimum started from (the start, or the descent's point) is kept only
        // where it is in front of every row and no worse: its F leaves out a row it is behind,
        // so a start behind one camera could look better than the optimum's point in front.
        bool ahead = true;
        for (int k = 0; k < m && ahead; ++k) ahead = detail::affine(R.C, R.d[k], k, m, X) > 0;
        if ((o.F <= F || !ahead) && finite(o.x.x) && finite(o.x.y) && finite(o.x.z)) {
            X = o.x;
            taken = true;
        }
        // The error at the point returned from numerators and depths in double-double: in
        // double they cancel on near-exact tracks, and err came out above the optimum's
        // error-bounded upper value U of F (by 2e-9 relative on the dinosaur) while its gap
        // claimed 1e-9. Within a few units of its last digit, it is never above U.
        F = detail::getres_accurate(pd, X, R.res);
        // At the optimum's point its own gap, against U; elsewhere (the descent's point) from
        // err.
        if (o.lower > 0) gap = taken ? o.gap : std::fmax(0.0, (F - o.lower) / o.lower);
        // A point in front of no row (a start behind every camera, the optimum's proof that no
        // point is in front of them all): no error to report.
        bool front = false;
        for (int k = 0; k < m && !front; ++k) front = detail::affine(R.C, R.d[k], k, m, X) > 0;
        if (!front) F = gap = nan_value;
        if (s.l2) {
            const l2result r = l2fromoptimum(pd, o, l2_relgap, l2_budget, opt);
            status = static_cast<double>(static_cast<int>(r.status) + 1);
            gap = r.lower > 0 ? (r.cost - r.lower) / r.lower : nan_value;
            cost = r.cost;
            if (finite(r.x.x) && finite(r.x.y) && finite(r.x.z)) {
                X = r.x;
                F = getres(R.A1, R.A2, R.b1, R.b2, R.C, R.d, m, &X, R.res);
            }
        }
    }
    bool valid = finite(X.x) && finite(X.y) && finite(X.z);
    for (int k = 0; k < m && valid; ++k)
        valid = (in && !in[k]) || detail::affine(R.C, R.d[k], k, m, X) > 0;
    if (valid && in) {  // inliers of two distinct views: one view's ray does not fix the point
        int first = -1;
        bool two = false;
        for (int k = 0; k < m && !two; ++k)
            if (in[k]) {
                if (first < 0) first = view[k];
                two = view[k] != first;
            }
        valid = two;
    }
    if (valid && !(F > 0 && F < Inf) && !exact_fit(R, m, X, in)) {
        // Out of the range of doubles: an infinite error, or 0 from squares that underflow.
        double x0[3];
        for (int k = 0; k < 3; ++k) x0[k] = out.start[p + k * N];
        unsolved(J, p, static_cast<int>(pointexit::nonfinite), x0);
        out.starterr[p] = nan_value;
        return;
    }
    if (s.details) {
        double sum = 0;
        int n = 0, worst = -1;  // over the inliers
        for (int k = 0; k < m; ++k) {
            if (in && !in[k]) continue;
            sum += R.res[k];
            ++n;
            if (worst < 0 || R.res[k] > R.res[worst]) worst = k;
        }
        if (worst < 0) worst = 0;
        out.meanerr[p] = n > 0 ? sum / n : nan_value;
        // No row is the worst at a point that is not there (X not finite: its residuals NaN).
        const bool there = finite(X.x) && finite(X.y) && finite(X.z);
        out.worst[p] =
            n > 0 && there ? static_cast<double>(J.order[J.first[p] + worst] + 1) : nan_value;
        for (int k = 0; k < m; ++k) out.used[J.order[J.first[p] + k]] = 1;
    }
    out.X[p] = X.x;
    out.X[p + N] = X.y;
    out.X[p + 2 * N] = X.z;
    out.err[p] = F;
    out.iters[p] = iters;
    out.exit[p] = static_cast<double>(exit);
    out.status[p] = status;
    if (s.l2) out.cost[p] = cost;
    out.valid[p] = valid ? 1 : 0;
    out.gap[p] = gap;
    if (s.residuals) {
        for (int k = 0; k < m; ++k) out.res[J.order[J.first[p] + k]] = R.res[k];
        for (long long k = J.first[p] + m; k < J.first[p + 1]; ++k) out.res[J.order[k]] = nan_value;
    }
}

// The pointexit code of a descent's exit.
int exit_of(exitkind how) { return static_cast<int>(how) + 1; }

// Points of 2 to this many rows are solved eight at a time (batch), the others one by one.
const int batch_views = 8;
static_assert(batch_views < passes, "a chunk counter for every batched view count");

// The rows of point p where it goes to a batch, else 0: fixed by the first pass, so that the
// workers of the second agree on it whatever they have written meanwhile.
inline long long batched(const job& J, long long p) {
    const long long m = rows_of(J, p);
    return m >= 2 && m <= batch_views ? m : 0;
}

// The descent of one point in a lane of a batch: the core's descent (detail::descent), its
// step's bisection run side by side with seven others (bisect_packed_until) where descend()
// runs stepsize(), so the point gets descend()'s bits.
struct lane {
    long long p;  // the point, or -1 when the lane is free
    rowset R;
    detail::descent D;
};

// From the top of the descent's loop to the bracket of the next step's bisection (true;
// [*lower, *upper] and the midpoint *t), or to the end of the descent (false; L.D.how).
bool to_bisection(detail::lanes form, lane& L, int m, double tol, double* lower, double* upper,
                  double* t) {
    const rowset& R = L.R;
    const probdata pd{R.A1, R.A2, R.b1, R.b2, R.C, R.d, m};
    if (!detail::descent_begin(form, &L.D, pd, tol, R.res, nullptr)) return false;
    if (detail::step_bracket(L.D.lo, L.D.hi, lower, upper, t)) return true;
    return detail::descent_step(&L.D, 0.0);  // an empty interval: the step is 0, the end
}

// The step t the bisection gave, and on to the next bisection (true) or the end (false).
bool after_step(detail::lanes form, lane& L, int m, double tol, double t, double* lower,
                double* upper, double* tnext) {
    return detail::descent_step(&L.D, t) && to_bisection(form, L, m, tol, lower, upper, tnext);
}

// Lanes of a batch: two blocks of four side by side (bisect_packed_until).
const int batch_lanes = 8;

// The scratch of a batch, on the worker's stack: each lane's rows and residuals, and the rows
// side by side for the bisections.
struct batchrows {
    double rows[batch_lanes][13 * batch_views];
    double packed[2][48 * batch_views];
};

// The points of exactly m views, m from 2 to batch_views, in the chunks the worker claims:
// eight descents at a time, a lane whose descent ends taking the next point while the others go
// on.
void batch(const job& J, int m, const workspace& ws, batchrows* B) {
    const scene& s = *J.s;
    const detail::lanes form = detail::widest();
    // The points of m views in the chunks the worker claims.
    long long c = claim(J, m), p = c * chunk;
    const auto next_point = [&]() -> long long {
        const long long N = s.N;
        while (c * chunk < N) {
            const long long end = (c + 1) * chunk < N ? (c + 1) * chunk : N;
            for (; p < end; ++p)
                if (batched(J, p) == m) return p++;
            c = claim(J, m);
            p = c * chunk;
        }
        return -1;
    };
    lane lanes[batch_lanes];
    // Each block: A1, A2 and C (4 * 3m doubles each), then b1, b2 and d (4 * m).
    probdata four[2];
    for (int g = 0; g < 2; ++g) {
        double* q = B->packed[g];
        four[g] = probdata{q, q + 12 * m, q + 36 * m, q + 40 * m, q + 24 * m, q + 44 * m, m};
        for (int e = 0; e < 48 * m; ++e) q[e] = 0.0;
    }
    vec3 X[batch_lanes], dir[batch_lanes];
    double lower[batch_lanes], upper[batch_lanes], t[batch_lanes];
    for (int k = 0; k < batch_lanes; ++k) {
        double* r = B->rows[k];
        lanes[k].R = rowset{r, r + 3 * m, r + 9 * m, r + 10 * m, r + 6 * m, r + 11 * m, r + 12 * m};
        X[k] = dir[k] = vec3{0.0, 0.0, 0.0};
        lower[k] = upper[k] = t[k] = 0.0;
    }
    // Lane k's rows into its block, side by side with the others'.
    const auto pack = [&](int k) {
        const rowset& R = lanes[k].R;
        double* q = B->packed[k / 4];
        const int l = k % 4;
        for (int e = 0; e < 3 * m; ++e) {
            q[4 * e + l] = R.A1[e];
            q[12 * m + 4 * e + l] = R.A2[e];
            q[24 * m + 4 * e + l] = R.C[e];
        }
        for (int e = 0; e < m; ++e) {
            q[36 * m + 4 * e + l] = R.b1[e];
            q[40 * m + 4 * e + l] = R.b2[e];
            q[44 * m + 4 * e + l] = R.d[e];
        }
    };
    // A lane's descent ended. After a step made things worse (not in the first iteration,
    // which starts from Fprev = descent_first_Fprev), X is the point before it, whose worst
    // residual is Fprev: the same pass on the same point.
    const auto done = [&](const lane& L) {
        const detail::descent& D = L.D;
        const bool known = D.how == exitkind::revert && D.iter > 1 && !s.residuals && !s.details;
        finish(J, L.p, L.R, ws.opt, D.X, static_cast<double>(D.iter), exit_of(D.how),
               known ? &D.Fprev : nullptr);
    };
    // Lane k takes points until one needs a bisection (true) or there are none left (false).
    const auto fill = [&](int k) {
        lane& L = lanes[k];
        for (;;) {
            L.p = next_point();
            if (L.p < 0) return false;
            double x0[3];
            if (!prepare(J, L.p, L.R, x0, false, ws.opt)) continue;
            detail::descent_init(&L.D, x0);
            const bool more = to_bisection(form, L, m, s.tol, &lower[k], &upper[k], &t[k]);
            // The first iteration always begins with the worst residual at the start.
            J.out->starterr[L.p] = L.D.F;
            if (more) {
                pack(k);
                return true;
            }
            done(L);
        }
    };
    int live = 0;
    for (int k = 0; k < batch_lanes; ++k) {
        if (fill(k)) live |= 1 << k;
        X[k] = lanes[k].D.X;
        dir[k] = lanes[k].D.dir;
    }
    while (live) {
        const int ended = detail::bisect_packed_until(form, four, X, dir, lower, upper, t, live);
        for (int k = 0; k < batch_lanes; ++k) {
            if (!(ended & (1 << k))) continue;
            lane& L = lanes[k];
            if (!after_step(form, L, m, s.tol, t[k], &lower[k], &upper[k], &t[k])) {
                done(L);
                if (!fill(k)) live &= ~(1 << k);
            }
            X[k] = L.D.X;
            dir[k] = L.D.dir;
        }
    }
}

// Second pass: every point's problem, its descent, and what is reported of it.
void solve_worker(void* ctx, int w) {
    const job& J = *static_cast<const job*>(ctx);
    const scene& s = *J.s;
    workspace ws = workspace_of(J, w);
    const rowset R{ws.A1, ws.A2, ws.b1, ws.b2, ws.C, ws.d, ws.res};
    if (s.optimum && s.direct) {
        // No descent: every point's optimum from its start (prepare's worst residual there).
        each_point(J, pass_rest, [&](long long p) {
            double x0[3];
            if (!prepare(J, p, R, x0, true, ws.opt)) return;
            finish(J, p, R, ws.opt, vec3{x0[0], x0[1], x0[2]}, 0,
                   static_cast<int>(pointexit::optimum),
                   s.residuals ? nullptr : &J.out->starterr[p]);
        });
        return;
    }
    batchrows B;
    for (int m = 2; m <= batch_views; ++m) batch(J, m, ws, &B);
    each_point(J, pass_rest, [&](long long p) {
        if (batched(J, p) != 0) return;
        const long long m = rows_of(J, p);
        double x0[3];
        if (!prepare(J, p, R, x0, true, ws.opt)) return;
        double x[3], err, iters;
        const exitkind how = descend(R.A1, R.A2, R.b1, R.b2, R.C, R.d, static_cast<int>(m), x0,
                                     s.tol, x, &err, &iters, R.res);
        finish(J, p, R, ws.opt, vec3{x[0], x[1], x[2]}, iters, exit_of(how), nullptr);
    });
}

// A worker's part of the call: the first pass, once every point has had it (and the signs are
// decided) the second. One start of the workers for both: a worker that starts late finds the
// first pass done and goes on to the second.
void scene_worker(void* ctx, int w) {
    const job& J = *static_cast<const job*>(ctx);
    const scene& s = *J.s;
    if (s.N == 0 && w == 0) decide_signs(J);
    linear_worker(ctx, w);
    while (!__atomic_load_n(J.next + counter_stride * slot_ready, __ATOMIC_ACQUIRE))
        detail::let_others_run();
    if (s.fixsigns && s.signs_only) return;
    solve_worker(ctx, w);
}

}  // namespace

scenecheck scene_check(scene* s) {
    long long top = 0;
    for (long long i = 0; i < s->K; ++i) {
        const double pv = s->obs[i], jv = s->obs[i + s->K];
        const long long p = pv != pv ? 0 : index_of(pv);
        if (p < 0) return scenecheck{scenefault::point, i};
        if (s->start && p > s->N) return scenecheck{scenefault::pointabove, i};
        const long long j = jv != jv ? 0 : index_of(jv);
        if (j < 0) return scenecheck{scenefault::view, i};
        if (j > s->n) return scenecheck{scenefault::viewabove, i};
        if (p > top) top = p;
    }
    if (!s->start) s->N = top;
    return scenecheck{scenefault::none, 0};
}

long long scene_count(const scene& s, const sceneout& out) {
    for (long long p = 0; p < s.N; ++p) out.views[p] = 0;
    for (long long i = 0; i < s.K; ++i)
        if (s.obs[i] == s.obs[i]) out.views[static_cast<long long>(s.obs[i]) - 1] += 1;
    long long most = 0;
    for (long long p = 0; p < s.N; ++p)
        if (out.views[p] > most) most = static_cast<long long>(out.views[p]);
    return most;
}

long long scene_scratch(const scene& s, long long most_views) {
    layout L{};
    return plan(s, most_views, &L) ? L.total : -1;
}

void scene_solve(const scene& s, const sceneout& out, long long most_views, void* scratch) {
    layout L{};
    if (!plan(s, most_views, &L)) return;
    char* base = static_cast<char*>(scratch);
    long long* first = reinterpret_cast<long long*>(base + L.first);
    long long* order = reinterpret_cast<long long*>(base + L.order);
    double* cams = reinterpret_cast<double*>(base + L.cams);
    unsigned char* camok = reinterpret_cast<unsigned char*>(base + L.camok);

    // Group the observations by point (those of a NaN point index in none): first[p + 1] starts
    // at the first slot of point p and moves along as its observations are placed, ending at
    // the first slot of point p + 1.
    first[0] = 0;
    if (s.N > 0) first[1] = 0;
    for (long long p = 1; p < s.N; ++p)
        first[p + 1] = first[p] + static_cast<long long>(out.views[p - 1]);
    for (long long i = 0; i < s.K; ++i) {
        if (s.obs[i] != s.obs[i]) continue;
        const long long p = static_cast<long long>(s.obs[i]) - 1;
        order[first[p + 1]++] = i;
    }
    for (long long i = 0; s.details && i < s.K; ++i) out.used[i] = 0;
    for (long long i = 0; s.residuals && i < s.K; ++i) out.res[i] = nan_value;
    for (long long i = 0; s.threshold > 0 && i < s.K; ++i) out.inlier[i] = nan_value;

    for (int j = 0; j < s.n; ++j) {
        camok[j] = camera_usable(s.P + 12 * j) ? 1 : 0;
        camera_scaled(s.P + 12 * j, cams + 12 * j);
        if (camok[j] && !scaled_exactly(s.P + 12 * j, cams + 12 * j)) camok[j] = 2;
        out.degenerate[j] = camok[j] ? 0 : 1;
        out.negated[j] = 0;
    }

    job J;
    J.s = &s;
    J.out = &out;
    J.first = first;
    J.order = order;
    J.cams = cams;
    J.camok = camok;
    J.trusted = reinterpret_cast<unsigned char*>(base + L.trusted);
    J.counts = counts_per_worker(s) ? reinterpret_cast<long long*>(base + L.counts) : nullptr;
    J.touched = reinterpret_cast<unsigned char*>(base + L.touched);
    J.worker_base = base + L.worker +
                    (line - reinterpret_cast<unsigned long long>(base + L.worker) % line) % line;
    J.L = L;
    J.workers = L.workers;
    J.most = most_views;
    J.estimates = !s.start || s.fixsigns;
    long long counters[slots * counter_stride] = {};
    J.next = counters;
    for (long long w = 0; J.counts && w < J.workers; ++w) J.touched[w] = 0;
    detail::run_workers(static_cast<int>(J.workers), scene_worker, &J);
}

void camera_rows(const double* Pj, bool negate, double P1[4], double P2[4], double P3[4]) {
    for (int c = 0; c < 4; ++c) {
        P1[c] = negate ? -Pj[3 * c] : Pj[3 * c];
        P2[c] = negate ? -Pj[1 + 3 * c] : Pj[1 + 3 * c];
        P3[c] = negate ? -Pj[2 + 3 * c] : Pj[2 + 3 * c];
    }
}

void view_row(const double P1[4], const double P2[4], const double P3[4], double u, double v, int k,
              int m, double* A1, double* A2, double* b1, double* b2, double* C, double* d) {
    for (int c = 0; c < 3; ++c) {
        A1[k + c * m] = P1[c] - u * P3[c];
        A2[k + c * m] = P2[c] - v * P3[c];
        C[k + c * m] = P3[c];
    }
    b1[k] = P1[3] - u * P3[3];
    b2[k] = P2[3] - v * P3[3];
    d[k] = P3[3];
}

namespace {

// 2^k for k from -1022 to 1023, from its bits.
double pow2(int k) {
    const unsigned long long bits = static_cast<unsigned long long>(k + 1023) << 52;
    double v;
    __builtin_memcpy(&v, &bits, sizeof v);
    return v;
}

// The binary exponent of a finite v > 0: 2^e <= v < 2^(e+1).
int exponent_of(double v) {
    int shift = 0;
    if (v < pow2(-1022)) {  // subnormal: exactly scaled up first
        v *= pow2(600);
        shift = 600;
    }
    unsigned long long bits;
    __builtin_memcpy(&bits, &v, sizeof bits);
    return static_cast<int>((bits >> 52) & 0x7ff) - 1023 - shift;
}

}  // namespace

void camera_scaled(const double* Pj, double out[12]) {
    double big = 0;
    for (int e = 0; e < 12; ++e) big = std::fmax(big, std::fabs(Pj[e]));
    // The scaling 2^k in two factors, each representable; the first keeps every element in
    // range (exact), only the second may round elements far below the largest.
    const int k = big > 0 && finite(big) ? -exponent_of(big) : 0;
    const int k1 = k / 2, k2 = k - k1;
    for (int e = 0; e < 12; ++e) out[e] = Pj[e] * pow2(k1) * pow2(k2);
}

namespace {

// Whether camera_scaled's Q is Pj times a power of two, every element: else some fell below the
// normal doubles and lost bits (a coefficient of 1.797e308 beside ones like 1.1), the camera's
// elements span more than the range of doubles, and its rows are not the camera's.
bool scaled_exactly(const double* Pj, const double* Q) {
    double big = 0, qbig = 0;
    for (int e = 0; e < 12; ++e) {
        big = std::fmax(big, std::fabs(Pj[e]));
        qbig = std::fmax(qbig, std::fabs(Q[e]));
    }
    if (!(big > 0)) return true;
    // Q = Pj 2^s with s the difference of the largest elements' exponents; each element checked
    // by scaling Q back in two steps, exact wherever the scaling was.
    const int sh = exponent_of(qbig) - exponent_of(big);
    const int s1 = sh / 2, s2 = sh - s1;
    for (int e = 0; e < 12; ++e)
        if (Q[e] * pow2(-s1) * pow2(-s2) != Pj[e]) return false;
    return true;
}

}  // namespace

bool camera_usable(const double* Pj) {
    for (int e = 0; e < 12; ++e)
        if (!finite(Pj[e])) return false;
    // An affine camera (last row 0 0 0 d) has depth d everywhere: usable.
    return Pj[2] != 0 || Pj[5] != 0 || Pj[8] != 0 || Pj[11] != 0;
}

int scene_workers(const scene& s) { return static_cast<int>(workers_for(s)); }

bool scene_has_optimum() { return true; }

int scene_cores() { return detail::cores(); }

}  // namespace quellan
