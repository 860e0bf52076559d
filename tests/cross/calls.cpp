// cross_calls MODULE: the error paths of a built module, through the stand-in host. Every error
// is raised in the host's libraries (mexErrMsgTxt in libmex, a failing mxCreateDoubleMatrix in
// libmx), unwinds through the module's frames and is caught here, in the executable; the module
// stays usable and nothing of the host leaks. Built for Windows (run under wine) and natively
// (the Linux modules).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "inputs.h"
#include "module.h"
#include "mxhost.h"

namespace {

// A small problem: four views of the point (0.5, -0.25, 4) by cameras at the corners of a square
// looking down +z, image points slightly off.
qtable::problem four_views() {
    const double cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1};
    const double u[4] = {0.38, -0.12, -0.126, 0.374}, v[4] = {0.19, 0.188, -0.31, -0.312};
    qtable::rows r;
    for (int i = 0; i < 4; ++i) {
        // P = [I | -c]: u = (x - cx) / z, v = (y - cy) / z.
        const double a1[3] = {1, 0, -u[i]}, a2[3] = {0, 1, -v[i]}, c[3] = {0, 0, 1};
        r.add(a1, -cx[i], a2, -cy[i], c, 0);
    }
    const double x0[3] = {0, 0, 1};
    return r.make("four_views", x0, 1e-3);
}

using qtable::bits;

// What a case changes in the valid call.
enum class edit { none, x0_short, b2_single, a1_transposed, b1_longer, x0_nan, x0_behind };

struct error_case {
    const char* what;
    int nlhs;
    int nrhs;            // the first nrhs of the eight inputs (and copies of tol beyond)
    int fail_create_at;  // the n-th mxCreateDoubleMatrix of the call fails; 0 = none
    edit change;
    const char* id;       // the error's identifier ("" for none)
    const char* message;  // the error's text, or its beginning when it ends in "..."
};

const error_case error_cases[] = {
    {"7 inputs, 5 outputs", 5, 7, 0, edit::none, "", "8 inputs required."},
    {"9 inputs", 1, 9, 0, edit::none, "", "8 inputs required."},
    {"0 inputs, 0 outputs", 0, 0, 0, edit::none, "", "8 inputs required."},
    {"8 inputs, 4 outputs", 4, 8, 0, edit::none, "", "Too many output arguments."},
    {"x0 with 2 elements", 1, 8, 0, edit::x0_short, "quellan:inputSize",
     "x0 must be a vector of 3 elements; it is 2-by-1."},
    {"b2 of class single", 3, 8, 0, edit::b2_single, "quellan:inputClass",
     "b2 must be a real double array; it is single."},
    {"A1 transposed", 3, 8, 0, edit::a1_transposed, "quellan:inputSize",
     "A1 must be m-by-3 (one row per residual, or empty for none); it is 3-by-4."},
    {"b1 one element longer", 3, 8, 0, edit::b1_longer, "quellan:inputSize",
     "b1 must be a vector of 4 elements, one per row of A1; it is 5-by-1."},
    {"x0 NaN", 3, 8, 0, edit::x0_nan, "quellan:startNotFinite", "x0 must be finite; x0(2) is NaN."},
    {"x0 behind every camera", 3, 8, 0, edit::x0_behind, "quellan:startBehindRows",
     "x0 must lie in front of at least one row, ..."},
    {"output x cannot be made", 3, 8, 1, edit::none, "", "Out of memory."},
    {"output iters cannot be made", 3, 8, 3, edit::none, "", "Out of memory."},
};

