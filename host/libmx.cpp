// libmx of the stand-in host: the array type and the interface functions modules import.
#include <cstring>

#include "mxhost.h"
#include "platform.h"

// The dimensions and the storage are separate facts: a sparse array stores nzmax elements and an
// unbacked one stores none, whatever dims says. dims has at least two entries in every array made
// here.
struct mxArray_tag {
    host::aclass cls;
    bool complex;
    bool sparse;
    std::vector<std::size_t> dims;
    std::size_t stored;  // elements held in re (and im)
    std::size_t bytes;   // bytes of re (and im)
    void* re;
    void* im;
};

namespace host {

namespace {

// Cells, structs and objects are sized as one pointer per element. The return after the switch
// serves values outside the enumeration.
std::size_t element_size(aclass c) {
    switch (c) {
        case aclass::double_: return 8;
        case aclass::single: return 4;
        case aclass::int8: return 1;
        case aclass::uint8: return 1;
        case aclass::int16: return 2;
        case aclass::uint16: return 2;
        case aclass::int32: return 4;
        case aclass::uint32: return 4;
        case aclass::int64: return 8;
        case aclass::uint64: return 8;
        case aclass::logical: return 1;
        case aclass::char_: return 2;
        case aclass::cell: return sizeof(void*);
        case aclass::struct_: return sizeof(void*);
        case aclass::object: return sizeof(void*);
    }
    return 8;
}

// Any zero dimension makes the result 0.
std::size_t product(const std::vector<std::size_t>& dims) {
    std::size_t n = 1;
    for (std::size_t k : dims) n *= k;
    return n;
}

// Records what the module created, without owning it; module::call reads the list after each call
// and decides which arrays to destroy.
std::vector<mxArray*> made_by_interface;
// Creations left until one fails; 0 means none will.
int fail_countdown = 0;
failure fail_how = failure::raise;
long alive = 0;
long misuses = 0;

// Logical and char count as numeric here, so mxGetPr hands out their data too.
bool numeric(aclass c) { return c != aclass::cell && c != aclass::struct_ && c != aclass::object; }

const char* class_name(aclass c) {
    switch (c) {
        case aclass::double_: return "double";
        case aclass::single: return "single";
        case aclass::int8: return "int8";
        case aclass::uint8: return "uint8";
        case aclass::int16: return "int16";
        case aclass::uint16: return "uint16";
        case aclass::int32: return "int32";
        case aclass::uint32: return "uint32";
        case aclass::int64: return "int64";
        case aclass::uint64: return "uint64";
        case aclass::logical: return "logical";
        case aclass::char_: return "char";
        case aclass::cell: return "cell";
        case aclass::struct_: return "struct";
        case aclass::object: return "function_handle";
    }
    return "unknown";
}

}  // namespace

mex_error::mex_error(const char* text) : mex_error(nullptr, text) {}
mex_error::mex_error(const char* identifier, const char* text) {
    // strncpy writes no terminator when the text fills the buffer, hence the explicit zero in the
    // last byte. Longer text is cut, and null becomes an empty string.
    std::strncpy(text_, text ? text : "", sizeof text_ - 1);
    text_[sizeof text_ - 1] = '\0';
    std::strncpy(id_, identifier ? identifier : "", sizeof id_ - 1);
    id_[sizeof id_ - 1] = '\0';
}
mex_error::~mex_error() = default;
const char* mex_error::what() const noexcept { return text_; }
const char* mex_error::identifier() const noexcept { return id_; }

// Missing dimensions are filled with 1, so {5} becomes 5-by-1. A full 3-by-2 double array stores 6
// elements in 48 bytes; if complex, the imaginary part is a second block of the same size. The
// caller owns the result and releases it with destroy.
mxArray* make_array(aclass c, const std::vector<std::size_t>& dims, bool complex, bool sparse,
                    std::size_t nzmax) {
    mxArray* a = new mxArray;
    a->cls = c;
    a->complex = complex;
    a->sparse = sparse;
    a->dims = dims;
    while (a->dims.size() < 2) a->dims.push_back(1);
    a->stored = sparse ? nzmax : product(a->dims);
    a->bytes = a->stored * element_size(c);
    a->re = guarded_alloc(a->bytes);
    a->im = complex ? guarded_alloc(a->bytes) : nullptr;
    ++alive;
    return a;
}

// The values are copied as they lie, so they must already be in column order and number at least
// rows times cols. For an empty array the copy is skipped, since data() of an empty vector may be
// null.
mxArray* make_double(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
    mxArray* a = make_array(aclass::double_, {rows, cols});
    if (a->stored > 0) std::memcpy(a->re, values.data(), a->stored * sizeof(double));
    return a;
}

// Makes an array that reports its dimensions but has no storage: a 1000-by-1000 one gives numel
// 1000000 while its data pointer is null. Dimensions can thus be larger than memory would allow.
mxArray* make_unbacked(aclass c, const std::vector<std::size_t>& dims) {
    mxArray* a = new mxArray;
    a->cls = c;
    a->complex = false;
    a->sparse = false;
    a->dims = dims;
    while (a->dims.size() < 2) a->dims.push_back(1);
    a->stored = 0;
    a->bytes = 0;
    a->re = nullptr;
    a->im = nullptr;
    ++alive;
    return a;
}

// Null is accepted because output slots may be missing. The sizes passed on must be those of the
// allocation, so bytes may not change during an array's life. The list of created arrays is not
// updated; callers clear it themselves.
void destroy(mxArray* a) {
    if (!a) return;
    guarded_free(a->re, a->bytes);
    guarded_free(a->im, a->bytes);
    delete a;
    --alive;
}

aclass class_of(const mxArray* a) { return a->cls; }
bool is_complex(const mxArray* a) { return a->complex; }
bool is_sparse(const mxArray* a) { return a->sparse; }
std::vector<std::size_t> dims_of(const mxArray* a) { return a->dims; }
// Counts from the dimensions, not from what is stored, so for a sparse array it can exceed the
// elements behind real_data.
std::size_t numel(const mxArray* a) { return product(a->dims); }
void* real_data(const mxArray* a) { return a->re; }

// Returns a copy, so the caller can clear the list and still walk the arrays.
std::vector<mxArray*> created() { return made_by_interface; }
void forget_created() { made_by_interface.clear(); }
void fail_create_at(int n, failure how) {
    fail_countdown = n;
    fail_how = how;
}
long live_arrays() { return alive; }
long bad_calls() { return misuses; }
void forget_bad_calls() { misuses = 0; }

}  // namespace host

