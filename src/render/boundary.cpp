// Boundary tracing ("B"): scan the region for pixels not computed yet; from each, walk
// the edge of its one-coloured area (evaluating only what the walk touches), note each
// row's leftmost and rightmost visited column, then fill the area row by row. Relies on
// the engine never returning colour 0 under this method.
#include "render/passes.h"

namespace vesper {

namespace {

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
