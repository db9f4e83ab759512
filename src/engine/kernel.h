// The vectorised orbit loop behind Engine::evaluateBatch: the plain records it trades
// with the engine and the entry points of its instruction-set variants.
//
// The variants live in translation units built for their instruction set (one for
// AVX2, one for SSE2), so this header holds only plain structs and declarations:
// nothing inline that two differently compiled units could both emit.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vesper {

// A pixel of a batch (the engine's own type, kept here so the loop can read batches).
struct PixelPos {
    int16_t x;  // column
    int16_t y;  // row
};

// One finished orbit: what the colourings read.
struct KernelOut {
    double u, v, su, sv;
    double m;        // smallest su + sv seen
    double ru, rv;   // reference point of the settled-point test
    int32_t n;       // final count
    int32_t nMin;    // count + 1 at which m was first seen
    uint32_t index;  // where the pixel stands in the batch
};

// What every pixel of one batch shares.
struct KernelParams {
    std::size_t pixels;     // how many the batch holds: a small one runs fewer lanes
    const PixelPos* batch;  // the pixels; fetch hands out runs of them
    // The pixel's point as the scalar orbit reads it: viewLeft + (x + originX) *
    // stepX (and the same down) and the coordinate tables.
    double viewLeft, viewTop, stepX, stepY;
    double originX, originY;  // the surface's first column and row in the whole picture
    const double* xCoord;
    const double* yCoord;
    std::size_t columns, rows;  // the tables' sizes, which every pixel lies within
    int type;                   // 1..9
    bool trackSmallest;         // inside methods 3 and 4
    bool epsilonCross;          // inside method 7
    double p1, p2;              // formula parameters
    double maxIterations;
    double bailout;  // 4, or 100 with biomorph
    // Where the colour follows from the count alone the loop writes it itself: colours
    // by count below the limit (countColours, entries 0 .. countColourEntries - 1) and
    // one colour at the limit (when insideFixed); every other orbit goes to finish.
    int16_t* colours;
    int32_t* counts;  // final counts, when wanted (else null)
    const int16_t* countColours;
    std::size_t countColourEntries;
    bool insideFixed;
    int16_t insideColour;
    const void* deep;  // the deep path's pixels (deep.h), for its own loop; else null
};

// The loop pulls pixels and hands back finished orbits through these, so one call
// keeps its lanes busy until the whole batch is drained.
struct KernelIo {
    void* context;
    // Hands out the next pixels batch[*first] .. batch[*first + n - 1]; returns n (0:
    // none left).
    std::size_t (*fetch)(void* context, std::size_t* first);
    // Takes `count` finished orbits, in no particular order.
    void (*finish)(void* context, const KernelOut* orbits, std::size_t count);
};

// Iterates every pixel `io` supplies until none is left. Each gives exactly the
// scalar orbit's final state; the AVX2 one needs a processor that has AVX2.
void runKernelAvx2(const KernelParams& params, const KernelIo& io);
void runKernelSse2(const KernelParams& params, const KernelIo& io);

}  // namespace vesper
