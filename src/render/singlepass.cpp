// The single pass ("1"): column by column from the resume position, each column top to
// bottom, with a poll after every pixel; an interrupted pass resumes at the pixel it
// stopped on. Where colours may be computed ahead, the engine streams them in that
// order while they are plotted. In a symmetric picture the later regions go over the
// earlier ones again: there the colours are kept in the memo, and only the pixels it
// lacks, and whose exact mirror image it lacks too, are streamed.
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

// Streams rows firstRow..y2 of columns x..end - 1 (the first from row yStart), `count`
// pixels, and returns where their colours come.
const int16_t* startColumns(RenderContext& ctx, int x, int end, int yStart, int y2,
                            std::size_t count, int firstRow = 0) {
    ctx.env.engine.startColumnStream(static_cast<int16_t>(x), static_cast<int16_t>(yStart),
                                     static_cast<int16_t>(y2), count,
                                     static_cast<int16_t>(firstRow));
    if (ctx.env.onCompute) {
        for (int cx = x, cy = yStart; cx < end; ++cx, cy = firstRow)
            for (int y = cy; y <= y2; ++y)
                ctx.env.onCompute(static_cast<int16_t>(cx), static_cast<int16_t>(y));
    }
    return ctx.env.engine.streamColours();
}

// Whole columns from x on, at most `cols`, plotted at once: rows from..y2 of each, whose
// colours the stream holds from colours[i] on, one column after the other, and whose
// rows above the screen shows already (every pixel counted as evaluated). As many as
// are in place (waiting for the first) and as the polls allow; returns how many, with
// `ready` as waitFor leaves it.
int plotWholeColumns(RenderContext& ctx, int x, int cols, int from, int y2, const int16_t* colours,
                     std::size_t i, std::size_t& ready) {
    // Enough columns for every line of the surface written to hold a few of them.
    constexpr std::size_t kMostColumns = 64;
    const auto rows = static_cast<std::size_t>(y2 - from + 1);
    if (i + rows > ready) ready = ctx.env.engine.waitFor(i + rows - 1);
    const auto n = std::min({static_cast<std::size_t>(cols), (ready - i) / rows, kMostColumns});
    const int done = ctx.plotQuietColumns(x, from, static_cast<int>(rows), colours + i,
                                          static_cast<int>(n), y2 + 1);
    if (ctx.env.onEvaluate)
        for (int cx = x; cx < x + done; ++cx)
            for (int y = 0; y <= y2; ++y)
                ctx.env.onEvaluate(static_cast<int16_t>(cx), static_cast<int16_t>(y));
    return done;
}

// What the memo knows of one column as the columns start: its own run of rows, and where
// the rows it lacks have an exact mirror image whose colour the memo holds (about a row,
// in the column's own run; about a column, in the mirror column's run).
struct KnownColumn {
    const uint8_t* own;
    int first, last;
    const uint8_t* mirror;  // the mirror column's colours, or null
    int mirrorFirst, mirrorLast;
    bool ownOnly;  // no row takes a mirror image's colour: the memo gives the run alone
};

// Where the memo gives row y of the column, or null where the colour has to be computed.
inline const uint8_t* knownColour(const RenderContext& ctx, const KnownColumn& k, int y) {
    if (y >= k.first && y <= k.last) return k.own + y;
    if (k.ownOnly) return nullptr;
    if (k.mirror) return y >= k.mirrorFirst && y <= k.mirrorLast ? k.mirror + y : nullptr;
    const int m = ctx.exactMirrorRow(y);
    return m >= 0 && m >= k.first && m <= k.last ? k.own + m : nullptr;
}

// How many of the rows from y on (1..most) the memo gives, when it gives row y
// (`given`), or lacks, when it lacks row y.
inline int runOf(const RenderContext& ctx, const KnownColumn& k, int y, int most, bool given) {
    if (k.ownOnly) {
        if (given) return std::min(most, k.last - y + 1);
        return y < k.first ? std::min(most, k.first - y) : most;
    }
    int n = 1;
    while (n < most && (knownColour(ctx, k, y + n) != nullptr) == given) ++n;
    return n;
}

