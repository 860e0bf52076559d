// The table tool.
//   qtable gen [DATA_DIR]              writes the table of problems to stdout
//   qtable tracks DATA_DIR SEQUENCE    writes every real track of a sequence (dinosaur, house),
//                                      started from its linear estimate, tol 1e-3
//   qtable solve PROBLEMS              solves each with the core library, one answer line each
//   qtable optimum PROBLEMS...         the certified optimum of each from its start (relative
//                                      gap 1e-9): name status x y z F lower gap iters, then the
//                                      support rows and their multipliers, every double in hex
//   qtable l2 PROBLEMS...              the least-squares point of each from its certified
//                                      optimum (relative gap 1e-12, 64 parts): name status x y z
//                                      cost lower err iters parts, every double in hex
//   qtable hard                        writes hard problems of the optimum (problems/hard.h):
//                                      near-parallel rays, video-like tracks, duplicated rows,
//                                      a thousand views
//   qtable scenes [DATA_DIR]           writes scenes for the scene function to stdout: a
//                                      synthetic one (16 cameras, 2000 points) and the data
//                                      folder's sequences
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hard.h"
#include "problems.h"
#include "quellan/l2.h"
#include "quellan/optimum.h"
#include "quellan/quellan.h"

// The problems of the files argv[2..argc-1], in order.
static bool read_all(int argc, char** argv, std::vector<qtable::problem>* ps) {
    for (int a = 2; a < argc; ++a) {
        std::vector<qtable::problem> more;
        if (!qtable::read_problems(argv[a], &more)) return false;
        ps->insert(ps->end(), more.begin(), more.end());
    }
    return true;
}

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
    if (argc >= 2 && std::strcmp(argv[1], "scenes") == 0 && argc <= 3) {
        qtable::write_scene(stdout, "synthetic", qtable::make_scenedata(41, 16, 2000, 9, 0.7));
        for (const char* seq : {"dinosaur", "house"}) {
            if (argc < 3) break;
            const qtable::scenedata d = qtable::load_scenedata(argv[2], seq);
            if (d.N == 0) {
                std::fprintf(stderr, "qtable: no %s in %s\n", seq, argv[2]);
                return 1;
            }
            qtable::write_scene(stdout, seq, d);
        }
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
    if (argc == 2 && std::strcmp(argv[1], "hard") == 0) {
        const std::pair<qtable::hardkind, int> kinds[] = {{qtable::hardkind::nearparallel, 20},
                                                          {qtable::hardkind::video, 5},
                                                          {qtable::hardkind::duplicated, 10},
                                                          {qtable::hardkind::thousand, 2}};
        for (const auto& k : kinds)
            for (int j = 0; j < k.second; ++j) {
                qtable::problem p = qtable::hard_problem(k.first, j);
                p.name = p.name + "_" + std::to_string(j);
                qtable::write_problem(stdout, p);
            }
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "optimum") == 0) {
        std::vector<qtable::problem> ps;
        if (!read_all(argc, argv, &ps)) return 1;
        for (const qtable::problem& p : ps) {
            std::vector<double> scratch(static_cast<std::size_t>(quellan::optimum_scratch(p.m)) +
                                        1);
            const quellan::probdata P{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                      p.C.data(),  p.d.data(),  p.m};
            const quellan::optresult o =
                quellan::optimum(P, quellan::vec3{p.x0[0], p.x0[1], p.x0[2]}, 1e-9, scratch.data());
            std::printf("%s %s %s %s %s %s %s %s %d", p.name.c_str(), quellan::statusname(o.status),
                        qtable::hex(o.x.x).c_str(), qtable::hex(o.x.y).c_str(),
                        qtable::hex(o.x.z).c_str(), qtable::hex(o.F).c_str(),
                        qtable::hex(o.lower).c_str(), qtable::hex(o.gap).c_str(), o.iters);
            for (int t = 0; t < o.nsupport; ++t)
                std::printf(" %d:%s", o.support[t], qtable::hex(o.lambda[t]).c_str());
            std::printf("\n");
        }
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "l2") == 0) {
        std::vector<qtable::problem> ps;
        if (!read_all(argc, argv, &ps)) return 1;
        for (const qtable::problem& p : ps) {
            const long long n = quellan::optimum_scratch(p.m) + quellan::l2_scratch(p.m, 64);
            std::vector<double> scratch(static_cast<std::size_t>(n) + 1);
            const quellan::probdata P{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                      p.C.data(),  p.d.data(),  p.m};
            const quellan::optresult o =
                quellan::optimum(P, quellan::vec3{p.x0[0], p.x0[1], p.x0[2]}, 1e-9, scratch.data());
            const quellan::l2result r = quellan::l2fromoptimum(P, o, 1e-12, 64, scratch.data());
            std::printf("%s %s %s %s %s %s %s %s %d %d\n", p.name.c_str(),
                        quellan::l2statusname(r.status), qtable::hex(r.x.x).c_str(),
                        qtable::hex(r.x.y).c_str(), qtable::hex(r.x.z).c_str(),
                        qtable::hex(r.cost).c_str(), qtable::hex(r.lower).c_str(),
                        qtable::hex(r.err).c_str(), r.iters, r.parts);
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: qtable gen [DATA_DIR] | qtable tracks DATA_DIR SEQUENCE | "
                 "qtable solve PROBLEMS | qtable optimum PROBLEMS | qtable l2 PROBLEMS\n");
    return 2;
}
