// Boundary tracing ("B"): scan the region for pixels not computed yet; from each, walk
// the edge of its one-coloured area (evaluating only what the walk touches), note each
// row's leftmost and rightmost visited column, then fill the area row by row. Relies on
// the engine never returning colour 0 under this method.
//
// Where several cores share the work, a predictor computes the outlines ahead in one
// batch: a coarse grid of the region first, then every grid cell whose corners differ
// and the cells around it. A pixel the walk needs that the prediction missed (a feature
// finer than the grid) is computed with the uncomputed pixels of its tile, in one batch.
// Where a coarse sample finds outlines nearly everywhere, most pixels end up asked for
// anyway: a fresh picture then streams the whole region in the scan's order instead (on
// one thread too, through the vector loop), and the walk follows the stream, reading each
// colour once it is in place; on several threads, one the stream has not reached yet the
// walk computes itself rather than wait for it. Where no poll of the pass can find a key,
// nothing sees the screen before the pass ends: the walk then plots straight into the
// framebuffer.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "render/passes.h"

namespace vesper {

namespace {

constexpr int kGrid = 4;  // the predictor's grid step
// The steps of the sample that chooses between the two: on several threads the grid
// computes its points anyway; on one, a coarser sample wastes less where it finds little.
constexpr int kSample = 16;
constexpr int kSampleAlone = 64;
constexpr int kTile = 8;  // what a missed pixel brings with it
// The most pixels the prediction lists: beyond, on the largest pictures, the walks
// compute what they need a tile at a time.
constexpr std::size_t kMaxListed = std::size_t{1} << 26;

PixelPos pos(int x, int y) { return PixelPos{static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

// The pixels of columns x1..x2 and rows y1..y2 that are still 0 on the screen.
void listUncomputed(const RenderContext& ctx, int x1, int y1, int x2, int y2,
                    std::vector<PixelPos>& pixels) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (ctx.getPixel(x, y) == 0) pixels.push_back(pos(x, y));
}

// Computes a grid of step `step` over the region, the region's last column and row among
// its lines, and returns which of its cells an outline may cross: those whose corners
// differ, and the cells around them. The grid's lines go to xs and ys; `differing`, when
// given, counts the cells whose corners differ.
std::vector<uint8_t> gridEdges(RenderContext& ctx, int y1, int y2, int step, std::vector<int>& xs,
                               std::vector<int>& ys, std::size_t* differing = nullptr) {
    const int right = ctx.regionRight;
    // Where every pixel is slow (the deep path), the outlines' wider surroundings cost
    // more on all cores than the walks on one: only the cells an outline crosses, and
    // the pixels just around them (listed by predictOutlines), are computed ahead.
    const std::size_t g = ctx.env.engine.deep() ? 0 : 1;
    for (int x = 0; x < right; x += step) xs.push_back(x);
    xs.push_back(right);
    for (int y = y1; y < y2; y += step) ys.push_back(y);
    ys.push_back(y2);
    std::vector<PixelPos> pixels;
    std::vector<int16_t> colours;
    for (int y : ys)
        for (int x : xs)
            if (ctx.getPixel(x, y) == 0) pixels.push_back(pos(x, y));
    ctx.computeAhead(pixels, colours);
    // What a grid point holds: the screen's colour, or the one computed for it.
    const auto at = [&ctx](int x, int y) {
        const int c = ctx.getPixel(x, y);
        return c != 0 ? c : ctx.memoColour(x, y);
    };
    const std::size_t cols = xs.size() > 1 ? xs.size() - 1 : 1;
    const std::size_t rows = ys.size() > 1 ? ys.size() - 1 : 1;
    std::vector<uint8_t> edge(cols * rows, 0);
    for (std::size_t j = 0; j < rows; ++j) {
        for (std::size_t i = 0; i < cols; ++i) {
            const int xa = xs[i];
            const int xb = xs[std::min(i + 1, xs.size() - 1)];
            const int ya = ys[j];
            const int yb = ys[std::min(j + 1, ys.size() - 1)];
            const int c = at(xa, ya);
            if (c < 0 || at(xb, ya) != c || at(xa, yb) != c || at(xb, yb) != c) {
                if (differing) ++*differing;
                // The cell and its neighbours: an outline through it runs close to them.
                for (std::size_t b = j >= g ? j - g : 0; b <= std::min(j + g, rows - 1); ++b)
                    for (std::size_t a = i >= g ? i - g : 0; a <= std::min(i + g, cols - 1); ++a)
                        edge[b * cols + a] = 1;
            }
        }
    }
    return edge;
}

void predictOutlines(RenderContext& ctx, int y1, int y2) {
    std::vector<int> xs;
    std::vector<int> ys;
    const std::vector<uint8_t> edge = gridEdges(ctx, y1, y2, kGrid, xs, ys);
    const bool slow = ctx.env.engine.deep();
    const std::size_t cols = xs.size() > 1 ? xs.size() - 1 : 1;
    const std::size_t rows = ys.size() > 1 ? ys.size() - 1 : 1;
    std::vector<PixelPos> pixels;
    std::vector<int16_t> colours;
    // Each cell without its right column and bottom row, which the next cells hold (the
    // last cells hold the region's own).
    for (std::size_t j = 0; j < rows && pixels.size() <= kMaxListed; ++j) {
        const int ya = ys[j];
        const int yb = j + 1 < rows ? ys[j + 1] - 1 : ys.back();
        for (std::size_t i = 0; i < cols; ++i) {
            if (!edge[j * cols + i]) continue;
            const int xb = i + 1 < cols ? xs[i + 1] - 1 : xs.back();
            if (slow) {
                // The cell alone, with a border of one pixel.
                listUncomputed(ctx, std::max(xs[i] - 1, 0), std::max(ya - 1, y1),
                               std::min(xb + 1, ctx.regionRight), std::min(yb + 1, y2), pixels);
            } else {
                listUncomputed(ctx, xs[i], ya, xb, yb, pixels);
            }
        }
    }
    ctx.computeAhead(pixels, colours);
}

// A pixel the walk needs that no prediction computed: its tile comes with it.
void computeTile(RenderContext& ctx, int x, int y) {
    const int xa = x - x % kTile;
    const int ya = y - y % kTile;
    std::vector<PixelPos> pixels;
    std::vector<int16_t> colours;
    listUncomputed(ctx, xa, ya, std::min(xa + kTile - 1, ctx.width),
                   std::min(ya + kTile - 1, ctx.height), pixels);
    ctx.computeAhead(pixels, colours);
}

constexpr int16_t kEmptyMin = 3000;
constexpr int16_t kEmptyMax = -3000;
constexpr int kKnownRunLimit = 30000;

void markEmpty(RenderContext& ctx, int row) {
    ctx.rowMinX[static_cast<std::size_t>(row)] = kEmptyMin;
    ctx.rowMaxX[static_cast<std::size_t>(row)] = kEmptyMax;
}

// Where the walk gets the colour of a pixel it has not plotted yet: asked of the context
// (the memo, or computed now, a missed pixel on the double path bringing its tile along).
struct AskContext {
    RenderContext& ctx;
    int operator()(int x, int y) {
        // A slow pixel the prediction missed is computed alone, here: a tile would wake
        // every core for a few pixels, most of which no walk needs.
        if (ctx.predicting() && !ctx.env.engine.deep() && ctx.inTables(x, y) &&
            ctx.memoColour(x, y) < 0)
            computeTile(ctx, x, y);
        return ctx.evaluate(x, y);
    }
};

// Columns 0..lastColumn of rows y1..y2, computed as one stream row by row, the order in
// which the scan reaches them; a colour is read once the stream is past it (or computed
// ahead of it, see ahead), and the engine's last colour ends as the pixels read leave it.
// Nothing else may use the engine while it runs, but evaluateHere.
class RegionStream {
public:
    RegionStream(RenderContext& ctx, int y1, int y2, int lastColumn)
        : ctx_(ctx),
          engine_(ctx.env.engine),
          y1_(y1),
          columns_(static_cast<std::size_t>(lastColumn) + 1),
          count_(columns_ * static_cast<std::size_t>(y2 - y1 + 1)) {
        // Before the stream starts: what evaluateHere reads is built while no batch runs.
        here_ = ctx.predicting() && !engine_.deep() && engine_.prepareHere();
        if (here_) computed_.assign((count_ + 63) / 64, 0);
        // The engine lists the pixels itself, a run at a time on the thread that takes it.
        engine_.startRowStream(static_cast<int16_t>(y1), static_cast<int16_t>(lastColumn), count_);
        colours_ = engine_.streamColours();
    }
    ~RegionStream() {
        engine_.cancelBatch();
        ctx_.settleLastColour(asked_ ? &last_ : nullptr);
    }
    RegionStream(const RegionStream&) = delete;
    RegionStream& operator=(const RegionStream&) = delete;
    int operator()(int x, int y) {
        const std::size_t i =
            static_cast<std::size_t>(y - y1_) * columns_ + static_cast<std::size_t>(x);
        assert(y >= y1_ && static_cast<std::size_t>(x) < columns_ && i < count_);
        last_ = i < ready_ ? colours_[i] : ahead(i, ready_);
        asked_ = true;
        return last_;
    }
    // The colour of pixel i of the stream at or past `ready`, the leading colours known
    // to be in place, which it brings up to date. Where the pool fills the stream, a
    // colour it has not reached yet is computed here, with the 2x2 block it lies in (one
    // vector of the loop), rather than waited for: the walk, which the whole pass waits
    // on, then never stops, though a trace from the top rows may follow an outline to
    // the bottom ones. The stream's copy, when it comes, is the same colour.
    int16_t ahead(std::size_t i, std::size_t& ready) {
        ready = here_ ? engine_.readyFor(i) : engine_.waitFor(i);
        if (i < ready) return colours_[i];
        if (computed_[i / 64] >> (i % 64) & 1) return own_[i];
        // A stretch past the leading ones may be done already.
        if (engine_.streamHas(i)) return colours_[i];
        computeBlock(i);
        return own_[i];
    }

    // What the flat walk reads directly: the colours (row y1's first), the length of a
    // row and the first row.
    const int16_t* colours() const { return colours_; }
    std::size_t columns() const { return columns_; }
    int firstRow() const { return y1_; }
    // The last colour the walk read, for the engine's last colour at the end.
    void settle(int16_t last) {
        last_ = last;
        asked_ = true;
    }

private:
    // The block of pixel i, on this thread, into own_.
    void computeBlock(std::size_t i) {
        if (!own_) own_ = std::make_unique_for_overwrite<int16_t[]>(count_);
        const std::size_t rows = count_ / columns_;
        const std::size_t x0 = i % columns_ & ~std::size_t{1};
        const std::size_t r0 = i / columns_ & ~std::size_t{1};
        PixelPos block[4];
        std::size_t index[4];
        std::size_t n = 0;
        for (std::size_t r = r0; r < std::min(r0 + 2, rows); ++r) {
            for (std::size_t x = x0; x < std::min(x0 + 2, columns_); ++x) {
                index[n] = r * columns_ + x;
                block[n] = pos(static_cast<int>(x), y1_ + static_cast<int>(r));
                ++n;
            }
        }
        int16_t colours[4];
        engine_.evaluateHere(block, n, colours);
        for (std::size_t k = 0; k < n; ++k) {
            own_[index[k]] = colours[k];
            computed_[index[k] / 64] |= uint64_t{1} << (index[k] % 64);
        }
    }

    RenderContext& ctx_;
    Engine& engine_;
    const int y1_;
    const std::size_t columns_;
    const std::size_t count_;
    const int16_t* colours_ = nullptr;  // the engine's, until the stream ends
    std::size_t ready_ = 0;             // leading colours known to be in place
    int16_t last_ = 0;
    bool asked_ = false;
    bool here_ = false;               // colours not reached yet are computed here
    std::unique_ptr<int16_t[]> own_;  // their colours, by the stream's index
    std::vector<uint64_t> computed_;  // which of own_ hold one
};

// The screen as the walk sees it: through the context's plotting rules.
struct ContextScreen {
    RenderContext& ctx;
    int get(int x, int y) const { return ctx.getPixel(x, y); }
    void plot(int x, int y, int colour) { ctx.plotPixel(x, y, colour); }
};

// The screen of a fresh picture for a walk that no key can stop, written directly: each
// plot as plotting leaves it, the pixel and then its mirror image, and the drawing colour
// set by the last plot once the walk is through (setDrawingColour).
class FreshScreen {
public:
    explicit FreshScreen(RenderContext& ctx) : screen_(ctx) { assert(ctx.fresh); }
    int get(int x, int y) const { return screen_.onScreen(x, y) ? screen_.at(x, y) : -1; }
    // The walk plots only pixels it has read as 0, which lie on the screen.
    void plot(int x, int y, int colour) {
        last_ = colour;
        plotted_ = true;
        screen_.plot(x, y, screen_.stored(colour));
    }
    void setDrawingColour() const {
        if (plotted_) screen_.video().setColor(last_);
    }

private:
    const DirectScreen screen_;
    int last_ = 0;
    bool plotted_ = false;
};

// One step of a walk at (x, y), heading `direction` (1 up, 2 right, 3 down, 4 left),
// whose trace started on row sy; `same` tells whether a pixel has the traced colour. After
// a move, try at once to turn counter-clockwise; when blocked, turn clockwise without
// moving. Inlined by force: the flat walk's speed rests on its values staying in registers.
template <class Same>
__attribute__((always_inline)) inline void walkStep(int& x, int& y, int& direction, int sy,
                                                    int right, int bottom, Same& same) {
    switch (direction) {
        case 1:
            if (y > sy && same(x, y - 1)) {
                --y;
                if (x > 0 && same(x - 1, y)) {
                    --x;
                    direction = 4;
                }
            } else {
                direction = 2;
            }
            break;
        case 2:
            if (x < right && same(x + 1, y)) {
                ++x;
                if (y > sy && same(x, y - 1)) {
                    --y;
                    direction = 1;
                }
            } else {
                direction = 3;
            }
            break;
        case 3:
            if (y < bottom && same(x, y + 1)) {
                ++y;
                if (x < right && same(x + 1, y)) {
                    ++x;
                    direction = 2;
                }
            } else {
                direction = 4;
            }
            break;
        default:
            if (x > 0 && same(x - 1, y)) {
                --x;
                if (y < bottom && same(x, y + 1)) {
                    ++y;
                    direction = 3;
                }
            } else {
                direction = 1;
            }
            break;
    }
}

// One pass's walks, on a screen, with colours from a source.
template <class Screen, class Source>
struct Walker {
    RenderContext& ctx;
    Screen& screen;
    Source& source;
    int knownRun = 0;  // colourAt calls that found a colour

    // The pixel's colour, evaluated and plotted on demand.
    int colourAt(int x, int y) {
        const int known = screen.get(x, y);
        if (known != 0) {
            ++knownRun;
            return known;
        }
        const int colour = source(x, y);
        screen.plot(x, y, colour);
        // Only a pixel that now holds a colour is new knowledge; were a colour source ever
        // to give 0 here, the walk would still end at the limit instead of circling forever.
        if (screen.get(x, y) != 0) {
            knownRun = 0;
        } else {
            ++knownRun;
        }
        return colour;
    }

    // Fills the uncomputed stretches of row y whose nearest computed pixel to the left,
    // within xa..xb, has the traced colour.
    void fillRun(int xa, int xb, int y, int colour) {
        bool inside = false;
        for (int x = xa; x <= xb; ++x) {
            const int p = screen.get(x, y);
            if (p == 0 && inside) {
                screen.plot(x, y, colour);
            } else {
                inside = p == colour;
            }
        }
    }

    void traceBoundary(int x, int y) {
        const int sx = x;
        const int sy = y;
        int direction = 2;  // 1 up, 2 right, 3 down, 4 left
        const int traceColour = colourAt(x, y);
        if (x + 2 <= ctx.width) colourAt(x + 2, y);  // off the screen it is known already
        auto same = [&](int px, int py) { return colourAt(px, py) == traceColour; };
        int steps = 0;
        knownRun = 0;
        for (;;) {
            ++steps;
            int16_t& rowMin = ctx.rowMinX[static_cast<std::size_t>(y)];
            int16_t& rowMax = ctx.rowMaxX[static_cast<std::size_t>(y)];
            if (x < rowMin) rowMin = static_cast<int16_t>(x);
            if (x > rowMax) {
                rowMax = static_cast<int16_t>(x);
            } else if (y == sy && (x == sx || x == sx + 1)) {
                break;  // back at the start without extending its row
            }
            walkStep(x, y, direction, sy, ctx.regionRight, ctx.regionBottom, same);
            if (knownRun > kKnownRunLimit) break;
        }
        if (steps < 3) {  // the walk never left its start pixel
            markEmpty(ctx, sy);
            return;
        }
        for (int row = sy;
             row <= ctx.regionBottom && ctx.rowMaxX[static_cast<std::size_t>(row)] != kEmptyMax;
             ++row) {
            fillRun(ctx.rowMinX[static_cast<std::size_t>(row)],
                    ctx.rowMaxX[static_cast<std::size_t>(row)], row, traceColour);
            markEmpty(ctx, row);
        }
    }

    // Scans rows y1..y2 for pixels not computed yet and traces from each.
    void scan(int y1, int y2) {
        RenderState& st = ctx.state;
        for (int y = y1; y <= y2; ++y) {
            for (int x = 0; x <= ctx.regionRight; ++x) {
                if (screen.get(x, y) == 0) traceBoundary(x, y);
                // A trace and its fill always complete before the key is noticed.
                if (ctx.keyWaiting()) {
                    st.resumeX = static_cast<int16_t>(x);
                    st.resumeY = static_cast<int16_t>(y);
                    ctx.readKey();
                    return;
                }
            }
            st.resumeX = 0;
        }
        st.renderFinished = true;
    }
};

// The walk of a streamed region straight on the framebuffer (no key, nobody watching): the
// same walks, steps and fills as Walker's, with what a step reads held in locals, so
// that a plotted byte does not make the compiler fetch everything again. Only the end
// is seen: the screen, the last plot's colour and the last colour read.
class FlatWalk {
public:
    FlatWalk(RenderContext& ctx, RegionStream& stream)
        : ctx_(ctx),
          stream_(stream),
          pixels_(ctx.video.writablePixels()),
          columns_(static_cast<std::size_t>(ctx.video.width())),
          colours_(stream.colours()),
          streamColumns_(stream.columns()),
          numColors_(ctx.video.numColors()) {}

    void scan(int y1, int y2) {
        RenderState& st = ctx_.state;
        const int right = ctx_.regionRight;
        for (int y = y1; y <= y2; ++y) {
            const uint8_t* row = pixels_ + static_cast<std::size_t>(y) * columns_;
            for (int x = 0; x <= right; ++x) {
                // The next pixel still 0: most often a few pixels on, past the last trace's
                // plots, so the first few are looked at here before one search of the rest.
                const int near = std::min(x + 4, right + 1);
                while (x < near && row[x] != 0) ++x;
                if (x == near) {
                    const void* hit =
                        std::memchr(row + x, 0, static_cast<std::size_t>(right - x + 1));
                    if (!hit) break;
                    x = static_cast<int>(static_cast<const uint8_t*>(hit) - row);
                }
                trace(x, y);
            }
            [[maybe_unused]] const int taken = ctx_.takeQuietRun(right + 1);
            assert(taken == right + 1);
            st.resumeX = 0;
        }
        st.renderFinished = true;
        if (asked_) stream_.settle(lastAsked_);
        if (plotted_) ctx_.video.setColor(lastPlot_);
    }

private:
    int stored(int colour) const {
        return static_cast<unsigned>(colour) < static_cast<unsigned>(numColors_)
                   ? colour
                   : Video::storedColour(colour, numColors_);
    }

    void trace(int x, int y) {
        uint8_t* const px = pixels_;
        const std::size_t cols = columns_;
        const int16_t* const colours = colours_;
        const std::size_t scols = streamColumns_;
        const int right = ctx_.regionRight;
        const int bottom = ctx_.regionBottom;
        int16_t* const rowMin = ctx_.rowMinX.data();
        int16_t* const rowMax = ctx_.rowMaxX.data();
        const int y1 = stream_.firstRow();
        std::size_t ready = ready_;
        int16_t lastAsked = lastAsked_;
        int lastPlot = lastPlot_;
        bool asked = asked_;
        bool plotted = plotted_;
        int knownRun = 0;
        // Walker::colourAt: the screen's byte, else the stream's colour, plotted. Inlined
        // by force at every step: GCC otherwise keeps it a call, and the call's saves and
        // reloads of the captured state were a third of the walk's time.
        auto colourAt = [&](int cx, int cy) __attribute__((always_inline)) {
            uint8_t& p = px[static_cast<std::size_t>(cy) * cols + static_cast<std::size_t>(cx)];
            if (p != 0) {
                ++knownRun;
                return static_cast<int>(p);
            }
            const std::size_t i =
                static_cast<std::size_t>(cy - y1) * scols + static_cast<std::size_t>(cx);
            const int colour = i < ready ? colours[i] : stream_.ahead(i, ready);
            lastAsked = static_cast<int16_t>(colour);
            asked = true;
            lastPlot = colour;
            plotted = true;
            const int s = stored(colour);
            p = static_cast<uint8_t>(s);
            if (s != 0) {
                knownRun = 0;
            } else {
                ++knownRun;
            }
            return colour;
        };
        const int sx = x;
        const int sy = y;
        int direction = 2;  // 1 up, 2 right, 3 down, 4 left
        const int traceColour = colourAt(x, y);
        if (x + 2 <= ctx_.width) colourAt(x + 2, y);
        auto same = [&](int px2, int py2) __attribute__((always_inline)) {
            return colourAt(px2, py2) == traceColour;
        };
        knownRun = 0;
        // Most traces of a detailed picture turn down at once and end back at their start:
        // their row stays empty and nothing is filled. Any other takes its first step to
        // the right, as the loop would.
        assert(rowMin[sy] == kEmptyMin && rowMax[sy] == kEmptyMax);
        const bool alone = x == right || !same(x + 1, y);
        int steps = 2;
        if (!alone) {
            steps = 1;
            rowMin[sy] = static_cast<int16_t>(sx);
            rowMax[sy] = static_cast<int16_t>(sx);
            ++x;
        }
        while (!alone) {
            ++steps;
            int16_t& rMin = rowMin[y];
            int16_t& rMax = rowMax[y];
            if (x < rMin) rMin = static_cast<int16_t>(x);
            if (x > rMax) {
                rMax = static_cast<int16_t>(x);
            } else if (y == sy && (x == sx || x == sx + 1)) {
                break;
            }
            walkStep(x, y, direction, sy, right, bottom, same);
            if (knownRun > kKnownRunLimit) break;
        }
        if (steps < 3) {
            rowMin[sy] = kEmptyMin;
            rowMax[sy] = kEmptyMax;
        } else {
            const uint8_t fill = static_cast<uint8_t>(stored(traceColour));
            bool filled = false;
            for (int row = sy; row <= bottom && rowMax[row] != kEmptyMax; ++row) {
                // Walker::fillRun, a run of 0s at a time: a run is filled when the pixel
                // before it, within the row's stretch, has the traced colour (the colour
                // is never 0, so that pixel is the nearest computed one to its left).
                uint8_t* line = px + static_cast<std::size_t>(row) * cols;
                const int start = rowMin[row];
                const int end = rowMax[row];
                for (int cx = start; cx <= end;) {
                    const void* zero =
                        std::memchr(line + cx, 0, static_cast<std::size_t>(end - cx + 1));
                    if (!zero) break;
                    const int a = static_cast<int>(static_cast<const uint8_t*>(zero) - line);
                    int b = a + 1;
                    uint64_t word = 0;
                    while (b + 8 <= end + 1 && (std::memcpy(&word, line + b, 8), word == 0)) b += 8;
                    while (b <= end && line[b] == 0) ++b;
                    if (a > start && line[a - 1] == traceColour) {
                        std::memset(line + a, fill, static_cast<std::size_t>(b - a));
                        filled = true;
                    }
                    cx = b;
                }
                rowMin[row] = kEmptyMin;
                rowMax[row] = kEmptyMax;
            }
            // The fills come after the walk's plots.
            if (filled) {
                lastPlot = traceColour;
                plotted = true;
            }
        }
        ready_ = ready;
        lastAsked_ = lastAsked;
        lastPlot_ = lastPlot;
        asked_ = asked;
        plotted_ = plotted;
    }

    RenderContext& ctx_;
    RegionStream& stream_;
    uint8_t* const pixels_;
    const std::size_t columns_;
    const int16_t* const colours_;
    const std::size_t streamColumns_;
    const int numColors_;
    std::size_t ready_ = 0;  // leading colours of the stream known to be in place
    int16_t lastAsked_ = 0;
    int lastPlot_ = 0;
    bool asked_ = false;
    bool plotted_ = false;
};

// Whether none of the scan's polls can find a key: nothing then sees the screen until
// the pass ends.
bool scanIsQuiet(RenderContext& ctx, int y1, int y2) {
    return ctx.quietFor(static_cast<uint64_t>(y2 - y1 + 1) *
                        static_cast<uint64_t>(ctx.regionRight + 1));
}

// The pass's walks with colours from `source`: on a fresh picture no key can stop, written
// straight to the screen; otherwise through the plotting rules.
template <class Source>
void walkRegion(RenderContext& ctx, Source& source, int y1, int y2) {
    if (ctx.fresh && scanIsQuiet(ctx, y1, y2)) {
        FreshScreen screen(ctx);
        Walker<FreshScreen, Source>{ctx, screen, source}.scan(y1, y2);
        screen.setDrawingColour();
        return;
    }
    ContextScreen screen{ctx};
    Walker<ContextScreen, Source>{ctx, screen, source}.scan(y1, y2);
}

// Whether to stream the whole region: on a fresh picture whose pixels nobody watches one
// by one, with every pixel a walk may ask for in the tables and no more pixels than the
// prediction lists at most, where a coarse sample finds outlines in most of the region.
bool streamsWhole(RenderContext& ctx, int y1, int y2, int lastColumn) {
    const RenderEnv& env = ctx.env;
    const std::size_t pixels =
        static_cast<std::size_t>(lastColumn + 1) * static_cast<std::size_t>(y2 - y1 + 1);
    if (!ctx.fresh || env.onEvaluate || env.onCompute || !ctx.inTables(lastColumn, y2) ||
        pixels > kMaxListed)
        return false;
    std::vector<int> xs;
    std::vector<int> ys;
    std::size_t differing = 0;
    const std::vector<uint8_t> edge =
        gridEdges(ctx, y1, y2, ctx.predicting() ? kSample : kSampleAlone, xs, ys, &differing);
    return differing * 4 >= edge.size() * 3;
}

}  // namespace

void boundaryTracePass(RenderContext& ctx, int y1, int y2) {
    for (std::size_t row = 0; row < ctx.rowMinX.size(); ++row)
        markEmpty(ctx, static_cast<int>(row));
    // On one thread too: the stream then computes through the vector loop as the walk
    // reaches it, where one pixel at a time would not.
    if (ctx.memoising()) {
        const int lastColumn = std::min(ctx.regionRight + 2, ctx.width);
        if (streamsWhole(ctx, y1, y2, lastColumn)) {
            RegionStream stream(ctx, y1, y2, lastColumn);
            if (!ctx.mirrors() && scanIsQuiet(ctx, y1, y2)) {
                FlatWalk(ctx, stream).scan(y1, y2);
            } else {
                walkRegion(ctx, stream, y1, y2);
            }
            return;
        }
        if (ctx.predicting()) predictOutlines(ctx, y1, y2);
    }
    AskContext ask{ctx};
    walkRegion(ctx, ask, y1, y2);
}

}  // namespace vesper
