// The table of problems solved on several threads at once gives the same bits as one by one,
// and the convenience entry agrees with descend().
#include <thread>

#include "exact.h"
#include "problems.h"

namespace coretest {
namespace {

struct answer {
    double x[3];
    double err;
    double iters;
    quellan::exitkind exit;
};

answer descend(const qtable::problem& p) {
    std::vector<double> res(p.m > 0 ? p.m : 0);
    answer a{};
    a.exit = quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                              p.d.data(), p.m, p.x0, p.tol, a.x, &a.err, &a.iters, res.data());
    return a;
}

void expect_same(const answer& want, const answer& got, const std::string& name) {
    SCOPED_TRACE(name);
    for (int k = 0; k < 3; ++k) EXPECT_SAME(want.x[k], got.x[k]);
    EXPECT_SAME(want.err, got.err);
    EXPECT_SAME(want.iters, got.iters);
    EXPECT_EQ(static_cast<int>(want.exit), static_cast<int>(got.exit));
}

const std::vector<qtable::problem>& table() {
    static const std::vector<qtable::problem> t = qtable::make_table(nullptr);
    return t;
}

TEST(Threads, SameBitsAsOneByOne) {
    const auto& problems = table();
    ASSERT_FALSE(problems.empty());
    std::vector<answer> alone;
    for (const auto& p : problems) alone.push_back(descend(p));

    // Every thread solves the whole table, each starting at a different problem, so that
    // different problems run side by side.
    const int nthreads = 6;
    std::vector<std::vector<answer>> got(nthreads, std::vector<answer>(problems.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < nthreads; ++t) {
        threads.emplace_back([&, t] {
            const std::size_t n = problems.size();
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t) * n / nthreads) % n;
                got[t][i] = descend(problems[i]);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < nthreads; ++t)
        for (std::size_t i = 0; i < problems.size(); ++i)
            expect_same(alone[i], got[t][i], problems[i].name + " on thread " + std::to_string(t));
}

TEST(Solve, AgreesWithDescend) {
    for (const auto& p : table()) {
        const quellan::probdata data{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                     p.C.data(),  p.d.data(),  p.m};
        const quellan::result s = quellan::solve(data, vec3{p.x0[0], p.x0[1], p.x0[2]}, p.tol);
        const answer viasolve{{s.x.x, s.x.y, s.x.z}, s.err, static_cast<double>(s.iters), s.exit};
        expect_same(descend(p), viasolve, p.name);
    }
}

}  // namespace
}  // namespace coretest