// The interface. On Linux the version script puts mxCreateDoubleMatrix into the node v7.3 and
// leaves every other name unversioned.
#if defined(_WIN32) || defined(__APPLE__)
#define HOST_CREATE_DOUBLE_MATRIX mxCreateDoubleMatrix_730
#else
#define HOST_CREATE_DOUBLE_MATRIX mxCreateDoubleMatrix
#endif

extern "C" {

HOST_MX_API mxArray* HOST_CREATE_DOUBLE_MATRIX(std::size_t m, std::size_t n, int complexity) {
    // Counts down only while armed. After fail_create_at(2, ...) the first creation succeeds, the
    // second fails and later ones succeed again. A failed creation makes no array and records
    // nothing.
    if (host::fail_countdown > 0 && --host::fail_countdown == 0) {
        if (host::fail_how == host::failure::null) return nullptr;
        throw host::mex_error("Out of memory.");
    }
    mxArray* a = host::make_array(host::aclass::double_, {m, n}, complexity != 0);
    host::made_by_interface.push_back(a);
    return a;
}

// For cell, struct and object arrays the call is tallied as a misuse and yields null. Otherwise
// the pointer is returned whatever the element type, so the caller must know the class is double
// before reading through it.
HOST_MX_API double* mxGetPr(const mxArray* a) {
    if (!host::numeric(a->cls)) {
        ++host::misuses;
        return nullptr;
    }
    return static_cast<double*>(a->re);
}

HOST_MX_API std::size_t mxGetM(const mxArray* a) { return a->dims[0]; }

// Every dimension after the first is folded into the columns: a 3-by-4-by-5 array has M = 3 and N
// = 20.
HOST_MX_API std::size_t mxGetN(const mxArray* a) {
    std::size_t n = 1;
    for (std::size_t k = 1; k < a->dims.size(); ++k) n *= a->dims[k];
    return n;
}

HOST_MX_API std::size_t mxGetNumberOfElements(const mxArray* a) { return host::numel(a); }

HOST_MX_API const char* mxGetClassName(const mxArray* a) { return host::class_name(a->cls); }

HOST_MX_API bool mxIsDouble(const mxArray* a) { return a->cls == host::aclass::double_; }

HOST_MX_API bool mxIsComplex(const mxArray* a) { return a->complex; }

HOST_MX_API bool mxIsSparse(const mxArray* a) { return a->sparse; }

}  // extern "C"
