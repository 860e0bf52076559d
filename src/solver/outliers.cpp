// Outliers at a threshold (outliers.h): the removal of proven inconsistent sets, the give-back,
// and the best-first search for the largest consistent set.
#include "quellan/outliers.h"

#include <cmath>

#include "quellan_internal.h"

namespace quellan {
namespace {

using u64 = unsigned long long;

bool finite(double v) { return v - v == 0; }

// |x*a0| + |y*a1| + |z*a2| + |b| for row i of M, b: the size of the terms of one affine value.
double termsize(const double* M, double b, int i, int m, const vec3& X) {
    return ((std::fabs(X.x * M[i]) + std::fabs(X.y * M[i + m])) + std::fabs(X.z * M[i + 2 * m])) +
           std::fabs(b);
}

double det3(const double M[3][3]) {
    return (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
            M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0])) +
           M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
}

// The point that minimises sum_i u_i^2 + v_i^2 over the rows of p (the algebraic fit), by
// Cramer's rule on its normal equations; `fallback` where that has no finite solution. A start
// of the rows' own: the optimum of a subset converges from it in fewer steps than from the
// optimum of a larger set, which an outlier pulls away.
vec3 algebraic(const probdata& p, const vec3& fallback) {
    const int m = p.m;
    double N[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, r[3] = {0, 0, 0};
    for (int i = 0; i < m; ++i) {
        const double a1[3] = {p.A1[i], p.A1[i + m], p.A1[i + 2 * m]};
        const double a2[3] = {p.A2[i], p.A2[i + m], p.A2[i + 2 * m]};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) N[a][b] = N[a][b] + (a1[a] * a1[b] + a2[a] * a2[b]);
            r[a] = r[a] - (a1[a] * p.b1[i] + a2[a] * p.b2[i]);
        }
    }
    const double D = det3(N);
    double x[3];
    for (int k = 0; k < 3; ++k) {
        double M[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) M[a][b] = b == k ? r[a] : N[a][b];
        x[k] = det3(M) / D;
    }
    if (!(finite(x[0]) && finite(x[1]) && finite(x[2]))) return fallback;
    return vec3{x[0], x[1], x[2]};
}

// The outcome of one subset's optimum.
enum class verdict { fits, fails, undecided };

struct judged {
    optresult o;  // rows renumbered to the problem's
    verdict v;
    int np;        // the proof's rows (fails), or the optimum's support (undecided)
    int prows[4];  // ascending problem rows
    double lower;  // the proof's bound (0 for a Farkas proof)
};

// A node of the search: the set of rows removed, as the chain of its parents' removals.
struct node {
    u64 hash;    // the xor of the removed rows' keys
    int parent;  // -1 at the root
    int elem;    // the row this node removes beyond its parent's
    int f;       // a lower bound on the removals of any consistent set below it
    int g;       // rows removed
    int slot;    // its evaluation (evals), -1 until evaluated
    int pad;
};

struct evaluation {
    vec3 x;  // the node's optimum point: its children start there
    int nb;  // the rows it branches on
    int b[4];
};

struct layout {
    long long W, nodes, evals, hashcap;
    long long rows, map, opt, bits, node, eval, heap, table, total;
};

bool add(long long a, long long b, long long* out) { return !__builtin_add_overflow(a, b, out); }
bool mul(long long a, long long b, long long* out) { return !__builtin_mul_overflow(a, b, out); }
long long up8(long long a) { return (a + 7) / 8 * 8; }

