// Pixel evaluation: prepareRender builds the coordinate and sector tables; evaluatePixel
// runs one orbit with the formulas of formulas.h, colours its end (colouring.h) and fits
// the colour. For batches the engine decides how their pixels are computed (the
// vectorised loop with the parameters it builds here, or one by one in order) and
// colours the orbits the loop hands back; the batch runner (batch_runner.cpp) schedules
// them on its threads.
#include "engine/engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif

#include "engine/colouring.h"
#include "engine/deep.h"
#include "engine/formulas.h"
#include "engine/kernel.h"

namespace vesper {

namespace {
// The tables cover the widest and tallest screens of the video modes (720 columns, 480
// rows and the row below) whatever the surface, and grow with larger surfaces.
constexpr std::size_t kMinColumns = 720;
constexpr std::size_t kMinRows = 481;
constexpr int32_t kMaxColumn = 32767;  // columns and rows are 16-bit
constexpr int32_t kMaxRow = 32766;     // the row below the surface must be addressable too

void buildSectorTable(double* table, int16_t division) {
    double t = (std::numbers::pi * 2) / division;
    table[0] = 0;
    for (int k = 1; k <= division; ++k) table[k] = table[k - 1] + t;
}
}  // namespace

Engine::Engine() : avx2_(hasAvx2()) {
    FractalSettings start;
    prepareRender(start, 639, 479, 16, '1');
}

Engine::~Engine() { cancelBatch(); }
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

void Engine::prepareRender(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                           int numColors, char renderMethodKey) {
    prepareTables(settings, PicturePart{0, 0, screenWidth, screenHeight}, screenWidth, screenHeight,
                  numColors, renderMethodKey);
}

void Engine::preparePartRender(FractalSettings& settings, const PicturePart& part,
                               int32_t screenWidth, int32_t screenHeight, int numColors,
                               char renderMethodKey) {
    assert(part.column >= 0 && part.row >= 0);
    prepareTables(settings, part, screenWidth, screenHeight, numColors, renderMethodKey);
}

void Engine::prepareTables(FractalSettings& settings, const PicturePart& part, int32_t screenWidth,
                           int32_t screenHeight, int numColors, char renderMethodKey) {
    assert(batches_.idle());  // the pool's threads read the tables
    assert(screenWidth >= 0 && screenWidth <= kMaxColumn);
    assert(screenHeight >= 0 && screenHeight <= kMaxRow);
    assert(numColors >= 2);

    // Divisions outside 1..255 would read past the 256 boundaries or divide by zero.
    outsideDecompDivision_ = clampDecompDivision(settings.outsideDecompDivision);
    insideDecompDivision_ = clampDecompDivision(settings.insideDecompDivision);
    if (settings.outsideDecomposition)
        buildSectorTable(outsideDecompTable_, outsideDecompDivision_);
    if (settings.insideMethod == 1) buildSectorTable(insideDecompTable_, insideDecompDivision_);

    if (std::fabs(settings.viewBottom - settings.viewTop) == 0)
        settings.viewBottom = settings.viewBottom + 0.001;
    if (std::fabs(settings.viewRight - settings.viewLeft) == 0)
        settings.viewRight = settings.viewRight + 0.001;
    stepX_ = (settings.viewRight - settings.viewLeft) / static_cast<double>(part.largestColumn);
    stepY_ = (settings.viewBottom - settings.viewTop) / static_cast<double>(part.largestRow);
    originX_ = static_cast<double>(part.column);
    originY_ = static_cast<double>(part.row);

    // Built by repeated addition from the picture's edge; entries past the surface
    // continue the same way. A part keeps the entries from its own first column and row.
    auto build = [](std::vector<double>& table, std::size_t size, double first, double step,
                    int64_t skip) {
        double value = first;
        for (int64_t k = 0; k < skip; ++k) value = value + step;
        table.resize(size);
        table[0] = value;
        for (std::size_t j = 1; j < size; ++j) table[j] = table[j - 1] + step;
    };
    build(yCoord_, std::max(kMinRows, static_cast<std::size_t>(screenHeight) + 2), settings.viewTop,
          stepY_, part.row);
    build(xCoord_, std::max(kMinColumns, static_cast<std::size_t>(screenWidth) + 1),
          settings.viewLeft, stepX_, part.column);

    settings_ = settings;
    maxIterations_ = settings.maxIterations;
    deep_.reset();
    screenWidth_ = screenWidth;
    screenHeight_ = screenHeight;
    numColors_ = numColors;
    renderMethodKey_ = renderMethodKey;
    countColoursMade_ = false;
}

bool Engine::needsDeep(const DeepView& view, int32_t screenWidth, int32_t screenHeight) {
    const DeepWindow w = parseDeepWindow(view, screenWidth, screenHeight);
    if (!w.valid) return false;
    // The double path's steps and tables, from the nearest doubles of the edges, against
    // the exact points (in long double, whose extra bits are ample at half a step).
    auto strays = [](double first, double last, int32_t largest, long double exactFirst,
                     long double exactStep) {
        const double step = (last - first) / largest;
        if (!std::isnormal(step) || std::fabs(step) < 0x1p-960) return true;
        const long double half = exactStep / 2;
        double x = first;
        for (int32_t i = 0; i <= largest; ++i) {
            if (std::fabs(static_cast<long double>(x) - (exactFirst + i * exactStep)) >= half)
                return true;
            x = x + step;
        }
        return false;
    };
    return strays(w.left, w.right, screenWidth, w.exactLeft, w.exactStep) ||
           strays(w.top, w.bottom, screenHeight, w.exactTop, w.exactStep);
}

void Engine::prepareDeepRender(FractalSettings& settings, const DeepView& view, int32_t screenWidth,
                               int32_t screenHeight, int numColors, char renderMethodKey,
                               DeepMethod method) {
    assert(batches_.idle());
    std::unique_ptr<DeepRender> d =
        DeepRender::make(settings, view, screenWidth, screenHeight, method);
    if (!d) {
        prepareRender(settings, screenWidth, screenHeight, numColors, renderMethodKey);
        return;
    }
    const DeepWindow& w = d->window();
    // The tables are built as ever (the driver's checks read their sizes); the pixels
    // come from the deep path.
    settings.viewLeft = w.left;
    settings.viewRight = w.right;
    settings.viewTop = w.top;
    settings.viewBottom = w.bottom;
    prepareRender(settings, screenWidth, screenHeight, numColors, renderMethodKey);
    settings.viewLeft = settings_.viewLeft = w.left;
    settings.viewRight = settings_.viewRight = w.right;
    settings.viewTop = settings_.viewTop = w.top;
    settings.viewBottom = settings_.viewBottom = w.bottom;
    maxIterations_ = d->maxIterations();
    deep_ = std::move(d);
}

int32_t Engine::deepZeroColumn() const { return deep_ ? deep_->nearestZeroColumn() : 0; }
int32_t Engine::deepZeroRow() const { return deep_ ? deep_->nearestZeroRow() : 0; }

OrbitState Engine::traceOrbit(int16_t column, int16_t row) const {
    assert(column >= 0 && static_cast<std::size_t>(column) < xCoord_.size());
    assert(row >= 0 && static_cast<std::size_t>(row) < yCoord_.size());
    if (deep_) return deep_->trace(column, row);
    const FractalSettings& s = settings_;
    OrbitInputs in;
    // (column + origin) is the picture's column exactly, whatever part this surface is.
    in.px = s.viewLeft + (column + originX_) * stepX_;
    in.py = s.viewTop + (row + originY_) * stepY_;
    in.tx = xCoord_[static_cast<std::size_t>(column)];
    in.ty = yCoord_[static_cast<std::size_t>(row)];
    in.p1 = s.param1;
    in.p2 = s.param2;
    in.maxIterations = s.maxIterations;
    in.insideMethod = s.insideMethod;
    in.biomorph = s.biomorph;
    return runOrbitForType(s.fractalType, in);
}

int16_t Engine::computeColour(int16_t column, int16_t row, int16_t lastColour,
                              int32_t* count) const {
    const OrbitState o = traceOrbit(column, row);
    if (count) *count = o.n;
    return colourOrbit(o, lastColour);
}

int16_t Engine::colourOrbit(const OrbitState& o, int16_t lastColour) const {
    int16_t colour;
    if (settings_.fractalType == 7 || settings_.fractalType == 8) {
        colour = newtonBasinColour(o.u, o.v, o.n);
    } else {
        ColouringInputs in{&settings_,          numColors_,
                           outsideDecompTable_, outsideDecompDivision_,
                           insideDecompTable_,  insideDecompDivision_,
                           lastColour};
        colour = o.n < maxIterations_ ? outsideColour(o, in) : insideColour(o, in);
    }
    return fitColour(colour, numColors_, renderMethodKey_);
}

PixelResult Engine::evaluatePixelDetailed(int16_t column, int16_t row) {
    PixelResult r;
    r.colour = computeColour(column, row, lastColour_, &r.count);
    lastColour_ = r.colour;
    return r;
}

int16_t Engine::evaluatePixel(int16_t column, int16_t row) {
    lastColour_ = computeColour(column, row, lastColour_, nullptr);
    return lastColour_;
}

void Engine::colourOrbits(const KernelOut* orbits, std::size_t count, int16_t* colours) const {
    const double bailout = bailoutFor(settings_.biomorph);
    for (std::size_t i = 0; i < count; ++i) {
        const KernelOut& k = orbits[i];
        OrbitState o;
        o.u = k.u;
        o.v = k.v;
        o.su = k.su;
        o.sv = k.sv;
        o.m = k.m;
        o.ru = k.ru;
        o.rv = k.rv;
        o.n = k.n;
        o.nMin = k.nMin;
        o.b = bailout;
        colours[k.index] = colourOrbit(o, 0);  // independent: no last colour
    }
}

void Engine::colourInOrder(const PixelPos* pixels, std::size_t count, int16_t* colours,
                           int32_t* counts) {
    int16_t last = lastColour_;
    for (std::size_t i = 0; i < count; ++i) {
        last = computeColour(pixels[i].x, pixels[i].y, last, counts ? &counts[i] : nullptr);
        colours[i] = last;
    }
    lastColour_ = last;
}

bool Engine::hasAvx2() {
#if defined(__EMSCRIPTEN__)
    return false;  // WebAssembly's vectors are SSE2's width
#elif defined(CPU_FEATURE_ACTIVE)
    // What the C library found when it started the process. The compiler's own test
    // would bring in its start-up routine, which asks the processor again (each question
    // a trip to the host under a virtual machine) in every run of every command.
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#endif
}

void Engine::setThreads(int threads) {
    assert(threads >= 0 && batches_.idle());
    batches_.setThreads(threads);
}

int Engine::threads() const { return batches_.threads(); }

void Engine::runOnThreads(int count, const std::function<void(int)>& job) {
    assert(batches_.idle());
    batches_.runOnThreads(count, job);
}

bool Engine::setEvalPath(EvalPath path) {
    if (path == EvalPath::Avx2 && !avx2_) return false;
    path_ = path;
    return true;
}

EvalPath Engine::evalPath() const {
    if (path_ != EvalPath::Fastest) return path_;
    return avx2_ ? EvalPath::Avx2 : EvalPath::Sse2;
}

bool Engine::pixelsIndependent() const {
    // Only an outside or inside method outside its range reuses the last colour, and the
    // Newton types use neither.
    const FractalSettings& s = settings_;
    if (s.fractalType == 7 || s.fractalType == 8) return true;
    return s.outsideMethod >= 1 && s.outsideMethod <= 6 && s.insideMethod >= 1 &&
           s.insideMethod <= 7;
}

namespace {
// By memcpy: the browser build's C++ library has no std::bit_cast.
bool negatedBits(double a, double b) {
    const double nb = -b;
    uint64_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &nb, sizeof y);
    return x == y;
}
}  // namespace

