// The context every pass of one renderPicture call works through: the plotting rule of
// a resume, the pixel source (the engine, or a test's colours) and whether colours may
// be computed ahead of their turn (ahead.cpp). The mirror image is plotted by
// symmetry.cpp; the polls are counted inline in context.h.
#include "render/context.h"

#include <algorithm>

namespace vesper {

namespace {
constexpr std::size_t kMinTraceRows = 480;
}  // namespace

RenderContext::RenderContext(RenderEnv& e, bool isFresh, const SymmetryPlan& plan)
    : env(e),
      state(e.state),
      video(e.pc.video),
      fresh(isFresh),
      symmetryKind(plan.kind),
      axisColumn(plan.axisColumn),
      axisRow(plan.axisRow),
      width(static_cast<int>(e.screenWidth)),
      height(static_cast<int>(e.screenHeight)),
      // The engine judges by the settings it was prepared with, which are the ones it
      // evaluates by, on a resume too; colours a test supplies are taken one by one.
      batchable_(!e.colourSource && e.engine.pixelsIndependent()) {
    if (e.renderMethodKey == 'B') {
        const std::size_t rows = std::max(kMinTraceRows, static_cast<std::size_t>(height) + 1);
        rowMinX.assign(rows, 3000);
        rowMaxX.assign(rows, -3000);
    }
}

void RenderContext::fillBlock(int x1, int y1, int x2, int y2, int colour) {
    for (int x = x1; x <= x2; ++x) {
        for (int y = y1; y <= y2; ++y) plotPixel(x, y, colour);
    }
}

int16_t RenderContext::fromSource(int x, int y) {
    const auto cx = static_cast<int16_t>(x);
    const auto cy = static_cast<int16_t>(y);
    return env.colourSource ? env.colourSource(cx, cy) : env.engine.evaluatePixel(cx, cy);
}

int16_t RenderContext::evaluate(int x, int y) {
    // Only a degenerate surface (fewer than four rows, or a resume position brought by a
    // file) can ask for a pixel the tables do not hold; it lies off the screen, where
    // whatever is plotted is ignored, so nothing is evaluated.
    if (!inTables(x, y)) return 0;
    int16_t colour = fromSource(x, y);
    if (env.onEvaluate) env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
    return colour;
}

}  // namespace vesper
