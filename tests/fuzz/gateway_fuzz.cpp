// libFuzzer target: the gateway through the stand-in host, built into one program with the
// sanitizers (the shipped module carries none). The bytes choose the argument count (0 to 10),
// the output count (0 to 5), every input's class (every class the host has), complexity,
// sparsity, shape (empty, wrong sizes, the right ones, row counts no machine holds) and values,
// and whether the host fails while it makes an output.
//
// Invariants, beyond the sanitizers' own: a refusal has an identifier "quellan:..." and a
// message that starts with the name of an input (the two count errors and the host's own
// out-of-memory error excepted, which have none); no output slot past the requested ones is
// written; no data is asked of an array without numeric data; every array made in a call that
// raised is the host's to discard, and nothing else is left (LeakSanitizer checks the heap);
// an answer has x 3-by-1, err and iters 1-by-1, iters a whole number from 1 to 100, x finite
// unless err is not 0 (a finite start never comes back as a non-finite point with err = 0);
// the same call twice gives the same bits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "mxhost.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

using host::aclass;

const aclass classes[] = {aclass::double_, aclass::single,  aclass::int8,    aclass::uint8,
                          aclass::int16,   aclass::uint16,  aclass::int32,   aclass::uint32,
                          aclass::int64,   aclass::uint64,  aclass::logical, aclass::char_,
                          aclass::cell,    aclass::struct_, aclass::object};

// The shape input k has in a well-formed call with m rows.
std::vector<std::size_t> right_shape(int k, std::size_t m, bool row) {
    switch (k) {
        case 0:
        case 1:
        case 4: return {m, 3};
        case 2:
        case 3:
        case 5: return row ? std::vector<std::size_t>{1, m} : std::vector<std::size_t>{m, 1};
        case 6: return row ? std::vector<std::size_t>{1, 3} : std::vector<std::size_t>{3, 1};
        default: return {1, 1};
    }
}

mxArray* make_input(fuzz::bytes& in, int k, std::size_t m) {
    const std::uint8_t how = in.byte();
    std::vector<std::size_t> dims;
    aclass c = aclass::double_;
    bool complex = false, sparse = false;
    switch (how % 8) {
        case 0:  // another class, complex or sparse, of the right shape
            c = classes[in.byte() % 15];
            complex = in.byte() % 4 == 0;
            sparse = in.byte() % 4 == 0;
            dims = right_shape(k, m, false);
            break;
        case 1: {  // any shape, up to three dimensions
            const int nd = 2 + in.byte() % 2;
            for (int d = 0; d < nd; ++d) dims.push_back(in.byte() % 8);
            break;
        }
        case 2: {  // a row count no machine holds, or the largest accepted one (no storage)
            static const std::size_t rows[] = {715827882, 715827883, std::size_t(1) << 32,
                                               (std::size_t(1) << 32) + 4,
                                               static_cast<std::size_t>(-1)};
            dims = {rows[in.byte() % 5], static_cast<std::size_t>(in.byte() % 2 ? 3 : 0)};
            return host::make_unbacked(aclass::double_, dims);
        }
        case 3:  // one element more or less
            dims = right_shape(k, m, in.byte() % 2);
            dims[in.byte() % 2] += in.byte() % 2 ? 1 : static_cast<std::size_t>(-1);
            if (dims[0] > 64 || dims[1] > 64) dims = {0, 0};
            break;
        default:  // the right shape, in a row or a column
            dims = right_shape(k, m, in.byte() % 2);
            break;
    }
    mxArray* a = host::make_array(c, dims, complex, sparse, 1 + in.byte() % 4);
    if (c == aclass::double_) {
        double* v = static_cast<double*>(host::real_data(a));
        const std::size_t n = sparse ? 0 : host::numel(a);
        for (std::size_t e = 0; e < n; ++e) v[e] = in.value();
    }
    return a;
}

struct result {
    bool raised = false;
    std::string message, identifier;
    std::vector<std::uint64_t> bits;  // of every output's data, in order
};

const char* const names[] = {"A1 ", "A2 ", "b1 ", "b2 ", "C ", "d ", "x0 ", "tol "};

