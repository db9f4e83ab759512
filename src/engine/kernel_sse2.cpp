// The vectorised orbit loop with SSE2 alone, which every x86-64 processor has: two
// doubles a vector, four vectors in flight. The fallback where AVX2 is missing.
#include <emmintrin.h>

#include "engine/kernel_loop.h"

namespace vesper {
namespace {

struct Vec {
    static constexpr int kLanes = 2;
    __m128d x;
    static Vec splat(double d) { return {_mm_set1_pd(d)}; }
    static Vec load(const double* p) { return {_mm_load_pd(p)}; }
    static void store(double* p, Vec a) { _mm_store_pd(p, a.x); }
};

inline Vec operator+(Vec a, Vec b) { return {_mm_add_pd(a.x, b.x)}; }
inline Vec operator-(Vec a, Vec b) { return {_mm_sub_pd(a.x, b.x)}; }
inline Vec operator*(Vec a, Vec b) { return {_mm_mul_pd(a.x, b.x)}; }
inline Vec operator/(Vec a, Vec b) { return {_mm_div_pd(a.x, b.x)}; }
inline Vec operator&(Vec a, Vec b) { return {_mm_and_pd(a.x, b.x)}; }
inline Vec operator|(Vec a, Vec b) { return {_mm_or_pd(a.x, b.x)}; }
// No blend instruction before SSE4.1: select bit by bit.
inline Vec blend(Vec a, Vec b, Vec mask) {
    return {_mm_or_pd(_mm_and_pd(mask.x, b.x), _mm_andnot_pd(mask.x, a.x))};
}
inline Vec absolute(Vec a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.x)}; }
// These four are the ordered predicates: false when either side is NaN.
inline Vec cmpEq(Vec a, Vec b) { return {_mm_cmpeq_pd(a.x, b.x)}; }
inline Vec cmpLt(Vec a, Vec b) { return {_mm_cmplt_pd(a.x, b.x)}; }
inline Vec cmpGe(Vec a, Vec b) { return {_mm_cmpge_pd(a.x, b.x)}; }
inline Vec cmpGt(Vec a, Vec b) { return {_mm_cmpgt_pd(a.x, b.x)}; }
inline int maskBits(Vec a) { return _mm_movemask_pd(a.x); }

}  // namespace

void runKernelSse2(const KernelParams& params, const KernelIo& io) {
    kernel_loop::runForParams<Vec, 4>(params, io);
}

}  // namespace vesper
