// What one call of renderPicture shares with its pass methods: the plotting rules
// (resume test, mirroring), the pixel source, the keyboard and the region limits. The
// driver (render.cpp) makes one for each call; every pass plots, evaluates and polls
// through it. Internal to the render library.
#pragma once
#include <cassert>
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
    const bool fresh;        // new picture (true) or resume
    const int symmetryKind;  // as in SymmetryPlan
    const int axisColumn;
    const int axisRow;
    const int width;      // largest column
    const int height;     // largest row
    int regionRight = 0;  // limits of the region being rendered, after clipping
    int regionBottom = 0;
    int knownPixelRun = 0;         // boundary tracing: colourAt calls that found a colour
    std::vector<int16_t> rowMinX;  // boundary tracing: per-row extent of the current walk
    std::vector<int16_t> rowMaxX;

    // Plots (x, y) unless a resume finds it coloured, then its mirror image. Inline:
    // every pixel of every pass comes here.
    void plotPixel(int x, int y, int colour) {
        if (!fresh && video.getPixel(x, y) != 0) return;
        video.putPixel(x, y, colour);
        if (mirrors_) plotMirror(x, y);
    }
    // A fresh picture's plotPixel and poll for the first pixels of the n (n > 0) from
    // (x, y) down the column with `colours`, as far as the polls are known to find
    // nothing; returns how many (0: the next poll has to ask the backend).
    int plotQuietRun(int x, int y, const int16_t* colours, int n) {
        assert(fresh && n > 0);
        if (quiet_ == 0) {
            reportPolls();
            quiet_ = env.pc.host.quietPolls();
        }
        const int k = quiet_ < static_cast<uint32_t>(n) ? static_cast<int>(quiet_) : n;
        if (k == 0) return 0;
        if (mirrors_) {
            for (int j = 0; j < k; ++j) {
                video.putPixel(x, y + j, colours[j]);
                plotMirror(x, y + j);
            }
        } else {
            video.putColumn(x, y, colours, k);
        }
        quiet_ -= static_cast<uint32_t>(k);
        taken_ += static_cast<uint32_t>(k);
        return k;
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
    // Whether a pixel's mirror image can be another pixel of the screen: with an axis
    // before the first column (row) a pixel is its own mirror image, and with one past
    // the last, or either axis of the point kind off the screen, every image is off it.
    bool mirrorsReachScreen() const {
        const bool columnOn = axisColumn >= 0 && axisColumn <= width;
        const bool rowOn = axisRow >= 0 && axisRow <= height;
        switch (symmetryKind) {
            case -1:
                return columnOn;
            case -2:
                return rowOn;
            case -3:
                return columnOn && rowOn;
            default:
                return false;
        }
    }
    const bool mirrors_ = mirrorsReachScreen();  // plotMirror can change a pixel
    const bool batchable_;  // colours do not depend on the order they are evaluated in
    uint32_t quiet_ = 0;    // polls still known to find nothing
    uint32_t taken_ = 0;    // of those, taken and not yet reported
};

}  // namespace vesper