// IEEE negation is exact and rounding to nearest is symmetric in sign, so a sum,
// difference or product of negated operands is the negated result, and one of an
// operand and a negated one is the same (zeros aside, whose sign nothing below reads:
// these steps divide by nothing). An orbit whose inputs differ only in the sign of the
// parts the step multiplies into its other parts an even number of times therefore
// runs to the same count with those parts negated; the colourings allowed here read
// only what stays the same.
bool Engine::rowsMirrorExactly(int a, int b) const {
    if (deep_ || !pixelsIndependent()) return false;
    if (a < 0 || b < 0 || a >= rows() || b >= rows()) return false;
    const FractalSettings& s = settings_;
    // Types 1 and 5 start at a real point and add (multiply by) the table's point: the
    // imaginary parts v and cy change sign together; u, su = u u and sv = v v do not, nor
    // the reference point's tests |ru - u|, |rv - v| or the squares of biomorph marking.
    if (s.fractalType != 1 && s.fractalType != 5) return false;
    // Decomposition reads the angle; outside methods 3 to 5 and inside method 6 read v.
    if (s.outsideDecomposition || s.insideMethod == 1 || s.insideMethod == 6) return false;
    if (s.outsideMethod != 1 && s.outsideMethod != 2 && s.outsideMethod != 6) return false;
    return negatedBits(yCoord_[static_cast<std::size_t>(a)], yCoord_[static_cast<std::size_t>(b)]);
}

