// The limit of one residual pass: the twelve row values streamed once, one square root and one
// division per residual, the running maximum; nothing else a residual pass could leave out.
#ifndef QUELLAN_BENCH_LIMIT_H
#define QUELLAN_BENCH_LIMIT_H

namespace qbench {

double limit_scalar(const double* A1, const double* A2, const double* b1, const double* b2,
                    const double* C, const double* d, int m);
double limit_sse2(const double* A1, const double* A2, const double* b1, const double* b2,
                  const double* C, const double* d, int m);
// Only when the processor has AVX2 (cpu_has_avx2).
double limit_avx2(const double* A1, const double* A2, const double* b1, const double* b2,
                  const double* C, const double* d, int m);
bool cpu_has_avx2();

}  // namespace qbench

#endif
