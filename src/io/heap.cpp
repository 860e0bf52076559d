// The memory of the readers and writers in the C++ library (the module defines its own).
#include <cstdlib>

#include "quellan/model.h"

namespace quellan {
namespace io {

void* io_alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void io_free(void* p) { std::free(p); }

}  // namespace io
}  // namespace quellan
