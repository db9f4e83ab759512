// Tesseral subdivision ("T"): evaluate a rectangle's border; fill it when the border is
// of one colour, otherwise cut it along its longer side, evaluate the cut and recurse,
// depth-first. It keeps no state: on a resume, edges and rectangles already coloured on
// the screen are passed over.
//
// A fresh picture whose polls cannot find a key is subdivided level by level, by every
// thread at once where there are several (the shared walk below). Elsewhere a predictor first
// walks the same subdivision on a shadow of the screen level by level, computing the cuts
// of every rectangle of a level in one batch (rectangles are independent once their
// border is known); the pass then runs as ever and finds its colours in the memo. What
// the shadow did not foresee is computed when the pass asks for it, an edge at a time.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "render/passes.h"
#include "render/shadow.h"

namespace vesper {

namespace {

struct Rect {
    int x1, y1, x2, y2;
};

// One edge: row `fixed` from a to b, or column `fixed` from a to b.
struct Edge {
    bool isRow;
    int a, b, fixed;
    PixelPos at(int i) const {
        return isRow ? PixelPos{static_cast<int16_t>(i), static_cast<int16_t>(fixed)}
                     : PixelPos{static_cast<int16_t>(fixed), static_cast<int16_t>(i)};
    }
};

// The edge is computed unless an inner pixel already holds a colour (off the screen
// reads -1, which counts as one). `get` reads the screen or its shadow.
template <class Get>
bool edgeWanted(const Edge& e, const Get& get) {
    for (int i = e.a + 1; i <= e.b - 1; ++i) {
        const PixelPos p = e.at(i);
        if (get(p.x, p.y) != 0) return false;
    }
    return true;
}

// Every pixel of the four sides has the colour of the top-left corner; sides read top,
// bottom, left, right. Uncomputed pixels (0) take part like any colour.
template <class Get>
bool borderIsUniform(const Get& get, const Rect& r, int& colour) {
    const int c = get(r.x1, r.y1);
    for (int x = r.x1; x <= r.x2; ++x) {
        if (get(x, r.y1) != c) return false;
    }
    for (int x = r.x1; x <= r.x2; ++x) {
        if (get(x, r.y2) != c) return false;
    }
    for (int y = r.y1; y <= r.y2; ++y) {
        if (get(r.x1, y) != c) return false;
    }
    for (int y = r.y1; y <= r.y2; ++y) {
        if (get(r.x2, y) != c) return false;
    }
    colour = c;
    return true;
}

// The cut of a rectangle that is neither uniform nor too thin: a row when it is taller
// than wide, otherwise a column.
Edge cutOf(const Rect& r) {
    if (r.y2 - r.y1 > r.x2 - r.x1) return Edge{true, r.x1, r.x2, r.y1 + (r.y2 - r.y1) / 2};
    return Edge{false, r.y1, r.y2, r.x1 + (r.x2 - r.x1) / 2};
}

// One or two pixels high or wide: everything lies on the computed border.
bool tooThin(const Rect& r) { return (r.y2 - r.y1) / 2 == 0 || (r.x2 - r.x1) / 2 == 0; }

Edge regionEdge(const Rect& r, int side) {
    switch (side) {
        case 0:
            return Edge{true, r.x1, r.x2, r.y1};
        case 1:
            return Edge{true, r.x1, r.x2, r.y2};
        case 2:
            return Edge{false, r.y1, r.y2, r.x1};
        default:
            return Edge{false, r.y1, r.y2, r.x2};
    }
}

// Reads of a screen or its shadow, -1 off it, straight from its pixels.
struct Read {
    const uint8_t* pixels;
    std::size_t columns;
    std::size_t rows;
    int operator()(int x, int y) const {
        const auto cx = static_cast<std::size_t>(x);
        const auto cy = static_cast<std::size_t>(y);
        return cx < columns && cy < rows ? pixels[cy * columns + cx] : -1;
    }
};

Read screenRead(const RenderContext& ctx) {
    return Read{ctx.video.pixels().data(), static_cast<std::size_t>(ctx.video.width()),
                static_cast<std::size_t>(ctx.video.height())};
}

// A rectangle and the way to it from the region, first halves as 0 bits from the top,
// with its depth: the depth-first pass reaches nodes in increasing (path, depth).
struct Node {
    Rect rect;
    uint64_t path;
    int depth;
};

// The two halves of n that its cut makes, in the order the pass takes them.
void pushHalves(std::vector<Node>& next, const Node& n, const Edge& cut) {
    const Rect& r = n.rect;
    const uint64_t second = n.path | (uint64_t{1} << (63 - n.depth));
    const int depth = n.depth + 1;
    if (cut.isRow) {
        next.push_back(Node{Rect{r.x1, r.y1, r.x2, cut.fixed}, n.path, depth});
        next.push_back(Node{Rect{r.x1, cut.fixed, r.x2, r.y2}, second, depth});
    } else {
        next.push_back(Node{Rect{r.x1, r.y1, cut.fixed, r.y2}, n.path, depth});
        next.push_back(Node{Rect{cut.fixed, r.y1, r.x2, r.y2}, second, depth});
    }
}

// The pass's own work, on the screen.
class Pass {
public:
    Pass(RenderContext& ctx, bool predicted)
        : ctx_(ctx), read_(screenRead(ctx)), predicted_(predicted) {}

