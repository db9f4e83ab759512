// OrbitState: what one evaluation of one pixel carries from step to step, and the
// values every orbit loop (the scalar one and the vector lanes) starts from and tests
// with. The state is made afresh for every pixel; only the engine's last colour
// outlives it.
#pragma once
#include <cstdint>

namespace vesper {

// su + sv at which an orbit has escaped; biomorph marking tests against the larger one.
inline constexpr double kBailout = 4;
inline constexpr double kBiomorphBailout = 100;
// The settled-point test: both parts of the point this close to the reference point.
inline constexpr double kSettledTolerance = 0.00001;
// The epsilon cross (inside method 7): a part of the point this close to 0.
inline constexpr double kAxisTolerance = 0.01;
// The smallest su + sv of inside methods 3 and 4 before any step.
inline constexpr double kNoSmallestYet = 100000;
// The Newton types' last point before the first step.
inline constexpr double kNoLastPoint = 42;
// The reference point is saved every kFirstSaveInterval steps to begin with. With
// inside method 7 an epsilon counter, loaded with kEpsilonCountdown, counts the steps
// down; a save that finds it run down lengthens the interval by one and reloads it.
inline constexpr int16_t kFirstSaveInterval = 1;
inline constexpr int16_t kEpsilonCountdown = 4;

struct OrbitState {
    double u = 0;              // working pair, first number (real part for most types)
    double v = 0;              // working pair, second number
    double su = 0;             // square term of u (or of the Phoenix imaginary part)
    double sv = 0;             // second square term; su + sv is tested against the bail-out
    double w = 0;              // Phoenix types: imaginary part of the current point
    double wPrev = 0;          // Phoenix types: imaginary part of the previous point
    double lu = kNoLastPoint;  // Newton types: last point, for the exact-repeat test
    double lv = kNoLastPoint;
    // The count is kept wider than the settings' 16 bits: with an iteration limit of
    // 32767 a point that never escapes reaches 32768, which must not wrap to a negative
    // count and be taken for an escaped point.
    int32_t n = 0;              // iteration count
    double b = kBailout;        // bail-out for su + sv
    double m = kNoSmallestYet;  // smallest su + sv seen (inside methods 3 and 4)
    int32_t nMin = 0;           // the count + 1 at which m was first seen
    double ru = 0;              // reference point of the settled-point test
    double rv = 0;
    int16_t k = kFirstSaveInterval;  // steps until the reference point is saved again
    int16_t p = kFirstSaveInterval;  // save interval, reload value of k
    int16_t e = kEpsilonCountdown;   // epsilon counter (inside method 7 only)
    bool done = false;               // ends the loop
    int32_t steps = 0;  // passes of the loop made (the count n is adjusted, this is not)
};

}  // namespace vesper
