// Guessing ("G"): phase 1 builds the picture in 2 x 2 blocks, evaluating one pixel per
// block on every fourth row and guessing the rows between from the blocks above and
// below; phase 2 evaluates in full every block that differs from a diagonal neighbour.
// The pass never reads a key: the one that stops it stays waiting for the caller.
//
// Where several cores share the work, predictors fill the memo ahead of the pass: every
// coarse row of phase 1 in one batch, then the interpolated pixels those rows call for
// (computed while phase 1 runs), and before phase 2 its blocks, predicted on a shadow of
// the screen that phase 1 left, with correcting rounds. Otherwise each row's pixels are
// computed together just before the row needs them.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "render/passes.h"
#include "render/shadow.h"

namespace vesper {

namespace {

// Every x loop here handles the block at x = 0 before it tests its limit.

// The most pixels a prediction lists: beyond, on the largest pictures, the pass computes
// what its rows lack as it comes to them.
constexpr std::size_t kMaxListed = std::size_t{1} << 26;

PixelPos pos(int x, int y) { return PixelPos{static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

// Pixels of one row computed together just before the row needs them: where nothing
// predicted them, and where a prediction missed one, from that pixel to the row's end.
struct RowBatch {
    RenderContext& ctx;
    bool predicted;
    std::vector<PixelPos> pixels;
    std::vector<int16_t> colours;
    // The row is listed from column x on: before it starts, or where the memo lacks (x, y).
    bool wanted(int x, int y) {
        if (!ctx.memoising()) return false;
        if (predicted && (!ctx.inTables(x, y) || ctx.memoColour(x, y) >= 0)) return false;
        pixels.clear();
        return true;
    }
    bool wanted() {
        if (!ctx.memoising() || predicted) return false;
        pixels.clear();
        return true;
    }
    void compute() { ctx.computeAhead(pixels, colours); }
};

template <class F>
void eachBlock(int from, int limit, F&& f) {
    int x = from;
    do {
        f(x);
        x += 2;
    } while (x < limit);
}

void coarseRow(RenderContext& ctx, RowBatch& batch, int y) {
    const auto list = [&](int from) {
        eachBlock(from, ctx.regionRight, [&](int x) { batch.pixels.push_back(pos(x, y)); });
        batch.compute();
    };
    if (batch.wanted()) list(0);
    eachBlock(0, ctx.regionRight, [&](int x) {
        if (batch.predicted && batch.wanted(x, y)) list(x);
        ctx.fillBlock(x, y, x + 1, y + 1, ctx.evaluate(x, y));
    });
}

// Row y lies between two coarse rows: where the blocks above and below agree, their
// colour is copied, otherwise the block's pixel is evaluated.
void interpolateRow(RenderContext& ctx, RowBatch& batch, int y) {
    const auto list = [&](int from) {
        eachBlock(from, ctx.regionRight + 2, [&](int x) {
            const int below = ctx.getPixel(x, y + 2);
            const int above = ctx.getPixel(x, y - 2);
            if ((below != -1 || above != -1) && below != above) batch.pixels.push_back(pos(x, y));
        });
        batch.compute();
    };
    if (batch.wanted()) list(0);
    eachBlock(0, ctx.regionRight + 2, [&](int x) {
        const int below = ctx.getPixel(x, y + 2);
        const int above = ctx.getPixel(x, y - 2);
        // Both read -1 only for a block beyond the screen's edge. Filling it would plot
        // nothing but, under point symmetry, its mirror image, in the colour -1 stands
        // for: stray pixels. So it is passed over.
        if (below == -1 && above == -1) return;
        int colour = above;
        if (below != above) {
            if (batch.predicted && batch.wanted(x, y)) list(x);
            colour = ctx.evaluate(x, y);
        }
        ctx.fillBlock(x, y, x + 1, y + 1, colour);
    });
}

template <class Screen>
int clampedPixel(const RenderContext& ctx, const Screen& screen, int x, int y) {
    return screen.get(std::clamp(x, 0, ctx.width), std::clamp(y, 0, ctx.height));
}

template <class Screen>
bool blockDiffers(const RenderContext& ctx, const Screen& screen, int x, int y) {
    if constexpr (std::is_same_v<Screen, ShadowScreen>) {
        // Away from the edges nothing needs clamping.
        if (x >= 2 && y >= 2 && x + 2 <= ctx.width && y + 2 <= ctx.height &&
            x + 2 < screen.columns() && y + 2 < screen.rows()) {
            const int c = screen.at(x, y);
            return screen.at(x - 2, y - 2) != c || screen.at(x - 2, y + 2) != c ||
                   screen.at(x + 2, y - 2) != c || screen.at(x + 2, y + 2) != c;
        }
    }
    const int c = clampedPixel(ctx, screen, x, y);
    return clampedPixel(ctx, screen, x - 2, y - 2) != c ||
           clampedPixel(ctx, screen, x - 2, y + 2) != c ||
           clampedPixel(ctx, screen, x + 2, y - 2) != c ||
           clampedPixel(ctx, screen, x + 2, y + 2) != c;
}

struct OnScreen {
    const RenderContext& ctx;
    int get(int x, int y) const { return ctx.getPixel(x, y); }
};

void refineRow(RenderContext& ctx, RowBatch& batch, int y) {
    const OnScreen screen{ctx};
    // Within a row the decisions do not depend on one another: blocks compare only with
    // the rows above and below.
    const auto list = [&](int from) {
        eachBlock(from, ctx.regionRight, [&](int x) {
            if (!blockDiffers(ctx, screen, x, y)) return;
            for (int a = x; a <= x + 1; ++a)
                for (int b = y; b <= y + 1; ++b) batch.pixels.push_back(pos(a, b));
        });
        batch.compute();
    };
    if (batch.wanted()) list(0);
    eachBlock(0, ctx.regionRight, [&](int x) {
        if (!blockDiffers(ctx, screen, x, y)) return;
        for (int a = x; a <= x + 1; ++a) {
            for (int b = y; b <= y + 1; ++b) {
                if (batch.predicted && batch.wanted(a, b)) list(x);
                ctx.plotPixel(a, b, ctx.evaluate(a, b));
            }
        }
    });
}

// The colour the pass will get for (x, y) as far as the memo knows it: 0 where it
// evaluates nothing, -1 where it is not known.
int known(const RenderContext& ctx, int x, int y) {
    if (!ctx.inTables(x, y)) return 0;
    return ctx.memoColour(x, y);
}

// Phase 1 from its entry, as the pass will run it: its coarse rows are computed at once,
// then phase 1 is played on a shadow of the screen, which tells which interpolated
// pixels it will evaluate; those are streamed to be computed while the pass runs.
void predictPhaseOne(RenderContext& ctx, bool start, int y) {
    std::vector<int> rows;  // the interpolated rows, in order
    if (start) {
        rows.push_back(2);
        y = 2;
    } else {
        y += 4;
        if (y < ctx.regionBottom) rows.push_back(y);
    }
    if (!rows.empty()) {
        for (y += 4; y < ctx.regionBottom; y += 4) rows.push_back(y);
    }
    std::vector<PixelPos> pixels;
    std::vector<int16_t> colours;
    const auto coarse = [&](int row) {
        eachBlock(0, ctx.regionRight, [&](int x) { pixels.push_back(pos(x, row)); });
    };
    if (start) coarse(0);
    for (int row : rows) coarse(row + 2);
    if (pixels.size() > kMaxListed) return;  // the pass computes each row as it comes
    ctx.computeAhead(pixels, colours);

    ShadowScreen shadow(ctx);
    bool lost = false;  // a colour the memo cannot say: the rest is left to the pass
    const auto fillCoarse = [&](int row) {
        eachBlock(0, ctx.regionRight, [&](int x) {
            const int c = known(ctx, x, row);
            if (c < 0) lost = true;
            shadow.fill(x, row, x + 1, row + 1, c);
        });
    };
    pixels.clear();
    if (start) fillCoarse(0);
    for (int row : rows) {
        if (lost || pixels.size() > kMaxListed) break;
        fillCoarse(row + 2);
        eachBlock(0, ctx.regionRight + 2, [&](int x) {
            const int below = shadow.get(x, row + 2);
            const int above = shadow.get(x, row - 2);
            if (below == -1 && above == -1) return;
            int c = above;
            if (below != above) {
                c = known(ctx, x, row);
                if (c < 0) {
                    pixels.push_back(pos(x, row));
                    c = above;  // a guess; the decisions of phase 1 read only coarse rows
                }
            }
            shadow.fill(x, row, x + 1, row + 1, c);
        });
    }
    ctx.streamAhead(std::move(pixels));
}

// Phase 2 from row y, played on a shadow of the screen as phase 1 left it: the blocks it
// will compute are streamed row by row, to be computed while the pass runs. A refined block
// changes what the blocks below compare with, which the shadow knows only where the memo
// does; the few blocks it misses so are computed when the pass asks for them.
void predictPhaseTwo(RenderContext& ctx, int y) {
    std::vector<PixelPos> pixels;
    ShadowScreen shadow(ctx);
    for (int row = y; row < ctx.regionBottom && pixels.size() <= kMaxListed; row += 2) {
        int x = 0;
        do {
            if (blockDiffers(ctx, shadow, x, row)) {
                for (int a = x; a <= x + 1; ++a) {
                    for (int b = row; b <= row + 1; ++b) {
                        const int c = known(ctx, a, b);
                        if (c < 0) {
                            pixels.push_back(pos(a, b));
                        } else {
                            shadow.plot(a, b, c);
                        }
                    }
                }
            }
            x += 2;
        } while (x < ctx.regionRight);
    }
    ctx.streamAhead(std::move(pixels));
}

}  // namespace

void guessPass(RenderContext& ctx) {
    RenderState& st = ctx.state;
    const bool predicting = ctx.predicting();
    RowBatch batch{ctx, predicting, {}, {}};
    // A resume enters at the keyboard test where the interrupted phase stopped.
    enum class Entry { Start, PhaseOneTest, PhaseTwoTest };
    const Entry entry = ctx.fresh          ? Entry::Start
                        : st.guessPhaseOne ? Entry::PhaseOneTest
                                           : Entry::PhaseTwoTest;
    int y = ctx.fresh ? 0 : st.resumeY;

    if (entry != Entry::PhaseTwoTest) {
        if (predicting) predictPhaseOne(ctx, entry == Entry::Start, y);
        bool stepDone = entry == Entry::PhaseOneTest;  // resume: skip straight to the test
        if (entry == Entry::Start) {
            coarseRow(ctx, batch, 0);
            y = 2;
            st.guessPhaseOne = true;
        }
        for (;;) {
            if (!stepDone) {
                coarseRow(ctx, batch, y + 2);
                interpolateRow(ctx, batch, y);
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

    ctx.endAhead();
    if (predicting) predictPhaseTwo(ctx, y);
    for (;;) {
        refineRow(ctx, batch, y);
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
