// The table tool.
//   qtable gen [DATA_DIR]        writes the table of problems to stdout
//   qtable solve PROBLEMS        solves each with the core library, one answer line each
#include <cstdio>
#include <cstring>
#include <vector>

#include "problems.h"
#include "quellan.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "gen") == 0 && argc <= 3) {
        for (const qtable::problem& p : qtable::make_table(argc == 3 ? argv[2] : nullptr))
            qtable::write_problem(stdout, p);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "solve") == 0) {
        std::vector<qtable::problem> ps;
        if (!qtable::read_problems(argv[2], &ps)) return 1;
        for (const qtable::problem& p : ps) {
            qtable::answer a;
            a.name = p.name;
            std::vector<double> res(static_cast<std::size_t>(p.m));
            quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                             p.d.data(), p.m, p.x0, p.tol, a.x, &a.err, &a.iters, res.data());
            qtable::write_answer(stdout, a);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: qtable gen [DATA_DIR] | qtable solve PROBLEMS\n");
    return 2;
}
