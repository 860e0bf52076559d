/*
 * Keeps a call's input arrays as raw owning pointers: whatever set or pop displaces is destroyed
 * at once, and the destructor destroys the rest. A view copies the pointers only, so it must not
 * be used after its inputs object is gone or changed.
 */
#include "inputs.h"

namespace host {

inputs::inputs(const qtable::problem& p) {
    // A negative m would wrap to a huge size_t, so it counts as 0 and the row-sized arrays come
    // out empty.
    const std::size_t m = p.m > 0 ? static_cast<std::size_t>(p.m) : 0;
    arrays_ = {make_double(m, 3, p.A1),
               make_double(m, 3, p.A2),
               make_double(m, 1, p.b1),
               make_double(m, 1, p.b2),
               make_double(m, 3, p.C),
               make_double(m, 1, p.d),
               make_double(3, 1, {p.x0[0], p.x0[1], p.x0[2]}),
               make_double(1, 1, {p.tol})};
}

inputs::~inputs() {
    for (mxArray* a : arrays_) destroy(a);
}

void inputs::set(std::size_t k, mxArray* a) {
    destroy(arrays_[k]);
    arrays_[k] = a;
}

void inputs::push(mxArray* a) { arrays_.push_back(a); }

void inputs::pop() {
    destroy(arrays_.back());
    arrays_.pop_back();
}

std::vector<const mxArray*> inputs::view() const {
    return std::vector<const mxArray*>(arrays_.begin(), arrays_.end());
}

}  // namespace host
