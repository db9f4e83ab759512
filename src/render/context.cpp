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
      batchable_(!e.colourSource && e.engine.pixelsIndependent()),
      lastAsked_(e.engine.lastColour()) {
    if (e.renderMethodKey == 'B') {
        const std::size_t rows = std::max(kMinTraceRows, static_cast<std::size_t>(height) + 1);
        rowMinX.assign(rows, 3000);
        rowMaxX.assign(rows, -3000);
    }
    // The memo serves the passes that predict, and the single pass where a later region
    // goes over an earlier one again.
    const bool revisits = plan.kind != 0 && plan.regionCount > 1;
    const char method = e.renderMethodKey;
    if (batchable_ && e.engine.evalPath() != EvalPath::Scalar &&
        (method == 'T' || method == 'G' || method == 'B' || (method == '1' && revisits))) {
        memo_.allocate(std::min(width + 1, e.engine.columns()),
                       std::min(height + 2, e.engine.rows()));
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
    if (env.colourSource) return env.colourSource(cx, cy);
    if (env.onCompute) env.onCompute(cx, cy);
    return env.engine.evaluatePixel(cx, cy);
}

void RenderContext::claimNew(std::vector<PixelPos>& pixels) {
    std::size_t kept = 0;
    for (const PixelPos& p : pixels) {
        if (!inTables(p.x, p.y) || memo_.takenOrKnown(p.x, p.y)) continue;
        memo_.take(p.x, p.y);  // so that a pixel listed twice is computed once
        pixels[kept++] = p;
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

void RenderContext::queueAhead(std::vector<PixelPos>&& chunk) {
    if (!memo_.on() || chunk.empty()) return;
    aheadQueue_.push_back(std::move(chunk));
    if (!aheadRunning_) startAhead();
}

void RenderContext::startAhead() {
    while (!aheadRunning_ && !aheadQueue_.empty()) {
        aheadPixels_ = std::move(aheadQueue_.front());
        aheadQueue_.pop_front();
        claimNew(aheadPixels_);
        if (aheadPixels_.empty()) continue;
        aheadColours_.resize(aheadPixels_.size());
        env.engine.startBatch(aheadPixels_.data(), aheadPixels_.size(), aheadColours_.data());
        aheadRunning_ = true;
    }
}

bool RenderContext::advanceAhead() {
    if (!aheadRunning_ && aheadQueue_.empty()) return false;
    if (aheadRunning_) {
        env.engine.finishBatch();
        aheadRunning_ = false;
        env.engine.setLastColour(lastAsked_);
        for (std::size_t i = 0; i < aheadPixels_.size(); ++i)
            memo_.settle(aheadPixels_[i].x, aheadPixels_[i].y, aheadColours_[i]);
    }
    startAhead();
    return true;
}

void RenderContext::endAhead() {
    aheadQueue_.clear();
    if (!aheadRunning_) return;
    env.engine.cancelBatch();
    aheadRunning_ = false;
    env.engine.setLastColour(lastAsked_);
    // Which of them were computed before the cancel is not known: none is kept.
    for (const PixelPos& p : aheadPixels_) memo_.settle(p.x, p.y, -1);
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