    void computeEdge(const Edge& e) {
        if (!edgeWanted(e, read_)) return;
        // What the memo lacks is computed together before the first is plotted; after a
        // whole prediction it is as a rule all there, and a pixel it missed is computed
        // alone.
        if (ctx_.memoising() && !predicted_) {
            pixels_.clear();
            for (int i = e.a; i <= e.b; ++i) pixels_.push_back(e.at(i));
            ctx_.computeAhead(pixels_, colours_);
        }
        for (int i = e.a; i <= e.b; ++i) {
            const PixelPos p = e.at(i);
            ctx_.plotPixel(p.x, p.y, ctx_.evaluate(p.x, p.y));
        }
    }

    void subdivide(const Rect& r) {
        if (ctx_.keyWaiting()) return;  // left waiting; the pass drains it
        int c = 0;
        if (borderIsUniform(read_, r, c)) {
            // A coloured inner corner means the rectangle was filled or mirrored before.
            if (ctx_.getPixel(r.x1 + 1, r.y1 + 1) == 0) ctx_.fillBlock(r.x1, r.y1, r.x2, r.y2, c);
            return;
        }
        if (tooThin(r)) return;
        const Edge cut = cutOf(r);
        computeEdge(cut);
        if (cut.isRow) {
            subdivide(Rect{r.x1, r.y1, r.x2, cut.fixed});
            subdivide(Rect{r.x1, cut.fixed, r.x2, r.y2});
        } else {
            subdivide(Rect{r.x1, r.y1, cut.fixed, r.y2});
            subdivide(Rect{cut.fixed, r.y1, r.x2, r.y2});
        }
    }

private:
    RenderContext& ctx_;
    const Read read_;
    const bool predicted_;
    std::vector<PixelPos> pixels_;
    std::vector<int16_t> colours_;
};

// The subdivision of the region walked on a shadow of the screen, level by level, so
// that the colours the pass will ask for are in the memo before it starts. Rectangles
// that are small when they need cutting are not walked further: all their inner pixels
// are streamed, in the order the pass reaches them, and computed while it works.
class Predictor {
public:
    explicit Predictor(RenderContext& ctx)
        : ctx_(ctx),
          shadow_(ctx),
          columns_(static_cast<std::size_t>(ctx.video.width())),
          rows_(static_cast<std::size_t>(ctx.video.height())) {}

