// The render driver: prepares the engine, finds the symmetry of the picture and the
// regions it splits into, runs the chosen pass method over each region, times the work
// and shows the elapsed-time box when the picture is complete. Also the plotting rules
// that every pass shares and the single pass ("1").
//
// The screen is the working memory: colour 0 means "not computed yet", and a resume
// continues from what the screen shows, never overwriting a coloured pixel.
#include <algorithm>
#include <cmath>

#include "render/passes.h"

namespace vesper {

namespace {

constexpr double kTicksPerSecond = 18.2;
constexpr std::size_t kMinTraceRows = 480;

bool colourIgnoresOrder(const FractalSettings& s) {
    // Out-of-range colouring methods reuse the previous pixel's colour, so only then
    // does the order of evaluation show in the picture.
    return s.outsideMethod >= 1 && s.outsideMethod <= 6 && s.insideMethod >= 1 && s.insideMethod <= 7;
}

// Column (or row) whose plane coordinate lies nearest 0, the first of equals winning;
// an axis on the border is moved just outside the screen, so it splits nothing.
int16_t findAxis(int32_t largest, int32_t tableSize, double (Engine::*coord)(int) const, const Engine& engine) {
    int32_t axis = largest;
    double best = 5.0;
    for (int32_t i = 0; i <= largest && i < tableSize; ++i) {
        double d = std::fabs((engine.*coord)(i));
        if (d < best) {
            best = d;
            axis = i;
        }
    }
    if (axis == largest) axis = largest + 1;
    if (axis == 0) axis = -1;
    return static_cast<int16_t>(axis);
}

void renderRegion(RenderContext& ctx, int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, ctx.width);
    y2 = std::min(y2, ctx.height);
    if (x1 > x2 || y1 > y2) return;
    ctx.regionRight = x2;
    ctx.regionBottom = y2;
    switch (ctx.env.renderMethodKey) {
        case '1': singlePass(ctx, x2, y2); break;
        case 'T': tesseralPass(ctx, x1, y1, x2, y2); break;
        case 'G': guessPass(ctx); break;
        case 'B': boundaryTracePass(ctx, y1, y2); break;
        default: break;  // a parameter file can name no method at all
    }
    ctx.reportPolls();
}

void showElapsedBox(RenderEnv& env) {
    Video& video = env.pc.video;
    const int cx = static_cast<int>(env.screenWidth / 2);
    const int cy = static_cast<int>(env.screenHeight / 2);
    // The box borrows the post-render menu's buffer; it keeps the size it was given.
    const std::size_t bufferSize = env.menuSaveBuffer.size();
    video.getImage(cx - 125, cy - 32, cx + 125, cy + 33, env.menuSaveBuffer);
    video.setColor(0);
    video.rectangle(3, cx - 125, cy - 32, cx + 125, cy + 33);
    video.setColor(1);
    video.moveTo(cx - 125, cy - 5);
    video.outText("Elapsed time:");
    video.moveTo(cx - 125, cy + 5);
    video.outText(elapsedText(env.state.elapsedSeconds));
    video.moveTo(cx - 125, cy + 15);
    video.outText("Press any key...");
    env.lastKey = env.pc.readKey();
    video.putImage(cx - 125, cy - 32, env.menuSaveBuffer);
    env.menuSaveBuffer.resize(bufferSize);
}

}  // namespace

SymmetryPlan planSymmetry(const FractalSettings& settings, const Engine& engine, int32_t screenWidth,
                          int32_t screenHeight) {
    SymmetryPlan plan;
    switch (settings.fractalType) {
        case 1:
        case 5: plan.kind = -2; break;
        case 2: plan.kind = -3; break;
        case 4: plan.kind = -1; break;
        default: plan.kind = 0; break;
    }
    // Decomposition colours depend on the angle, which mirroring would turn around.
    if (settings.outsideDecomposition || settings.insideMethod == 1) plan.kind = 0;

    plan.axisColumn = findAxis(screenWidth, engine.columns(), &Engine::xCoord, engine);
    plan.axisRow = findAxis(screenHeight, engine.rows(), &Engine::yCoord, engine);
    setSymmetryRegions(plan, screenWidth, screenHeight);
    return plan;
}

