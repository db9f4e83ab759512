// Guessing ("G"): phase 1 builds the picture in 2 x 2 blocks, evaluating one pixel per
// block on every fourth row and guessing the rows between from the blocks above and
// below; phase 2 evaluates in full every block that differs from a diagonal neighbour.
// The pass never reads a key: the one that stops it stays waiting for the caller.
//
// Where several cores share the work, predictors fill the memo ahead of the pass: every
// coarse row of phase 1 in one batch, then the interpolated pixels those rows call for
// (computed while phase 1 runs), and before phase 2 its blocks, predicted on a shadow of
// the screen that phase 1 left, with correcting rounds. Otherwise each row's pixels are
// computed together just before the row needs them. Where no key can arrive during the
// pass and nothing watches its pixels, the whole pass is played at once instead, over
// the pool's threads, in the order its decisions depend on one another (guessAtOnce).
#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>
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

// f(i) for i = 0 .. count - 1 over the pool's threads, one at a time as each is free:
// an item is a row, long enough to pay for taking it.
template <class F>
void shareOut(RenderContext& ctx, int count, F&& f) {
    std::atomic<int> next{0};
    Engine& engine = ctx.env.engine;
    engine.runOnThreads(engine.threads(), [&](int) {
        for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
            f(i);
    });
}

// The screen the pass plays on: the video's own framebuffer, written from the pool's
// threads (each pixel by one thread), so that nothing is copied in or out. A fresh
// picture without mirror images plots each pixel as it comes; colours are kept as the
// video stores them.
class Picture {
public:
    explicit Picture(Video& video)
        : columns_(video.width()),
          rows_(video.height()),
          numColors_(video.numColors()),
          pixels_(video.writablePixels()) {}
    int stored(int colour) const { return Video::storedColour(colour, numColors_); }
    int get(int x, int y) const { return onScreen(x, y) ? pixels_[index(x, y)] : -1; }
    // The pixel, or the 2 x 2 block from it, in a colour already stored, as far as they lie
    // on the screen. Stored byte by byte: a call to fill so few costs more than the stores.
    void set(int x, int y, int stored) {
        if (onScreen(x, y)) pixels_[index(x, y)] = static_cast<uint8_t>(stored);
    }
    void block(int x, int y, int stored) {
        for (int b = y; b <= y + 1; ++b) {
            set(x, b, stored);
            set(x + 1, b, stored);
        }
    }

private:
    bool onScreen(int x, int y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(x);
    }
    int columns_;
    int rows_;
    int numColors_;
    uint8_t* pixels_;
};