bool Engine::columnsMirrorExactly(int a, int b) const {
    if (deep_ || !pixelsIndependent()) return false;
    if (a < 0 || b < 0 || a >= columns() || b >= columns()) return false;
    const FractalSettings& s = settings_;
    // Type 4 starts with the imaginary part w at the column's point viewLeft + x stepX
    // and reads nothing else of the column; its parameters are real. w and the previous
    // one change sign together and enter u only as w w; every colouring reads u, v (the
    // previous u), their squares and counts, never w.
    if (s.fractalType != 4 || s.outsideDecomposition || s.insideMethod == 1) return false;
    return negatedBits(s.viewLeft + a * stepX_, s.viewLeft + b * stepX_);
}

bool Engine::vectorised() const {
    if (deep_) return pixelsIndependent();  // the deep loop, on every thread
    return evalPath() != EvalPath::Scalar && pixelsIndependent() && settings_.fractalType >= 1 &&
           settings_.fractalType <= 9;
}

void Engine::makeCountColours() {
    countColoursMade_ = true;
    const FractalSettings& s = settings_;
    outsideByCount_.clear();
    insideIsFixed_ = false;
    if (s.fractalType == 7 || s.fractalType == 8) return;
    // These colourings read nothing of the orbit but its count.
    OrbitState o;
    if ((s.outsideMethod == 1 || s.outsideMethod == 6) && !s.outsideDecomposition && !s.biomorph &&
        s.maxIterations > 0) {
        outsideByCount_.resize(static_cast<std::size_t>(s.maxIterations));
        for (int32_t n = 0; n < s.maxIterations; ++n) {
            o.n = n;
            outsideByCount_[static_cast<std::size_t>(n)] = colourOrbit(o, 0);
        }
    }
    if (s.insideMethod == 5) {
        insideIsFixed_ = true;
        o.n = std::max<int32_t>(s.maxIterations, 0);
        insideFixedColour_ = colourOrbit(o, 0);
    }
}