    // False when the prediction stopped short (a picture so large that its lists would
    // cost more memory than they are worth): the pass then computes an edge at a time
    // what the memo lacks.
    bool run(const Rect& region) {
        // The region's edges go one at a time: each decides by the ones before.
        for (int side = 0; side < 4; ++side) {
            const Edge e = regionEdge(region, side);
            if (!wanted(e)) continue;
            pixels_.clear();
            list(e);
            ctx_.computeAhead(pixels_, colours_);
            if (!plot(e)) return false;
        }
        int c = 0;
        if (borderIsUniform(read(), region, c)) return true;
        std::vector<Node> level{Node{region, 0, 0}};
        std::vector<Node> cut;  // rectangles whose cut this level's batch computes
        std::vector<Node> next;
        std::vector<Node> small;
        bool complete = true;
        while (!level.empty()) {
            pixels_.clear();
            cut.clear();
            for (const Node& n : level) {
                const Rect& r = n.rect;
                if (borderIsUniform(read(), r, c)) {
                    if (shadow_.get(r.x1 + 1, r.y1 + 1) == 0)
                        shadow_.fill(r.x1, r.y1, r.x2, r.y2, c);
                    continue;
                }
                if (tooThin(r)) continue;
                if (r.x2 - r.x1 <= kSmall && r.y2 - r.y1 <= kSmall) {
                    small.push_back(n);
                    continue;
                }
                cut.push_back(n);
                const Edge e = cutOf(r);
                if (wanted(e)) list(e);
            }
            if (pixels_.size() > kMaxListed) return false;
            ctx_.computeAhead(pixels_, colours_);
            next.clear();
            for (const Node& n : cut) {
                const Rect& r = n.rect;
                const Edge e = cutOf(r);
                // An edge the shadow cannot colour leaves its rectangle to the pass.
                if (wanted(e) && !plot(e)) {
                    complete = false;
                    continue;
                }
                pushHalves(next, n, e);
            }
            level.swap(next);
        }
        return streamInsides(small) && complete;
    }

private:
    static constexpr int kSmall = 8;
    static constexpr std::size_t kMaxListed = std::size_t{1} << 26;

    bool streamInsides(std::vector<Node>& small) {
        std::sort(small.begin(), small.end(),
                  [](const Node& a, const Node& b) { return a.path < b.path; });
        std::size_t total = 0;
        for (const Node& n : small)
            total += static_cast<std::size_t>(n.rect.x2 - n.rect.x1 - 1) *
                     static_cast<std::size_t>(n.rect.y2 - n.rect.y1 - 1);
        if (total > kMaxListed) return false;
        std::vector<PixelPos> pixels;
        pixels.reserve(total);
        for (const Node& n : small) {
            for (int x = n.rect.x1 + 1; x < n.rect.x2; ++x)
                for (int y = n.rect.y1 + 1; y < n.rect.y2; ++y)
                    pixels.push_back(PixelPos{static_cast<int16_t>(x), static_cast<int16_t>(y)});
        }
        ctx_.streamAhead(std::move(pixels));
        return true;
    }
    Read read() const { return Read{shadow_.data(), columns_, rows_}; }
    bool wanted(const Edge& e) const { return edgeWanted(e, read()); }
    void list(const Edge& e) {
        for (int i = e.a; i <= e.b; ++i) pixels_.push_back(e.at(i));
    }
    // Plots the edge on the shadow as the pass will; false when a colour is not known
    // (a pixel beyond the tables, or a colour the memo does not keep).
    bool plot(const Edge& e) {
        for (int i = e.a; i <= e.b; ++i) {
            const PixelPos p = e.at(i);
            const int colour = ctx_.memoColour(p.x, p.y);
            if (colour < 0) return false;
            shadow_.plot(p.x, p.y, colour);
        }
        return true;
    }

