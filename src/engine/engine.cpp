// prepareRender builds the coordinate and sector tables; evaluatePixel runs one orbit
// with the formulas of formulas.h, colours its end (colouring.h) and fits the colour.
#include "engine/engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "engine/colouring.h"
#include "engine/formulas.h"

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

Engine::Engine() {
    FractalSettings start;
    prepareRender(start, 639, 479, 16, '1');
}

void Engine::prepareRender(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                           int numColors, char renderMethodKey) {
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
    stepX_ = (settings.viewRight - settings.viewLeft) / screenWidth;
    stepY_ = (settings.viewBottom - settings.viewTop) / screenHeight;

    // Built by repeated addition; entries past the surface continue the same way.
    yCoord_.resize(std::max(kMinRows, static_cast<std::size_t>(screenHeight) + 2));
    yCoord_[0] = settings.viewTop;
    for (std::size_t j = 1; j < yCoord_.size(); ++j) yCoord_[j] = yCoord_[j - 1] + stepY_;
    xCoord_.resize(std::max(kMinColumns, static_cast<std::size_t>(screenWidth) + 1));
    xCoord_[0] = settings.viewLeft;
    for (std::size_t i = 1; i < xCoord_.size(); ++i) xCoord_[i] = xCoord_[i - 1] + stepX_;

    settings_ = settings;
    screenWidth_ = screenWidth;
    screenHeight_ = screenHeight;
    numColors_ = numColors;
    renderMethodKey_ = renderMethodKey;
}

OrbitState Engine::traceOrbit(int16_t column, int16_t row) const {
    assert(column >= 0 && static_cast<std::size_t>(column) < xCoord_.size());
    assert(row >= 0 && static_cast<std::size_t>(row) < yCoord_.size());
    const FractalSettings& s = settings_;
    OrbitInputs in;
    in.px = s.viewLeft + column * stepX_;
    in.py = s.viewTop + row * stepY_;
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
    int16_t colour;
    if (settings_.fractalType == 7 || settings_.fractalType == 8) {
        colour = newtonBasinColour(o.u, o.v, o.n);
    } else {
        ColouringInputs in{&settings_,          numColors_,
                           outsideDecompTable_, outsideDecompDivision_,
                           insideDecompTable_,  insideDecompDivision_,
                           lastColour};
        colour = o.n < settings_.maxIterations ? outsideColour(o, in) : insideColour(o, in);
    }
    if (count) *count = o.n;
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

void Engine::evaluateBatch(const PixelPos* pixels, std::size_t count, int16_t* colours) {
    // Pixels depend on each other only through the last colour, which only an outside or
    // inside method outside its range reads; a faster path may split the other cases.
    int16_t last = lastColour_;
    for (std::size_t i = 0; i < count; ++i) {
        last = computeColour(pixels[i].x, pixels[i].y, last, nullptr);
        colours[i] = last;
    }
    lastColour_ = last;
}

}  // namespace vesper