bool plan(int m, long long budget, layout* L) {
    if (m < 0 || budget < 0) return false;
    bool ok = true;
    long long a;
    L->W = (static_cast<long long>(m) + 63) / 64;
    if (L->W < 1) L->W = 1;
    ok = ok && add(budget, 2, &L->evals);
    ok = ok && mul(L->evals, 4, &a) && add(a, 1, &L->nodes);
    ok = ok && L->nodes < 0x3fffffffLL;
    if (!ok) return false;
    L->hashcap = 1;
    while (L->hashcap < 2 * L->nodes) L->hashcap *= 2;
    L->rows = 0;
    ok = ok && mul(m, 96, &a) && add(L->rows, a, &L->map);
    ok = ok && mul(m, 4, &a) && add(L->map, up8(a), &L->opt);
    ok = ok && mul(optimum_scratch(m), 8, &a) && add(L->opt, a, &L->bits);
    ok = ok && mul(L->W, 8 * 6, &a) && add(L->bits, a, &L->node);
    ok = ok && mul(L->nodes, static_cast<long long>(sizeof(node)), &a) && add(L->node, a, &L->eval);
    ok = ok && mul(L->evals, static_cast<long long>(sizeof(evaluation)), &a) &&
         add(L->eval, a, &L->heap);
    ok = ok && mul(L->nodes, 4, &a) && add(L->heap, up8(a), &L->table);
    ok = ok && mul(L->hashcap, 4, &a) && add(L->table, up8(a), &L->total);
    return ok;
}