// The colours, as the video stores them, of the pixels a pass plays at once, as far as
// they are known: computed, or from the memo. A pixel beyond the tables is 0, as the
// pass's evaluate gives it without evaluating anything. Threads list what they need at
// once (a pixel goes on one list only) and compute each list on the calling thread,
// without a batch over the pool.
class Known {
public:
    Known(RenderContext& ctx, const Picture& picture)
        : ctx_(ctx),
          picture_(picture),
          words_((static_cast<std::size_t>(ctx.width) + 64) / 64),
          colours_(std::make_unique_for_overwrite<uint8_t[]>(
              words_ * 64 * (static_cast<std::size_t>(ctx.height) + 2))),
          known_(words_ * (static_cast<std::size_t>(ctx.height) + 2)),
          listed_(known_.size()) {}
    // Computes the list on the calling thread, while no batch runs, and empties it.
    void computeHere(std::vector<PixelPos>& list) {
        if (list.empty()) return;
        std::vector<int16_t> colours(list.size());
        ctx_.env.engine.evaluateHere(list.data(), list.size(), colours.data());
        for (std::size_t j = 0; j < list.size(); ++j) settle(list[j], colours[j]);
        list.clear();
    }
    bool get(int x, int y, int& colour) const {
        if (!ctx_.inTables(x, y)) {
            colour = 0;
            return true;
        }
        const std::size_t i = index(x, y);
        if ((known_[i / 64].load(std::memory_order_relaxed) >> (i % 64)) & 1u) {
            colour = colours_[i];
            return true;
        }
        colour = ctx_.memoColour(x, y);
        if (colour < 0) return false;
        colour = picture_.stored(colour);
        return true;
    }
    // A colour known to be known.
    int at(int x, int y) const {
        int c = 0;
        const bool known = get(x, y, c);
        assert(known);
        (void)known;
        return c;
    }
    // Appends (x, y) to the list where its colour is not known and no list has it yet.
    void want(std::vector<PixelPos>& list, int x, int y) {
        int c;
        if (get(x, y, c)) return;
        const std::size_t i = index(x, y);
        const uint64_t bit = uint64_t{1} << (i % 64);
        if (listed_[i / 64].fetch_or(bit, std::memory_order_relaxed) & bit) return;
        list.push_back(pos(x, y));
    }
    // The colour, computed now where it is not known yet.
    int colour(int x, int y) {
        int c;
        if (get(x, y, c)) return c;
        const PixelPos p = pos(x, y);
        int16_t computed = 0;
        ctx_.env.engine.evaluateHere(&p, 1, &computed);
        settle(p, computed);
        return at(x, y);
    }

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * words_ * 64 + static_cast<std::size_t>(x);
    }
    void settle(PixelPos p, int16_t colour) {
        const std::size_t i = index(p.x, p.y);
        colours_[i] = static_cast<uint8_t>(picture_.stored(colour));
        known_[i / 64].fetch_or(uint64_t{1} << (i % 64), std::memory_order_relaxed);
    }
    RenderContext& ctx_;
    const Picture& picture_;
    std::size_t words_;                   // of bits a row
    std::unique_ptr<uint8_t[]> colours_;  // read only where known
    std::vector<std::atomic<uint64_t>> known_;
    std::vector<std::atomic<uint64_t>> listed_;
};

// What the serial pass leaves behind it besides the screen: the pixel it evaluated last
// (the engine's last colour) and the colour it plotted last (the video's current colour).
struct Trail {
    int evalX = -1;  // -1: none yet
    int evalY = -1;
    bool anyPlot = false;
    int plotted = 0;
    void evaluated(const RenderContext& ctx, int x, int y) {
        if (!ctx.inTables(x, y)) return;  // evaluate gives 0 for it without evaluating
        evalX = x;
        evalY = y;
    }
    void plot(int colour) {
        anyPlot = true;
        plotted = colour;
    }
    // The later of two stretches of the pass: this one, after `before`.
    void after(const Trail& before) {
        if (evalX < 0) {
            evalX = before.evalX;
            evalY = before.evalY;
        }
        if (!anyPlot) {
            anyPlot = before.anyPlot;
            plotted = before.plotted;
        }
    }
};

// The whole pass played on the screen itself. A block's decision in phase 2 reads
// corners of the rows above and below, and a block refined before it shows its own
// colours there. Those differ from what phase 1 left only at the corners of the rows
// phase 1 guessed, and, where the last column or row is odd, at the pixels the clamped
// reads fall on. So, away from those edges, the blocks of the guessed rows are decided
// from phase 1's result alone (each as soon as phase 1 has made its row), then those of
// the coarse rows with what the guessed rows above them refined; the few blocks left are
// decided in the pass's order. Each stage runs over the pool's threads, a row at a time,
// each thread computing what its row lacks.
class QuietPass {
public:
    QuietPass(RenderContext& ctx, const std::vector<int>& steps, int blockRows)
        : ctx_(ctx),
          steps_(steps),
          screen_(ctx.video),
          known_(ctx, screen_),
          across_(std::max(1, (ctx.regionRight + 1) / 2)),
          down_(blockRows),
          state_(static_cast<std::size_t>(across_) * static_cast<std::size_t>(down_), kOpen) {
        assert(static_cast<std::size_t>(down_ / 2) <= steps.size());
    }

