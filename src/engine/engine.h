// The fractal engine: turns a pixel into a colour index.
//
// prepareRender builds the coordinate and sector tables from the settings and the
// drawing surface; evaluatePixel then iterates one pixel and fits its colour to the
// mode. The engine knows nothing of screens or keys. evaluateBatch gives exactly what
// calling evaluatePixel on the same pixels in order would give (the last colour
// included). Behind it, pixels whose colours cannot depend on one another go through a
// vectorised loop (AVX2 or SSE2, chosen at run time) spread by the batch runner
// (batch_runner.h) over a pool of threads; the result is the same bit for bit.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/batch_runner.h"
#include "engine/deepview.h"
#include "engine/kernel.h"
#include "engine/orbit.h"
#include "engine/settings.h"

namespace vesper {

// What evaluatePixel reports for one pixel, beyond its colour (the eval command and the
// tests read the final count).
struct PixelResult {
    int16_t colour;
    int32_t count;  // final iteration count n
};

// How evaluateBatch iterates: the fastest the processor offers, or one chosen for
// comparing the paths (the colours are the same on all of them).
enum class EvalPath { Fastest, Avx2, Sse2, Scalar };

class DeepRender;

// Where a surface lies in a larger picture that is rendered in parts (a tile of a
// poster): the picture's first column and row on the surface, and the picture's largest
// column and row. Every pixel of the surface is then coloured as that pixel of the whole
// picture: the same steps, the same tables by repeated addition from the picture's edge.
struct PicturePart {
    int64_t column = 0;
    int64_t row = 0;
    int64_t largestColumn = 0;
    int64_t largestRow = 0;
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(Engine&&) noexcept;  // the batch runner and its thread pool move along
    Engine& operator=(Engine&&) noexcept;

    // Builds the tables for the settings and the surface (screenWidth and screenHeight
    // are the largest column and row, 0..32767 and 0..32766). May widen an empty window
    // in `settings`. The settings, colour count (2 or more) and pass-method key are
    // remembered until the next call; the last colour is kept across calls.
    void prepareRender(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                       int numColors, char renderMethodKey);
    // prepareRender for a surface that is a part of a larger picture (the window is the
    // whole picture's): surface pixel (c, r) gets the colour of picture pixel
    // (part.column + c, part.row + r).
    void preparePartRender(FractalSettings& settings, const PicturePart& part, int32_t screenWidth,
                           int32_t screenHeight, int numColors, char renderMethodKey);

    // Whether the window's pixel step is too fine for the double path: where the
    // coordinate tables, built by repeated addition, would stray by half a step or more
    // from the exact points, or the step is too small for a double to hold. False for a
    // view that does not parse.
    static bool needsDeep(const DeepView& view, int32_t screenWidth, int32_t screenHeight);
    // prepareRender for a window held in high precision: every evaluation after it gives
    // pixel (c, r) the exact point (left + c * W / sw, top + r * Hh / sh), and the view's
    // own iteration limit applies (past 16 bits too). The settings' window becomes the
    // nearest doubles. A view that does not parse leaves the settings' window in force.
    void prepareDeepRender(FractalSettings& settings, const DeepView& view, int32_t screenWidth,
                           int32_t screenHeight, int numColors, char renderMethodKey,
                           DeepMethod method = DeepMethod::Perturbation);
    bool deep() const { return deep_ != nullptr; }
    // On the deep path: the column and row whose points lie nearest x 0 and y 0 (the
    // largest column or row when none lies within 5), found in high precision.
    int32_t deepZeroColumn() const;
    int32_t deepZeroRow() const;
    // The iteration limit in effect: the settings' or, on the deep path, the view's.
    int32_t maxIterations() const { return maxIterations_; }

    // The colour of a pixel (column 0..screenWidth, row 0..screenHeight + 1): 0 to
    // numColors - 1, never 0 with pass method "B". A negative colour from the colourings
    // is made positive after the range step and may then lie above the range; -32768
    // stays -32768 and stands for magnitude 32768 (see colourMagnitude).
    int16_t evaluatePixel(int16_t column, int16_t row);
    PixelResult evaluatePixelDetailed(int16_t column, int16_t row);

