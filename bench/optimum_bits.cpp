// One hash of every bit the certified optimum returns, per problem set: the dinosaur and house
// tracks of the data folder (from the linear estimate), the table of problems and the hard
// problems. Two builds of the optimum that print the same hashes return the same bits on all of
// them (a refactoring is checked this way; a change of answers shows which set moved).
//
//   optimum_bits [DATA]
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hard.h"
#include "problems.h"
#include "quellan/optimum.h"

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
        if (o.status == quellan::optstatus::certified) ++certified;
    }
    std::printf("%-10s %6zu problems, %6d certified: %016llx\n", name, probs.size(), certified,
                static_cast<unsigned long long>(h.h));
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : "";
    if (*dir) {
        for (const char* seq : {"dinosaur", "house"})
            run(seq, qtable::load_tracks(dir, seq, 1, 1e-3));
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
