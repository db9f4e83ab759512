// The nine fractal formulas: how an orbit starts for a pixel and one step of it, plus
// the iteration driver that runs the steps with the stop tests and the bookkeeping the
// inside colourings need. Every expression is written in the order of the formula it
// implements; the build forbids contraction into fused multiply-add, so the results are
// the same bit for bit on every machine and in every pass method.
#pragma once
#include <cmath>
#include <cstdint>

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

template <int Type>
inline void startOrbit(OrbitState& o, const OrbitInputs& in) {
    if constexpr (Type == 1 || Type == 3) {
        // the orbit starts at 0 for every pixel
    } else if constexpr (Type == 2 || Type == 6 || Type == 7 || Type == 8 || Type == 9) {
        o.u = in.px;
        o.v = in.py;
    } else if constexpr (Type == 4) {
        o.u = in.py;  // axes exchanged: the row gives the real part
        o.w = in.px;
    } else if constexpr (Type == 5) {
        o.u = 0.5;
    }
}

template <int Type>
inline void stepOrbit(OrbitState& o, const OrbitInputs& in) {
    const double u = o.u;
    const double v = o.v;
    if constexpr (Type == 1) {
        o.su = u * u;
        o.sv = v * v;
        o.v = 2 * u * v + in.ty;
        o.u = o.su - o.sv + in.tx;
    } else if constexpr (Type == 2) {
        o.u = u * u - v * v + in.p1;
        o.v = 2 * u * v + in.p2;
        o.su = o.u * o.u;
        o.sv = o.v * o.v;
    } else if constexpr (Type == 3 || Type == 4) {
        const double c = Type == 3 ? in.tx : in.p1;  // added constant
        const double f = Type == 3 ? in.ty : in.p2;  // factor of the previous point
        const double w = o.w;
        o.su = u * u;
        o.sv = w * w;
        const double re = o.su - o.sv + c + f * v;
        const double im = 2 * u * w + f * o.wPrev;
        o.v = u;
        o.wPrev = w;
        o.u = re;
        o.w = im;
    } else if constexpr (Type == 5) {
        const double a = (v - u) * (v + u) + u;
        const double c = 2 * u * v - v;
        o.u = in.tx * a + in.ty * c;
        o.v = in.ty * a - in.tx * c;
        o.su = o.u * o.u;
        o.sv = o.v * o.v;
    } else if constexpr (Type == 6) {
        o.su = u * u;
        o.sv = v * v;
        const double a = o.sv - o.su + u;
        const double c = 2 * u * v - v;
        o.u = in.p1 * a + in.p2 * c;
        o.v = in.p2 * a - in.p1 * c;
    } else if constexpr (Type == 7) {
        o.su = u * u;
        o.sv = v * v;
        const double diff = o.su - o.sv;
        double d = 3 * (diff * diff + 4 * o.su * o.sv);
        if (d == 0) d = 0.00000001;
        o.u = 0.6666667 * u + (o.su - o.sv) / d;
        o.v = 0.6666667 * v - 2 * u * v / d;
    } else if constexpr (Type == 8) {
        const double x = u;
        const double y = v;
        const double xx = x * x;
        const double yy = y * y;
        const double q = 3 * xx - 3 * yy - 2;
        double d = q * q + 36 * xx * yy;
        if (d == 0) d = 0.00000001;
        const double fr = x * xx - 3 * x * yy - 2 * x - 5;
        const double fi = 3 * xx * y - yy * y - 2 * y;
        o.u = x - (fr * q + fi * 6 * x * y) / d;
        o.v = y - (fi * q - fr * 6 * x * y) / d;
    } else if constexpr (Type == 9) {
        o.u = u * u - v * v - u - in.p1 * v;
        o.v = 2 * u * v - in.p1 * u + v;
        o.su = o.u * o.u;
        o.sv = o.v * o.v;
        if (o.u < -1.75 || o.u > 2.25 || o.v < -1.75 || o.v > 2.25) o.done = true;
    }
    if constexpr (Type == 7 || Type == 8) {
        if (o.u == o.lu && o.v == o.lv) {
            o.done = true;
        } else if (o.n >= in.maxIterations) {
            o.done = true;
        }
        o.lu = o.u;
        o.lv = o.v;
    }
}

// Runs one orbit to its end. Type 0 stands for any type outside 1..9: no start, no step.
template <int Type>
inline OrbitState runOrbit(const OrbitInputs in) {
    // The orbit and the inputs are locals, so the compiler may keep them in registers
    // (through references they might alias each other).
    OrbitState o;
    startOrbit<Type>(o, in);
    o.n = 0;
    o.m = 100000;
    o.nMin = 0;
    o.b = in.biomorph ? 100 : 4;
    o.ru = 0;
    o.rv = 0;
    o.p = 1;
    o.e = 4;
    o.k = 1;
    o.done = false;
    o.steps = 0;
    const bool trackSmallest = in.insideMethod == 3 || in.insideMethod == 4;
    const bool epsilonCross = in.insideMethod == 7;
    const int32_t maxIt = in.maxIterations;
    while (!o.done) {
        o.k = static_cast<int16_t>(o.k - 1);
        if (o.k == 0) {
            o.ru = o.u;
            o.rv = o.v;
            o.k = o.p;
            if (o.e < 1) {
                o.p = static_cast<int16_t>(o.p + 1);
                o.e = 4;
            }
        }
        stepOrbit<Type>(o, in);
        ++o.steps;
        double mod = o.su + o.sv;
        if constexpr (Type != 7 && Type != 8) {
            // n is still the count before this pass's increment
            if (o.n >= maxIt || mod >= o.b) o.done = true;
        }
        o.n = o.n + 1;
        if (trackSmallest) {
            if (mod == 0) mod = o.u * o.u + o.v * o.v;
            if (mod < o.m) {
                o.m = mod;
                o.nMin = o.n + 1;
            }
        }
        if (epsilonCross) {
            if (std::fabs(o.u) < 0.01 || std::fabs(o.v) < 0.01) {
                o.done = true;
                o.n = maxIt;
            } else {
                o.e = static_cast<int16_t>(o.e - 1);
            }
        }
        if (std::fabs(o.ru - o.u) < 0.00001 && std::fabs(o.rv - o.v) < 0.00001) {
            o.done = true;
            o.n = maxIt;
        }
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

}  // namespace vesper
