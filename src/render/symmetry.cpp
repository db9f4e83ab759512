// Symmetry: the axes a picture mirrors about, found in the engine's coordinate tables,
// and the regions the driver renders in turn so that each pixel is computed on one side
// and plotted on both. The mirror image itself is plotted by RenderContext::plotMirror,
// here with the plan it follows.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "render/context.h"

namespace vesper {

namespace {

// An axis on the border is moved just outside the screen, so it splits nothing.
int16_t borderAxis(int32_t axis, int32_t largest) {
    if (axis == largest) axis = largest + 1;
    if (axis == 0) axis = -1;
    return static_cast<int16_t>(axis);
}

// Column (or row) whose plane coordinate lies nearest 0, the first of equals winning;
// an axis on the border is moved just outside the screen, so it splits nothing.
int16_t findAxis(int32_t largest, int32_t tableSize, double (Engine::*coord)(int) const,
                 const Engine& engine) {
    int32_t axis = largest;
    double best = 5.0;
    for (int32_t i = 0; i <= largest && i < tableSize; ++i) {
        double d = std::fabs((engine.*coord)(i));
        if (d < best) {
            best = d;
            axis = i;
        }
    }
    return borderAxis(axis, largest);
}

}  // namespace

int16_t symmetryKind(const FractalSettings& settings) {
    // Decomposition colours depend on the angle, which mirroring would turn around.
    if (settings.outsideDecomposition || settings.insideMethod == 1) return 0;
    switch (settings.fractalType) {
        case 1:
        case 5:
            return -2;
        case 2:
            return -3;
        case 4:
            return -1;
        default:
            return 0;
    }
}

SymmetryPlan planSymmetry(const FractalSettings& settings, const Engine& engine,
                          int32_t screenWidth, int32_t screenHeight) {
    SymmetryPlan plan;
    plan.kind = symmetryKind(settings);

    if (engine.deep()) {
        // The tables hold only the nearest doubles; the engine finds the axes exactly.
        plan.axisColumn = borderAxis(engine.deepZeroColumn(), screenWidth);
        plan.axisRow = borderAxis(engine.deepZeroRow(), screenHeight);
    } else {
        plan.axisColumn = findAxis(screenWidth, engine.columns(), &Engine::xCoord, engine);
        plan.axisRow = findAxis(screenHeight, engine.rows(), &Engine::yCoord, engine);
    }
    setSymmetryRegions(plan, screenWidth, screenHeight);
    return plan;
}

void setSymmetryRegions(SymmetryPlan& plan, int32_t screenWidth, int32_t screenHeight) {
    plan.regionCount =
        symmetryRegions(plan.kind, plan.axisColumn, plan.axisRow, static_cast<int>(screenWidth),
                        static_cast<int>(screenHeight), plan.regions);
}

int symmetryRegions(int kind, int c, int r, int w, int h, std::array<RenderRect, 3>& regions) {
    int count = 0;
    auto set = [&](std::initializer_list<RenderRect> list) {
        count = 0;
        for (const RenderRect& rect : list) regions[static_cast<std::size_t>(count++)] = rect;
    };
    switch (kind) {
        case -1:
            set({{0, 0, c, h}, {2 * c, 0, w, h}});
            break;
        case -2:
            set({{0, 0, w, r}, {0, 2 * r, w, h}});
            break;
        case -3: {
            // The mirror of the top part covers rows r..2r and columns 2c - W..2c; what
            // it leaves is decided by the exact halves, since an axis on W div 2 or
            // H div 2 of an odd largest column or row stops one short of the edge.
            const bool rowsLeft = 2 * r < h;
            const bool rightLeft = 2 * c < w;
            const RenderRect band = rightLeft ? RenderRect{2 * c, r, w, rowsLeft ? 2 * r : h}
                                              : RenderRect{0, r, 2 * c - w, rowsLeft ? 2 * r : h};
            if (rowsLeft) {
                set({{0, 0, w, r}, band, {0, 2 * r, w, h}});
            } else {
                set({{0, 0, w, r}, band});
            }
            break;
        }
        default:
            set({{0, 0, w, h}});
            break;
    }
    return count;
}

bool RenderContext::plotMirroredRun(int x, int y, const int16_t* colours, int k) {
    // Mirroring about a row, the most common kind: rows on or past the axis are their own
    // images; rows above it mirror below it, where of the run only the axis row itself
    // (its own image) can lie. A run across the axis goes pixel by pixel.
    if (symmetryKind != -2 || (y < axisRow && y + k - 1 > axisRow)) return false;
    video.putColumn(x, y, colours, k);
    if (y < axisRow) video.putColumn(x, 2 * axisRow - y, colours, k, -1);
    return true;
}

int RenderContext::plotQuietColumns(int x, int y, int rows, const int16_t* colours, int cols,
                                    int polls) {
    assert(plotsColumnsAtOnce() && rows > 0 && cols > 0 && polls >= rows);
    const uint32_t quiet = quietAhead();
    const int k = static_cast<int>(
        std::min<uint32_t>(static_cast<uint32_t>(cols), quiet / static_cast<uint32_t>(polls)));
    if (k == 0) return 0;
    assert(x >= 0 && x + k - 1 <= width && y >= 0 && y + rows - 1 <= height);
    const int screenWidth = video.width();
    const int screenHeight = video.height();
    uint8_t* pixels = video.writablePixels();
    const auto at = [pixels, screenWidth](int px, int py) {
        return pixels + static_cast<std::size_t>(py) * static_cast<std::size_t>(screenWidth) +
               static_cast<std::size_t>(px);
    };
    const int kind = mirrors_ ? symmetryKind : 0;
    for (int j = 0; j < rows; ++j) {
        const int row = y + j;
        uint8_t* line = at(x, row);
        // Mirrored about a row, the whole line's images share one row.
        const int image = kind == -2 ? axisRow + std::abs(axisRow - row) : row;
        uint8_t* imageLine = image != row && image < screenHeight ? at(x, image) : nullptr;
        for (int c = 0; c < k; ++c) {
            const auto stored = static_cast<uint8_t>(
                video.storedColour(colours[static_cast<std::size_t>(c) * rows + j]));
            line[c] = stored;
            if (imageLine) imageLine[c] = stored;
            if (kind == -1) {
                const int column = axisColumn + std::abs(axisColumn - (x + c));
                if (column != x + c && column < screenWidth) *at(column, row) = stored;
            }
        }
    }
    video.setColor(colours[static_cast<std::size_t>(k - 1) * rows + rows - 1]);
    const auto taken = static_cast<uint32_t>(k) * static_cast<uint32_t>(polls);
    quiet_ -= taken;
    taken_ += taken;
    return k;
}

void RenderContext::plotMirror(int x, int y) {
    int mx = 0;
    int my = 0;
    if (mirrorPosition(symmetryKind, axisColumn, axisRow, x, y, mx, my)) video.setPixel(mx, my);
}

}  // namespace vesper
