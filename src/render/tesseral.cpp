// Tesseral subdivision ("T"): evaluate a rectangle's border; fill it when the border is
// of one colour, otherwise cut it along its longer side, evaluate the cut and recurse,
// depth-first. It keeps no state: on a resume, edges and rectangles already coloured on
// the screen are passed over.
#include "render/passes.h"

namespace vesper {

namespace {

// One edge: row y from xa to xb (or column x from ya to yb), skipped entirely when any
// inner pixel already holds a colour (off the screen reads -1, which counts as one).
void computeEdge(RenderContext& ctx, PixelRun& run, bool isRow, int a, int b, int fixed) {
    for (int i = a + 1; i <= b - 1; ++i) {
        if ((isRow ? ctx.getPixel(i, fixed) : ctx.getPixel(fixed, i)) != 0) return;
    }
    run.clear();
    for (int i = a; i <= b; ++i) {
        if (isRow) {
            run.add(i, fixed);
        } else {
            run.add(fixed, i);
        }
    }
    run.prepare();
    for (std::size_t k = 0; k < run.size(); ++k) {
        const PixelPos p = run.at(k);
        ctx.plotPixel(p.x, p.y, run.colourOf(k));
    }
}

void computeRowEdge(RenderContext& ctx, PixelRun& run, int xa, int xb, int y) {
    computeEdge(ctx, run, true, xa, xb, y);
}

void computeColumnEdge(RenderContext& ctx, PixelRun& run, int ya, int yb, int x) {
    computeEdge(ctx, run, false, ya, yb, x);
}

// Every pixel of the four sides has the colour of the top-left corner; sides read top,
// bottom, left, right. Uncomputed pixels (0) take part like any colour.
bool borderIsUniform(const RenderContext& ctx, int x1, int y1, int x2, int y2, int& colour) {
    const int c = ctx.getPixel(x1, y1);
    for (int x = x1; x <= x2; ++x) {
        if (ctx.getPixel(x, y1) != c) return false;
    }
    for (int x = x1; x <= x2; ++x) {
        if (ctx.getPixel(x, y2) != c) return false;
    }
    for (int y = y1; y <= y2; ++y) {
        if (ctx.getPixel(x1, y) != c) return false;
    }
    for (int y = y1; y <= y2; ++y) {
        if (ctx.getPixel(x2, y) != c) return false;
    }
    colour = c;
    return true;
}

void subdivide(RenderContext& ctx, PixelRun& run, int x1, int y1, int x2, int y2) {
    if (ctx.keyWaiting()) return;  // left waiting; the pass drains it
    int c = 0;
    if (borderIsUniform(ctx, x1, y1, x2, y2, c)) {
        // A coloured inner corner means the rectangle was filled or mirrored before.
        if (ctx.getPixel(x1 + 1, y1 + 1) == 0) ctx.fillBlock(x1, y1, x2, y2, c);
        return;
    }
    const int midY = y1 + (y2 - y1) / 2;
    const int midX = x1 + (x2 - x1) / 2;
    // One or two pixels high or wide: everything lies on the computed border.
    if ((y2 - y1) / 2 == 0 || (x2 - x1) / 2 == 0) return;
    if (y2 - y1 > x2 - x1) {
        computeRowEdge(ctx, run, x1, x2, midY);
        subdivide(ctx, run, x1, y1, x2, midY);
        subdivide(ctx, run, x1, midY, x2, y2);
    } else {
        computeColumnEdge(ctx, run, y1, y2, midX);
        subdivide(ctx, run, x1, y1, midX, y2);
        subdivide(ctx, run, midX, y1, x2, y2);
    }
}

}  // namespace

void tesseralPass(RenderContext& ctx, int x1, int y1, int x2, int y2) {
    PixelRun run(ctx);
    computeRowEdge(ctx, run, x1, x2, y1);
    computeRowEdge(ctx, run, x1, x2, y2);
    computeColumnEdge(ctx, run, y1, y2, x1);
    computeColumnEdge(ctx, run, y1, y2, x2);
    int c = 0;
    if (borderIsUniform(ctx, x1, y1, x2, y2, c)) {
        ctx.fillBlock(x1, y1, x2, y2, c);
    } else {
        subdivide(ctx, run, x1, y1, x2, y2);
    }
    ctx.state.renderFinished = !ctx.keyWaiting();
    while (ctx.keyWaiting()) ctx.readKey();
}

}  // namespace vesper
