// The fractal engine: turns a pixel into a colour index.
//
// prepareRender builds the coordinate and sector tables from the settings and the
// drawing surface; evaluatePixel then iterates one pixel and fits its colour to the
// mode. The engine knows nothing of screens or keys. evaluateBatch gives exactly what
// calling evaluatePixel on the same pixels in order would give (the last colour
// included); faster evaluation goes behind it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/orbit.h"
#include "engine/settings.h"

namespace vesper {

struct PixelPos {
    int16_t x;  // column
    int16_t y;  // row
};

// What evaluatePixel reports for one pixel, beyond its colour (the eval command and the
// tests read the final count).
struct PixelResult {
    int16_t colour;
    int32_t count;  // final iteration count n
};

class Engine {
public:
    Engine();

    // Builds the tables for the settings and the surface (screenWidth and screenHeight
    // are the largest column and row). May widen an empty window in `settings`.
    // The settings, colour count and pass-method key are remembered until the next call.
    void prepareRender(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                       int numColors, char renderMethodKey);

    int16_t evaluatePixel(int16_t column, int16_t row);
    PixelResult evaluatePixelDetailed(int16_t column, int16_t row);

    // colours[i] = evaluatePixel(pixels[i]) for i in order.
    void evaluateBatch(const PixelPos* pixels, std::size_t count, int16_t* colours);

    // The whole orbit state at the end of one pixel's iteration, for the tests and for
    // anyone who wants to see why a pixel got its colour. Changes no engine state.
    OrbitState traceOrbit(int16_t column, int16_t row) const;

    double stepX() const { return stepX_; }
    double stepY() const { return stepY_; }
    // xCoord(0..screenWidth), yCoord(0..screenHeight + 1).
    double xCoord(int i) const { return xCoord_[static_cast<std::size_t>(i)]; }
    double yCoord(int j) const { return yCoord_[static_cast<std::size_t>(j)]; }
    int16_t lastColour() const { return lastColour_; }
    const FractalSettings& settings() const { return settings_; }
    int numColors() const { return numColors_; }

private:
    // The colour of one pixel given the previous pixel's colour; touches no engine state,
    // so pixels whose colouring does not read the last colour are independent.
    int16_t computeColour(int16_t column, int16_t row, int16_t lastColour, int32_t* count) const;

    FractalSettings settings_;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    int numColors_ = 16;
    char renderMethodKey_ = '1';
    double stepX_ = 0;
    double stepY_ = 0;
    std::vector<double> xCoord_;  // at least 720 entries
    std::vector<double> yCoord_;  // at least 481 entries
    double outsideDecompTable_[256] = {};
    double insideDecompTable_[256] = {};
    int16_t outsideDecompDivision_ = 128;  // the settings' divisions brought into 1..255
    int16_t insideDecompDivision_ = 128;
    int16_t lastColour_ = 0;
};

}  // namespace vesper
