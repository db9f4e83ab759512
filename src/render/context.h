// What one call of renderPicture shares with its pass methods: the plotting rules
// (resume test, mirroring), the pixel source, the keyboard and the region limits. The
// driver (render.cpp) makes one for each call; every pass plots, evaluates and polls
// through it. Internal to the render library.
#pragma once
#include <cassert>
#include <cstdint>
#include <vector>

#include "render/memo.h"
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
        const uint32_t quiet = quietAhead();
        int k = quiet < static_cast<uint32_t>(n) ? static_cast<int>(quiet) : n;
        if (k == 0) return 0;
        if (!mirrors_) {
            video.putColumn(x, y, colours, k);
        } else if (!plotMirroredRun(x, y, colours, k)) {
            for (int j = 0; j < k; ++j) {
                video.putPixel(x, y + j, colours[j]);
                plotMirror(x, y + j);
            }
        }
        quiet_ -= static_cast<uint32_t>(k);
        taken_ += static_cast<uint32_t>(k);
        return k;
    }
    // Whether plotQuietColumns may plot: a fresh picture whose mirror images stay in
    // their column or land on a column to the right of it.
    bool plotsColumnsAtOnce() const { return fresh && (!mirrors_ || symmetryKind != -3); }
    // plotQuietRun over whole columns at once: rows y..y + rows - 1 of columns x, x + 1,
    // ..., at most `cols` (each colour's column `rows` colours after the one before),
    // each column taking `polls` polls (its rows and, above them, those the screen shows
    // already), as many whole columns as the polls are known to find nothing; returns how
    // many (0: the next poll has to ask the backend). Written row by row, which leaves
    // the screen as column after column does: a pixel's mirror image is plotted over, if
    // at all, by a pixel plotted after it either way.
    int plotQuietColumns(int x, int y, int rows, const int16_t* colours, int cols, int polls);
    // plotQuietRun for a run the screen already shows, with its mirror image, as plotting
    // it would leave it: the polls alone.
    int takeQuietRun(int n) {
        assert(fresh && n > 0);
        const uint32_t quiet = quietAhead();
        const int k = quiet < static_cast<uint32_t>(n) ? static_cast<int>(quiet) : n;
        quiet_ -= static_cast<uint32_t>(k);
        taken_ += static_cast<uint32_t>(k);
        return k;
    }
    // In a fresh picture mirrored about a row or a column (or not at all), the regions
    // after the first plot nothing on the first one's side, and their mirror images of
    // the first side land where the first region's did: a pixel the first region plotted
    // there, plotted again with the same colour, changes nothing on the screen.
    bool replotsChangeNothing() const { return fresh && (!mirrors_ || symmetryKind != -3); }
    // How many of the next polls are known to find nothing (asking the backend when the
    // last answer is used up): a caller may prepare a run of that many at most.
    uint32_t quietAhead() {
        if (quiet_ == 0) {
            reportPolls();
            quiet_ = env.pc.host.quietPolls();
        }
        return quiet_;
    }
    // Whether the next n polls are known to find nothing (asking the backend afresh when
    // the answer in hand falls short), for a pass that takes them all in one go.
    bool quietFor(uint64_t n) {
        if (quiet_ >= n) return true;
        reportPolls();
        quiet_ = env.pc.host.quietPolls();
        return quiet_ >= n;
    }
    // n polls quietFor has vouched for, as n polls that found nothing.
    void takeQuietPolls(uint32_t n) {
        assert(n <= quiet_);
        quiet_ -= n;
        taken_ += n;
    }
    // plotPixel over the rectangle, columns outer, rows inner.
    void fillBlock(int x1, int y1, int x2, int y2, int colour);
    int getPixel(int x, int y) const { return video.getPixel(x, y); }
    // The mirror image can land anywhere but on the pixel itself (shadows follow suit).
    bool mirrors() const { return mirrors_; }
    // Where plotting puts the mirror image of (x, y) under a mirror of `kind` (as
    // symmetryKind) about the given axes, on the screen or off it; false for kind 0.
    static bool mirrorPosition(int kind, int axisColumn, int axisRow, int x, int y, int& mx,
                               int& my) {
        switch (kind) {
            case -1:
                mx = axisColumn + (axisColumn > x ? axisColumn - x : x - axisColumn);
                my = y;
                return true;
            case -2:
                mx = x;
                my = axisRow + (axisRow > y ? axisRow - y : y - axisRow);
                return true;
            case -3:
                mx = 2 * axisColumn - x;
                my = 2 * axisRow - y;
                return true;
            default:
                return false;
        }
    }

    // One pixel's colour as the pass asks for it: from the memo when it is known there
    // (counted as evaluated all the same, and left as the engine's last colour, as
    // evaluating it would), otherwise evaluated now. Inline: the passes replay whole
    // pictures through it.
    int16_t evaluate(int x, int y) {
        if (memo_.on() && inTables(x, y)) {
            const int16_t colour = memo_.colourOrNone(x, y);
            if (colour >= 0) return remembered(x, y, colour);
        }
        return evaluateNow(x, y);
    }
    // Colours are memoised for this call (never for a test's colours, nor where one
    // colour reads the one before).
    bool memoising() const { return memo_.on(); }
    // The single pass's own memo, kept where a later region goes over an earlier one.
    ColumnMemo& columnMemo() { return columnMemo_; }
    // The driver starts a region with pixels on the screen; laterRegions tells whether
    // another such region follows the one under way (and so may read what it memoises).
    void beginRegion() {
        assert(regionsAhead_ > 0);
        --regionsAhead_;
    }
    bool laterRegions() const { return regionsAhead_ > 0; }
    // The row (column) on the axis's first side whose colours row y (column x) has by
    // exact symmetry, as the engine proves it for each pair; -1 where none. Both memos
    // give a pixel its mirror image's colour where it holds that and not the pixel's own:
    // the colour the pixel would be computed to, counted as evaluated all the same.
    int exactMirrorRow(int y) const {
        return static_cast<unsigned>(y) < mirrorRow_.size()
                   ? mirrorRow_[static_cast<std::size_t>(y)]
                   : -1;
    }
    bool hasExactMirrorRows() const { return !mirrorRow_.empty(); }
    int exactMirrorColumn(int x) const {
        return static_cast<unsigned>(x) < mirrorColumn_.size()
                   ? mirrorColumn_[static_cast<std::size_t>(x)]
                   : -1;
    }
    // The predictors may compute what the pass may never ask for: only where the memo is
    // kept and more than one thread shares the work.
    bool predicting() const { return predicting_; }
    // The memoised colour of (x, y), or -1 when it is not known.
    int memoColour(int x, int y) const {
        return memo_.on() && inTables(x, y) ? memo_.colourOrNone(x, y) : -1;
    }
    // Computes in one batch, over every core, those of `pixels` that the memo does not
    // know yet and the tables hold, each once, into the memo; the list keeps those it
    // computed, with their colours (even outside 0..255) in `colours`. The engine's last
    // colour is left as it was: a pixel counts as evaluated only when the pass asks.
    void computeAhead(std::vector<PixelPos>& pixels, std::vector<int16_t>& colours);
    // Pixels the pass is expected to ask for, in about the order it will: the pool
    // computes them in that order while the pass works, and a pass that asks for a
    // colour not known yet waits for the stream to reach it. What the pass never reaches
    // is dropped at the end of the pass (endAhead), or when the next stream starts.
    void streamAhead(std::vector<PixelPos>&& pixels);
    void endAhead();
    // For a pass that computes pixels on the engine by itself (no stream of the context's
    // running): the engine's last colour back to what the pixels asked for leave it, after
    // `asked` (when given) became the last asked for, as asking for it would leave it.
    void settleLastColour(const int16_t* asked) {
        assert(!aheadRunning_);
        if (asked) lastAsked_ = *asked;
        env.engine.setLastColour(lastAsked_);
    }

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
    ~RenderContext() {
        endAhead();
        reportPolls();
    }
    // The pixels up to column xMax and row yMax may be computed ahead of their turn (on
    // the plain path they are evaluated one by one, as the reference the others meet).
    bool canComputeAhead(int xMax, int yMax) const {
        return batchable_ && env.engine.evalPath() != EvalPath::Scalar && inTables(xMax, yMax);
    }
    // The pixel lies where the pass may evaluate and the engine's tables reach (a resume
    // uses the tables of the picture it continues).
    bool inTables(int x, int y) const {
        return static_cast<unsigned>(x) <= columnLimit_ && static_cast<unsigned>(y) <= rowLimit_;
    }
    void readKey() {
        reportPolls();
        quiet_ = 0;  // a read changes what the next polls can find
        env.lastKey = env.pc.readKey();
    }

