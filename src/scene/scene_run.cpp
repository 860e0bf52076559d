// The scene in one call, outputs and scratch in vectors.
#include "quellan/scene_run.h"

#include <new>

namespace quellan {

// Validates a scene, sizes the result vectors, and hands raw pointers into them to the scene_
// functions. The order is fixed: scene_check, allocation, scene_count, scene_scratch, then
// scene_solve, with the count's result feeding the last two. Faults come back in r.check, while a
// negative scratch size throws. sign_votes reuses the same path with its own flags and keeps only
// the votes buffer.
sceneresult triangulate(scene s, double* votes) {
    sceneresult r;
    r.check = scene_check(&s);
    // Returning here precedes every cast to size_t, and leaves the result vectors unsized.
    if (r.check.fault != scenefault::none) return r;
    const auto N = static_cast<std::size_t>(s.N);
    r.N = s.N;
    for (auto* v : {&r.err, &r.iters, &r.exit, &r.status, &r.valid, &r.gap, &r.views, &r.starterr,
                    &r.repeated})
        v->resize(N);
    r.X.resize(3 * N);
    r.start.resize(3 * N);
    r.negated.resize(static_cast<std::size_t>(s.n));
    r.degenerate.resize(static_cast<std::size_t>(s.n));
    if (s.residuals) r.res.resize(static_cast<std::size_t>(s.K));
    if (s.l2) r.cost.resize(N);
    if (s.details) {
        r.used.resize(static_cast<std::size_t>(s.K));
        r.meanerr.resize(N);
        r.worst.resize(N);
    }
    // These pointers hold only while the vectors keep their storage, so nothing listed here may be
    // resized afterwards.
    sceneout out{r.X.data(),
                 r.err.data(),
                 r.iters.data(),
                 r.exit.data(),
                 r.status.data(),
                 r.valid.data(),
                 r.gap.data(),
                 r.views.data(),
                 r.negated.data(),
                 s.residuals ? r.res.data() : nullptr,
                 r.start.data(),
                 r.starterr.data(),
                 votes,
                 r.repeated.data(),
                 r.degenerate.data(),
                 s.details ? r.used.data() : nullptr,
                 s.details ? r.meanerr.data() : nullptr,
                 s.details ? r.worst.data() : nullptr};
    if (s.threshold > 0) {
        r.inlier.resize(static_cast<std::size_t>(s.K));
        for (auto* v : {&r.outliers, &r.consensus, &r.maxinliers}) v->resize(N);
        out.inlier = r.inlier.data();
        out.outliers = r.outliers.data();
        out.consensus = r.consensus.data();
        out.maxinliers = r.maxinliers.data();
    }
    if (s.l2) out.cost = r.cost.data();
    const long long most = scene_count(s, out);
    if (most > max_views) {
        // The descent indexes one point's rows with 32-bit ints: refused, naming the point.
        long long p = 0;
        while (r.views[static_cast<std::size_t>(p)] <= static_cast<double>(max_views)) ++p;
        // p is the first point over the limit; the unbounded search relies on scene_count having
        // filled r.views.
        r.check = scenecheck{scenefault::toomany, p};
        return r;
    }
    const long long bytes = scene_scratch(s, most);
    if (bytes < 0) throw std::bad_alloc();
    // Adding one covers the division's remainder: with 8-byte doubles, 20 bytes give 2 + 1 = 3
    // elements.
    std::vector<double> scratch(static_cast<std::size_t>(bytes) / sizeof(double) + 1);
    scene_solve(s, out, most, scratch.data());
    return r;
}

std::vector<double> sign_votes(scene s) {
    // Sized before scene_check runs, so a negative n is clamped: 3 gives 6 entries, -1 gives none.
    std::vector<double> votes(2 * static_cast<std::size_t>(s.n > 0 ? s.n : 0));
    s.fixsigns = true;
    s.signs_only = true;
    s.optimum = false;
    s.residuals = false;
    sceneresult r = triangulate(s, votes.data());
    // A fault is reported only as an empty vector, which n = 0 also yields.
    if (r.check.fault != scenefault::none) votes.clear();
    return votes;
}

}  // namespace quellan
