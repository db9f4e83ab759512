// What one call of renderPicture shares with its pass methods: the plotting rules
// (resume test, mirroring), the pixel source, the keyboard and the region limits.
// Internal to the render library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/render.h"

namespace vesper {

class RenderContext {
public:
    RenderContext(RenderEnv& env, bool fresh, const SymmetryPlan& plan);

    RenderEnv& env;
    RenderState& state;
    Video& video;
    const bool fresh;         // new picture (true) or resume
    const int symmetryKind;   // as in SymmetryPlan
    const int axisColumn;
    const int axisRow;
    const int width;          // largest column
    const int height;         // largest row
    int regionRight = 0;      // limits of the region being rendered, after clipping
    int regionBottom = 0;
    int knownPixelRun = 0;    // boundary tracing: colourAt calls that found a colour
    std::vector<int16_t> rowMinX;  // boundary tracing: per-row extent of the current walk
    std::vector<int16_t> rowMaxX;

    // Plots (x, y) unless a resume finds it coloured, then its mirror image. Inline:
    // every pixel of every pass comes here.
    void plotPixel(int x, int y, int colour) {
        if (!fresh && video.getPixel(x, y) != 0) return;
        video.putPixel(x, y, colour);
        if (symmetryKind != 0) plotMirror(x, y);
    }
    // plotPixel over the rectangle, columns outer, rows inner.
    void fillBlock(int x1, int y1, int x2, int y2, int colour);
    int getPixel(int x, int y) const { return video.getPixel(x, y); }

    // One pixel's colour, evaluated now.
    int16_t evaluate(int x, int y);

    // The poll after a pixel. Polls the backend knows will find nothing are taken in
    // one go, so that they cost the pixel almost nothing, and reported to it before it
    // answers a poll itself, before a read and at the end of every pass: the answers
    // and the count of polls stay exactly those of a poll after every pixel.
    bool keyWaiting() {
        if (quiet_ == 0) {
            reportPolls();
            quiet_ = env.pc.host.quietPolls();
            if (quiet_ == 0) return env.pc.keyPressed();
        }
        --quiet_;
        ++taken_;
        return false;
    }
    // Hands the backend the polls taken so far; the end of every pass calls it.
    void reportPolls() {
        if (taken_ == 0) return;
        env.pc.host.skipPolls(taken_);
        taken_ = 0;
    }
    ~RenderContext() { reportPolls(); }
    // The pixels up to column xMax and row yMax may be computed ahead of their turn (on
    // the plain path they are evaluated one by one, as the reference the others meet).
    bool canComputeAhead(int xMax, int yMax) const {
        return batchable_ && env.engine.evalPath() != EvalPath::Scalar && inTables(xMax, yMax);
    }
    void readKey() {
        reportPolls();
        quiet_ = 0;  // a read changes what the next polls can find
        env.lastKey = env.pc.readKey();
    }

private:
    friend class PixelRun;
    friend class Speculation;
    // The pixel lies where the pass may evaluate and the engine's tables reach (a resume
    // uses the tables of the picture it continues).
    bool inTables(int x, int y) const {
        return x >= 0 && x <= width && y >= 0 && y <= height + 1 && x < env.engine.columns() &&
               y < env.engine.rows();
    }
    int16_t fromSource(int x, int y);
    void plotMirror(int x, int y);
    const bool batchable_;  // colours do not depend on the order they are evaluated in
    uint32_t quiet_ = 0;    // polls still known to find nothing
    uint32_t taken_ = 0;    // of those, taken and not yet reported
};

// Colours of a run of pixels whose order of evaluation is fixed before any is plotted.
// Where the colours cannot depend on one another they are computed ahead in one batch;
// otherwise each is evaluated when it is asked for. Either way the pixels count as
// evaluated only when asked for, so a pass that stops early drops the rest unseen.
class PixelRun {
public:
    explicit PixelRun(RenderContext& ctx) : ctx_(ctx) {}
    ~PixelRun() { cancel(); }
    PixelRun(const PixelRun&) = delete;
    PixelRun& operator=(const PixelRun&) = delete;
    void clear() { pixels_.clear(); }
    // Makes the run `n` pixels long and returns them to be written.
    PixelPos* resize(std::size_t n) {
        pixels_.resize(n);
        return pixels_.data();
    }
    void add(int x, int y) { pixels_.push_back(PixelPos{static_cast<int16_t>(x), static_cast<int16_t>(y)}); }
    std::size_t size() const { return pixels_.size(); }
    // Call once the run is complete, before the first colourOf.
    void prepare();
    // prepare in the background: the engine computes while the caller plots another run
    // (which must then be a batched one, or the engine is not free for it). finish
    // waits for the colours; colourOf calls it.
    void start();
    void finish();
    // Drops what the engine has not computed yet; for a run that will not be used.
    void cancel();
    // Colour of the i-th pixel; i must go 0, 1, 2, ... after prepare.
    int16_t colourOf(std::size_t i);
    // The pass stopped after using pixel i: the engine's last colour becomes that
    // pixel's, as if the pixels after it had never been evaluated.
    void stoppedAt(std::size_t i);
    bool batched() const { return batched_; }
    const PixelPos& at(std::size_t i) const { return pixels_[i]; }

private:
    bool batchable() const;

    RenderContext& ctx_;
    std::vector<PixelPos> pixels_;
    std::vector<int16_t> colours_;
    bool batched_ = false;
    bool running_ = false;  // started in the background and not finished yet
};

// Colours computed ahead for the pixels a pass expects to ask for, where which pixels it
// asks for depends on the screen as it goes. The pass asks in the order the pixels were
// added; a pixel asked for that was not expected (or when the colours cannot be computed
// ahead) is evaluated then, and expected pixels never asked for are dropped unseen. The
// engine's last colour is left as if only the pixels asked for had been evaluated.
class Speculation {
public:
    explicit Speculation(RenderContext& ctx) : ctx_(ctx) {}
    ~Speculation() { done(); }
    Speculation(const Speculation&) = delete;
    Speculation& operator=(const Speculation&) = delete;
    // A pixel outside the tables is never computed ahead (asking for it gives 0, as ever).
    void add(int x, int y) {
        if (ctx_.inTables(x, y)) run_.push_back(PixelPos{static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    // Computes the expected pixels; call once they are all added.
    void prepare();
    int16_t colourAt(int x, int y);
    // Ends the round and empties the list.
    void done();

private:
    RenderContext& ctx_;
    std::vector<PixelPos> run_;
    std::vector<int16_t> colours_;
    std::size_t cursor_ = 0;
    bool batched_ = false;
    int16_t lastColour_ = 0;  // the engine's last colour as the pixels asked for leave it
};

void singlePass(RenderContext& ctx, int x2, int y2);
void guessPass(RenderContext& ctx);
void tesseralPass(RenderContext& ctx, int x1, int y1, int x2, int y2);
void boundaryTracePass(RenderContext& ctx, int y1, int y2);

}  // namespace vesper
