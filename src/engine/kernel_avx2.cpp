// The vectorised orbit loop for processors with AVX2: four doubles a vector, three
// vectors in flight. Built with -mavx2 alone (no fused multiply-add), and includes
// nothing with inline functions another unit could share.
#include "engine/kernel.h"

#if defined(__EMSCRIPTEN__)
#include <cassert>

namespace vesper {
// WebAssembly has no AVX2: the engine never picks this loop there.
void runKernelAvx2(const KernelParams&, const KernelIo&) { assert(false); }
}  // namespace vesper
#else
#include <immintrin.h>

#include "engine/kernel_loop.h"

namespace vesper {
namespace {

struct Vec {
    static constexpr int kLanes = 4;
    __m256d x;
    static Vec splat(double d) { return {_mm256_set1_pd(d)}; }
    static Vec load(const double* p) { return {_mm256_load_pd(p)}; }
    static void store(double* p, Vec a) { _mm256_store_pd(p, a.x); }
};

inline Vec operator+(Vec a, Vec b) { return {_mm256_add_pd(a.x, b.x)}; }
inline Vec operator-(Vec a, Vec b) { return {_mm256_sub_pd(a.x, b.x)}; }
inline Vec operator*(Vec a, Vec b) { return {_mm256_mul_pd(a.x, b.x)}; }
inline Vec operator/(Vec a, Vec b) { return {_mm256_div_pd(a.x, b.x)}; }
inline Vec operator&(Vec a, Vec b) { return {_mm256_and_pd(a.x, b.x)}; }
inline Vec operator|(Vec a, Vec b) { return {_mm256_or_pd(a.x, b.x)}; }
inline Vec blend(Vec a, Vec b, Vec mask) { return {_mm256_blendv_pd(a.x, b.x, mask.x)}; }
inline Vec absolute(Vec a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.x)}; }
inline Vec cmpEq(Vec a, Vec b) { return {_mm256_cmp_pd(a.x, b.x, _CMP_EQ_OQ)}; }
inline Vec cmpLt(Vec a, Vec b) { return {_mm256_cmp_pd(a.x, b.x, _CMP_LT_OQ)}; }
inline Vec cmpGe(Vec a, Vec b) { return {_mm256_cmp_pd(a.x, b.x, _CMP_GE_OQ)}; }
inline Vec cmpGt(Vec a, Vec b) { return {_mm256_cmp_pd(a.x, b.x, _CMP_GT_OQ)}; }
inline int maskBits(Vec a) { return _mm256_movemask_pd(a.x); }

}  // namespace

void runKernelAvx2(const KernelParams& params, const KernelIo& io) {
    kernel_loop::runForParams<Vec, 3>(params, io);
}

}  // namespace vesper
#endif