    RenderContext& ctx_;
    ShadowScreen shadow_;
    std::size_t columns_;
    std::size_t rows_;
    std::vector<PixelPos> pixels_;
    std::vector<int16_t> colours_;
};

// ---- The shared walk ----------------------------------------------------------------
//
// In a fresh picture where no poll of the pass can find a key, the rectangles below a cut
// are independent: each reads only its own border, which the cuts above it coloured, and
// writes only its inside, its cut and their mirror images (mirrored about a row or a
// column, those land outside the region). So the first levels are walked here, and the
// rectangles they leave are shared out among the pool's threads (or taken in turn by the
// one thread there is), each walking its own level by level, so that the cuts of many
// rectangles fill the vector lanes together.
// Everything else the pass leaves follows from the walk: one poll a rectangle, the
// engine's last colour from the last cut's last pixel and the drawing colour from the
// last cut or fill, last in the depth-first order.
//
// The walk relies on the region's inside being blank when it starts, so that a pixel
// there is written once, by its own rectangle, with its own colour: a cut's ends inside
// the region are then already what the pass would plot again, and only ends on the
// region's edges (which may hold another region's mirror image) are plotted anew.

// The inside of a region the walk is worth setting up for; smaller ones (and every one a
// key script's bounded quiet polls cover) take the serial pass.
constexpr uint64_t kMinSharedInside = uint64_t{1} << 14;

bool before(const Node& a, const Node& b) {
    return a.path != b.path ? a.path < b.path : a.depth < b.depth;
}

// What one part of the walk did, reduced to what the pass leaves behind.
struct Trail {
    uint64_t polls = 0;
    bool cut = false;  // lastCut holds the latest cut
    Node lastCut{};
    bool fill = false;
    Node lastFill{};
    int fillColour = 0;

    void noteCut(const Node& n) {
        if (!cut || before(lastCut, n)) lastCut = n;
        cut = true;
    }
    void noteFill(const Node& n, int colour) {
        if (!fill || before(lastFill, n)) {
            lastFill = n;
            fillColour = colour;
        }
        fill = true;
    }
    void merge(const Trail& t) {
        polls += t.polls;
        if (t.cut) noteCut(t.lastCut);
        if (t.fill) noteFill(t.lastFill, t.fillColour);
    }
};

// The screen as the walk's threads write it: each its own pixels and their mirror images.
class SharedScreen {
public:
    SharedScreen(RenderContext& ctx, const Rect& region) : screen_(ctx), region_(region) {}

    Read read() const {
        return Read{screen_.pixels(), static_cast<std::size_t>(screen_.columns()),
                    static_cast<std::size_t>(screen_.rows())};
    }
    uint8_t stored(int colour) const { return screen_.stored(colour); }
    bool onRegionEdge(PixelPos p) const {
        return p.x == region_.x1 || p.x == region_.x2 || p.y == region_.y1 || p.y == region_.y2;
    }
    // A pixel of the region and its mirror image.
    void plot(int x, int y, uint8_t c) { screen_.plot(x, y, c); }
    // A pixel on the region's edge, as plotting it again leaves it.
    void replot(int x, int y, uint8_t c) {
        int mx = 0, my = 0;
        if (screen_.at(x, y) != c || (screen_.mirror(x, y, mx, my) && screen_.at(mx, my) != c))
            plot(x, y, c);
    }
    // The inside of a uniform rectangle, and its mirror image: its border holds c already.
    void fillInside(const Rect& r, uint8_t c) {
        const int x1 = r.x1 + 1, x2 = r.x2 - 1;
        if (x1 > x2 || r.y1 + 1 > r.y2 - 1) return;
        const int axisRow = screen_.axisRow();
        for (int y = r.y1 + 1; y <= r.y2 - 1; ++y) {
            std::fill(&screen_.at(x1, y), &screen_.at(x2, y) + 1, c);
            if (screen_.kind() == -2) {
                const int my = axisRow + std::abs(axisRow - y);
                if (my != y && my < screen_.rows())
                    std::fill(&screen_.at(x1, my), &screen_.at(x2, my) + 1, c);
            } else if (screen_.kind() == -1) {
                for (int x = x1; x <= x2; ++x) {
                    int mx = 0, my = 0;
                    if (screen_.mirror(x, y, mx, my)) screen_.at(mx, my) = c;
                }
            }
        }
    }
    // Once the region's edges are computed: every pixel of them matches its mirror image,
    // so that a fill that plots a border again changes nothing there.
    bool edgesMatchMirrors() const {
        for (int side = 0; side < 4; ++side) {
            const Edge e = regionEdge(region_, side);
            for (int i = e.a; i <= e.b; ++i) {
                const PixelPos p = e.at(i);
                int mx = 0, my = 0;
                if (screen_.mirror(p.x, p.y, mx, my) && screen_.at(mx, my) != screen_.at(p.x, p.y))
                    return false;
            }
        }
        return true;
    }

private:
    const DirectScreen screen_;
    const Rect region_;
};

// The walk of one set of rectangles, level by level: every rectangle of a level is taken
// as subdivide takes it, and the cuts of the level are computed together.
class Walker {
public:
    explicit Walker(SharedScreen& screen) : screen_(screen), read_(screen.read()) {}

