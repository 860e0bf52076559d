// The input arrays of a call of quellan, made from a problem of the problem library and owned.
#ifndef QUELLAN_HOST_INPUTS_H
#define QUELLAN_HOST_INPUTS_H

#include <cstddef>
#include <vector>

#include "mxhost.h"
#include "problems.h"

namespace host {

class inputs {
public:
    inputs() = default;
    // The eight inputs of a problem: A1, A2 (m-by-3), b1, b2 (m-by-1), C (m-by-3), d (m-by-1),
    // x0 (3-by-1) and tol (1-by-1).
    explicit inputs(const qtable::problem& p);
    inputs(const inputs&) = delete;
    inputs& operator=(const inputs&) = delete;
    ~inputs();

    void set(std::size_t k, mxArray* a);  // replaces (and destroys) input k
    void push(mxArray* a);
    void pop();
    std::vector<const mxArray*> view() const;
    const mxArray* at(std::size_t k) const { return arrays_[k]; }
    std::size_t size() const { return arrays_.size(); }

private:
    std::vector<mxArray*> arrays_;
};

}  // namespace host

#endif