// splitmix64: the key of a row in a set's hash.
u64 rowkey(int i) {
    u64 z = static_cast<u64>(i) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

bool has(const u64* s, int i) { return (s[i >> 6] >> (i & 63)) & 1u; }
void put(u64* s, int i) { s[i >> 6] |= u64{1} << (i & 63); }
void drop(u64* s, int i) { s[i >> 6] &= ~(u64{1} << (i & 63)); }

struct search {
    const probdata* P;
    const int* view;  // the view of each row, or null: each row a view of its own
    int m;
    double eps, relgap;
    layout L;
    double *A1, *A2, *b1, *b2, *C, *d;  // the rows of a subset, compacted
    int* map;                           // compact row -> problem row
    double* opt;
    u64 *kept, *cur, *rem, *tmp, *inc, *out;  // W words each
    node* nodes;
    evaluation* evals;
    int* heap;
    int* table;
    long long hashcap;  // the part of the table in use: doubled as the nodes grow, so that a
                        // search of few nodes clears little of it
    int nnodes, nevals, nheap;
    long long calls;
    int best;  // the incumbent's size (0 when none)
    vec3 bestx;

    void clear(u64* s) const {
        for (long long w = 0; w < L.W; ++w) s[w] = 0;
    }
    void copy(u64* to, const u64* from) const {
        for (long long w = 0; w < L.W; ++w) to[w] = from[w];
    }
    void fill(u64* s) const {
        clear(s);
        for (int i = 0; i < m; ++i) put(s, i);
    }
    bool same(const u64* a, const u64* b) const {
        for (long long w = 0; w < L.W; ++w)
            if (a[w] != b[w]) return false;
        return true;
    }
};

// Whether the rows in `set` come from two distinct views at least: a set from one view (a
// feature seen twice in one image) fixes no depth along its ray, so it is never taken as fitting.
bool twoviews(const search& S, const u64* set) {
    int first = -1;
    for (int i = 0; i < S.m; ++i) {
        if (!has(set, i)) continue;
        if (first < 0) {
            first = i;
            if (!S.view) continue;
        }
        if (!S.view || S.view[i] != S.view[first]) return true;
    }
    return false;
}

// Whether rows a and b are of one view.
bool sameview(const search& S, int a, int b) {
    return a == b || (S.view && S.view[a] == S.view[b]);
}

// The proof's rows from a certificate's or a Farkas certificate's weights, renumbered.
int proofrows(const int* map, int n, const int* rows, const double* mu, int* out) {
    int k = 0;
    for (int t = 0; t < n; ++t)
        if (mu[t] > 0) out[k++] = map[rows[t]];
    for (int a = 1; a < k; ++a)
        for (int b = a; b > 0 && out[b] < out[b - 1]; --b) {
            const int t = out[b];
            out[b] = out[b - 1];
            out[b - 1] = t;
        }
    return k;
}

// The optimum of the rows in `set` from their algebraic fit (else from `start`), judged at eps.
judged solve(search& S, const u64* set, const vec3& start);

// At most this many pairs are tried for a proof where a set's optimum found no point in front of
// its rows (a fixed count: the same calls, and bits, on every build).
constexpr int pair_tries = 16;

// A set left undecided without a point in front of every row (phase one found none and proved
// nothing: depth directions that nearly cancel, e.g. cameras facing apart from one centre), or
// holding two rows of one view (a repeated row leaves the optimum's sets singular), may still
// hold a proven inconsistent pair: the first of its pairs, in row order, whose own optimum
// proves it, judged as the set's proof. Else `j` as it was.
judged pairproof(search& S, const u64* set, const vec3& start, const judged& j) {
    int tries = 0;
    for (int a = 0; a < S.m && tries < pair_tries; ++a) {
        if (!has(set, a)) continue;
        for (int b = a + 1; b < S.m && tries < pair_tries; ++b) {
            if (!has(set, b)) continue;
            ++tries;
            S.clear(S.tmp);
            put(S.tmp, a);
            put(S.tmp, b);
            const judged q = solve(S, S.tmp, start);
            if (q.v == verdict::fails) return q;
        }
    }
    return j;
}

// Whether two of the k rows in S.map are of one view.
bool repeated(const search& S, int k) {
    if (!S.view) return false;
    for (int a = 1; a < k; ++a)
        for (int b = 0; b < a; ++b)
            if (S.view[S.map[a]] == S.view[S.map[b]]) return true;
    return false;
}

judged solve(search& S, const u64* set, const vec3& start) {
    const probdata& P = *S.P;
    const int m = P.m;
    int k = 0;
    for (int i = 0; i < m; ++i)
        if (has(set, i)) S.map[k++] = i;
    for (int t = 0; t < k; ++t) {
        const int i = S.map[t];
        for (int c = 0; c < 3; ++c) {
            S.A1[t + c * k] = P.A1[i + c * m];
            S.A2[t + c * k] = P.A2[i + c * m];
            S.C[t + c * k] = P.C[i + c * m];
        }
        S.b1[t] = P.b1[i];
        S.b2[t] = P.b2[i];
        S.d[t] = P.d[i];
    }
    const probdata sub{S.A1, S.A2, S.b1, S.b2, S.C, S.d, k};
    judged j;
    j.o = optimum(sub, algebraic(sub, start), S.relgap, S.opt);
    ++S.calls;
    j.np = 0;
    j.lower = 0;
    optresult& o = j.o;
    if (o.status == optstatus::infeasible && o.infeas.n > 0) {
        j.np = proofrows(S.map, o.infeas.n, o.infeas.rows, o.infeas.mu, j.prows);
        j.v = j.np > 0 ? verdict::fails : verdict::undecided;
    } else if (o.cert.n > 0 && o.lower > S.eps) {
        j.np = proofrows(S.map, o.cert.n, o.cert.rows, o.cert.mu, j.prows);
        j.lower = o.lower;
        j.v = j.np > 0 ? verdict::fails : verdict::undecided;
    } else {
        double U = 0;
        for (int t = 0; t < k && U <= S.eps; ++t) {
            const double r = upper_residual(sub, t, o.x);
            if (!(r <= U)) U = r;
        }
        j.v = U <= S.eps ? verdict::fits : verdict::undecided;
        if (j.v == verdict::undecided) {
            const double one[4] = {1, 1, 1, 1};
            j.np = proofrows(S.map, o.nsupport, o.support, one, j.prows);
        }
    }
    // The rows of the result as the problem numbers them.
    for (int t = 0; t < o.nsupport; ++t) o.support[t] = S.map[o.support[t]];
    for (int t = 0; t < o.cert.n; ++t) o.cert.rows[t] = S.map[o.cert.rows[t]];
    for (int t = 0; t < o.infeas.n; ++t) o.infeas.rows[t] = S.map[o.infeas.rows[t]];
    if (j.v == verdict::undecided && k > 2 && (!(o.Fup < Inf) || repeated(S, k)))
        return pairproof(S, set, start, j);
    return j;
}

// Every row that fits within eps at x, proven, into S.out; their count.
int fitting(search& S, const vec3& x) {
    S.clear(S.out);
    int n = 0;
    for (int i = 0; i < S.m; ++i)
        if (upper_residual(*S.P, i, x) <= S.eps) {
            put(S.out, i);
            ++n;
        }
    return n;
}

// x is proven to fit a set: every row fitting at x together is a candidate incumbent.
void offer(search& S, const vec3& x) {
    const int n = fitting(S, x);
    if (n >= 2 && n > S.best && twoviews(S, S.out)) {
        S.best = n;
        S.bestx = x;
        S.copy(S.inc, S.out);
    }
}

// Removal from the rows in `set` (count n, modified): while they are proven inconsistent, drop
// the proof's rows (into `sets` when not null). Returns the sets removed; *last is the verdict
// that stopped it (fits or undecided; fails when the rows left are of fewer than two views), *first
// the first.
int removal(search& S, u64* set, int* n, vec3 x, judged* last, judged* first, removedset* sets) {
    int h = 0;
    last->v = verdict::fails;
    while (*n >= 2 && twoviews(S, set)) {
        const judged j = solve(S, set, x);
        if (first && h == 0) *first = j;
        *last = j;
        if (j.v != verdict::fails) break;
        if (sets) {
            removedset& r = sets[h];
            r.n = j.np;
            for (int t = 0; t < j.np; ++t) r.rows[t] = j.prows[t];
            r.lower = j.lower;
            r.cert = j.o.cert;
            r.infeas = j.o.infeas;
            if (j.o.status != optstatus::infeasible) r.infeas.n = 0;
            if (j.lower == 0) r.cert.n = 0;
        }
        for (int t = 0; t < j.np; ++t) drop(set, j.prows[t]);
        *n -= j.np;
        ++h;
        if (finite(j.o.x.x) && finite(j.o.x.y) && finite(j.o.x.z)) x = j.o.x;
    }
    return h;
}

// The heap of open nodes: least f first, then the most rows removed, then the earliest node.
bool before(const search& S, int a, int b) {
    const node &A = S.nodes[a], &B = S.nodes[b];
    if (A.f != B.f) return A.f < B.f;
    if (A.g != B.g) return A.g > B.g;
    return a < b;
}

void push(search& S, int k) {
    int i = S.nheap++;
    S.heap[i] = k;
    while (i > 0) {
        const int p = (i - 1) / 2;
        if (!before(S, S.heap[i], S.heap[p])) break;
        const int t = S.heap[i];
        S.heap[i] = S.heap[p];
        S.heap[p] = t;
        i = p;
    }
}

int pop(search& S) {
    const int top = S.heap[0];
    S.heap[0] = S.heap[--S.nheap];
    int i = 0;
    for (;;) {
        const int l = 2 * i + 1, r = l + 1;
        int b = i;
        if (l < S.nheap && before(S, S.heap[l], S.heap[b])) b = l;
        if (r < S.nheap && before(S, S.heap[r], S.heap[b])) b = r;
        if (b == i) break;
        const int t = S.heap[i];
        S.heap[i] = S.heap[b];
        S.heap[b] = t;
        i = b;
    }
    return top;
}

// The rows node k removes, into s.
void removedof(const search& S, int k, u64* s) {
    S.clear(s);
    for (; S.nodes[k].parent >= 0; k = S.nodes[k].parent) put(s, S.nodes[k].elem);
}

// The node removing the rows of `set` (hash h), or -1.
int lookup(search& S, u64 h, const u64* set) {
    const long long mask = S.hashcap - 1;
    for (long long i = static_cast<long long>(h & static_cast<u64>(mask));; i = (i + 1) & mask) {
        const int e = S.table[i];
        if (e == 0) return -1;
        if (S.nodes[e - 1].hash == h) {
            removedof(S, e - 1, S.tmp);
            if (S.same(S.tmp, set)) return e - 1;
        }
    }
}

void hashin(search& S, int k) {
    const long long mask = S.hashcap - 1;
    long long i = static_cast<long long>(S.nodes[k].hash & static_cast<u64>(mask));
    while (S.table[i] != 0) i = (i + 1) & mask;
    S.table[i] = k + 1;
}

// The table at least twice the nodes (its whole size holds twice the most there can be).
void hashgrow(search& S, long long nodes) {
    if (2 * nodes <= S.hashcap) return;
    while (S.hashcap < 2 * nodes && S.hashcap < S.L.hashcap) S.hashcap *= 2;
    for (long long i = 0; i < S.hashcap; ++i) S.table[i] = 0;
    for (int k = 0; k < S.nnodes; ++k) hashin(S, k);
}

int addnode(search& S, u64 h, int parent, int elem, int f, int g) {
    hashgrow(S, S.nnodes + 1LL);
    const int k = S.nnodes++;
    S.nodes[k] = node{h, parent, elem, f, g, -1, 0};
    hashin(S, k);
    return k;
}

// The children of node k (its removed rows in S.rem) on its evaluation's rows. False when the
// node store is full (it is sized for the budget, so this does not happen; were it to, the
// search would end as at its budget rather than leave a child uncovered).
bool expand(search& S, int k, int U) {
    const node n = S.nodes[k];
    const evaluation& e = S.evals[n.slot];
    if (S.m - n.g - 1 < 2) return true;
    for (int t = 0; t < e.nb; ++t) {
        const int b = e.b[t];
        if (has(S.rem, b)) continue;
        const int f = n.f > n.g + 1 ? n.f : n.g + 1;
        if (f >= U) continue;
        const u64 h = n.hash ^ rowkey(b);
        S.copy(S.cur, S.rem);
        put(S.cur, b);
        if (lookup(S, h, S.cur) >= 0) continue;
        if (S.nnodes >= S.L.nodes) {
            push(S, k);  // still open: its bound stays in the answer's upper bound
            return false;
        }
        push(S, addnode(S, h, k, b, f, n.g + 1));
    }
    return true;
}

int evalslot(search& S, const vec3& x, int nb, const int* b) {
    const int s = S.nevals++;
    S.evals[s].x = x;
    S.evals[s].nb = nb;
    for (int t = 0; t < nb; ++t) S.evals[s].b[t] = b[t];
    return s;
}

bool finitex(const vec3& x) { return finite(x.x) && finite(x.y) && finite(x.z); }

}  // namespace

