// The rows of a scene's point as the scene function takes them, for the scene's tests.
#ifndef QUELLAN_TESTS_SCENE_VIEWS_H
#define QUELLAN_TESTS_SCENE_VIEWS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "problems.h"

namespace {

// A double's bits in the order of its value (the canonical order's key, written here on its own).
long long key_of(double v) {
    long long k;
    std::memcpy(&k, &v, sizeof k);
    return k < 0 ? k ^ std::numeric_limits<long long>::max() : k;
}

// The rows of point p as the scene takes them: the observations whose view is known, whose
// camera is finite with a last row not all zero, and whose u and v are finite, by view, then u,
// then v.
std::vector<qtable::view> canonical_views(const qtable::scenedata& d, long long p) {
    std::vector<std::pair<long long, qtable::view>> rows;
    for (long long i = 0; i < d.K; ++i) {
        if (d.obs[i] != static_cast<double>(p + 1) || std::isnan(d.obs[i + d.K])) continue;
        const qtable::view v = qtable::view_of(d, static_cast<std::size_t>(i));  // P row-major
        bool ok = std::isfinite(v.u) && std::isfinite(v.v);
        for (double e : v.P) ok = ok && std::isfinite(e);
        if (ok && (v.P[8] != 0 || v.P[9] != 0 || v.P[10] != 0 || v.P[11] != 0))
            rows.emplace_back(static_cast<long long>(d.obs[i + d.K]), v);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        if (key_of(a.second.u) != key_of(b.second.u))
            return key_of(a.second.u) < key_of(b.second.u);
        return key_of(a.second.v) < key_of(b.second.v);
    });
    std::vector<qtable::view> views;
    for (const auto& r : rows) views.push_back(r.second);
    return views;
}

}  // namespace

#endif