    // Plays the pass; returns its trail.
    Trail play() {
        const Trail one = phaseOne();
        Trail two = phaseTwo();
        two.after(one);
        return two;
    }
    Known& known() { return known_; }

private:
    static constexpr uint8_t kOpen = 0;
    static constexpr uint8_t kKept = 1;
    static constexpr uint8_t kRefined = 2;

    int steps() const { return static_cast<int>(steps_.size()); }
    // Coarse row i: 0, then the one below each step's row.
    int coarseRow(int i) const { return i == 0 ? 0 : steps_[static_cast<std::size_t>(i) - 1] + 2; }

    Trail phaseOne() {
        const int right = ctx_.regionRight;
        // Every coarse row, computed and plotted by one thread. What a thread writes as it
        // goes is its own until the row is done: neighbouring rows' slots share cache lines.
        std::vector<Trail> coarse(static_cast<std::size_t>(steps()) + 1);
        shareOut(ctx_, steps() + 1, [&](int i) {
            const int row = coarseRow(i);
            std::vector<PixelPos> list;
            eachBlock(0, right, [&](int x) { known_.want(list, x, row); });
            known_.computeHere(list);
            Trail trail;
            eachBlock(0, right, [&](int x) {
                const int c = known_.at(x, row);
                screen_.block(x, row, c);
                trail.plot(c);
                trail.evaluated(ctx_, x, row);
            });
            coarse[static_cast<std::size_t>(i)] = trail;
        });

        // The rows between: where the blocks above and below differ, the pixel computed.
        std::vector<Trail> between(static_cast<std::size_t>(steps()));
        shareOut(ctx_, steps(), [&](int s) {
            const int y = steps_[static_cast<std::size_t>(s)];
            Trail trail;
            std::vector<PixelPos> evaluated;
            std::vector<PixelPos> list;
            bool lastEvaluated = false;
            eachBlock(0, right + 2, [&](int x) {
                const int below = screen_.get(x, y + 2);
                const int above = screen_.get(x, y - 2);
                if (below == -1 && above == -1) return;
                if (below != above) {
                    evaluated.push_back(pos(x, y));
                    known_.want(list, x, y);
                    trail.evaluated(ctx_, x, y);
                    trail.anyPlot = true;
                    lastEvaluated = true;
                    return;
                }
                screen_.block(x, y, above);
                trail.plot(above);
                lastEvaluated = false;
            });
            known_.computeHere(list);
            for (const PixelPos& p : evaluated) {
                const int c = known_.at(p.x, p.y);
                screen_.block(p.x, p.y, c);
                if (lastEvaluated) trail.plotted = c;
            }
            between[static_cast<std::size_t>(s)] = trail;
            // The guessed row's blocks read only this row and the coarse rows around it
            // (there are no more guessed rows than steps).
            if (2 * s + 1 < down_) guessedBlocks(2 * s + 1);
        });
        Trail trail = coarse[0];
        for (std::size_t s = 0; s < between.size(); ++s) {
            coarse[s + 1].after(trail);
            between[s].after(coarse[s + 1]);
            trail = between[s];
        }
        return trail;
    }

    // A guessed row's blocks (an odd block row), one step's row each, decided from phase
    // 1's result alone and computed where refined. Nothing here reads a computed colour.
    // With each row of this stage and the next go its blocks of the last column and row,
    // where the clamped reads of the stage in order fall.
    void guessedBlocks(int by) {
        std::vector<PixelPos> list;
        for (int bx = 0; bx < across_; ++bx) {
            const uint8_t s = decideGuessed(bx, by);
            assert(s != kOpen || inRim(bx, by));
            at(bx, by) = s;
            if (s == kRefined) wantBlock(list, bx, by);
        }
        wantEdges(list, by);
        known_.computeHere(list);
    }