bool matches(const std::string& got, const char* want) {
    const std::size_t n = std::strlen(want);
    if (n > 3 && std::strcmp(want + n - 3, "...") == 0)
        return got.compare(0, n - 3, want, n - 3) == 0;
    return got == want;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cross_calls MODULE\n");
        return 2;
    }
    host::module mod;
    std::string why;
    if (!mod.open(argv[1], &why)) {
        std::printf("FAIL: cannot open %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    int failures = 0;
    const long arrays_before = host::live_arrays();
    const qtable::problem p = four_views();

    // The reference call: three outputs.
    std::uint64_t reference[5];
    {
        const host::inputs in(p);
        const host::outcome r = mod.call(3, in.view());
        if (r.raised || !r.data(0) || !r.data(1) || !r.data(2)) {
            std::printf("FAIL: the valid call: %s\n", r.raised ? r.message.c_str() : "no output");
            return 1;
        }
        for (int k = 0; k < 3; ++k) reference[k] = bits(r.data(0)[k]);
        reference[3] = bits(r.data(1)[0]);
        reference[4] = bits(r.data(2)[0]);
        std::printf("ok   the valid call: x = (%.17g, %.17g, %.17g), err = %.17g, iters = %g\n",
                    r.data(0)[0], r.data(0)[1], r.data(0)[2], r.data(1)[0], r.data(2)[0]);
    }

    for (const error_case& c : error_cases) {
        qtable::problem q = p;
        if (c.change == edit::x0_nan) q.x0[1] = std::numeric_limits<double>::quiet_NaN();
        if (c.change == edit::x0_behind) q.x0[0] = 0, q.x0[1] = 0, q.x0[2] = -1;
        host::inputs in(q);
        if (c.change == edit::x0_short) in.set(6, host::make_double(2, 1, {q.x0[0], q.x0[1]}));
        if (c.change == edit::b2_single) in.set(3, host::make_array(host::aclass::single, {4, 1}));
        if (c.change == edit::a1_transposed) in.set(0, host::make_double(3, 4, q.A1));
        if (c.change == edit::b1_longer) {
            std::vector<double> b1 = q.b1;
            b1.push_back(0);
            in.set(2, host::make_double(5, 1, b1));
        }
        while (static_cast<int>(in.size()) < c.nrhs) in.push(host::make_double(1, 1, {q.tol}));
        std::vector<const mxArray*> args = in.view();
        args.resize(static_cast<std::size_t>(c.nrhs));
        host::fail_create_at(c.fail_create_at);
        const host::outcome r = mod.call(c.nlhs, args);
        host::fail_create_at(0);
        const bool ok = r.raised && matches(r.message, c.message) && r.identifier == c.id &&
                        !r.wrote_past_slots;
        std::printf(
            "%s %s: %s\n", ok ? "ok  " : "FAIL", c.what,
            r.raised ? ("raised " + r.identifier + " \"" + r.message + "\"").c_str() : "returned");
        if (!ok) {
            std::printf("     expected the error %s \"%s\"\n", c.id, c.message);
            ++failures;
        }
    }

    // After every error the module gives the same bits again, with 0, 1, 2 and 3 outputs.
    for (int nlhs = 0; nlhs <= 3; ++nlhs) {
        const host::inputs in(p);
        const host::outcome r = mod.call(nlhs, in.view());
        const int have = nlhs > 0 ? nlhs : 1;
        bool same = !r.raised && !r.wrote_past_slots && r.orphans == 0;
        for (int k = 0; same && k < have; ++k) {
            const double* out = r.data(static_cast<std::size_t>(k));
            if (!out) same = false;
            else if (k == 0)
                same = bits(out[0]) == reference[0] && bits(out[1]) == reference[1] &&
                       bits(out[2]) == reference[2];
            else same = bits(out[0]) == reference[2 + k];
        }
        std::printf("%s the valid call again, %d outputs\n", same ? "ok  " : "FAIL", nlhs);
        if (!same) ++failures;
    }

    const long leaked = host::live_arrays() - arrays_before;
    std::printf("%s arrays left alive by the calls: %ld\n", leaked == 0 ? "ok  " : "FAIL", leaked);
    if (leaked != 0) ++failures;
    return failures == 0 ? 0 : 1;
}