KernelParams Engine::kernelParams() const {
    const FractalSettings& s = settings_;
    KernelParams params{};  // the batch's own pixels and arrays are the runner's to set
    params.viewLeft = s.viewLeft;
    params.viewTop = s.viewTop;
    params.stepX = stepX_;
    params.stepY = stepY_;
    params.originX = originX_;
    params.originY = originY_;
    params.xCoord = xCoord_.data();
    params.yCoord = yCoord_.data();
    params.columns = xCoord_.size();
    params.rows = yCoord_.size();
    params.type = s.fractalType;
    params.trackSmallest = s.insideMethod == 3 || s.insideMethod == 4;
    params.epsilonCross = s.insideMethod == 7;
    params.p1 = s.param1;
    params.p2 = s.param2;
    params.maxIterations = s.maxIterations;
    params.bailout = bailoutFor(s.biomorph);
    params.countColours = outsideByCount_.data();
    params.countColourEntries = outsideByCount_.size();
    params.insideFixed = insideIsFixed_;
    params.insideColour = insideFixedColour_;
    return params;
}

BatchWork Engine::batchWork() {
    if (!vectorised()) return BatchWork{};
    if (!deep_ && !countColoursMade_) makeCountColours();
    return loopWork();
}

BatchWork Engine::loopWork() const {
    if (deep_) {
        BatchWork work;
        work.params.deep = deep_.get();
        work.run = &runDeepLoop;
        work.slowPixels = true;
        return work;
    }
    return BatchWork{kernelParams(),
                     evalPath() == EvalPath::Avx2 ? &runKernelAvx2 : &runKernelSse2};
}