void setSymmetryRegions(SymmetryPlan& plan, int32_t screenWidth, int32_t screenHeight) {
    const int w = static_cast<int>(screenWidth);
    const int h = static_cast<int>(screenHeight);
    const int c = plan.axisColumn;
    const int r = plan.axisRow;
    auto set = [&plan](std::initializer_list<RenderRect> list) {
        plan.regionCount = 0;
        for (const RenderRect& rect : list) plan.regions[static_cast<std::size_t>(plan.regionCount++)] = rect;
    };
    switch (plan.kind) {
        case -1: set({{0, 0, c, h}, {2 * c, 0, w, h}}); break;
        case -2: set({{0, 0, w, r}, {0, 2 * r, w, h}}); break;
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
        default: set({{0, 0, w, h}}); break;
    }
}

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
      batchable_(!e.colourSource && colourIgnoresOrder(e.engine.settings())) {
    if (e.renderMethodKey == 'B') {
        const std::size_t rows = std::max(kMinTraceRows, static_cast<std::size_t>(height) + 1);
        rowMinX.assign(rows, 3000);
        rowMaxX.assign(rows, -3000);
    }
}

void RenderContext::plotMirror(int x, int y) {
    switch (symmetryKind) {
        case -1: video.setPixel(axisColumn + std::abs(axisColumn - x), y); break;
        case -2: video.setPixel(x, axisRow + std::abs(axisRow - y)); break;
        case -3: video.setPixel(2 * axisColumn - x, 2 * axisRow - y); break;
        default: break;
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

bool PixelRun::batchable() const {
    return ctx_.batchable_ && !pixels_.empty() &&
           std::all_of(pixels_.begin(), pixels_.end(), [this](const PixelPos& p) { return ctx_.inTables(p.x, p.y); });
}

void PixelRun::prepare() {
    cancel();
    batched_ = batchable();
    if (!batched_) return;
    colours_.resize(pixels_.size());
    ctx_.env.engine.evaluateBatch(pixels_.data(), pixels_.size(), colours_.data());
}

void PixelRun::start() {
    cancel();
    batched_ = batchable();
    if (!batched_) return;
    colours_.resize(pixels_.size());
    ctx_.env.engine.startBatch(pixels_.data(), pixels_.size(), colours_.data());
    running_ = true;
}

void PixelRun::finish() {
    if (!running_) return;
    ctx_.env.engine.finishBatch();
    running_ = false;
}

void PixelRun::cancel() {
    if (!running_) return;
    ctx_.env.engine.cancelBatch();
    running_ = false;
    batched_ = false;
}

int16_t PixelRun::colourOf(std::size_t i) {
    const PixelPos& p = pixels_[i];
    if (!batched_) return ctx_.evaluate(p.x, p.y);
    finish();
    if (ctx_.env.onEvaluate) ctx_.env.onEvaluate(p.x, p.y);
    return colours_[i];
}

void PixelRun::stoppedAt(std::size_t i) {
    if (batched_ && !running_) ctx_.env.engine.setLastColour(colours_[i]);
}

void Speculation::prepare() {
    cursor_ = 0;
    lastColour_ = ctx_.env.engine.lastColour();
    batched_ = ctx_.batchable_ && !run_.empty();
    if (!batched_) return;
    colours_.resize(run_.size());
    ctx_.env.engine.evaluateBatch(run_.data(), run_.size(), colours_.data());
}

int16_t Speculation::colourAt(int x, int y) {
    if (batched_) {
        for (std::size_t i = cursor_; i < run_.size(); ++i) {
            if (run_[i].x != x || run_[i].y != y) continue;
            cursor_ = i + 1;
            if (ctx_.env.onEvaluate) ctx_.env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
            lastColour_ = colours_[i];
            return colours_[i];
        }
    }
    // Not expected: evaluated now (its colour cannot depend on the last one when the
    // rest were computed ahead).
    const int16_t colour = ctx_.evaluate(x, y);
    lastColour_ = ctx_.env.engine.lastColour();
    return colour;
}

void Speculation::done() {
    if (batched_) ctx_.env.engine.setLastColour(lastColour_);
    batched_ = false;
    run_.clear();
    cursor_ = 0;
}

namespace {
// Pixels the single pass streams at a time: the whole of a screen, and on a poster a
// bounded part of it, so the pixel and colour lists stay small.
constexpr std::size_t kStreamPixels = std::size_t{1} << 20;

// Drops a stream the pass leaves early (a key, or the run ending under it).
struct StreamGuard {
    Engine& engine;
    ~StreamGuard() { engine.cancelBatch(); }
};
}  // namespace

void singlePass(RenderContext& ctx, int x2, int y2) {
    RenderState& st = ctx.state;
    Engine& engine = ctx.env.engine;
    // Where the colours do not depend on their order, the columns are streamed: the
    // engine fills the colours in plotting order while they are plotted. Plotting and
    // the key test go pixel by pixel in column order as ever.
    // A position brought by a file may be negative; the pass never evaluates there.
    int x = std::max<int>(st.resumeX, 0);
    int yStart = std::max<int>(st.resumeY, 0);
    if (x > x2) {
        st.renderFinished = true;
        return;
    }
    const std::size_t height = static_cast<std::size_t>(y2) + 1;
    StreamGuard guard{engine};
    while (x <= x2) {
        // Columns x .. end - 1, the first from row yStart.
        std::size_t count = height - static_cast<std::size_t>(std::min(yStart, y2 + 1));
        int end = x + 1;
        while (end <= x2 && count + height <= kStreamPixels) {
            count += height;
            ++end;
        }
        const bool ahead = count > 0 && ctx.canComputeAhead(end - 1, y2);
        const int16_t* colours = nullptr;
        std::size_t ready = 0;  // colours before this one are in place
        if (ahead) {
            engine.startColumnStream(static_cast<int16_t>(x), static_cast<int16_t>(yStart), static_cast<int16_t>(y2),
                                     count);
            colours = engine.streamColours();
        }
        std::size_t i = 0;
        for (; x < end; ++x) {
            for (int y = yStart; y <= y2; ++y, ++i) {
                int16_t colour;
                if (ahead) {
                    if (i >= ready) ready = engine.waitFor(i);
                    colour = colours[i];
                    if (ctx.env.onEvaluate) ctx.env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
                } else {
                    colour = ctx.evaluate(x, y);
                }
                ctx.plotPixel(x, y, colour);
                if (ctx.keyWaiting()) {
                    if (ahead) {
                        // The pixels after this one count as never evaluated.
                        engine.cancelBatch();
                        engine.setLastColour(colour);
                    }
                    st.resumeX = static_cast<int16_t>(x);
                    st.resumeY = static_cast<int16_t>(y);
                    ctx.readKey();
                    return;
                }
            }
            yStart = 0;
            st.resumeY = 0;
        }
        if (ahead) engine.finishBatch();
    }
    st.renderFinished = true;
}

void renderPicture(RenderEnv& env, bool fresh) {
    RenderState& st = env.state;
    // Coordinates are 16-bit throughout; a surface beyond that cannot be rendered.
    if (env.screenWidth < 0 || env.screenHeight < 0 || env.screenWidth > 32766 || env.screenHeight > 32766) return;
    if (fresh) {
        st.resumeX = 0;
        st.resumeY = 0;
        st.elapsedSeconds = 0;
        st.renderFinished = false;
        env.engine.prepareRender(env.settings, env.screenWidth, env.screenHeight, env.pc.video.config().numColors,
                                 env.renderMethodKey);
    } else if (env.screenWidth >= env.engine.columns() || env.screenHeight + 1 >= env.engine.rows()) {
        return;  // the tables were built for a smaller surface: there is no picture to continue
    }
    const uint32_t startTicks = env.pc.host.tickCount();

    const SymmetryPlan plan = planSymmetry(env.settings, env.engine, env.screenWidth, env.screenHeight);
    RenderContext ctx(env, fresh, plan);
    for (int i = 0; i < plan.regionCount; ++i) {
        const RenderRect& r = plan.regions[static_cast<std::size_t>(i)];
        renderRegion(ctx, r.x1, r.y1, r.x2, r.y2);
    }

    const uint32_t endTicks = env.pc.host.tickCount();
    st.elapsedSeconds += static_cast<float>((endTicks - startTicks) / kTicksPerSecond);
    if (!st.renderFinished) return;
    showElapsedBox(env);
}

}  // namespace vesper