    Trail phaseTwo() {
        lists_.assign(static_cast<std::size_t>(down_), {});
        // The coarse rows (even block rows), with the guessed rows' colours all in.
        shareOut(ctx_, (down_ + 1) / 2, [&](int k) {
            const int by = 2 * k;
            std::vector<PixelPos> list;
            for (int bx = 0; bx < across_; ++bx) {
                const uint8_t s = decideCoarse(bx, by);
                assert(s != kOpen || inRim(bx, by));
                at(bx, by) = s;
                if (s == kRefined) wantBlock(list, bx, by);
            }
            wantEdges(list, by);
            known_.computeHere(list);
        });
        // The rest in order; a colour not known yet is computed when it is needed.
        for (int by = 0; by < down_; ++by) {
            for (int bx = inRim(0, by) ? 0 : across_ - kRim; bx < across_; ++bx) {
                uint8_t& s = at(bx, by);
                if (s != kOpen) continue;
                s = decideInOrder(bx, by);
                if (s == kRefined) wantBlock(list(by), bx, by);
            }
        }
        shareOut(ctx_, down_, [&](int by) {
            known_.computeHere(list(by));
            for (int bx = 0; bx < across_; ++bx) {
                if (at(bx, by) != kRefined) continue;
                for (int a = 2 * bx; a <= 2 * bx + 1; ++a)
                    for (int b = 2 * by; b <= 2 * by + 1; ++b) screen_.set(a, b, known_.at(a, b));
            }
        });
        Trail trail;
        for (int i = across_ * down_ - 1; i >= 0 && trail.evalX < 0; --i) {
            const int bx = i % across_;
            const int by = i / across_;
            if (at(bx, by) != kRefined) continue;
            if (!trail.anyPlot) trail.plot(known_.at(2 * bx + 1, 2 * by + 1));
            for (int k = 3; k >= 0 && trail.evalX < 0; --k)
                trail.evaluated(ctx_, 2 * bx + k / 2, 2 * by + k % 2);
        }
        return trail;
    }

    std::vector<PixelPos>& list(int i) { return lists_[static_cast<std::size_t>(i)]; }
    // The stages that decide from phase 1 leave blocks open only within kRim blocks of the
    // last column or row, so only there does the stage in order look.
    static constexpr int kRim = 2;
    bool inRim(int bx, int by) const { return bx + kRim >= across_ || by + kRim >= down_; }
    uint8_t& at(int bx, int by) {
        return state_[static_cast<std::size_t>(by) * static_cast<std::size_t>(across_) +
                      static_cast<std::size_t>(bx)];
    }
    // The blocks of block row by in the last column and, in the last row, all of them.
    void wantEdges(std::vector<PixelPos>& list, int by) {
        if (by + 1 == down_) {
            for (int bx = 0; bx < across_; ++bx) wantBlock(list, bx, by);
        } else {
            wantBlock(list, across_ - 1, by);
        }
    }
    void wantBlock(std::vector<PixelPos>& list, int bx, int by) {
        for (int a = 2 * bx; a <= 2 * bx + 1; ++a)
            for (int b = 2 * by; b <= 2 * by + 1; ++b) known_.want(list, a, b);
    }
    // Away from the right and bottom edges (the reads need no clamping there): a block
    // of a row phase 1 guessed compares with coarse corners, which refining leaves as
    // they are, and with its own corner.
    uint8_t decideGuessed(int bx, int by) {
        const int x = 2 * bx;
        const int y = 2 * by;
        if (x + 2 > ctx_.width || y + 2 > ctx_.height) return kOpen;
        const int c = screen_.get(x, y);
        const int xl = std::max(x - 2, 0);
        return screen_.get(xl, y - 2) != c || screen_.get(xl, y + 2) != c ||
                       screen_.get(x + 2, y - 2) != c || screen_.get(x + 2, y + 2) != c
                   ? kRefined
                   : kKept;
    }
    // A coarse block away from the edges: the corners above are those of the guessed row
    // as its refined blocks left them, decided in the stage before (a block that stage
    // left open leaves this one open too).
    uint8_t decideCoarse(int bx, int by) {
        const int x = 2 * bx;
        const int y = 2 * by;
        const int xl = std::max(x - 2, 0);
        if (y + 2 > ctx_.height || x + 4 > ctx_.width) return kOpen;
        const int c = screen_.get(x, y);
        if (screen_.get(xl, y + 2) != c || screen_.get(x + 2, y + 2) != c) return kRefined;
        if (y == 0) return screen_.get(xl, 0) != c || screen_.get(x + 2, 0) != c ? kRefined : kKept;
        int left, right;
        if (!above(xl, y - 2, left) || !above(x + 2, y - 2, right)) return kOpen;
        return left != c || right != c ? kRefined : kKept;
    }
    // False where the block the pixel lies in is not decided yet.
    bool above(int x, int y, int& value) {
        const uint8_t s = x / 2 < across_ ? at(x / 2, y / 2) : kKept;
        value = s == kRefined ? known_.at(x, y) : screen_.get(x, y);
        return s != kOpen;
    }
    // Any block, once every block before it is decided: the pixel as the screen shows it
    // then.
    int read(int x, int y, int bx, int by) {
        x = std::clamp(x, 0, ctx_.width);
        y = std::clamp(y, 0, ctx_.height);
        const int qx = x / 2;
        const int qy = y / 2;
        // Not a block phase 2 refines, or one that refines after this decision.
        if (qx >= across_ || qy >= down_ || qy > by || (qy == by && qx >= bx) ||
            at(qx, qy) != kRefined)
            return screen_.get(x, y);
        return known_.colour(x, y);
    }
    uint8_t decideInOrder(int bx, int by) {
        const int x = 2 * bx;
        const int y = 2 * by;
        const int c = read(x, y, bx, by);
        return read(x - 2, y - 2, bx, by) != c || read(x - 2, y + 2, bx, by) != c ||
                       read(x + 2, y - 2, bx, by) != c || read(x + 2, y + 2, bx, by) != c
                   ? kRefined
                   : kKept;
    }