    // compute(pixels, count, colours) computes a level's cuts.
    template <class Compute>
    void walk(std::vector<Node>& level, Trail& trail, const Compute& compute,
              std::size_t stopAt = 0) {
        while (!level.empty() && (stopAt == 0 || level.size() < stopAt)) {
            cuts_.clear();
            pixels_.clear();
            for (const Node& n : level) visit(n, trail);
            colours_.resize(pixels_.size());
            if (!pixels_.empty()) compute(pixels_.data(), pixels_.size(), colours_.data());
            level.clear();
            plotCuts(trail, level);
        }
    }

private:
    void visit(const Node& n, Trail& trail) {
        ++trail.polls;
        const Rect& r = n.rect;
        int c = 0;
        if (borderIsUniform(read_, r, c)) {
            // Inside the region nothing is coloured before its rectangle is taken: only a
            // rectangle too thin to have an inside can find its inner corner coloured.
            if (read_(r.x1 + 1, r.y1 + 1) == 0) {
                screen_.fillInside(r, static_cast<uint8_t>(c));
                trail.noteFill(n, c);
            }
            return;
        }
        if (tooThin(r)) return;
        // The cut's inner pixels are blank, so it is wanted; its ends are computed only
        // where they lie on the region's edges.
        const Edge e = cutOf(r);
        cuts_.push_back(n);
        if (screen_.onRegionEdge(e.at(e.a))) pixels_.push_back(e.at(e.a));
        for (int i = e.a + 1; i <= e.b - 1; ++i) pixels_.push_back(e.at(i));
        if (screen_.onRegionEdge(e.at(e.b))) pixels_.push_back(e.at(e.b));
    }

    void plotCuts(Trail& trail, std::vector<Node>& next) {
        std::size_t k = 0;
        for (const Node& n : cuts_) {
            const Rect& r = n.rect;
            const Edge e = cutOf(r);
            for (int i = e.a; i <= e.b; ++i) {
                const PixelPos p = e.at(i);
                if (i > e.a && i < e.b) {
                    screen_.plot(p.x, p.y, screen_.stored(colours_[k++]));
                } else if (screen_.onRegionEdge(p)) {
                    screen_.replot(p.x, p.y, screen_.stored(colours_[k++]));
                }
            }
            trail.noteCut(n);
            pushHalves(next, n, e);
        }
    }

