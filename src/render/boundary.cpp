// Boundary tracing ("B"): scan the region for pixels not computed yet; from each, walk
// the edge of its one-coloured area (evaluating only what the walk touches), note each
// row's leftmost and rightmost visited column, then fill the area row by row. Relies on
// the engine never returning colour 0 under this method.
//
// Where several cores share the work, a predictor computes the outlines ahead in one
// batch: a coarse grid of the region first, then every grid cell whose corners differ
// and the cells around it. A pixel the walk needs that the prediction missed (a feature
// finer than the grid) is computed with the uncomputed pixels of its tile, in one batch.
#include <vector>

#include "render/passes.h"

namespace vesper {

namespace {

constexpr int kGrid = 4;  // the predictor's grid step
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

void predictOutlines(RenderContext& ctx, int y1, int y2) {
    const int right = ctx.regionRight;
    // Where every pixel is slow (the deep path), the outlines' wider surroundings cost
    // more on all cores than the walks on one: only the cells an outline crosses, and
    // the pixels just around them, are computed ahead.
    const bool slow = ctx.env.engine.deep();
    // Grid lines every kGrid columns and rows, and the region's last ones.
    std::vector<int> xs;
    std::vector<int> ys;
    for (int x = 0; x < right; x += kGrid) xs.push_back(x);
    xs.push_back(right);
    for (int y = y1; y < y2; y += kGrid) ys.push_back(y);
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
                // The cell and its neighbours: an outline through it runs close to them.
                // Slow pixels: the cell alone (listed below with a border of one pixel).
                const std::size_t g = slow ? 0 : 1;
                for (std::size_t b = j >= g ? j - g : 0; b <= std::min(j + g, rows - 1); ++b)
                    for (std::size_t a = i >= g ? i - g : 0; a <= std::min(i + g, cols - 1); ++a)
                        edge[b * cols + a] = 1;
            }
        }
    }
    // Each cell without its right column and bottom row, which the next cells hold (the
    // last cells hold the region's own).
    pixels.clear();
    for (std::size_t j = 0; j < rows && pixels.size() <= kMaxListed; ++j) {
        const int ya = ys[j];
        const int yb = j + 1 < rows ? ys[j + 1] - 1 : ys.back();
        for (std::size_t i = 0; i < cols; ++i) {
            if (!edge[j * cols + i]) continue;
            const int xb = i + 1 < cols ? xs[i + 1] - 1 : xs.back();
            if (slow) {
                listUncomputed(ctx, std::max(xs[i] - 1, 0), std::max(ya - 1, y1),
                               std::min(xb + 1, right), std::min(yb + 1, y2), pixels);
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

// The pixel's colour, evaluated and plotted on demand.
int colourAt(RenderContext& ctx, int x, int y) {
    const int known = ctx.getPixel(x, y);
    if (known != 0) {
        ++ctx.knownPixelRun;
        return known;
    }
    // A slow pixel the prediction missed is computed alone, here: a tile would wake every
    // core for a few pixels, most of which no walk needs.
    if (ctx.predicting() && !ctx.env.engine.deep() && ctx.inTables(x, y) &&
        ctx.memoColour(x, y) < 0)
        computeTile(ctx, x, y);
    const int colour = ctx.evaluate(x, y);
    ctx.plotPixel(x, y, colour);
    // Only a pixel that now holds a colour is new knowledge; were a colour source ever
    // to give 0 here, the walk would still end at the limit instead of circling forever.
    if (ctx.getPixel(x, y) != 0) {
        ctx.knownPixelRun = 0;
    } else {
        ++ctx.knownPixelRun;
    }
    return colour;
}

// Fills the uncomputed stretches of row y whose nearest computed pixel to the left,
// within xa..xb, has the traced colour.
void fillRun(RenderContext& ctx, int xa, int xb, int y, int colour) {
    bool inside = false;
    for (int x = xa; x <= xb; ++x) {
        const int p = ctx.getPixel(x, y);
        if (p == 0 && inside) {
            ctx.plotPixel(x, y, colour);
        } else {
            inside = p == colour;
        }
    }
}

void traceBoundary(RenderContext& ctx, int x, int y) {
    const int sx = x;
    const int sy = y;
    int direction = 2;  // 1 up, 2 right, 3 down, 4 left
    const int traceColour = colourAt(ctx, x, y);
    colourAt(ctx, x + 2, y);
    auto same = [&](int px, int py) { return colourAt(ctx, px, py) == traceColour; };
    int steps = 0;
    ctx.knownPixelRun = 0;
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
        // After a move, try at once to turn counter-clockwise; when blocked, turn
        // clockwise without moving.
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
                if (x < ctx.regionRight && same(x + 1, y)) {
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
                if (y < ctx.regionBottom && same(x, y + 1)) {
                    ++y;
                    if (x < ctx.regionRight && same(x + 1, y)) {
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
                    if (y < ctx.regionBottom && same(x, y + 1)) {
                        ++y;
                        direction = 3;
                    }
                } else {
                    direction = 1;
                }
                break;
        }
        if (ctx.knownPixelRun > kKnownRunLimit) break;
    }
    if (steps < 3) {  // the walk never left its start pixel
        markEmpty(ctx, sy);
        return;
    }
    for (int row = sy;
         row <= ctx.regionBottom && ctx.rowMaxX[static_cast<std::size_t>(row)] != kEmptyMax;
         ++row) {
        fillRun(ctx, ctx.rowMinX[static_cast<std::size_t>(row)],
                ctx.rowMaxX[static_cast<std::size_t>(row)], row, traceColour);
        markEmpty(ctx, row);
    }
}

}  // namespace

void boundaryTracePass(RenderContext& ctx, int y1, int y2) {
    RenderState& st = ctx.state;
    for (std::size_t row = 0; row < ctx.rowMinX.size(); ++row)
        markEmpty(ctx, static_cast<int>(row));
    if (ctx.predicting()) predictOutlines(ctx, y1, y2);
    for (int y = y1; y <= y2; ++y) {
        for (int x = 0; x <= ctx.regionRight; ++x) {
            if (ctx.getPixel(x, y) == 0) traceBoundary(ctx, x, y);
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

}  // namespace vesper
