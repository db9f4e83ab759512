// Guessing ("G"): phase 1 builds the picture in 2 x 2 blocks, evaluating one pixel per
// block on every fourth row and guessing the rows between from the blocks above and
// below; phase 2 evaluates in full every block that differs from a diagonal neighbour.
// The pass never reads a key: the one that stops it stays waiting for the caller.
#include <algorithm>

#include "render/passes.h"

namespace vesper {

namespace {

// Every x loop here handles the block at x = 0 before it tests its limit.

void coarseRow(RenderContext& ctx, PixelRun& run, int y) {
    run.clear();
    int x = 0;
    do {
        run.add(x, y);
        x += 2;
    } while (x < ctx.regionRight);
    run.prepare();
    for (std::size_t i = 0; i < run.size(); ++i) {
        const int bx = run.at(i).x;
        ctx.fillBlock(bx, y, bx + 1, y + 1, run.colourOf(i));
    }
}

// Row y lies between two coarse rows: where the blocks above and below agree, their
// colour is copied, otherwise the block's pixel is evaluated. The pixels the screen
// says will be evaluated are computed ahead; the decisions are still made one by one.
void interpolateRow(RenderContext& ctx, Speculation& ahead, int y) {
    int x = 0;
    do {
        const int below = ctx.getPixel(x, y + 2);
        const int above = ctx.getPixel(x, y - 2);
        if ((below != -1 || above != -1) && below != above) ahead.add(x, y);
        x += 2;
    } while (x < ctx.regionRight + 2);
    ahead.prepare();
    x = 0;
    do {
        const int below = ctx.getPixel(x, y + 2);
        const int above = ctx.getPixel(x, y - 2);
        // Both read -1 only for a block beyond the screen's edge. Filling it would plot
        // nothing but, under point symmetry, its mirror image, in the colour -1 stands
        // for: stray pixels. So it is passed over.
        if (below != -1 || above != -1) {
            const int colour = below != above ? ahead.colourAt(x, y) : above;
            ctx.fillBlock(x, y, x + 1, y + 1, colour);
        }
        x += 2;
    } while (x < ctx.regionRight + 2);
    ahead.done();
}

int clampedPixel(const RenderContext& ctx, int x, int y) {
    return ctx.getPixel(std::clamp(x, 0, ctx.width), std::clamp(y, 0, ctx.height));
}

bool blockDiffers(const RenderContext& ctx, int x, int y) {
    const int c = clampedPixel(ctx, x, y);
    return clampedPixel(ctx, x - 2, y - 2) != c || clampedPixel(ctx, x - 2, y + 2) != c ||
           clampedPixel(ctx, x + 2, y - 2) != c || clampedPixel(ctx, x + 2, y + 2) != c;
}

// The blocks the screen says will be computed are computed ahead, as in interpolateRow.
void refineRow(RenderContext& ctx, Speculation& ahead, int y) {
    int x = 0;
    do {
        if (blockDiffers(ctx, x, y)) {
            for (int a = x; a <= x + 1; ++a)
                for (int b = y; b <= y + 1; ++b) ahead.add(a, b);
        }
        x += 2;
    } while (x < ctx.regionRight);
    ahead.prepare();
    x = 0;
    do {
        if (blockDiffers(ctx, x, y)) {
            for (int a = x; a <= x + 1; ++a)
                for (int b = y; b <= y + 1; ++b) ctx.plotPixel(a, b, ahead.colourAt(a, b));
        }
        x += 2;
    } while (x < ctx.regionRight);
    ahead.done();
}

}  // namespace

void guessPass(RenderContext& ctx) {
    RenderState& st = ctx.state;
    PixelRun run(ctx);
    Speculation ahead(ctx);
    // A resume enters at the keyboard test where the interrupted phase stopped.
    enum class Entry { Start, PhaseOneTest, PhaseTwoTest };
    const Entry entry = ctx.fresh          ? Entry::Start
                        : st.guessPhaseOne ? Entry::PhaseOneTest
                                           : Entry::PhaseTwoTest;
    int y = ctx.fresh ? 0 : st.resumeY;

    if (entry != Entry::PhaseTwoTest) {
        bool stepDone = entry == Entry::PhaseOneTest;  // resume: skip straight to the test
        if (entry == Entry::Start) {
            coarseRow(ctx, run, 0);
            y = 2;
            st.guessPhaseOne = true;
        }
        for (;;) {
            if (!stepDone) {
                coarseRow(ctx, run, y + 2);
                interpolateRow(ctx, ahead, y);
            }
            stepDone = false;
            if (ctx.keyWaiting()) {
                st.resumeY = static_cast<int16_t>(y);
                st.guessPhaseOne = true;
                return;
            }
            y += 4;
            if (!(y < ctx.regionBottom)) break;
        }
        y = 0;
    } else {
        // Resuming phase 2: resumeY is already the next row of blocks.
        if (ctx.keyWaiting()) {
            st.resumeY = static_cast<int16_t>(y);
            st.guessPhaseOne = false;
            return;
        }
        if (!(y < ctx.regionBottom)) {
            st.renderFinished = true;
            return;
        }
    }

    for (;;) {
        refineRow(ctx, ahead, y);
        y += 2;
        if (ctx.keyWaiting()) {
            st.resumeY = static_cast<int16_t>(y);
            st.guessPhaseOne = false;
            return;
        }
        if (!(y < ctx.regionBottom)) break;
    }
    st.renderFinished = true;
}

}  // namespace vesper