const char* fitname(fitstatus s) {
    switch (s) {
        case fitstatus::fit: return "fit";
        case fitstatus::undecided: return "undecided";
        case fitstatus::fewviews: return "fewviews";
        case fitstatus::badeps: return "badeps";
    }
    return "?";
}

const char* consensusname(consensusstatus s) {
    switch (s) {
        case consensusstatus::none: return "none";
        case consensusstatus::maximum: return "maximum";
        case consensusstatus::budget: return "budget";
        case consensusstatus::undecided: return "undecided";
    }
    return "?";
}

long long outliers_scratch(int m, long long budget) {
    layout L;
    return plan(m, budget, &L) ? L.total : -1;
}

double upper_residual(const probdata& p, int i, const vec3& x) {
    // Each affine value is a sum of four terms formed with four roundings: its error is at most
    // gamma_4 = 4u / (1 - 4u) < 4.5e-16 times the sum of the terms' sizes; 8.9e-16 covers that
    // and the roundings of the size itself, 1e-300 the products that underflow.
    const int m = p.m;
    const double u = detail::affine(p.A1, p.b1[i], i, m, x);
    const double v = detail::affine(p.A2, p.b2[i], i, m, x);
    const double w = detail::affine(p.C, p.d[i], i, m, x);
    const double eu = termsize(p.A1, p.b1[i], i, m, x) * 8.9e-16 + 1e-300;
    const double ev = termsize(p.A2, p.b2[i], i, m, x) * 8.9e-16 + 1e-300;
    const double ew = termsize(p.C, p.d[i], i, m, x) * 8.9e-16 + 1e-300;
    const double U = (std::fabs(u) + eu) * (1 + 0x1p-52);
    const double V = (std::fabs(v) + ev) * (1 + 0x1p-52);
    const double Wl = (w - ew) * (1 - 0x1p-52);
    if (!(Wl > 0) || !finite(U) || !finite(V)) return Inf;
    // Five roundings of at most u each in the quotient (squares, sum, root, division), and the
    // squares' underflow, which the 1e-300 under the root covers.
    const double r = (std::sqrt((U * U + V * V) + 1e-300) / Wl) * (1 + 1e-15);
    return r < Inf ? r : Inf;
}

