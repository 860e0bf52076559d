// One hash of every bit the certified optimum returns, per problem set: the dinosaur and house
// tracks of the data folder (from the linear estimate), the table of problems and the hard
// problems; and the scene of each sequence with the optimum after its descents. Two builds of the
// optimum that print the same hashes return the same bits on all of them (a refactoring is checked
// this way; a change of answers shows which set moved).
//
//   optimum_bits [--each] [DATA]   (--each: a line per problem too, to find which moved)
//   optimum_bits --scales    the verdicts of the hard problems at extreme exact scales (markdown)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hard.h"
#include "problems.h"
#include "quellan/optimum.h"
#include "quellan/scene_run.h"
#include "scene_input.h"

namespace {

// FNV-1a over 64-bit words.
struct hasher {
    std::uint64_t h = 1469598103934665603ull;
    void word(std::uint64_t v) {
        for (int k = 0; k < 8; ++k) {
            h ^= (v >> (8 * k)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void num(double v) { word(qtable::bits(v)); }
    void integer(long long v) { word(static_cast<std::uint64_t>(v)); }
};

void add(hasher* h, const quellan::optresult& o) {
    h->num(o.x.x);
    h->num(o.x.y);
    h->num(o.x.z);
    h->num(o.F);
    h->num(o.lower);
    h->num(o.gap);
    h->integer(static_cast<int>(o.status));
    h->integer(o.nsupport);
    for (int t = 0; t < 4; ++t) {
        h->integer(o.support[t]);
        h->num(o.lambda[t]);
    }
    h->integer(o.iters);
    h->integer(o.robust);
    h->num(o.floor);
    h->integer(o.cert.n);
    h->num(o.cert.L);
    for (int t = 0; t < o.cert.n; ++t) {
        h->integer(o.cert.rows[t]);
        h->num(o.cert.mu[t]);
        h->num(o.cert.z[2 * t]);
        h->num(o.cert.z[2 * t + 1]);
    }
    h->integer(o.infeas.n);
    for (int t = 0; t < o.infeas.n; ++t) {
        h->integer(o.infeas.rows[t]);
        h->num(o.infeas.mu[t]);
    }
}

bool each = false;  // --each: a line per problem as well

void run(const char* name, const std::vector<qtable::problem>& probs) {
    hasher h;
    std::vector<double> scratch;
    int certified = 0;
    for (const qtable::problem& p : probs) {
        const quellan::probdata d{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                  p.C.data(),  p.d.data(),  p.m};
        scratch.assign(static_cast<std::size_t>(quellan::optimum_scratch(p.m)) + 1, 0.0);
        const quellan::vec3 x0{p.x0[0], p.x0[1], p.x0[2]};
        const quellan::optresult o = quellan::optimum(d, x0, 1e-9, scratch.data());
        add(&h, o);
        if (each) {
            hasher one;
            add(&one, o);
            std::printf("%s %zu %s cert %d infeas %d: %016llx\n", name,
                        static_cast<std::size_t>(&p - probs.data()), quellan::statusname(o.status),
                        o.cert.n, o.infeas.n, static_cast<unsigned long long>(one.h));
        }
        if (o.status == quellan::optstatus::certified) ++certified;
    }
    std::printf("%-10s %6zu problems, %6d certified: %016llx\n", name, probs.size(), certified,
                static_cast<unsigned long long>(h.h));
}

// The scene of a sequence with the optimum after each descent (tol 1e-2, the scene function's
// default): the hash of its points, errors, statuses and gaps, the share certified and the
// number of negative gaps.
void run_scene(const char* dir, const char* seq) {
    const qtable::scenedata d = qtable::load_scenedata(dir, seq);
    if (d.n == 0) return;
    quellan::scene s = qtable::scene_of(d);
    s.optimum = true;
    s.threads = 4;
    const quellan::sceneresult r = quellan::triangulate(s);
    hasher h;
    long long certified = 0, ran = 0, negative = 0;
    for (long long p = 0; p < r.N; ++p) {
        const auto i = static_cast<std::size_t>(p);
        for (int k = 0; k < 3; ++k) h.num(r.X[i + static_cast<std::size_t>(k * r.N)]);
        h.num(r.err[i]);
        h.num(r.status[i]);
        h.num(r.gap[i]);
        h.num(r.valid[i]);
        if (r.status[i] == r.status[i]) ++ran;
        if (r.status[i] == 1) ++certified;
        if (r.gap[i] < 0) ++negative;
    }
    std::printf("scene %-8s %6lld points, %6lld certified of %lld, %lld negative gaps: %016llx\n",
                seq, r.N, certified, ran, negative, static_cast<unsigned long long>(h.h));
}

// v 2^k in steps that stay in range wherever the result is (exact where it is a normal double).
double times2(double v, int k) {
    for (; k > 0; --k) v = v * 2;
    for (; k < 0; ++k) v = v * 0.5;
    return v;
}

// The hard problems (ten of each kind) with the whole problem, the numerators alone or the
// coordinates rescaled by 2^k: the count of each verdict, as a markdown table.
void scales() {
    const qtable::hardkind kinds[] = {qtable::hardkind::nearparallel, qtable::hardkind::video,
                                      qtable::hardkind::duplicated, qtable::hardkind::thousand};
    const int ks[] = {-1000, -600, -300, -100, 0, 100, 300, 600, 1000};
    const char* what[] = {"whole problem", "numerators", "coordinates"};
    std::printf(
        "| problems | rescaled | 2^k | certified | exactfit | infeasible | unbounded | "
        "nonfinite | iterlimit | notcertified | same bits |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (qtable::hardkind h : kinds) {
        std::vector<qtable::problem> probs;
        for (int i = 0; i < (h == qtable::hardkind::thousand ? 3 : 10); ++i)
            probs.push_back(qtable::hard_problem(h, i));
        for (int kind = 0; kind < 3; ++kind)
            for (int k : ks) {
                if (k == 0 && kind > 0) continue;
                int count[8] = {0, 0, 0, 0, 0, 0, 0, 0}, same = 0;
                for (const qtable::problem& p0 : probs) {
                    qtable::problem p = p0;
                    double x0[3] = {p.x0[0], p.x0[1], p.x0[2]};
                    auto sc = [&](std::vector<double>& v, int e) {
                        for (double& x : v) x = times2(x, e);
                    };
                    if (kind == 0)
                        for (auto* a : {&p.A1, &p.A2, &p.b1, &p.b2, &p.C, &p.d}) sc(*a, k);
                    if (kind == 1)
                        for (auto* a : {&p.A1, &p.A2, &p.b1, &p.b2}) sc(*a, k);
                    if (kind == 2) {
                        for (auto* a : {&p.A1, &p.A2, &p.C}) sc(*a, -k);
                        for (double& x : x0) x = times2(x, k);
                    }
                    const quellan::probdata d{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                              p.C.data(),  p.d.data(),  p.m};
                    const quellan::probdata d0{p0.A1.data(), p0.A2.data(), p0.b1.data(),
                                               p0.b2.data(), p0.C.data(),  p0.d.data(),
                                               p0.m};
                    std::vector<double> scratch(
                        static_cast<std::size_t>(quellan::optimum_scratch(p.m)) + 1);
                    const quellan::optresult o = quellan::optimum(
                        d, quellan::vec3{x0[0], x0[1], x0[2]}, 1e-9, scratch.data());
                    const quellan::optresult b = quellan::optimum(
                        d0, quellan::vec3{p0.x0[0], p0.x0[1], p0.x0[2]}, 1e-9, scratch.data());
                    ++count[static_cast<int>(o.status)];
                    const int kf = kind == 1 ? k : 0, kx = kind == 2 ? k : 0;
                    if (o.status == b.status &&
                        qtable::bits(o.F) == qtable::bits(times2(b.F, kf)) &&
                        qtable::bits(o.x.x) == qtable::bits(times2(b.x.x, kx)))
                        ++same;
                }
                std::printf("| %s (%zu) | %s | %d | %d | %d | %d | %d | %d | %d | %d | %d |\n",
                            qtable::hardname(h), probs.size(), k == 0 ? "none" : what[kind], k,
                            count[0], count[1], count[2], count[3], count[4], count[5], count[6],
                            same);
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--scales") {
        scales();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--each") {
        each = true;
        --argc;
        ++argv;
    }
    const char* dir = argc > 1 ? argv[1] : "";
    if (*dir) {
        for (const char* seq : {"dinosaur", "house"})
            run(seq, qtable::load_tracks(dir, seq, 1, 1e-3));
        for (const char* seq : {"dinosaur", "house"}) run_scene(dir, seq);
    }
    run("table", qtable::make_table(dir));  // with the real tracks it holds when DATA is given
    std::vector<qtable::problem> hard;
    const qtable::hardkind kinds[] = {qtable::hardkind::nearparallel, qtable::hardkind::video,
                                      qtable::hardkind::duplicated, qtable::hardkind::thousand};
    for (qtable::hardkind k : kinds)
        for (int i = 0; i < 20; ++i) hard.push_back(qtable::hard_problem(k, i));
    run("hard", hard);
    return 0;
}
