# What every MEX module of quellan is made of and how its code is generated. This file is the
# one list: CMake reads it (cmake/settings.cmake) for the native, Windows and macOS builds, and
# the Octave package's Makefile includes it. Plain `NAME = words` lines; $(NAME) refers to a
# name defined above it. Paths are relative to this directory.

# The MEX functions; each has a list <name>_SOURCES.
QUELLAN_MODULES = quellan quellan_scene quellan_model
# Those among them that live in the folder private/ beside the m-files that call them.
QUELLAN_PRIVATE_MODULES = quellan_scene quellan_model

# The numeric core as the modules compile it (no heap, no C++ run-time; the library adds
# solver/solve.cpp for C++ callers).
QUELLAN_CORE_SOURCES = solver/residuals.cpp solver/neggrad.cpp solver/meb.cpp solver/bound.cpp solver/stepsize.cpp solver/passes.cpp solver/passes_avx2.cpp solver/dispatch.cpp solver/descend.cpp

# The certified optimum (solver/optimum.h) and the outliers it proves (solver/outliers.h): in
# the library; under the same rules as the core, so a module may list them among its sources.
QUELLAN_OPTIMUM_SOURCES = solver/optimum.cpp solver/optimum_scale.cpp solver/optimum_verify.cpp solver/optimum_smallset.cpp solver/optimum_dense.cpp solver/optimum_feasible.cpp solver/optimum_projective.cpp solver/optimum_certify.cpp solver/certificate.cpp solver/l2.cpp solver/outliers.cpp solver/accurate.cpp

# The whole scene in one call: the linear estimate, the scene and its worker threads (no heap,
# no C++ run-time; the library quellan_scene adds scene/scene_run.cpp for C++ callers).
QUELLAN_SCENE_SOURCES = scene/linear.cpp scene/linear4.cpp scene/scene.cpp scene/start.cpp scene/threads.cpp

# Sparse reconstructions read and written (COLMAP, Bundler), their camera models and the
# triangulation problem they pose (no C++ run-time, memory from io_alloc; the library quellan_io
# adds io/heap.cpp and io/files.cpp, which read and write the files, for C++ callers).
QUELLAN_IO_SOURCES = io/base.cpp io/number.cpp io/cameras.cpp io/colmap.cpp io/bundler.cpp io/scene.cpp

# The MATLAB side of the function quellan.
quellan_SOURCES = gateway/mexfunction.cpp gateway/refuse.cpp gateway/trace.cpp gateway/print.cpp gateway/c_mexapi_version.cpp $(QUELLAN_CORE_SOURCES)

# The private function behind quellan_triangulate (matlab/quellan_triangulate.m) and the helpers
# quellan_linear, quellan_problem and quellan_residuals. On Linux it
# also needs libpthread.so.0, which defines the threads before glibc 2.34 (see scene/threads.cpp).
quellan_scene_SOURCES = gateway/scene/mexfunction.cpp gateway/scene/helpers.cpp gateway/c_mexapi_version.cpp $(QUELLAN_CORE_SOURCES) $(QUELLAN_OPTIMUM_SOURCES) $(QUELLAN_SCENE_SOURCES)
quellan_scene_LINUX_LIBS = -l:libpthread.so.0

# The private function behind quellan_read_model and quellan_write_model
# (matlab/quellan_read_model.m, quellan_write_model.m): the files' bytes in, the model's arrays
# out, and back.
quellan_model_SOURCES = gateway/model/mexfunction.cpp gateway/c_mexapi_version.cpp $(QUELLAN_IO_SOURCES)

# Code generation of every build of the modules, whatever the compiler or the platform.
# Optimisation: the release level of every build (the CMake builds use it as their Release
# flags; the Octave package always).
QUELLAN_OPT_FLAGS = -O3 -DNDEBUG
# Every product and sum rounded on its own: never fused multiply-adds, never -ffast-math or
# anything it implies. Given to every target, not only the modules.
QUELLAN_FP_FLAGS = -ffp-contract=off
# No exceptions or RTTI (so no C++ run-time), but the unwind tables through which an error
# raised by the host unwinds; only the entry points visible; a fixed list of imports whatever
# the compiler's defaults (no stack protector).
QUELLAN_MODULE_FLAGS = -fno-exceptions -fno-rtti -fasynchronous-unwind-tables -fvisibility=hidden -fvisibility-inlines-hidden -fno-stack-protector
# Warnings (our own builds add -Werror).
QUELLAN_WARNING_FLAGS = -Wall -Wextra
