// The context every pass of one renderPicture call works through: the plotting rule of
// a resume, the pixel source (the engine, or a test's colours), and the colour memo with
// the batches and the stream that fill it ahead of the pass. The mirror image is plotted by
// symmetry.cpp; the polls are counted inline in context.h.
#include "render/context.h"

#include <algorithm>

namespace vesper {

namespace {
constexpr std::size_t kMinTraceRows = 480;

// A mirror about a row or column outside the screen (the axis on the border) lands off
// the screen or, from the axis -1, on the pixel itself; a point mirror lands off the
// screen when either axis lies outside it.
bool mirrorsOnScreen(const SymmetryPlan& plan, int width, int height) {
    const bool columnInside = plan.axisColumn >= 0 && plan.axisColumn <= width;
    const bool rowInside = plan.axisRow >= 0 && plan.axisRow <= height;
    switch (plan.kind) {
        case -1:
            return columnInside;
        case -2:
            return rowInside;
        case -3:
            return columnInside && rowInside;
        default:
            return false;
    }
}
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
      batchable_(!e.colourSource && e.engine.pixelsIndependent()),
      mirrors_(mirrorsOnScreen(plan, width, height)),
      columnLimit_(static_cast<unsigned>(std::min(width, e.engine.columns() - 1))),
      rowLimit_(static_cast<unsigned>(std::min(height + 1, e.engine.rows() - 1))),
      lastAsked_(e.engine.lastColour()) {
    if (e.renderMethodKey == 'B') {
        const std::size_t rows = std::max(kMinTraceRows, static_cast<std::size_t>(height) + 1);
        rowMinX.assign(rows, 3000);
        rowMaxX.assign(rows, -3000);
    }
    // The memo serves the passes that predict, and the single pass where a later region
    // goes over an earlier one again.
    int regions = 0;  // with pixels on the screen: from the second on, a pass goes over
    for (int i = 0; i < plan.regionCount; ++i) {
        const RenderRect& r = plan.regions[static_cast<std::size_t>(i)];
        if (std::max(r.x1, 0) <= std::min(r.x2, width) &&
            std::max(r.y1, 0) <= std::min(r.y2, height))
            ++regions;
    }
    regionsAhead_ = regions;
    const bool revisits = regions > 1;
    const char method = e.renderMethodKey;
    const bool ahead = batchable_ && e.engine.evalPath() != EvalPath::Scalar;
    const int memoColumns = std::min(width + 1, e.engine.columns());
    const int memoRows = std::min(height + 2, e.engine.rows());
    if (ahead && method == '1' && revisits) {
        columnMemo_.allocate(memoColumns, memoRows);
        findExactMirrors(memoColumns, memoRows);
    }
    if (ahead && (method == 'T' || method == 'G' || method == 'B')) {
        memo_.allocate(memoColumns, memoRows);
        predicting_ = e.engine.threads() > 1;
        findExactMirrors(memoColumns, memoRows);
        memo_.mirror(mirrorColumn_.empty() ? nullptr : mirrorColumn_.data(),
                     mirrorRow_.empty() ? nullptr : mirrorRow_.data());
    }
}

void RenderContext::findExactMirrors(int columns, int rows) {
    // A mirror about a row or a column; the engine proves none about a point.
    if (!mirrors_ || (symmetryKind != -1 && symmetryKind != -2)) return;
    const bool aboutRow = symmetryKind == -2;
    const int axis = aboutRow ? axisRow : axisColumn;
    const int count = aboutRow ? rows : columns;
    std::vector<int>& table = aboutRow ? mirrorRow_ : mirrorColumn_;
    bool any = false;
    table.assign(static_cast<std::size_t>(count), -1);
    for (int i = axis + 1; i < count && 2 * axis - i >= 0; ++i) {
        const int m = 2 * axis - i;
        if (aboutRow ? env.engine.rowsMirrorExactly(i, m) : env.engine.columnsMirrorExactly(i, m)) {
            table[static_cast<std::size_t>(i)] = m;
            any = true;
        }
    }
    if (!any) table.clear();
}

void RenderContext::fillBlock(int x1, int y1, int x2, int y2, int colour) {
    if (fresh && !mirrors_ && x1 <= x2 && y1 <= y2) {
        // Nothing to test or mirror, and no poll in between: the screen ends as plotting
        // pixel by pixel leaves it (the current colour too), filled row by row.
        video.setColor(colour);
        video.rectangle(3, x1, y1, x2, y2);
        return;
    }
    for (int x = x1; x <= x2; ++x) {
        for (int y = y1; y <= y2; ++y) plotPixel(x, y, colour);
    }
}

int16_t RenderContext::fromSource(int x, int y) {
    const auto cx = static_cast<int16_t>(x);
    const auto cy = static_cast<int16_t>(y);
    if (env.colourSource) return env.colourSource(cx, cy);
    if (env.onCompute) env.onCompute(cx, cy);
    return env.engine.evaluatePixel(cx, cy);
}

void RenderContext::claimNew(std::vector<PixelPos>& pixels) {
    std::size_t kept = 0;
    for (const PixelPos& p : pixels) {
        // Taken, so that a pixel listed twice is computed once.
        if (inTables(p.x, p.y) && memo_.takeNew(p.x, p.y)) pixels[kept++] = p;
    }
    pixels.resize(kept);
    if (env.onCompute) {
        for (const PixelPos& p : pixels) env.onCompute(p.x, p.y);
    }
}

void RenderContext::computeAhead(std::vector<PixelPos>& pixels, std::vector<int16_t>& colours) {
    colours.clear();
    if (!memo_.on()) {
        pixels.clear();
        return;
    }
    while (advanceAhead()) {
    }
    claimNew(pixels);
    if (pixels.empty()) return;
    colours.resize(pixels.size());
    env.engine.evaluateBatch(pixels.data(), pixels.size(), colours.data());
    env.engine.setLastColour(lastAsked_);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        memo_.settle(pixels[i].x, pixels[i].y, colours[i]);
}

void RenderContext::streamAhead(std::vector<PixelPos>&& pixels) {
    endAhead();
    if (!memo_.on()) return;
    aheadPixels_ = std::move(pixels);
    claimNew(aheadPixels_);
    if (aheadPixels_.empty()) return;
    aheadColours_.resize(aheadPixels_.size());
    aheadSettled_ = 0;
    env.engine.startStream(aheadPixels_.data(), aheadPixels_.size(), aheadColours_.data());
    aheadRunning_ = true;
}

bool RenderContext::advanceAhead() {
    if (!aheadRunning_) return false;
    // A stretch at a time: the pass asks in about the stream's order.
    constexpr std::size_t kStep = 2048;
    const std::size_t count = aheadPixels_.size();
    const std::size_t want = std::min(count, aheadSettled_ + kStep);
    // Waited for in order: a colour is known to be in place with all before it only then.
    while (aheadSettled_ < want) {
        const std::size_t ready = std::min(count, env.engine.waitFor(aheadSettled_));
        for (std::size_t i = aheadSettled_; i < ready; ++i)
            memo_.settle(aheadPixels_[i].x, aheadPixels_[i].y, aheadColours_[i]);
        aheadSettled_ = ready;
    }
    if (aheadSettled_ == count) {
        env.engine.finishBatch();
        aheadRunning_ = false;
        env.engine.setLastColour(lastAsked_);
    }
    return true;
}

void RenderContext::endAhead() {
    if (!aheadRunning_) return;
    env.engine.cancelBatch();
    aheadRunning_ = false;
    env.engine.setLastColour(lastAsked_);
    // Which of the rest were computed before the cancel is not known: none is kept.
    for (std::size_t i = aheadSettled_; i < aheadPixels_.size(); ++i)
        memo_.settle(aheadPixels_[i].x, aheadPixels_[i].y, -1);
}

int16_t RenderContext::evaluateNow(int x, int y) {
    // Only a degenerate surface (fewer than four rows, or a resume position brought by a
    // file) can ask for a pixel the tables do not hold; it lies off the screen, where
    // whatever is plotted is ignored, so nothing is evaluated.
    if (!inTables(x, y)) return 0;
    // A chunk computed ahead may hold it; otherwise the engine must be free to evaluate.
    while (advanceAhead()) {
        if (memo_.known(x, y)) return remembered(x, y);
    }
    int16_t colour = fromSource(x, y);
    lastAsked_ = colour;
    if (memo_.on()) memo_.store(x, y, colour);
    if (env.onEvaluate) env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
    return colour;
}

}  // namespace vesper
