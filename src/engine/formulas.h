// The nine fractal formulas, written once for any number type: a double in the scalar
// loop below, a vector of doubles in the vector loop (kernel_loop.h), whose lanes thus
// run the very operations the scalar loop runs. Here are how an orbit starts for a
// pixel, one step of it, the stop tests the types add and the tests of the bookkeeping
// both loops share; then the scalar iteration driver. Every expression is written in
// the order of the formula it implements; the build forbids contraction into fused
// multiply-add, so the results are the same bit for bit on every machine, in every pass
// method and on every path.
//
// A number type T offers + - * /, splat<T>, blend(a, b, mask) (b where the mask holds),
// absolute, the ordered comparisons cmpEq cmpLt cmpGe cmpGt (false when either side is
// NaN) and & | on the masks they give. For double the mask is a bool and the operations
// are the ones defined here; a vector type brings its own.
//
// Everything with code has internal linkage: the vector loops' units are compiled for
// their own instruction sets, and a copy of a function shared with one of them might run
// on a processor without its instructions.
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/orbit.h"

namespace vesper {

// What the start and the step of a type read besides the orbit.
struct OrbitInputs {
    double px, py;          // the pixel's point, computed with multiplications
    double tx, ty;          // the pixel's point, read from the coordinate tables
    double p1, p2;          // the two formula parameters
    int32_t maxIterations;  // the iteration limit
    int16_t insideMethod;   // selects the bookkeeping of inside methods 3, 4 and 7
    bool biomorph;          // bail-out 100 instead of 4
};

namespace {

// The formulas sit in the vector loop's hottest path, which is too large for the
// compiler to inline them into of its own accord.
#define FORMULA_INLINE inline __attribute__((always_inline))

// Constants of the formulas.
constexpr double kTwoThirds = 0.6666667;     // Newton's z^3 - 1: the factor of z
constexpr double kZeroDivisor = 0.00000001;  // stands in for a Newton divisor of 0
constexpr double kBasinLow = -1.75;          // Attractor Basin: the square its orbits
constexpr double kBasinHigh = 2.25;          // stay in, on both axes

// Which types add the pixel's point from the tables at every step, start at the
// pixel's point, keep the previous point's imaginary part (Phoenix) or stop where the
// point repeats (Newton).
constexpr bool addsTablePoint(int type) { return type == 1 || type == 3 || type == 5; }
constexpr bool startsAtPoint(int type) {
    return type == 2 || type == 6 || type == 7 || type == 8 || type == 9;
}
constexpr bool isPhoenix(int type) { return type == 3 || type == 4; }
constexpr bool isNewton(int type) { return type == 7 || type == 8; }

inline double bailoutFor(bool biomorph) { return biomorph ? kBiomorphBailout : kBailout; }

// The number operations for double.
template <class T>
FORMULA_INLINE T splat(double d) {
    if constexpr (std::is_same_v<T, double>) {
        return d;
    } else {
        return T::splat(d);
    }
}
FORMULA_INLINE double blend(double a, double b, bool mask) { return mask ? b : a; }
FORMULA_INLINE double absolute(double a) { return __builtin_fabs(a); }
FORMULA_INLINE bool cmpEq(double a, double b) { return a == b; }
FORMULA_INLINE bool cmpLt(double a, double b) { return a < b; }
FORMULA_INLINE bool cmpGe(double a, double b) { return a >= b; }
FORMULA_INLINE bool cmpGt(double a, double b) { return a > b; }

// Where the orbit of a pixel starts: (U, V) and the Phoenix types' W, all 0 before.
// (px, py) is the pixel's point computed with multiplications; types 1, 3 and 5 start
// in the same place for every pixel.
template <int Type, class T>
FORMULA_INLINE void startOrbit(T& U, T& V, T& W, T px, T py) {
    if constexpr (startsAtPoint(Type)) {
        U = px;
        V = py;
    } else if constexpr (Type == 4) {
        U = py;  // axes exchanged: the row gives the real part
        W = px;
    } else if constexpr (Type == 5) {
        U = splat<T>(0.5);
    }
}

// A Newton divisor of 0 replaced.
template <class T>
FORMULA_INLINE T nonZero(T d) {
    return blend(d, splat<T>(kZeroDivisor), cmpEq(d, splat<T>(0)));
}

// One step of type Type from (U, V) and the Phoenix types' W and WP: the new point and
// the squares SU and SV whose sum the bail-out tests. (cx, cy) is the pixel's point from
// the coordinate tables, p1 and p2 are the formula parameters. Type 0 stands for any type
// outside 1..9: no step.
template <int Type, class T>
FORMULA_INLINE void stepOrbit(T& U, T& V, T& SU, T& SV, T& W, T& WP, T cx, T cy, T p1, T p2) {
    const T u = U;
    const T v = V;
    const T two = splat<T>(2);
    const T three = splat<T>(3);
    if constexpr (Type == 1) {
        SU = u * u;
        SV = v * v;
        V = two * u * v + cy;
        U = SU - SV + cx;
    } else if constexpr (Type == 2) {
        U = u * u - v * v + p1;
        V = two * u * v + p2;
        SU = U * U;
        SV = V * V;
    } else if constexpr (isPhoenix(Type)) {
        const T c = Type == 3 ? cx : p1;  // added constant
        const T f = Type == 3 ? cy : p2;  // factor of the previous point
        const T w = W;
        SU = u * u;
        SV = w * w;
        const T re = SU - SV + c + f * v;
        const T im = two * u * w + f * WP;
        V = u;
        WP = w;
        U = re;
        W = im;
    } else if constexpr (Type == 5) {
        const T a = (v - u) * (v + u) + u;
        const T c = two * u * v - v;
        U = cx * a + cy * c;
        V = cy * a - cx * c;
        SU = U * U;
        SV = V * V;
    } else if constexpr (Type == 6) {
        SU = u * u;
        SV = v * v;
        const T a = SV - SU + u;
        const T c = two * u * v - v;
        U = p1 * a + p2 * c;
        V = p2 * a - p1 * c;
    } else if constexpr (Type == 7) {
        SU = u * u;
        SV = v * v;
        const T diff = SU - SV;
        const T d = nonZero(three * (diff * diff + splat<T>(4) * SU * SV));
        const T c = splat<T>(kTwoThirds);
        U = c * u + (SU - SV) / d;
        V = c * v - two * u * v / d;
    } else if constexpr (Type == 8) {
        const T x = u;
        const T y = v;
        const T xx = x * x;
        const T yy = y * y;
        const T q = three * xx - three * yy - two;
        const T d = nonZero(q * q + splat<T>(36) * xx * yy);
        const T fr = x * xx - three * x * yy - two * x - splat<T>(5);
        const T fi = three * xx * y - yy * y - two * y;
        const T six = splat<T>(6);
        U = x - (fr * q + fi * six * x * y) / d;
        V = y - (fi * q - fr * six * x * y) / d;
    } else if constexpr (Type == 9) {
        U = u * u - v * v - u - p1 * v;
        V = two * u * v - p1 * u + v;
        SU = U * U;
        SV = V * V;
    }
}

// Type 9: where the point has left the square its orbits stay in.
template <class T>
FORMULA_INLINE auto leftBasinSquare(T u, T v) {
    const T lo = splat<T>(kBasinLow);
    const T hi = splat<T>(kBasinHigh);
    return cmpLt(u, lo) | cmpGt(u, hi) | cmpLt(v, lo) | cmpGt(v, hi);
}

// Newton types: where the step gave exactly the point before it, (lu, lv).
template <class T>
FORMULA_INLINE auto repeatsPoint(T u, T v, T lu, T lv) {
    return cmpEq(u, lu) & cmpEq(v, lv);
}

// The settled-point test: where the point lies within kSettledTolerance of the
// reference point (ru, rv) in both parts. Such an orbit counts as inside.
template <class T>
FORMULA_INLINE auto settledPoint(T ru, T rv, T u, T v) {
    const T tolerance = splat<T>(kSettledTolerance);
    return cmpLt(absolute(ru - u), tolerance) & cmpLt(absolute(rv - v), tolerance);
}

// The epsilon cross of inside method 7: where a part of the point comes within
// kAxisTolerance of 0, which ends the orbit as inside.
template <class T>
FORMULA_INLINE auto crossesAxis(T u, T v) {
    const T tolerance = splat<T>(kAxisTolerance);
    return cmpLt(absolute(u), tolerance) | cmpLt(absolute(v), tolerance);
}

// The value inside methods 3 and 4 keep the smallest of: su + sv (`mod`), or where that
// is 0, as it always is for type 8, which keeps no squares, u * u + v * v.
template <class T>
FORMULA_INLINE T smallestCandidate(T mod, T u, T v) {
    return blend(mod, u * u + v * v, cmpEq(mod, splat<T>(0)));
}

// Before a step: the reference point of the settled-point test is saved every k steps,
// and where the epsilon counter has run down the interval grows by one.
template <class T>
FORMULA_INLINE void saveReferencePoint(OrbitState& o, T& ru, T& rv, const T& u, const T& v) {
    o.k = static_cast<int16_t>(o.k - 1);
    if (o.k == 0) {
        ru = u;
        rv = v;
        o.k = o.p;
        if (o.e < 1) {
            o.p = static_cast<int16_t>(o.p + 1);
            o.e = kEpsilonCountdown;
        }
    }
}

// After a step whose squared magnitude is `mod`, in the driver's order: the limit and
// escape tests (Newton's come with its step), the count, the smallest value so far in
// `m`, the epsilon cross and the settled point. Written once for every number type the
// orbits are run in.
template <int Type, class T>
FORMULA_INLINE void testAfterStep(OrbitState& o, T mod, const T& bail, T& m, const T& u, const T& v,
                                  const T& ru, const T& rv, int32_t limit, bool trackSmallest,
                                  bool epsilonCross) {
    if constexpr (!isNewton(Type)) {
        if (o.n >= limit || cmpGe(mod, bail)) o.done = true;
    }
    o.n = o.n + 1;
    if (trackSmallest) {
        mod = smallestCandidate(mod, u, v);
        if (cmpLt(mod, m)) {
            m = mod;
            o.nMin = o.n + 1;
        }
    }
    if (epsilonCross) {
        if (crossesAxis(u, v)) {
            o.done = true;
            o.n = limit;
        } else {
            o.e = static_cast<int16_t>(o.e - 1);
        }
    }
    if (settledPoint(ru, rv, u, v)) {
        o.done = true;
        o.n = limit;
    }
}

// Runs one orbit to its end.
template <int Type>
inline OrbitState runOrbit(const OrbitInputs in) {
    // The orbit and the inputs are locals, so the compiler may keep them in registers
    // (through references they might alias each other).
    OrbitState o;
    startOrbit<Type>(o.u, o.v, o.w, in.px, in.py);
    o.b = bailoutFor(in.biomorph);
    const bool trackSmallest = in.insideMethod == 3 || in.insideMethod == 4;
    const bool epsilonCross = in.insideMethod == 7;
    const int32_t maxIt = in.maxIterations;
    while (!o.done) {
        saveReferencePoint(o, o.ru, o.rv, o.u, o.v);
        stepOrbit<Type>(o.u, o.v, o.su, o.sv, o.w, o.wPrev, in.tx, in.ty, in.p1, in.p2);
        if constexpr (Type == 9) {
            if (leftBasinSquare(o.u, o.v)) o.done = true;
        }
        if constexpr (isNewton(Type)) {
            // n is still the count before this pass's increment
            if (repeatsPoint(o.u, o.v, o.lu, o.lv) || o.n >= maxIt) o.done = true;
            o.lu = o.u;
            o.lv = o.v;
        }
        ++o.steps;
        testAfterStep<Type>(o, o.su + o.sv, o.b, o.m, o.u, o.v, o.ru, o.rv, maxIt, trackSmallest,
                            epsilonCross);
    }
    return o;
}

// The same, choosing the type at run time.
inline OrbitState runOrbitForType(int16_t type, const OrbitInputs& in) {
    switch (type) {
        case 1:
            return runOrbit<1>(in);
        case 2:
            return runOrbit<2>(in);
        case 3:
            return runOrbit<3>(in);
        case 4:
            return runOrbit<4>(in);
        case 5:
            return runOrbit<5>(in);
        case 6:
            return runOrbit<6>(in);
        case 7:
            return runOrbit<7>(in);
        case 8:
            return runOrbit<8>(in);
        case 9:
            return runOrbit<9>(in);
        default:
            return runOrbit<0>(in);
    }
}

#undef FORMULA_INLINE

}  // namespace
}  // namespace vesper