bool Engine::prepareHere() {
    assert(batches_.idle());
    if (!vectorised()) return false;
    if (!countColoursMade_) makeCountColours();
    return true;
}

void Engine::evaluateHere(const PixelPos* pixels, std::size_t count, int16_t* colours) {
    assert(vectorised() && (deep_ || countColoursMade_));
    BatchRunner::runHere(*this, loopWork(), pixels, count, colours);
}

void Engine::evaluateBatch(const PixelPos* pixels, std::size_t count, int16_t* colours,
                           int32_t* counts) {
    startBatch(pixels, count, colours, counts);
    finishBatch();
}

void Engine::startBatch(const PixelPos* pixels, std::size_t count, int16_t* colours,
                        int32_t* counts) {
    assert(batches_.idle());
    if (count == 0) return;
    if (!vectorised()) {
        colourInOrder(pixels, count, colours, counts);
        return;
    }
    batches_.startBatch(*this, batchWork(), pixels, count, colours, counts);
}

void Engine::finishBatch() { batches_.finish(); }

void Engine::cancelBatch() { batches_.cancel(); }

void Engine::startStream(const PixelPos* pixels, std::size_t count, int16_t* colours) {
    assert(batches_.idle());
    if (count == 0) return;
    batches_.startStream(*this, batchWork(), pixels, count, colours);
}

void Engine::startColumnStream(int16_t x, int16_t yStart, int16_t lastRow, std::size_t count,
                               int16_t firstRow) {
    assert(batches_.idle() && x >= 0 && firstRow >= 0 && yStart >= firstRow && lastRow >= firstRow);
    if (count == 0) return;
    batches_.startColumnStream(*this, batchWork(), x, yStart, lastRow, count, firstRow);
}

void Engine::startRowStream(int16_t y, int16_t lastColumn, std::size_t count) {
    assert(batches_.idle() && y >= 0 && lastColumn >= 0);
    if (count == 0) return;
    batches_.startRowStream(*this, batchWork(), y, lastColumn, count);
}

std::size_t Engine::waitFor(std::size_t i) { return batches_.waitFor(i); }
std::size_t Engine::readyFor(std::size_t i) { return batches_.readyFor(i); }
bool Engine::streamHas(std::size_t i) { return batches_.streamHas(i); }

}  // namespace vesper