// Columns x..end - 1 (the first from row yStart), `count` pixels, through the memo: the
// colours it holds are taken from it, the others streamed and kept in it. False when a
// key stopped the pass, the resume position stored.
bool memoColumns(RenderContext& ctx, int x, int end, int yStart, int y2, std::size_t count,
                 std::vector<PixelPos>& pixels, std::vector<int16_t>& listed,
                 std::vector<KnownColumn>& known) {
    RenderState& st = ctx.state;
    Engine& engine = ctx.env.engine;
    ColumnMemo& memo = ctx.columnMemo();
    // The runs known when the columns start; the pixels they do not give are streamed.
    known.clear();
    bool anyKnown = false;
    for (int cx = x; cx < end; ++cx) {
        KnownColumn k{memo.column(cx), memo.first(cx), memo.last(cx), nullptr, 0, -1, true};
        const int mx = ctx.exactMirrorColumn(cx);
        if (mx >= 0 && memo.first(mx) <= memo.last(mx)) {
            k.mirror = memo.column(mx);
            k.mirrorFirst = memo.first(mx);
            k.mirrorLast = memo.last(mx);
            k.ownOnly = false;
        }
        k.ownOnly = k.ownOnly && !ctx.hasExactMirrorRows();
        anyKnown = anyKnown || k.first <= k.last || k.mirror;
        known.push_back(k);
    }
    const int x0 = x;
    const int16_t* colours = nullptr;
    // Where every column knows the same rows from the top, and only those, the rows below
    // are streamed as a band that the engine lists itself.
    const int knownRows = known.front().last;
    const bool banded = std::all_of(known.begin(), known.end(), [knownRows](const KnownColumn& k) {
        return k.ownOnly && k.first == 0 && k.last == knownRows;
    });
    if (anyKnown && banded) {
        const int from = knownRows + 1;  // the first row the memo lacks
        if (from <= y2) {
            const int start = std::min(std::max(yStart, from), y2 + 1);
            const std::size_t streamed =
                static_cast<std::size_t>(end - x) * static_cast<std::size_t>(y2 - from + 1) -
                static_cast<std::size_t>(start - from);
            colours = startColumns(ctx, x, end, start, y2, streamed, from);
        }
    } else if (anyKnown) {
        // Run by run, into a list as long as the columns' pixels.
        pixels.resize(count);
        std::size_t listedCount = 0;
        for (int cx = x, cy = yStart; cx < end; ++cx, cy = 0) {
            const KnownColumn& k = known[static_cast<std::size_t>(cx - x0)];
            for (int y = cy; y <= y2;) {
                const bool given = knownColour(ctx, k, y) != nullptr;
                const int n = runOf(ctx, k, y, y2 - y + 1, given);
                if (!given) {
                    PixelPos* out = pixels.data() + listedCount;
                    for (int j = 0; j < n; ++j)
                        out[j] = PixelPos{static_cast<int16_t>(cx), static_cast<int16_t>(y + j)};
                    listedCount += static_cast<std::size_t>(n);
                }
                y += n;
            }
        }
        pixels.resize(listedCount);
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
    // After a column (or the part of it before a key), its streamed and mirrored colours
    // go into the memo in one go, outside the plotting loop; in the last region to go
    // over the screen nothing will read them.
    const bool remember = ctx.laterRegions();
    const auto keep = [&memo, &ctx, remember](int cx, const KnownColumn& k, int from, int to,
                                              const int16_t* streamed) {
        if (!remember) return;
        uint8_t* column = memo.column(cx);
        bool fits = true;
        for (int y = from; y <= to;) {
            const bool given = knownColour(ctx, k, y) != nullptr;
            const int n = runOf(ctx, k, y, to - y + 1, given);
            if (given) {
                // The column's own run stays; a mirror image's colour is copied in.
                if (!k.ownOnly)
                    for (int j = 0; j < n; ++j) column[y + j] = *knownColour(ctx, k, y + j);
            } else {
                for (int j = 0; j < n; ++j) {
                    const int16_t colour = streamed[j];
                    column[y + j] = static_cast<uint8_t>(colour);
                    fits &= static_cast<uint16_t>(colour) <= 255;
                }
                streamed += n;
            }
            y += n;
        }
        if (fits) memo.know(cx, from, to);
    };
    std::vector<int16_t> widened(ctx.fresh ? static_cast<std::size_t>(y2) + 1 : 0);
    // Whole columns go on the screen at once where the stream holds the same rows of
    // each: all of them, or those below the band every column's memo gives.
    const int streamedFrom = anyKnown ? knownRows + 1 : 0;
    const bool atOnce = ctx.plotsColumnsAtOnce() && (!anyKnown || banded) && streamedFrom <= y2;
    for (; x < end; ++x) {
        if (atOnce && yStart == 0) {
            const int done = plotWholeColumns(ctx, x, end - x, streamedFrom, y2, colours, i, ready);
            if (done > 0) {
                const auto rows = static_cast<std::size_t>(y2 - streamedFrom + 1);
                for (int c = 0; c < done; ++c)
                    keep(x + c, known[static_cast<std::size_t>(x + c - x0)], 0, y2,
                         colours + i + static_cast<std::size_t>(c) * rows);
                i += static_cast<std::size_t>(done) * rows;
                last = colours[i - 1];
                x += done - 1;
                continue;
            }
        }
        const KnownColumn& k = known[static_cast<std::size_t>(x - x0)];
        const std::size_t columnStart = i;
        for (int y = yStart; y <= y2; ++y) {
            const uint8_t* inMemo = knownColour(ctx, k, y);
            // A fresh picture plots the rows its memo gives, and those streamed, in runs
            // as far as no poll can find a key; the loop goes on after the run.
            if (ctx.fresh && ctx.quietAhead() > 0) {
                const int most = static_cast<int>(
                    std::min<uint32_t>(static_cast<uint32_t>(y2 - y + 1), ctx.quietAhead()));
                const int16_t* run = nullptr;
                int n = 0;
                if (inMemo && ctx.replotsChangeNothing()) {
                    // Memoised colours are those the first region plotted here (or, for an
                    // exact mirror image, plotted here as its mirror): the screen shows
                    // them already.
                    const int done = ctx.takeQuietRun(runOf(ctx, k, y, most, true));
                    if (ctx.env.onEvaluate)
                        for (int j = 0; j < done; ++j)
                            ctx.env.onEvaluate(static_cast<int16_t>(x),
                                               static_cast<int16_t>(y + j));
                    last = *knownColour(ctx, k, y + done - 1);
                    y += done - 1;
                    continue;
                }
                if (inMemo) {
                    n = runOf(ctx, k, y, most, true);
                    if (k.ownOnly) {
                        std::copy_n(inMemo, n, widened.begin());
                    } else {
                        for (int j = 0; j < n; ++j)
                            widened[static_cast<std::size_t>(j)] = *knownColour(ctx, k, y + j);
                    }
                    run = widened.data();
                } else {
                    if (i >= ready) ready = engine.waitFor(i);
                    n = runOf(ctx, k, y,
                              static_cast<int>(
                                  std::min<std::size_t>(ready - i, static_cast<std::size_t>(most))),
                              false);
                    run = colours + i;
                }
                const int done = ctx.plotQuietRun(x, y, run, n);
                if (done > 0) {
                    if (ctx.env.onEvaluate)
                        for (int j = 0; j < done; ++j)
                            ctx.env.onEvaluate(static_cast<int16_t>(x),
                                               static_cast<int16_t>(y + j));
                    last = run[done - 1];
                    if (!inMemo) i += static_cast<std::size_t>(done);
                    y += done - 1;
                    continue;
                }
            }
            int16_t colour;
            if (inMemo) {
                colour = *inMemo;
            } else {
                if (i >= ready) ready = engine.waitFor(i);
                colour = colours[i++];
            }
            if (ctx.env.onEvaluate)
                ctx.env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
            last = colour;
            ctx.plotPixel(x, y, colour);
            if (ctx.keyWaiting()) {
                keep(x, k, yStart, y, colours + columnStart);
                // The pixels after this one count as never evaluated.
                engine.cancelBatch();
                engine.setLastColour(colour);
                st.resumeX = static_cast<int16_t>(x);
                st.resumeY = static_cast<int16_t>(y);
                ctx.readKey();
                return false;
            }
        }
        keep(x, k, yStart, y2, colours + columnStart);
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
    std::vector<KnownColumn> knownColumns;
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
            if (!memoColumns(ctx, x, end, yStart, y2, count, listedPixels, listedColours,
                             knownColumns))
                return;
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
        const bool atOnce = ahead && ctx.plotsColumnsAtOnce();
        for (; x < end; ++x) {
            if (atOnce && yStart == 0) {
                const int done = plotWholeColumns(ctx, x, end - x, 0, y2, colours, i, ready);
                if (done > 0) {
                    i += static_cast<std::size_t>(done) * static_cast<std::size_t>(y2 + 1);
                    x += done - 1;
                    continue;
                }
            }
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