    // colours[i] = evaluatePixel(pixels[i]) for i in order, and counts[i] its final count
    // when counts is given.
    void evaluateBatch(const PixelPos* pixels, std::size_t count, int16_t* colours,
                       int32_t* counts = nullptr);

    // evaluateBatch in two halves, so the caller can work while the pool computes:
    // startBatch begins (it may also finish at once) and returns; finishBatch lends the
    // calling thread to the rest and returns when every colour is in place; cancelBatch
    // drops the pixels no thread has begun, leaving their colours unset. Nothing else
    // may be called on the engine in between, and the arrays must stay put. The last
    // colour becomes the batch's last; a caller that uses only part of the colours puts
    // the last one it used back with setLastColour.
    void startBatch(const PixelPos* pixels, std::size_t count, int16_t* colours,
                    int32_t* counts = nullptr);
    void finishBatch();
    void cancelBatch();
    void setLastColour(int16_t colour) { lastColour_ = colour; }
    // Builds what evaluateHere reads and would otherwise build on first use; false where
    // evaluateHere cannot serve (colours that read the one before, a path that is not
    // vectorised). Called while no batch runs, before threads use it.
    bool prepareHere();
    // colours[i] of pixels[i], computed on the calling thread alone through the vectorised
    // loop, for work a caller shares out over runOnThreads itself: threads may call it at
    // once while no batch runs, or beside a stream, and the settings stay put. The
    // engine's last colour is left alone. Only where pixelsIndependent() and the path is
    // vectorised.
    void evaluateHere(const PixelPos* pixels, std::size_t count, int16_t* colours);
    // startBatch for a caller that uses the colours in order as they come: the pool
    // fills the batch a stretch at a time from the front, and waitFor(i) returns once
    // colour i is in place, with the number of leading colours known to be in place (more
    // than i). finishBatch or cancelBatch end it as they end a batch.
    void startStream(const PixelPos* pixels, std::size_t count, int16_t* colours);
    std::size_t waitFor(std::size_t i);
    // waitFor for a caller that would rather compute a colour itself than wait for it
    // (through evaluateHere, which may run beside a stream): the number of leading
    // colours in place now, which may not reach i. Where no pool fills the stream, it
    // waits as waitFor(i) does.
    std::size_t readyFor(std::size_t i);
    // Whether colour i of the stream is in place now, past the leading ones readyFor
    // counts too: the stretches finish in any order, and one slow stretch holds the
    // leading count back while later ones are done.
    bool streamHas(std::size_t i);
    // A stream over a run of columns, column by column and each top to bottom: `count`
    // pixels from column x, row yStart, in columns of rows firstRow..lastRow (a yStart
    // past lastRow leaves column x empty and starts at row firstRow of the next). The
    // engine lists the pixels itself (on the pool's threads) and keeps them and the
    // colours, which streamColours gives, until the next stream.
    void startColumnStream(int16_t x, int16_t yStart, int16_t lastRow, std::size_t count,
                           int16_t firstRow = 0);
    // The same over rows, row by row and each left to right: `count` pixels from column 0
    // of row y, in rows of columns 0..lastColumn.
    void startRowStream(int16_t y, int16_t lastColumn, std::size_t count);
    const int16_t* streamColours() const { return batches_.streamColours(); }

    // Threads evaluateBatch may use: 0 (the default) for one per core. The pool starts
    // when a batch first needs it.
    void setThreads(int threads);
    int threads() const;  // the number in effect
    // Lends the pool to other work once no batch runs: job(i) for i = 0 .. count - 1 (cut
    // to threads()), each on its own thread and job(0) on the caller's, returning when all
    // are through; an exception thrown by a call is thrown again here. The pool's threads
    // are already running after a render, so a short job need not start threads of its own.
    void runOnThreads(int count, const std::function<void(int)>& job);
    // False, leaving the path as it was, when the processor lacks the instructions.
    bool setEvalPath(EvalPath path);
    EvalPath evalPath() const;  // the path in effect (never Fastest)
    static bool hasAvx2();

    // The whole orbit state at the end of one pixel's iteration, for the tests and for
    // anyone who wants to see why a pixel got its colour. Changes no engine state.
    OrbitState traceOrbit(int16_t column, int16_t row) const;