result call(int nlhs, const std::vector<const mxArray*>& prhs, int fail_at, host::failure how) {
    static char marker_object;
    mxArray* const marker = reinterpret_cast<mxArray*>(&marker_object);
    const std::size_t slots = static_cast<std::size_t>(nlhs > 0 ? nlhs : 1);
    std::vector<mxArray*> plhs(slots + 4, marker);
    for (std::size_t k = 0; k < slots; ++k) plhs[k] = nullptr;

    std::vector<const mxArray*> args(prhs);
    host::forget_created();
    host::forget_bad_calls();
    host::fail_create_at(fail_at, how);
    result r;
    try {
        mexFunction(nlhs, plhs.data(), static_cast<int>(args.size()),
                    args.empty() ? nullptr : args.data());
    } catch (const host::mex_error& e) {
        r.raised = true;
        r.message = e.what();
        r.identifier = e.identifier();
    }
    host::fail_create_at(0);
    for (std::size_t k = slots; k < plhs.size(); ++k)
        if (plhs[k] != marker) fuzz::fail("an output slot past the requested ones was written");
    if (host::bad_calls() != 0) fuzz::fail("data asked of an array without numeric data");

    const std::vector<mxArray*> made = host::created();
    host::forget_created();
    if (!r.raised) {
        if (made.size() != (slots < 3 ? slots : 3)) fuzz::fail("not one array per slot");
        static const std::size_t rows[3] = {3, 1, 1};
        for (std::size_t k = 0; k < made.size(); ++k) {
            if (plhs[k] != made[k]) fuzz::fail("an output slot does not hold its array");
            const std::vector<std::size_t> dims = host::dims_of(made[k]);
            if (dims.size() != 2 || dims[0] != rows[k] || dims[1] != 1)
                fuzz::fail("an output has the wrong shape");
            const double* v = static_cast<const double*>(host::real_data(made[k]));
            for (std::size_t e = 0; e < rows[k]; ++e) r.bits.push_back(fuzz::bits(v[e]));
        }
    }
    for (mxArray* a : made) host::destroy(a);  // a host discards them, or the caller is done
    return r;
}

void check_refusal(const result& r, int nrhs, int nlhs, int fail_at) {
    if (nrhs != 8) {
        if (r.message != "8 inputs required." || !r.identifier.empty())
            fuzz::fail("the count of inputs is not refused as it must be");
        return;
    }
    if (nlhs > 3) {
        if (r.message != "Too many output arguments." || !r.identifier.empty())
            fuzz::fail("the count of outputs is not refused as it must be");
        return;
    }
    if (fail_at > 0 && r.message == "Out of memory." && r.identifier.empty()) return;
    if (r.identifier.compare(0, 8, "quellan:") != 0 || r.identifier.size() <= 8)
        fuzz::fail("a refusal without an identifier quellan:...");
    if (r.identifier == "quellan:outOfMemory" && fail_at > 0 &&
        r.message == "Out of memory: the outputs cannot be created.")
        return;
    for (const char* name : names)
        if (r.message.compare(0, std::strlen(name), name) == 0) return;
    fuzz::fail("a refusal whose message does not start with the name of an input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::bytes in(data, size);
    const int nrhs = in.byte() % 11;
    const int nlhs = in.byte() % 6;
    const std::size_t m = in.byte() % 7;
    const std::uint8_t failing = in.byte();
    const int fail_at = failing % 8 == 0 ? 1 + failing / 8 % 3 : 0;
    const host::failure how = failing / 32 % 2 ? host::failure::null : host::failure::raise;

    const long arrays = host::live_arrays();
    std::vector<mxArray*> inputs;
    for (int k = 0; k < nrhs; ++k) inputs.push_back(make_input(in, k, m));
    const std::vector<const mxArray*> prhs(inputs.begin(), inputs.end());

    const result a = call(nlhs, prhs, fail_at, how);
    if (a.raised) {
        check_refusal(a, nrhs, nlhs, fail_at);
    } else {
        if (nrhs != 8 || nlhs > 3) fuzz::fail("a call with wrong counts was answered");
        const std::size_t n = a.bits.size();
        double x[3], err = 1, iters = 1;
        std::memcpy(x, a.bits.data(), sizeof x);
        if (n >= 4) std::memcpy(&err, &a.bits[3], sizeof err);
        if (n >= 5) std::memcpy(&iters, &a.bits[4], sizeof iters);
        if (!(iters >= 1 && iters <= 100 && iters == static_cast<int>(iters)))
            fuzz::fail("iters is not a whole number from 1 to 100");
        const bool x_finite = fuzz::finite(x[0]) && fuzz::finite(x[1]) && fuzz::finite(x[2]);
        if (!x_finite && n >= 4 && err == 0.0)
            fuzz::fail("a finite start came back as a non-finite point with err = 0");
        // The same call again, with every output, gives the same bits.
        const result b = call(3, prhs, 0, host::failure::raise);
        if (b.raised || b.bits.size() != 5) fuzz::fail("the same call with 3 outputs failed");
        for (std::size_t k = 0; k < n; ++k)
            if (a.bits[k] != b.bits[k]) fuzz::fail("the same call gave other bits");
        if (n < 4 && !x_finite) {
            std::memcpy(&err, &b.bits[3], sizeof err);
            if (err == 0.0)
                fuzz::fail("a finite start came back as a non-finite point with err = 0");
        }
    }
    for (mxArray* p : inputs) host::destroy(p);
    if (host::live_arrays() != arrays) fuzz::fail("arrays left alive after the call");
    return 0;
}
