// The single pass ("1"): column by column from the resume position, each column top to
// bottom, with a poll after every pixel; an interrupted pass resumes at the pixel it
// stopped on. Where colours may be computed ahead, the engine streams them in that
// order while they are plotted. In a symmetric picture the later regions go over the
// earlier ones again: their colours come from the memo, and only the others are streamed.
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

// The pixels of columns x..end - 1 (the first from row yStart) that the memo lacks, in
// plotting order.
void listUnknown(const RenderContext& ctx, int x, int end, int yStart, int y2,
                 std::vector<PixelPos>& pixels) {
    pixels.clear();
    for (int cx = x; cx < end; ++cx, yStart = 0) {
        for (int y = yStart; y <= y2; ++y) {
            if (ctx.memoColour(cx, y) < 0)
                pixels.push_back(PixelPos{static_cast<int16_t>(cx), static_cast<int16_t>(y)});
        }
    }
    if (ctx.env.onCompute) {
        for (const PixelPos& p : pixels) ctx.env.onCompute(p.x, p.y);
    }
}

void reportColumns(const RenderContext& ctx, int x, int end, int yStart, int y2) {
    for (int cx = x; cx < end; ++cx, yStart = 0) {
        for (int y = yStart; y <= y2; ++y)
            ctx.env.onCompute(static_cast<int16_t>(cx), static_cast<int16_t>(y));
    }
}
}  // namespace

void singlePass(RenderContext& ctx, int x2, int y2) {
    RenderState& st = ctx.state;
    Engine& engine = ctx.env.engine;
    // Where the colours do not depend on their order, the columns are streamed: the
    // engine fills the colours in plotting order while they are plotted. Plotting and
    // the key test go pixel by pixel in column order as ever.
    // A position brought by a file may be negative; the pass never evaluates there.
    int x = std::max<int>(st.resumeX, 0);
    int yStart = std::max<int>(st.resumeY, 0);
    if (x > x2) {
        st.renderFinished = true;
        return;
    }
    const std::size_t height = static_cast<std::size_t>(y2) + 1;
    std::vector<PixelPos> pixels;  // what the memo lacks, streamed
    std::vector<int16_t> streamColours;
    int16_t last = engine.lastColour();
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
        // Where the memo holds colours, only the pixels it lacks are streamed.
        const bool fromMemo = ahead && !ctx.memoEmpty();
        const bool record = ahead && ctx.memoising();
        const int16_t* colours = nullptr;
        std::size_t ready = 0;  // colours before this one are in place
        std::size_t streamed = 0;
        if (fromMemo) {
            listUnknown(ctx, x, end, yStart, y2, pixels);
            streamed = pixels.size();
            streamColours.resize(streamed);
            if (streamed > 0) engine.startStream(pixels.data(), streamed, streamColours.data());
            colours = streamColours.data();
        } else if (ahead) {
            engine.startColumnStream(static_cast<int16_t>(x), static_cast<int16_t>(yStart),
                                     static_cast<int16_t>(y2), count);
            colours = engine.streamColours();
            streamed = count;
            if (ctx.env.onCompute) reportColumns(ctx, x, end, yStart, y2);
        }
        std::size_t i = 0;  // the next streamed colour
        for (; x < end; ++x) {
            for (int y = yStart; y <= y2; ++y) {
                int16_t colour;
                const int known = fromMemo ? ctx.memoColour(x, y) : -1;
                if (known >= 0) {
                    colour = static_cast<int16_t>(known);
                    if (ctx.env.onEvaluate)
                        ctx.env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
                } else if (ahead) {
                    if (i >= ready) ready = engine.waitFor(i);
                    colour = colours[i++];
                    if (ctx.env.onEvaluate)
                        ctx.env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
                    if (record) ctx.memoise(x, y, colour);
                } else {
                    colour = ctx.evaluate(x, y);
                }
                last = colour;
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
        if (ahead) {
            engine.finishBatch();
            if (streamed < count) engine.setLastColour(last);  // a memoised colour came last
        }
    }
    st.renderFinished = true;
}

}  // namespace vesper
