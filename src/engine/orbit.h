// OrbitState: what one evaluation of one pixel carries from step to step. It is made
// afresh for every pixel; only the engine's last colour outlives it.
#pragma once
#include <cstdint>

namespace vesper {

struct OrbitState {
    double u = 0;      // working pair, first number (real part for most types)
    double v = 0;      // working pair, second number
    double su = 0;     // square term of u (or of the Phoenix imaginary part)
    double sv = 0;     // second square term; su + sv is tested against the bail-out
    double w = 0;      // Phoenix types: imaginary part of the current point
    double wPrev = 0;  // Phoenix types: imaginary part of the previous point
    double lu = 42;    // Newton types: last point, for the exact-repeat test
    double lv = 42;
    // The count is kept wider than the settings' 16 bits: with an iteration limit of
    // 32767 a point that never escapes reaches 32768, which must not wrap to a negative
    // count and be taken for an escaped point.
    int32_t n = 0;      // iteration count
    double b = 4;       // bail-out for su + sv (100 with biomorph)
    double m = 100000;  // smallest su + sv seen (inside methods 3 and 4)
    int32_t nMin = 0;   // the count + 1 at which m was first seen
    double ru = 0;      // reference point of the settled-point test
    double rv = 0;
    int16_t k = 1;      // steps until the reference point is saved again
    int16_t p = 1;      // save interval, reload value of k
    int16_t e = 4;      // epsilon counter (inside method 7 only)
    bool done = false;  // ends the loop
    int32_t steps = 0;  // passes of the loop made (the count n is adjusted, this is not)
};

}  // namespace vesper