private:
    int16_t fromSource(int x, int y);
    int16_t evaluateNow(int x, int y);
    int16_t remembered(int x, int y) { return remembered(x, y, memo_.colour(x, y)); }
    int16_t remembered(int x, int y, int16_t colour) {
        if (env.onEvaluate) env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
        lastAsked_ = colour;
        if (!aheadRunning_) env.engine.setLastColour(colour);
        return colour;
    }
    // Takes the next colours of the stream into the memo; false when no stream runs.
    bool advanceAhead();
    // Lists those of `pixels` the memo does not know and the tables hold, each once,
    // claiming them in the memo.
    void claimNew(std::vector<PixelPos>& pixels);
    void plotMirror(int x, int y);
    // The exact mirror rows (columns) of the memo's rows 0..rows - 1 (columns), for the
    // memos of this call.
    void findExactMirrors(int columns, int rows);
    // A run of plotQuietRun and its mirror image as two column runs, where that ends as
    // plotting them pixel by pixel does; false, nothing plotted, where it may not.
    bool plotMirroredRun(int x, int y, const int16_t* colours, int k);
    const bool batchable_;  // colours do not depend on the order they are evaluated in
    // The mirror image can land on the screen elsewhere than on the pixel itself: not
    // where an axis lies just outside the screen.
    const bool mirrors_;
    // The last column and row the pass may evaluate that the tables hold (a resume uses
    // the tables of the picture it continues, which stay put for the call).
    const unsigned columnLimit_;
    const unsigned rowLimit_;
    uint32_t quiet_ = 0;  // polls still known to find nothing
    uint32_t taken_ = 0;  // of those, taken and not yet reported
    ColourMemo memo_;     // allocated only where a pass uses it
    ColumnMemo columnMemo_;
    int regionsAhead_ = 0;        // regions with pixels on the screen not begun yet
    std::vector<int> mirrorRow_;  // exactMirrorRow, empty where no row has one
    std::vector<int> mirrorColumn_;
    bool predicting_ = false;
    // The engine's last colour as the pixels the pass asked for leave it; the engine
    // holds it whenever no stream runs.
    int16_t lastAsked_ = 0;
    std::vector<PixelPos> aheadPixels_;  // the stream's pixels and colours
    std::vector<int16_t> aheadColours_;
    std::size_t aheadSettled_ = 0;  // colours of the stream taken into the memo
    bool aheadRunning_ = false;
};

