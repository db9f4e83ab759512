// The single pass ("1"): column by column from the resume position, each column top to
// bottom, with a poll after every pixel; an interrupted pass resumes at the pixel it
// stopped on. Where colours may be computed ahead, the engine streams them in that
// order while they are plotted. In a symmetric picture the later regions go over the
// earlier ones again: there the colours are kept in the memo, and only the pixels it
// lacks are streamed.
#include <algorithm>
#include <vector>

#include "render/passes.h"

namespace vesper {

namespace {
// Pixels the single pass streams at a time: the whole of a screen, and on a poster a
// bounded part of it, so the pixel and colour lists stay small.
constexpr std::size_t kStreamPixels = std::size_t{1} << 20;

// Drops a stream the pass leaves early (a key, or the run ending under it).
struct StreamGuard {
    Engine& engine;
    ~StreamGuard() { engine.cancelBatch(); }
};

// Streams columns x..end - 1 (the first from row yStart), `count` pixels, and returns
// where their colours come.
const int16_t* startColumns(RenderContext& ctx, int x, int end, int yStart, int y2,
                            std::size_t count) {
    ctx.env.engine.startColumnStream(static_cast<int16_t>(x), static_cast<int16_t>(yStart),
                                     static_cast<int16_t>(y2), count);
    if (ctx.env.onCompute) {
        for (int cx = x, cy = yStart; cx < end; ++cx, cy = 0)
            for (int y = cy; y <= y2; ++y)
                ctx.env.onCompute(static_cast<int16_t>(cx), static_cast<int16_t>(y));
    }
    return ctx.env.engine.streamColours();
}

// Columns x..end - 1 (the first from row yStart), `count` pixels, through the memo: the
// colours it holds are taken from it, the others streamed and kept in it. False when a
// key stopped the pass, the resume position stored.
bool memoColumns(RenderContext& ctx, int x, int end, int yStart, int y2, std::size_t count,
                 std::vector<PixelPos>& pixels, std::vector<int16_t>& listed) {
    RenderState& st = ctx.state;
    Engine& engine = ctx.env.engine;
    ColumnMemo& memo = ctx.columnMemo();
    // The runs known when the columns start; the pixels outside them are streamed.
    pixels.clear();
    bool anyKnown = false;
    for (int cx = x, cy = yStart; cx < end && !anyKnown; ++cx, cy = 0)
        anyKnown = std::max(memo.first(cx), cy) <= std::min(memo.last(cx), y2);
    const int16_t* colours = nullptr;
    if (anyKnown) {
        // Each column's rows above its run and below it.
        pixels.reserve(count);
        const auto rows = [&pixels](int cx, int from, int to) {
            for (int y = from; y <= to; ++y)
                pixels.push_back(PixelPos{static_cast<int16_t>(cx), static_cast<int16_t>(y)});
        };
        for (int cx = x, cy = yStart; cx < end; ++cx, cy = 0) {
            const int first = memo.first(cx);
            const int lastKnown = memo.last(cx);
            if (first > lastKnown) {
                rows(cx, cy, y2);
            } else {
                rows(cx, cy, std::min(first - 1, y2));
                rows(cx, std::max(lastKnown + 1, cy), y2);
            }
        }
        if (listed.size() < pixels.size()) listed.resize(pixels.size());
        if (!pixels.empty()) engine.startStream(pixels.data(), pixels.size(), listed.data());
        colours = listed.data();
        if (ctx.env.onCompute) {
            for (const PixelPos& p : pixels) ctx.env.onCompute(p.x, p.y);
        }
    } else {
        colours = startColumns(ctx, x, end, yStart, y2, count);
    }
    std::size_t i = 0;      // the next streamed colour
    std::size_t ready = 0;  // streamed colours before this one are in place
    int16_t last = engine.lastColour();
    // After a column (or the part of it before a key), its streamed colours go into the
    // memo in one go, outside the plotting loop.
    const auto keep = [&memo](int cx, int from, int to, int first, int lastKnown,
                              const int16_t* streamed) {
        uint8_t* column = memo.column(cx);
        bool fits = true;
        const auto copy = [&](int a, int b) {
            for (int y = a; y <= b; ++y) {
                const int16_t colour = *streamed++;
                column[y] = static_cast<uint8_t>(colour);
                fits &= static_cast<uint16_t>(colour) <= 255;
            }
        };
        if (first > lastKnown) {
            copy(from, to);
        } else {
            copy(from, std::min(first - 1, to));
            copy(std::max(lastKnown + 1, from), to);
        }
        if (fits) memo.know(cx, from, to);
    };
    std::vector<int16_t> widened(ctx.fresh ? static_cast<std::size_t>(y2) + 1 : 0);
    for (; x < end; ++x) {
        const int first = memo.first(x);
        const int lastKnown = memo.last(x);
        const uint8_t* known = memo.column(x);
        const std::size_t columnStart = i;
        for (int y = yStart; y <= y2; ++y) {
            // A fresh picture plots the rows its memo knows, and those streamed, in runs
            // as far as no poll can find a key; the loop goes on after the run.
            if (ctx.fresh && ctx.quietAhead() > 0) {
                const bool inMemo = y >= first && y <= lastKnown;
                const int16_t* run = nullptr;
                int n = 0;
                if (inMemo) {
                    n = static_cast<int>(std::min<uint32_t>(
                        static_cast<uint32_t>(std::min(lastKnown, y2) - y + 1), ctx.quietAhead()));
                    std::copy_n(known + y, n, widened.begin());
                    run = widened.data();
                } else {
                    if (i >= ready) ready = engine.waitFor(i);
                    const int stop = y < first ? std::min(first - 1, y2) : y2;
                    n = static_cast<int>(
                        std::min<std::size_t>(ready - i, static_cast<std::size_t>(stop - y + 1)));
                    run = colours + i;
                }
                const int k = ctx.plotQuietRun(x, y, run, n);
                if (k > 0) {
                    if (ctx.env.onEvaluate)
                        for (int j = 0; j < k; ++j)
                            ctx.env.onEvaluate(static_cast<int16_t>(x),
                                               static_cast<int16_t>(y + j));
                    last = run[k - 1];
                    if (!inMemo) i += static_cast<std::size_t>(k);
                    y += k - 1;
                    continue;
                }
            }
            int16_t colour;
            if (y >= first && y <= lastKnown) {
                colour = known[y];
            } else {
                if (i >= ready) ready = engine.waitFor(i);
                colour = colours[i++];
            }
            if (ctx.env.onEvaluate)
                ctx.env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
            last = colour;
            ctx.plotPixel(x, y, colour);
            if (ctx.keyWaiting()) {
                keep(x, yStart, y, first, lastKnown, colours + columnStart);
                // The pixels after this one count as never evaluated.
                engine.cancelBatch();
                engine.setLastColour(colour);
                st.resumeX = static_cast<int16_t>(x);
                st.resumeY = static_cast<int16_t>(y);
                ctx.readKey();
                return false;
            }
        }
        keep(x, yStart, y2, first, lastKnown, colours + columnStart);
        yStart = 0;
        st.resumeY = 0;
    }
    engine.finishBatch();
    engine.setLastColour(last);
    return true;
}
}  // namespace

void singlePass(RenderContext& ctx, int x2, int y2) {
    RenderState& st = ctx.state;
    Engine& engine = ctx.env.engine;
    // Where the colours do not depend on their order, the columns are streamed: the
    // engine fills the colours in plotting order while they are plotted. Plotting and
    // the key test go pixel by pixel in column order as ever, in runs where the backend
    // knows no key can come.
    // A position brought by a file may be negative; the pass never evaluates there.
    int x = std::max<int>(st.resumeX, 0);
    int yStart = std::max<int>(st.resumeY, 0);
    if (x > x2) {
        st.renderFinished = true;
        return;
    }
    const std::size_t height = static_cast<std::size_t>(y2) + 1;
    std::vector<PixelPos> listedPixels;  // what the memo lacks, streamed
    std::vector<int16_t> listedColours;
    StreamGuard guard{engine};
    while (x <= x2) {
        // Columns x .. end - 1, the first from row yStart.
        std::size_t count = height - static_cast<std::size_t>(std::min(yStart, y2 + 1));
        int end = x + 1;
        while (end <= x2 && count + height <= kStreamPixels) {
            count += height;
            ++end;
        }
        const bool ahead = count > 0 && ctx.canComputeAhead(end - 1, y2);
        if (ahead && ctx.columnMemo().on()) {
            if (!memoColumns(ctx, x, end, yStart, y2, count, listedPixels, listedColours)) return;
            x = end;
            yStart = 0;
            continue;
        }
        const int16_t* colours = nullptr;
        std::size_t ready = 0;  // colours before this one are in place
        if (ahead) {
            colours = startColumns(ctx, x, end, yStart, y2, count);
        }
        std::size_t i = 0;
        for (; x < end; ++x) {
            for (int y = yStart; y <= y2; ++y, ++i) {
                int16_t colour;
                if (ahead) {
                    if (i >= ready) ready = engine.waitFor(i);
                    // A fresh picture takes the colours in place down the column in runs,
                    // as far as no poll can find a key; the loop goes on after the run.
                    if (ctx.fresh) {
                        const int n = static_cast<int>(
                            std::min<std::size_t>(ready - i, static_cast<std::size_t>(y2 - y + 1)));
                        const int k = ctx.plotQuietRun(x, y, colours + i, n);
                        if (k > 0) {
                            if (ctx.env.onEvaluate)
                                for (int j = 0; j < k; ++j)
                                    ctx.env.onEvaluate(static_cast<int16_t>(x),
                                                       static_cast<int16_t>(y + j));
                            y += k - 1;
                            i += static_cast<std::size_t>(k) - 1;
                            continue;
                        }
                    }
                    colour = colours[i];
                    if (ctx.env.onEvaluate)
                        ctx.env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
                } else {
                    colour = ctx.evaluate(x, y);
                }
                ctx.plotPixel(x, y, colour);
                if (ctx.keyWaiting()) {
                    if (ahead) {
                        // The pixels after this one count as never evaluated.
                        engine.cancelBatch();
                        engine.setLastColour(colour);
                    }
                    st.resumeX = static_cast<int16_t>(x);
                    st.resumeY = static_cast<int16_t>(y);
                    ctx.readKey();
                    return;
                }
            }
            yStart = 0;
            st.resumeY = 0;
        }
        if (ahead) engine.finishBatch();
    }
    st.renderFinished = true;
}

}  // namespace vesper
