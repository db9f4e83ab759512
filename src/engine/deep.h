// The deep path: pixels of a window held in high precision (deepview.h), for windows
// whose pixel step doubles cannot resolve. Each pixel runs the orbit rules of the
// double path (formulas.h) on its exact point, either directly in high precision (MPFR,
// the truth) or by perturbation: one high-precision reference orbit per picture, stored
// as doubles with a spare exponent, and per pixel the difference from it, kept in
// doubles or, while it is too small for them, in a double with a separate exponent.
// Whenever the full point comes nearer the orbit's start (0; 1/2 for the Dragon types)
// than the difference, or the reference runs out, the difference restarts against the
// reference from that start (rebasing), so one reference serves every pixel. The Newton
// types, whose orbits are short, run directly. The Phoenix set (3) carries an estimate of the
// error of its difference, and a pixel whose tests come within it of their thresholds
// (by the set's boundary, where orbits are chaotic, most) runs directly instead. All the
// tests of an orbit (escape, settled point, epsilon cross, smallest value) read the full
// point, so the colourings see what they see on the double path.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/deepview.h"
#include "engine/kernel.h"
#include "engine/orbit.h"
#include "engine/settings.h"

namespace vesper {

// A parsed window: the nearest doubles of its edges and the precision its pixels need.
struct DeepWindow {
    bool valid = false;
    double left = 0, right = 0, top = 0, bottom = 0;
    long precision = 64;  // bits
    long stepBits = 0;    // bits from the largest magnitude of the window down to its step
    // The exact left and top edges and the pixel step, to long double precision.
    long double exactLeft = 0, exactTop = 0, exactStep = 0;
};

// Parses `view` for a surface of largest column sw and row sh; invalid when a string
// is no finite number or the width is not positive.
DeepWindow parseDeepWindow(const DeepView& view, int32_t sw, int32_t sh);

class DeepRender {
public:
    // Null when the view does not parse.
    static std::unique_ptr<DeepRender> make(const FractalSettings& settings, const DeepView& view,
                                            int32_t sw, int32_t sh, DeepMethod method);
    ~DeepRender();

    // The whole orbit state at the end of pixel (column, row); safe on many threads.
    OrbitState trace(int column, int row) const;
    // Whether Mandelbrot's and Julia's perturbed orbits take their common steps through
    // the loop written out for them, Mandelbrot's first step from 0 as the difference it
    // gives, the nearer-zero test from exponents where they settle it and the run to skip
    // searched from the longest the table allows down (the default), or every step
    // through the general loop in full and the runs tried from the shortest up, whose
    // results the short ways keep bit for bit; for the tests.
    void setPlainSteps(bool on);

    int32_t maxIterations() const { return maxIterations_; }
    const DeepWindow& window() const { return window_; }
    DeepMethod method() const { return method_; }
    // Column and row whose point lies nearest plane x 0 and y 0, the first of equals
    // winning, found in high precision; -1 when none lies within 5 of it (as the
    // double path's tables do, which start their search at 5).
    int32_t nearestZeroColumn() const { return zeroColumn_; }
    int32_t nearestZeroRow() const { return zeroRow_; }
    // Reference orbit entries (of both references) and the bytes they and their tables
    // of skipped runs take, for the memory figures.
    std::size_t referenceEntries() const;
    std::size_t referenceBytes() const;
    // Orbits traced so far that perturbation finished, and that went to the direct path
    // instead, the difference no longer being trusted (the Phoenix set only).
    std::size_t perturbedOrbits() const;
    std::size_t directOrbits() const;

    struct Impl;

private:
    explicit DeepRender(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    DeepWindow window_;
    DeepMethod method_ = DeepMethod::Perturbation;
    int32_t maxIterations_ = 0;
    int32_t zeroColumn_ = -1;
    int32_t zeroRow_ = -1;
};

// The batch runner's loop for the deep path: params.deep is the DeepRender; every
// orbit goes back through io.finish to be coloured.
void runDeepLoop(const KernelParams& params, const KernelIo& io);

}  // namespace vesper