// The framebuffer of a fresh picture, written directly by a pass that no key can stop
// (nothing sees the screen until it ends): a pixel and its mirror image as plotting puts
// them, with the stored colours plotting would give.
class DirectScreen {
public:
    explicit DirectScreen(RenderContext& ctx)
        : video_(ctx.video),
          pixels_(ctx.video.writablePixels()),
          columns_(ctx.video.width()),
          rows_(ctx.video.height()),
          kind_(ctx.mirrors() ? ctx.symmetryKind : 0),
          axisColumn_(ctx.axisColumn),
          axisRow_(ctx.axisRow) {}
    Video& video() const { return video_; }
    uint8_t* pixels() const { return pixels_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int kind() const { return kind_; }  // the mirror's, 0 where it never lands elsewhere
    int axisColumn() const { return axisColumn_; }
    int axisRow() const { return axisRow_; }
    uint8_t stored(int colour) const { return static_cast<uint8_t>(video_.storedColour(colour)); }
    bool onScreen(int x, int y) const {
        return static_cast<unsigned>(x) < static_cast<unsigned>(columns_) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(rows_);
    }
    uint8_t& at(int x, int y) const {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) +
                       static_cast<std::size_t>(x)];
    }
    // The mirror image of (x, y) where it lies on the screen and is not the pixel itself.
    bool mirror(int x, int y, int& mx, int& my) const {
        return RenderContext::mirrorPosition(kind_, axisColumn_, axisRow_, x, y, mx, my) &&
               (mx != x || my != y) && onScreen(mx, my);
    }
    // A pixel on the screen and its mirror image.
    void plot(int x, int y, uint8_t c) const {
        at(x, y) = c;
        int mx = 0, my = 0;
        if (mirror(x, y, mx, my)) at(mx, my) = c;
    }

private:
    Video& video_;
    uint8_t* const pixels_;
    const int columns_;
    const int rows_;
    const int kind_;
    const int axisColumn_;
    const int axisRow_;
};

}  // namespace vesper
