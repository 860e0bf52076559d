// The stand-in host's command line.
//   loader table MODULE PROBLEMS   solves every problem of the file through the module's
//                                  mexFunction; one answer line each, as `qtable solve` writes
//   loader version MODULE          prints what mexfilerequiredapiversion writes: "0x2017b 0"
//   loader scene MODULE SCENES     triangulates every scene of the file (as `qtable scenes`
//                                  writes them) through the scene module
//                                  (private/quellan_scene), at 1 and 4 threads and with the
//                                  least-squares point at 4; every output of
//                                  every call as the hex digits of its doubles
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "inputs.h"
#include "module.h"
#include "mxhost.h"
#include "problems.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: loader table MODULE PROBLEMS | loader version MODULE | "
                 "loader scene MODULE SCENES\n");
    return 2;
}

bool open_module(host::module& mod, const char* path) {
    std::string why;
    if (mod.open(path, &why)) return true;
    std::fprintf(stderr, "loader: cannot open %s: %s\n", path, why.c_str());
    return false;
}

int run_table(const char* module_path, const char* problems_path) {
    host::module mod;
    if (!open_module(mod, module_path)) return 1;
    std::vector<qtable::problem> problems;
    if (!qtable::read_problems(problems_path, &problems)) return 1;
    int failed = 0;
    for (const qtable::problem& p : problems) {
        const host::outcome r = mod.call(3, host::inputs(p).view());
        if (r.raised || !r.data(0) || !r.data(1) || !r.data(2)) {
            std::fprintf(stderr, "loader: %s: %s\n", p.name.c_str(),
                         r.raised ? r.message.c_str() : "an output is missing");
            ++failed;
            continue;
        }
        qtable::answer a;
        a.name = p.name;
        for (int k = 0; k < 3; ++k) a.x[k] = r.data(0)[k];
        a.err = r.data(1)[0];
        a.iters = r.data(2)[0];
        qtable::write_answer(stdout, a);
    }
    return failed == 0 ? 0 : 1;
}

// One output a line: "<scene> <threads> <output> <hex>...".
int run_scene(const char* module_path, const char* scenes_path) {
    host::module mod;
    if (!open_module(mod, module_path)) return 1;
    std::vector<std::pair<std::string, qtable::scenedata>> scenes;
    if (!qtable::read_scenes(scenes_path, &scenes)) return 1;
    const char* names[23] = {"X",     "err",     "iters", "exit",  "status",   "valid", "gap",
                             "views", "negated", "res",   "start", "starterr", "fault"};
    names[22] = "cost";
    for (const auto& sc : scenes) {
        const qtable::scenedata& d = sc.second;
        // At 1 and 4 threads; then with the least-squares point (its outputs).
        for (int run = 0; run < 3; ++run) {
            const double threads = run == 0 ? 1.0 : 4.0, l2 = run == 2 ? 1.0 : 0.0;
            std::vector<mxArray*> in = {
                host::make_double(3, 4 * static_cast<std::size_t>(d.n), d.P),
                host::make_double(static_cast<std::size_t>(d.K), 4, d.obs),
                host::make_double(1, 1, {1e-2}), host::make_double(0, 0, {}),
                host::make_double(1, 11, {1, 0, 1, threads, 0, 0, 0, 0, 0, 0, l2})};
            const host::outcome r = mod.call(23, std::vector<const mxArray*>(in.begin(), in.end()));
            for (mxArray* a : in) host::destroy(a);
            if (r.raised) {
                std::fprintf(stderr, "loader: %s: %s\n", sc.first.c_str(), r.message.c_str());
                return 1;
            }
            for (std::size_t k = 0; k < 23; ++k) {
                if (k >= 13 && k != 22) continue;
                std::printf("%s %g%s %s", sc.first.c_str(), threads, run == 2 ? " l2" : "",
                            names[k]);
                const double* v = r.data(k);
                for (std::size_t i = 0; i < host::numel(r.outputs[k]); ++i)
                    std::printf(" %s", qtable::hex(v[i]).c_str());
                std::printf("\n");
            }
        }
    }
    return 0;
}

int run_version(const char* module_path) {
    host::module mod;
    if (!open_module(mod, module_path)) return 1;
    unsigned int release = 0xdeadbeef, api = 0xdeadbeef;
    mod.api_version(&release, &api);
    std::printf("%#x %u\n", release, api);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "table") == 0) return run_table(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "version") == 0) return run_version(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "scene") == 0) return run_scene(argv[2], argv[3]);
    return usage();
}