    double stepX() const { return stepX_; }
    double stepY() const { return stepY_; }
    // Plane x of column i and plane y of row j: i from 0 to screenWidth, j from 0 to
    // screenHeight + 1 (the row below the surface), and in any case at least columns
    // 0..719 and rows 0..480, whatever the surface.
    double xCoord(int i) const {
        assert(i >= 0 && static_cast<std::size_t>(i) < xCoord_.size());
        return xCoord_[static_cast<std::size_t>(i)];
    }
    double yCoord(int j) const {
        assert(j >= 0 && static_cast<std::size_t>(j) < yCoord_.size());
        return yCoord_[static_cast<std::size_t>(j)];
    }
    int columns() const { return static_cast<int>(xCoord_.size()); }  // entries of xCoord
    int rows() const { return static_cast<int>(yCoord_.size()); }     // entries of yCoord
    int16_t lastColour() const { return lastColour_; }
    const FractalSettings& settings() const { return settings_; }
    bool pixelsIndependent() const;  // no colour of settings() reads the last colour
    // Whether rows a and b (or columns a and b) get the same colour in every column (row),
    // proven from the prepared settings and tables: the type with its colourings keeps
    // its colours when the parts of the orbit a mirror about the row (column) axis turns
    // around are negated, and every input the type reads from the row (column) is the
    // other's exact negation, bit for bit. False wherever that is not certain.
    bool rowsMirrorExactly(int a, int b) const;
    bool columnsMirrorExactly(int a, int b) const;
    int numColors() const { return numColors_; }

private:
    friend class BatchRunner;  // calls colourOrbits and colourInOrder for the batches it runs

    // The colour of one pixel given the previous pixel's colour; touches no engine state,
    // so pixels whose colouring does not read the last colour are independent.
    int16_t computeColour(int16_t column, int16_t row, int16_t lastColour, int32_t* count) const;
    // The fitted colour of a finished orbit.
    int16_t colourOrbit(const OrbitState& o, int16_t lastColour) const;
    // colours[orbit.index] of orbits the vectorised loop hands back, which the count
    // alone did not colour (independent pixels: no last colour).
    void colourOrbits(const KernelOut* orbits, std::size_t count, int16_t* colours) const;
    // colours[i] (and counts[i], when given) of pixels[i] in order, each pixel seeing the
    // colour before; the last becomes the last colour.
    void colourInOrder(const PixelPos* pixels, std::size_t count, int16_t* colours,
                       int32_t* counts);
    bool vectorised() const;
    // How the batches of the current settings are computed.
    BatchWork batchWork();
    // batchWork for a vectorised path whose count colours are made.
    BatchWork loopWork() const;
    KernelParams kernelParams() const;
    void makeCountColours();
    void prepareTables(FractalSettings& settings, const PicturePart& part, int32_t screenWidth,
                       int32_t screenHeight, int numColors, char renderMethodKey);

    FractalSettings settings_;
    int32_t maxIterations_ = 0;
    std::unique_ptr<DeepRender> deep_;  // the deep path's pixels, or null for the double path
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    int numColors_ = 16;
    char renderMethodKey_ = '1';
    double stepX_ = 0;
    double stepY_ = 0;
    double originX_ = 0;  // the surface's first column and row in the whole picture
    double originY_ = 0;
    std::vector<double> xCoord_;  // at least 720 entries
    std::vector<double> yCoord_;  // at least 481 entries
    double outsideDecompTable_[256] = {};
    double insideDecompTable_[256] = {};
    int16_t outsideDecompDivision_ = 128;  // the settings' divisions brought into 1..255
    int16_t insideDecompDivision_ = 128;
    int16_t lastColour_ = 0;
    // Where the colouring of the batch path depends on the count alone, the colours by
    // count, made on the first batch after prepareRender.
    bool countColoursMade_ = false;
    std::vector<int16_t> outsideByCount_;  // colour of count n < maxIterations, or empty
    bool insideIsFixed_ = false;           // every inside pixel gets insideFixedColour_
    int16_t insideFixedColour_ = 0;
    bool avx2_ = false;  // the processor has AVX2
    EvalPath path_ = EvalPath::Fastest;
    // Last, so that it goes first: a batch still running reads the tables above.
    BatchRunner batches_;
};

}  // namespace vesper
