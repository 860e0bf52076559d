// The table tool.
//   qtable gen [DATA_DIR]              writes the table of problems to stdout
//   qtable tracks DATA_DIR SEQUENCE    writes every real track of a sequence (dinosaur, house),
//                                      started from its linear estimate, tol 1e-3
//   qtable solve PROBLEMS              solves each with the core library, one answer line each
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
    if (argc == 4 && std::strcmp(argv[1], "tracks") == 0) {
        const std::vector<qtable::problem> ps = qtable::load_tracks(argv[2], argv[3], 1, 1e-3);
        if (ps.empty()) {
            std::fprintf(stderr, "qtable: no tracks of %s in %s\n", argv[3], argv[2]);
            return 1;
        }
        for (const qtable::problem& p : ps) qtable::write_problem(stdout, p);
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
    std::fprintf(stderr,
                 "usage: qtable gen [DATA_DIR] | qtable tracks DATA_DIR SEQUENCE | "
                 "qtable solve PROBLEMS\n");
    return 2;
}