    SharedScreen& screen_;
    const Read read_;
    std::vector<Node> cuts_;
    std::vector<PixelPos> pixels_;
    std::vector<int16_t> colours_;
};

// Whether the region may be walked level by level, as far as can be told before
// its edges are computed.
bool sharedWalkFits(RenderContext& ctx, const Rect& region) {
    RenderEnv& env = ctx.env;
    // Mirrored about a point, a pixel of the axis row plots its partner on the same row,
    // which another rectangle's border may hold.
    const bool mirrorsAllowed = !ctx.mirrors() || ctx.symmetryKind == -1 || ctx.symmetryKind == -2;
    const uint64_t inside = static_cast<uint64_t>(region.x2 - region.x1 - 1) *
                            static_cast<uint64_t>(region.y2 - region.y1 - 1);
    // Every subdivide polls once, and each cut has inner pixels of its own inside the
    // region (the edges poll nothing).
    const uint64_t mostPolls = 2 * inside + 1;
    if (!ctx.fresh || env.onEvaluate || env.onCompute || env.colourSource || env.engine.deep() ||
        !mirrorsAllowed || tooThin(region) || inside < kMinSharedInside || mostPolls > UINT32_MAX ||
        !ctx.canComputeAhead(region.x2, region.y2) || !ctx.quietFor(mostPolls) ||
        !env.engine.prepareHere())
        return false;
    // The region's inside is blank (the tables, and so the screen, hold it).
    const Read read = screenRead(ctx);
    for (int y = region.y1 + 1; y <= region.y2 - 1; ++y) {
        const uint8_t* row = read.pixels + static_cast<std::size_t>(y) * read.columns +
                             static_cast<std::size_t>(region.x1 + 1);
        if (std::any_of(row, row + (region.x2 - region.x1 - 1), [](uint8_t b) { return b != 0; }))
            return false;
    }
    return true;
}

// The subdivision of a region that sharedWalkFits, whose edges are computed and not
// uniform, by every thread; false, nothing done, where the walk cannot guarantee the
// serial pass's outcome.
bool walkShared(RenderContext& ctx, const Rect& region) {
    Engine& engine = ctx.env.engine;
    SharedScreen screen(ctx, region);
    if (!screen.edgesMatchMirrors()) return false;

    // The first levels on this thread, their cuts over the pool, until there are enough
    // rectangles for every thread to take many in turn.
    const int threads = engine.threads();
    Trail trail;
    std::vector<Node> level{Node{region, 0, 0}};
    Walker(screen).walk(
        level, trail,
        [&](const PixelPos* p, std::size_t n, int16_t* c) { engine.evaluateBatch(p, n, c); },
        static_cast<std::size_t>(threads) * 32);
    std::vector<Trail> trails(static_cast<std::size_t>(threads));
    std::atomic<std::size_t> taken{0};
    engine.runOnThreads(threads, [&](int t) {
        Walker walker(screen);
        Trail mine;
        std::vector<Node> own;
        const auto here = [&](const PixelPos* p, std::size_t n, int16_t* c) {
            engine.evaluateHere(p, n, c);
        };
        for (;;) {
            const std::size_t i = taken.fetch_add(1, std::memory_order_relaxed);
            if (i >= level.size()) break;
            own.assign(1, level[i]);
            walker.walk(own, mine, here);
        }
        trails[static_cast<std::size_t>(t)] = mine;
    });
    for (const Trail& t : trails) trail.merge(t);

    // The region's first subdivide cuts it, so there is a last cut.
    assert(trail.cut);
    ctx.takeQuietPolls(static_cast<uint32_t>(trail.polls));
    const Edge last = cutOf(trail.lastCut.rect);
    const PixelPos end = last.at(last.b);
    const bool fillLast = trail.fill && before(trail.lastCut, trail.lastFill);
    ctx.video.setColor(fillLast ? trail.fillColour : ctx.video.getPixel(end.x, end.y));
    const int16_t asked = engine.evaluatePixel(end.x, end.y);
    ctx.settleLastColour(&asked);
    return true;
}
}  // namespace

void tesseralPass(RenderContext& ctx, int x1, int y1, int x2, int y2) {
    const Rect region{x1, y1, x2, y2};
    const bool shared = sharedWalkFits(ctx, region);
    const bool predicted = !shared && ctx.predicting() && Predictor(ctx).run(region);
    Pass pass(ctx, predicted);
    for (int side = 0; side < 4; ++side) pass.computeEdge(regionEdge(region, side));
    int c = 0;
    if (borderIsUniform(screenRead(ctx), region, c)) {
        ctx.fillBlock(x1, y1, x2, y2, c);
    } else if (!shared || !walkShared(ctx, region)) {
        pass.subdivide(region);
    }
    ctx.state.renderFinished = !ctx.keyWaiting();
    while (ctx.keyWaiting()) ctx.readKey();
}

}  // namespace vesper
