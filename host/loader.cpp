// The stand-in host's command line.
//   loader table MODULE PROBLEMS   solves every problem of the file through the module's
//                                  mexFunction; one answer line each, as `qtable solve` writes
//   loader version MODULE          prints what mexfilerequiredapiversion writes: "0x2017b 0"
#include <cstdio>
#include <cstring>
#include <vector>

#include "inputs.h"
#include "module.h"
#include "mxhost.h"
#include "problems.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: loader table MODULE PROBLEMS | loader version MODULE\n");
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
    return usage();
}
