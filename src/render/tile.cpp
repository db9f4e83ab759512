// A part of a picture rendered on its own surface. The whole picture's single pass is
// followed without drawing it: its mirror axes come from its own coordinate tables, its
// regions from the same plan as the driver's (each gone over from the screen's first
// column and row, as the pass goes), and each pixel of the part takes the colour of the
// last plot the pass would make on it (its own evaluation, or the mirror image of another
// pixel, which may lie outside the part). Only those source pixels are evaluated, a band
// of columns at a time, through an engine whose tables are the picture's own entries from
// the first column and row of the pixels evaluated.
//
// Colours that read the colour before cannot be had without the pixels before them: for
// those the whole pass is replayed in order and only the part kept.
#include "render/tile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/pc.h"

namespace vesper {

namespace {

using Int128 = __int128;

// Pixels evaluated in one go: a bounded share of a large part.
constexpr int64_t kBandPixels = int64_t{1} << 20;

// What the driver's plan of the whole picture comes to, in the picture's pixels.
struct WholePlan {
    int kind = 0;
    int64_t axisColumn = 0;
    int64_t axisRow = 0;
    bool mirrors = false;  // a mirror image can land elsewhere than on its source
    int regionCount = 0;
    std::array<PictureRect, 3> regions{};  // what the single pass covers for each region
};

// The column (row) of the table from `first` by `step` whose value lies nearest 0, the
// first of equals winning, moved just outside when it lies on the border (as the driver
// finds it in the engine's tables).
int64_t axisOf(double first, double step, int64_t largest) {
    int64_t axis = largest;
    double best = 5.0;
    double value = first;
    for (int64_t i = 0; i <= largest; ++i) {
        const double d = std::fabs(value);
        if (d < best) {
            best = d;
            axis = i;
        }
        value = value + step;
    }
    if (axis == largest) axis = largest + 1;
    if (axis == 0) axis = -1;
    return axis;
}

WholePlan planWhole(const FractalSettings& settings, const Engine& engine, int64_t largestColumn,
                    int64_t largestRow) {
    WholePlan plan;
    plan.kind = symmetryKind(settings);
    plan.axisColumn = axisOf(settings.viewLeft, engine.stepX(), largestColumn);
    plan.axisRow = axisOf(settings.viewTop, engine.stepY(), largestRow);
    std::array<RenderRect, 3> regions{};
    const int count = symmetryRegions(
        plan.kind, static_cast<int>(plan.axisColumn), static_cast<int>(plan.axisRow),
        static_cast<int>(largestColumn), static_cast<int>(largestRow), regions);
    for (int i = 0; i < count; ++i) {
        const RenderRect& r = regions[static_cast<std::size_t>(i)];
        const int64_t x1 = std::max<int64_t>(r.x1, 0), y1 = std::max<int64_t>(r.y1, 0);
        const int64_t x2 = std::min<int64_t>(r.x2, largestColumn);
        const int64_t y2 = std::min<int64_t>(r.y2, largestRow);
        if (x1 > x2 || y1 > y2) continue;
        // The single pass goes over each region from the first column and row of the
        // screen (where a fresh picture's pass starts) to the region's last ones.
        plan.regions[static_cast<std::size_t>(plan.regionCount++)] = {0, 0, x2 + 1, y2 + 1};
    }
    const bool columnInside = plan.axisColumn >= 0 && plan.axisColumn <= largestColumn;
    const bool rowInside = plan.axisRow >= 0 && plan.axisRow <= largestRow;
    plan.mirrors = (plan.kind == -1 && columnInside) || (plan.kind == -2 && rowInside) ||
                   (plan.kind == -3 && columnInside && rowInside);
    return plan;
}

bool contains(const PictureRect& r, int64_t x, int64_t y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Where the pass plots the mirror image of (x, y) (the pixel itself on the far side).
void mirrorOf(const WholePlan& plan, int64_t x, int64_t y, int64_t& mx, int64_t& my) {
    mx = x;
    my = y;
    if (plan.kind == -1) mx = plan.axisColumn + std::abs(plan.axisColumn - x);
    if (plan.kind == -2) my = plan.axisRow + std::abs(plan.axisRow - y);
    if (plan.kind == -3) {
        mx = 2 * plan.axisColumn - x;
        my = 2 * plan.axisRow - y;
    }
}

// The pixel whose colour the pass plots on (x, y) last: the pixel itself, or another
// whose mirror image lands there. Plots are ordered by region, then by the pixel plotted
// (columns, each top to bottom), its mirror image just after it. False when the pass
// never plots there.
bool sourceOf(const WholePlan& plan, int64_t x, int64_t y, int64_t& sx, int64_t& sy) {
    bool found = false;
    int bestRegion = -1;
    int64_t bestX = 0, bestY = 0;
    int bestMirror = 0;
    auto consider = [&](int region, int64_t px, int64_t py, int mirror) {
        const bool later =
            !found || region > bestRegion ||
            (region == bestRegion &&
             (px > bestX || (px == bestX && (py > bestY || (py == bestY && mirror > bestMirror)))));
        if (!later) return;
        found = true;
        bestRegion = region;
        bestX = px;
        bestY = py;
        bestMirror = mirror;
    };
    // The one other pixel whose image can land here.
    int64_t qx = x, qy = y;
    bool other = false;
    if (plan.mirrors) {
        if (plan.kind == -1 && x > plan.axisColumn) qx = 2 * plan.axisColumn - x, other = true;
        if (plan.kind == -2 && y > plan.axisRow) qy = 2 * plan.axisRow - y, other = true;
        if (plan.kind == -3) {
            qx = 2 * plan.axisColumn - x;
            qy = 2 * plan.axisRow - y;
            other = qx != x || qy != y;
        }
    }
    for (int i = 0; i < plan.regionCount; ++i) {
        const PictureRect& r = plan.regions[static_cast<std::size_t>(i)];
        if (contains(r, x, y)) consider(i, x, y, 0);
        if (other && contains(r, qx, qy)) consider(i, qx, qy, 1);
    }
    if (!found) return false;
    sx = bestX;
    sy = bestY;
    return true;
}

// The rows of the part where sourceOf may choose otherwise than on the row before (and
// the part's first and its end): the regions' first and end rows, those of their mirror
// images, and the row axis.
std::vector<int64_t> sourceCuts(const WholePlan& plan, const PictureRect& part) {
    std::vector<int64_t> cuts = {part.y, part.y + part.h};
    const int64_t r = plan.axisRow;
    auto add = [&](int64_t y) {
        if (y > part.y && y < part.y + part.h) cuts.push_back(y);
    };
    add(r);
    add(r + 1);
    for (int i = 0; i < plan.regionCount; ++i) {
        const PictureRect& g = plan.regions[static_cast<std::size_t>(i)];
        add(g.y);
        add(g.y + g.h);
        add(2 * r - (g.y + g.h - 1));
        add(2 * r - g.y + 1);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// Colours that read the one before: the whole single pass in its order, keeping what
// lands on the part.
std::optional<std::string> replayWhole(RenderEnv& env, const WholePlan& plan, int64_t largestColumn,
                                       int64_t largestRow, const PictureRect& part, int numColors) {
    if (largestColumn > 32767 || largestRow > 32766)
        return std::string(
            "the colouring reads the colour of the pixel before, which a part of a picture "
            "wider than 32768 or taller than 32767 pixels cannot follow");
    Engine& engine = env.engine;
    engine.prepareRender(env.settings, static_cast<int32_t>(largestColumn),
                         static_cast<int32_t>(largestRow), numColors, '1');
    Video& video = env.pc.video;
    for (int i = 0; i < plan.regionCount; ++i) {
        const PictureRect& r = plan.regions[static_cast<std::size_t>(i)];
        for (int64_t x = r.x; x < r.x + r.w; ++x) {
            for (int64_t y = r.y; y < r.y + r.h; ++y) {
                const int16_t colour =
                    engine.evaluatePixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
                if (contains(part, x, y))
                    video.putPixel(static_cast<int>(x - part.x), static_cast<int>(y - part.y),
                                   colour);
                if (!plan.mirrors) continue;
                int64_t mx, my;
                mirrorOf(plan, x, y, mx, my);
                if ((mx != x || my != y) && contains(part, mx, my))
                    video.putPixel(static_cast<int>(mx - part.x), static_cast<int>(my - part.y),
                                   colour);
            }
            env.pc.host.keyPressed();  // for the progress display; no key ever stops it
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TileGrid> tileGrid(int64_t width, int64_t height, int64_t tiles) {
    if (width < 1 || height < 1 || tiles < 1) return std::nullopt;
    std::optional<TileGrid> best;
    Int128 bestLong = 0, bestShort = 1;  // the best pair's tile shape as long : short side
    for (int64_t columns = 1; columns <= tiles; ++columns) {
        if (tiles % columns != 0) continue;
        const int64_t rows = tiles / columns;
        if (columns > width || rows > height) continue;
        // Tile width over height is (width / columns) / (height / rows).
        const Int128 across = Int128{width} * rows, down = Int128{height} * columns;
        const Int128 longSide = std::max(across, down), shortSide = std::min(across, down);
        if (!best || longSide * bestShort < bestLong * shortSide) {
            best = TileGrid{columns, rows};
            bestLong = longSide;
            bestShort = shortSide;
        }
    }
    return best;
}

PictureRect tileRect(int64_t width, int64_t height, const TileGrid& grid, int64_t index) {
    const int64_t column = (index - 1) % grid.columns;
    const int64_t row = (index - 1) / grid.columns;
    auto span = [](int64_t total, int64_t parts, int64_t k, int64_t& first, int64_t& size) {
        const int64_t base = total / parts, extra = total % parts;
        first = k * base + std::min(k, extra);
        size = base + (k < extra ? 1 : 0);
    };
    PictureRect r;
    span(width, grid.columns, column, r.x, r.w);
    span(height, grid.rows, row, r.y, r.h);
    return r;
}

std::optional<std::string> renderPart(RenderEnv& env, int64_t pictureWidth, int64_t pictureHeight,
                                      const PictureRect& part) {
    Engine& engine = env.engine;
    Video& video = env.pc.video;
    RenderState& st = env.state;
    const int64_t largestColumn = pictureWidth - 1, largestRow = pictureHeight - 1;
    const int numColors = video.config().numColors;
    const uint32_t startTicks = env.pc.host.tickCount();
    st.resumeX = 0;
    st.resumeY = 0;
    st.elapsedSeconds = 0;
    st.renderFinished = false;

    // The part's own tables first: they widen an empty window as the whole render would.
    const PicturePart origin{part.x, part.y, largestColumn, largestRow};
    const auto partWidth = static_cast<int32_t>(part.w - 1);
    const auto partHeight = static_cast<int32_t>(part.h - 1);
    engine.preparePartRender(env.settings, origin, partWidth, partHeight, numColors, '1');
    const WholePlan plan = planWhole(env.settings, engine, largestColumn, largestRow);
    if (!engine.pixelsIndependent() && !env.colourSource) {
        if (auto why = replayWhole(env, plan, largestColumn, largestRow, part, numColors))
            return why;
    } else {
        // A band of the part's columns at a time: the pixels that are their own source,
        // on the part's tables, and the mirror sources, on tables from the corner of the
        // rectangle they lie in.
        const int64_t bandColumns = std::max<int64_t>(1, kBandPixels / part.h);
        struct Run {
            int64_t x, y, rows;              // on the part: column, first row, how many rows down
            bool mirrored;                   // the colours are those of other pixels, from here on:
            int64_t sourceX, sourceY, step;  // the first one's, in the picture, and rows on
        };
        std::vector<Run> runs;
        std::vector<PixelPos> own, mirrored;
        std::vector<int16_t> ownColours, mirroredColours;
        // Down a column the choice of source changes only where a region or a region's
        // mirror image starts or ends, and at the row axis: it is made once for each
        // stretch between those rows.
        const std::vector<int64_t> cuts = sourceCuts(plan, part);
        for (int64_t x0 = 0; x0 < part.w; x0 += bandColumns) {
            const int64_t x1 = std::min(part.w, x0 + bandColumns);
            // Bands that are their own sources throughout (where no mirror image lands)
            // are streamed column by column.
            bool allOwn = true;
            for (int64_t lx = x0; lx < x1 && allOwn; ++lx) {
                for (std::size_t k = 0; k + 1 < cuts.size() && allOwn; ++k) {
                    int64_t sx, sy;
                    allOwn = sourceOf(plan, part.x + lx, cuts[k], sx, sy) && sx == part.x + lx &&
                             sy == cuts[k];
                }
            }
            if (allOwn && !env.colourSource) {
                const std::size_t rows = static_cast<std::size_t>(part.h);
                engine.startColumnStream(static_cast<int16_t>(x0), 0,
                                         static_cast<int16_t>(part.h - 1),
                                         static_cast<std::size_t>(x1 - x0) * rows);
                engine.finishBatch();
                const int16_t* streamed = engine.streamColours();
                for (int64_t lx = x0; lx < x1; ++lx)
                    video.putColumn(static_cast<int>(lx), 0,
                                    streamed + static_cast<std::size_t>(lx - x0) * rows,
                                    static_cast<int>(part.h));
                env.pc.host.keyPressed();  // for the progress display
                continue;
            }
            // Stretches of a column that share a source rule, each plotted as one run
            // down the column from the colours of its sources listed in its row order.
            runs.clear();
            int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
            for (int64_t lx = x0; lx < x1; ++lx) {
                const int64_t x = part.x + lx;
                for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                    int64_t sx, sy;
                    if (!sourceOf(plan, x, cuts[k], sx, sy)) continue;
                    Run run{lx, cuts[k] - part.y, cuts[k + 1] - cuts[k], false, 0, 0, 0};
                    if (sx != x || sy != cuts[k]) {
                        // The sources of one stretch: one column, rows up or down from sy.
                        run.mirrored = true;
                        run.sourceX = sx;
                        run.sourceY = sy;
                        run.step = plan.kind == -1 ? 1 : -1;
                        const int64_t lastY = sy + run.step * (run.rows - 1);
                        left = std::min(left, sx), right = std::max(right, sx);
                        top = std::min({top, sy, lastY}), bottom = std::max({bottom, sy, lastY});
                    }
                    runs.push_back(run);
                }
            }
            own.clear();
            mirrored.clear();
            for (const Run& run : runs) {
                for (int64_t j = 0; j < run.rows; ++j) {
                    if (run.mirrored)
                        mirrored.push_back(
                            PixelPos{static_cast<int16_t>(run.sourceX - left),
                                     static_cast<int16_t>(run.sourceY + run.step * j - top)});
                    else
                        own.push_back(
                            PixelPos{static_cast<int16_t>(run.x), static_cast<int16_t>(run.y + j)});
                }
            }
            ownColours.resize(own.size());
            mirroredColours.resize(mirrored.size());
            if (env.colourSource) {
                // A test's colours, by the pixel's place in the picture.
                for (std::size_t i = 0; i < own.size(); ++i)
                    ownColours[i] = env.colourSource(static_cast<int16_t>(part.x + own[i].x),
                                                     static_cast<int16_t>(part.y + own[i].y));
                for (std::size_t i = 0; i < mirrored.size(); ++i)
                    mirroredColours[i] =
                        env.colourSource(static_cast<int16_t>(left + mirrored[i].x),
                                         static_cast<int16_t>(top + mirrored[i].y));
            } else if (!own.empty()) {
                engine.evaluateBatch(own.data(), own.size(), ownColours.data());
            }
            if (!mirrored.empty() && !env.colourSource) {
                // The sources of a band lie in its mirror image, no larger than the band.
                engine.preparePartRender(env.settings,
                                         PicturePart{left, top, largestColumn, largestRow},
                                         static_cast<int32_t>(right - left),
                                         static_cast<int32_t>(bottom - top), numColors, '1');
                engine.evaluateBatch(mirrored.data(), mirrored.size(), mirroredColours.data());
                // The next band's own pixels want the part's tables back.
                engine.preparePartRender(env.settings, origin, partWidth, partHeight, numColors,
                                         '1');
            }
            const int16_t* nextOwn = ownColours.data();
            const int16_t* nextMirrored = mirroredColours.data();
            for (const Run& run : runs) {
                const int16_t*& from = run.mirrored ? nextMirrored : nextOwn;
                video.putColumn(static_cast<int>(run.x), static_cast<int>(run.y), from,
                                static_cast<int>(run.rows));
                from += run.rows;
            }
            env.pc.host.keyPressed();  // for the progress display; no key ever stops it
        }
    }
    st.renderFinished = true;
    const uint32_t endTicks = env.pc.host.tickCount();
    st.elapsedSeconds = static_cast<float>((endTicks - startTicks) / 18.2);
    return std::nullopt;
}

}  // namespace vesper
