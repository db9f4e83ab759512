// Tesseral subdivision ("T"): evaluate a rectangle's border; fill it when the border is
// of one colour, otherwise cut it along its longer side, evaluate the cut and recurse,
// depth-first. It keeps no state: on a resume, edges and rectangles already coloured on
// the screen are passed over.
//
// Where several cores share the work, a predictor first walks the same subdivision on a
// shadow of the screen level by level, computing the cuts of every rectangle of a level
// in one batch (rectangles are independent once their border is known); the pass then
// runs as ever and finds its colours in the memo. What the shadow did not foresee is
// computed when the pass asks for it, an edge at a time.
#include <algorithm>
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
                const uint64_t second = n.path | (uint64_t{1} << (63 - n.depth));
                const int depth = n.depth + 1;
                if (e.isRow) {
                    next.push_back(Node{Rect{r.x1, r.y1, r.x2, e.fixed}, n.path, depth});
                    next.push_back(Node{Rect{r.x1, e.fixed, r.x2, r.y2}, second, depth});
                } else {
                    next.push_back(Node{Rect{r.x1, r.y1, e.fixed, r.y2}, n.path, depth});
                    next.push_back(Node{Rect{e.fixed, r.y1, r.x2, r.y2}, second, depth});
                }
            }
            level.swap(next);
        }
        return streamInsides(small) && complete;
    }

private:
    // A rectangle of the walk and the way to it from the region, first halves as 0 bits
    // from the top: in the order of these paths the depth-first pass reaches them.
    struct Node {
        Rect rect;
        uint64_t path;
        int depth;
    };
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

}  // namespace

void tesseralPass(RenderContext& ctx, int x1, int y1, int x2, int y2) {
    const Rect region{x1, y1, x2, y2};
    const bool predicted = ctx.predicting() && Predictor(ctx).run(region);
    Pass pass(ctx, predicted);
    for (int side = 0; side < 4; ++side) pass.computeEdge(regionEdge(region, side));
    int c = 0;
    if (borderIsUniform(screenRead(ctx), region, c)) {
        ctx.fillBlock(x1, y1, x2, y2, c);
    } else {
        pass.subdivide(region);
    }
    ctx.state.renderFinished = !ctx.keyWaiting();
    while (ctx.keyWaiting()) ctx.readKey();
}

}  // namespace vesper