    RenderContext& ctx_;
    const std::vector<int>& steps_;
    Picture screen_;
    Known known_;
    int across_;
    int down_;
    std::vector<uint8_t> state_;
    std::vector<std::vector<PixelPos>> lists_;  // what each row computes
};

// The whole pass at once, where nothing can interrupt it: a fresh picture whose every
// poll is known to find nothing, without mirror images, computed over several cores and
// watched by no hook. It is played on the screen over the pool's threads, each computing
// the pixels of its rows itself instead of one batch a row; the screen, the polls, the
// engine's last colour and the video's current colour end as the serial pass leaves
// them. False, nothing done, where it cannot be played so.
bool guessAtOnce(RenderContext& ctx) {
    if (!ctx.fresh || !ctx.predicting() || ctx.mirrors() || ctx.env.onCompute || ctx.env.onEvaluate)
        return false;
    const int bottom = ctx.regionBottom;
    if (static_cast<std::size_t>(ctx.width + 1) * static_cast<std::size_t>(ctx.height + 2) >
        kMaxListed)
        return false;
    // The rows of the two phases' steps; each step ends with a poll.
    std::vector<int> steps;  // phase 1: the interpolated row of each
    for (int y = 2;; y += 4) {
        steps.push_back(y);
        if (!(y + 4 < bottom)) break;
    }
    int blockRows = 1;  // phase 2: rows 0, 2, ...
    while (2 * blockRows < bottom) ++blockRows;
    const auto polls = static_cast<uint32_t>(steps.size()) + static_cast<uint32_t>(blockRows);
    if (!ctx.quietFor(polls)) return false;

    ctx.endAhead();
    // Threads compute on their own (so wherever the pass predicts).
    if (!ctx.env.engine.prepareHere()) return false;
    QuietPass pass(ctx, steps, blockRows);
    const Trail last = pass.play();
    ctx.video.setColor(last.plotted);
    ctx.takeQuietPolls(polls);
    ctx.evaluate(last.evalX, last.evalY);  // the engine's last colour, as the pass leaves it
    ctx.state.guessPhaseOne = true;
    ctx.state.renderFinished = true;
    return true;
}

}  // namespace

void guessPass(RenderContext& ctx) {
    if (guessAtOnce(ctx)) return;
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
