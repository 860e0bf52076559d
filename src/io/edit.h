// What a writer keeps of a model under an Edit (model.h): per track element and per point.
#ifndef QUELLAN_IO_EDIT_H
#define QUELLAN_IO_EDIT_H

#include "quellan/model.h"

namespace quellan {
namespace io {

struct Kept {
    Vec<unsigned char> element;  // per track element
    Vec<unsigned char> point;    // per point
    u64 points = 0;              // how many points are kept
    const double* xyz(const Model& m, const Edit& e, u64 p, double out[3]) const;
    double error(const Model& m, const Edit& e, u64 p) const {
        return e.error ? e.error[p] : m.points[p].error;
    }
};

Status apply_edit(const Model& m, const Edit& e, Kept* kept);

}  // namespace io
}  // namespace quellan

#endif