outlierresult outliers(const probdata& p, const vec3& start, const outlieropts& o,
                       unsigned char* inlier, removedset* sets, void* scratch) {
    const int m = p.m;
    outlierresult res;
    res.fit = fitstatus::fewviews;
    res.consensus = consensusstatus::none;
    res.inliers = 0;
    res.nremoved = 0;
    res.upper = m > 0 ? m : 0;
    res.calls = 0;
    optresult& R = res.opt;
    const double nan = std::nan("");
    R.x = vec3{nan, nan, nan};
    R.F = nan;
    R.lower = 0;
    R.gap = nan;
    R.status = optstatus::notcertified;
    R.nsupport = 0;
    R.iters = 0;
    R.robust = 0;
    R.floor = 0;
    R.cert.n = 0;
    R.cert.L = 0;
    R.infeas.n = 0;
    // (Zeros first: a loop storing a constant non-zero byte would call memset, which not every
    // platform's module may import.)
    for (int i = 0; i < m; ++i) inlier[i] = 0;
    if (!(o.eps > 0) || !finite(o.eps) || !(o.relgap > 0) || !finite(o.relgap)) {
        res.fit = fitstatus::badeps;
        return res;
    }
    search S;
    if (!plan(m, o.maximum ? o.budget : 0, &S.L)) {
        res.fit = fitstatus::badeps;
        return res;
    }
    char* base = static_cast<char*>(scratch);
    S.P = &p;
    S.view = o.view;
    S.m = m;
    S.eps = o.eps;
    S.relgap = o.relgap;
    double* rows = reinterpret_cast<double*>(base + S.L.rows);
    S.A1 = rows;
    S.A2 = rows + 3 * m;
    S.C = rows + 6 * m;
    S.b1 = rows + 9 * m;
    S.b2 = rows + 10 * m;
    S.d = rows + 11 * m;
    S.map = reinterpret_cast<int*>(base + S.L.map);
    S.opt = reinterpret_cast<double*>(base + S.L.opt);
    u64* bits = reinterpret_cast<u64*>(base + S.L.bits);
    S.kept = bits;
    S.cur = bits + S.L.W;
    S.rem = bits + 2 * S.L.W;
    S.tmp = bits + 3 * S.L.W;
    S.inc = bits + 4 * S.L.W;
    S.out = bits + 5 * S.L.W;
    S.nodes = reinterpret_cast<node*>(base + S.L.node);
    S.evals = reinterpret_cast<evaluation*>(base + S.L.eval);
    S.heap = reinterpret_cast<int*>(base + S.L.heap);
    S.table = reinterpret_cast<int*>(base + S.L.table);
    S.nnodes = S.nevals = S.nheap = 0;
    S.calls = 0;
    S.best = 0;
    S.bestx = start;
    if (m < 2) {
        if (m == 1) inlier[0] = 1;
        res.upper = m;
        return res;
    }
    S.fill(S.kept);
    if (!twoviews(S, S.kept)) {  // every row of one view: no set fits
        res.upper = 0;
        return res;
    }

    // The removal, then the give-back while any row comes back.
    int n = m;
    judged last, first;
    first.v = verdict::fails;
    first.np = 0;
    res.nremoved = removal(S, S.kept, &n, start, &last, &first, sets);
    const int hroot = res.nremoved;
    if (last.v == verdict::fails && n >= 1) {
        // The rows left are of one view: the removed sets may have taken good rows with the bad
        // ones (on three or four views, all but one). Of the pairs of a row left and a removed
        // row of another view proven to fit, the one at whose point the most rows fit (then the
        // least F, then the first in row order) is kept, and the give-back goes on from its
        // point. (Two views fit wherever the rays nearly meet, an outlier moved along its
        // epipolar line too: the rows that fit beside them tell the pairs apart.)
        int bestr = -1, bestrow = -1, bestfit = 0;
        judged bestj = last;
        for (int r = 0; r < m; ++r) {
            if (!has(S.kept, r)) continue;
            for (int i = 0; i < m; ++i) {
                if (has(S.kept, i) || sameview(S, r, i)) continue;
                S.clear(S.cur);
                put(S.cur, r);
                put(S.cur, i);
                const judged j = solve(S, S.cur, start);
                if (j.v != verdict::fits) continue;
                const int f = fitting(S, j.o.x);
                if (f > bestfit || (f == bestfit && j.o.F < bestj.o.F)) {
                    bestr = r;
                    bestrow = i;
                    bestfit = f;
                    bestj = j;
                }
            }
        }
        if (bestrow >= 0) {
            S.clear(S.kept);
            put(S.kept, bestr);
            put(S.kept, bestrow);
            n = 2;
            last = bestj;
        }
    }
    if (last.v == verdict::fits) {
        for (;;) {
            const vec3 x = last.o.x;
            int back = 0;
            for (int i = 0; i < m; ++i)
                if (!has(S.kept, i) && upper_residual(p, i, x) <= o.eps) {
                    put(S.kept, i);
                    ++back;
                }
            if (back == 0) break;
            n += back;
            const judged j = solve(S, S.kept, x);
            if (j.v != verdict::fits) {
                // x fits them all: the point stays there.
                last.o.x = x;
                double F = 0;
                for (int i = 0; i < m; ++i)
                    if (has(S.kept, i)) {
                        const double r =
                            detail::residual(p.A1, p.A2, p.b1, p.b2, p.C, p.d, i, m, x);
                        if (r > F) F = r;
                    }
                last.o.F = F;
                break;
            }
            last = j;
        }
        res.fit = fitstatus::fit;
        R = last.o;
        S.best = n;
        S.bestx = R.x;
        S.copy(S.inc, S.kept);
    } else if (last.v == verdict::undecided) {
        res.fit = fitstatus::undecided;
        R = last.o;
        // The optimum's best point may lie behind a kept row or at its camera's centre, where
        // every residual vanishes: no answer, not an exact fit.
        bool ahead = true;
        for (int i = 0; i < m && ahead; ++i)
            if (has(S.kept, i) && !(detail::affine(p.C, p.d[i], i, m, R.x) > 0)) ahead = false;
        if (!ahead) {
            const double nan = __builtin_nan("");
            R.x = vec3{nan, nan, nan};
            R.F = nan;
        }
    }
    res.inliers = n;
    for (int i = 0; i < m; ++i) inlier[i] = has(S.kept, i) ? 1 : 0;

    if (!o.maximum) {
        res.calls = S.calls;
        return res;
    }

    // The search. Root: every row, its bound the removal's count of disjoint inconsistent sets.
    const long long before_search = S.calls;
    int U = m - (S.best >= 2 ? S.best : 1);  // the incumbent's removals
    int undecided_g = m;                     // the fewest removals of an undecided node
    bool hit = false;
    S.hashcap = S.L.hashcap < 64 ? S.L.hashcap : 64;
    for (long long i = 0; i < S.hashcap; ++i) S.table[i] = 0;
    if (first.v == verdict::undecided) undecided_g = 0;
    if (first.v != verdict::fits && first.np > 0) {
        const int k = addnode(S, 0, -1, -1, hroot > 0 ? hroot : 0, 0);
        S.nodes[k].slot =
            evalslot(S, finitex(first.o.x) ? first.o.x : start, first.np, first.prows);
        push(S, k);
    }
    while (S.nheap > 0) {
        const int k = S.heap[0];
        if (S.nodes[k].f >= U) break;
        if (S.calls - before_search >= o.budget || S.nevals >= S.L.evals) {
            hit = true;
            break;
        }
        pop(S);
        removedof(S, k, S.rem);
        if (S.nodes[k].slot < 0) {
            // Evaluate: the optimum of the rows it keeps, from its parent's point.
            const node nk = S.nodes[k];
            const vec3 x0 = S.evals[S.nodes[nk.parent].slot].x;
            S.fill(S.kept);
            for (long long w = 0; w < S.L.W; ++w) S.kept[w] &= ~S.rem[w];
            if (!twoviews(S, S.kept)) continue;  // no set below it has two views
            const judged j = solve(S, S.kept, x0);
            const vec3 xj = finitex(j.o.x) ? j.o.x : x0;
            if (j.v == verdict::fits) {
                offer(S, xj);
                if (S.best >= 2) U = m - S.best;
                continue;
            }
            if (j.v == verdict::undecided) {
                if (nk.g < undecided_g) undecided_g = nk.g;
                if (j.np == 0) continue;
                S.nodes[k].slot = evalslot(S, xj, j.np, j.prows);
                if (!expand(S, k, U)) {
                    hit = true;
                    break;
                }
                continue;
            }
            // Proven inconsistent: its bound from removal on the rest (which may also find an
            // incumbent).
            S.nodes[k].slot = evalslot(S, xj, j.np, j.prows);
            for (int t = 0; t < j.np; ++t) drop(S.kept, j.prows[t]);
            int rest = m - nk.g - j.np;
            judged l2;
            const int h = 1 + removal(S, S.kept, &rest, xj, &l2, nullptr, nullptr);
            if (l2.v == verdict::fits) {
                offer(S, l2.o.x);
                if (S.best >= 2) U = m - S.best;
            }
            if (nk.g + h > nk.f) {
                S.nodes[k].f = nk.g + h;
                if (S.nodes[k].f < U) push(S, k);
                continue;
            }
        }
        if (!expand(S, k, U)) {
            hit = true;
            break;
        }
    }
    int LB = U;
    if (hit && S.nheap > 0 && S.nodes[S.heap[0]].f < LB) LB = S.nodes[S.heap[0]].f;
    if (undecided_g < LB) LB = undecided_g;
    res.upper = m - LB;
    res.consensus = LB >= U ? consensusstatus::maximum
                            : (hit ? consensusstatus::budget : consensusstatus::undecided);

    if (S.best >= 2 && S.best > res.inliers) {
        // The best set: its own optimum from the point that fits it.
        const judged j = solve(S, S.inc, S.bestx);
        if (j.v == verdict::fits) {
            R = j.o;
        } else {
            R = j.o;
            R.x = S.bestx;
            double F = 0;
            for (int i = 0; i < m; ++i)
                if (has(S.inc, i)) {
                    const double r =
                        detail::residual(p.A1, p.A2, p.b1, p.b2, p.C, p.d, i, m, S.bestx);
                    if (r > F) F = r;
                }
            R.F = F;
        }
        res.fit = fitstatus::fit;
        res.inliers = S.best;
        for (int i = 0; i < m; ++i) inlier[i] = has(S.inc, i) ? 1 : 0;
    } else if (S.best < 2 && res.consensus == consensusstatus::maximum) {
        // Proven: no two rows fit together.
        res.fit = fitstatus::fewviews;
        res.inliers = 0;
        for (int i = 0; i < m; ++i) inlier[i] = 0;
        R.x = vec3{nan, nan, nan};
        R.F = nan;
    }
    if (res.consensus == consensusstatus::maximum && S.best >= 2) res.upper = res.inliers;
    res.calls = S.calls;
    return res;
}

}  // namespace quellan
