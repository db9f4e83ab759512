// Computing ahead: colours a pass will ask for, evaluated in a batch before it plots
// them, where the engine finds that no colour depends on the one before. The passes
// keep their order of evaluation, plotting and polling; these buffers only decide when
// the colours are computed. Internal to the render library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/context.h"

namespace vesper {

// Colours of a run of pixels whose order of evaluation is fixed before any is plotted.
// Where the colours cannot depend on one another they are computed ahead in one batch;
// otherwise each is evaluated when it is asked for. Either way the pixels count as
// evaluated only when asked for, so a pass that stops early drops the rest unseen.
class PixelRun {
public:
    explicit PixelRun(RenderContext& ctx) : ctx_(ctx) {}
    PixelRun(const PixelRun&) = delete;
    PixelRun& operator=(const PixelRun&) = delete;
    void clear() { pixels_.clear(); }
    // Makes the run `n` pixels long and returns them to be written.
    PixelPos* resize(std::size_t n) {
        pixels_.resize(n);
        return pixels_.data();
    }
    void add(int x, int y) {
        pixels_.push_back(PixelPos{static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    std::size_t size() const { return pixels_.size(); }
    // Call once the run is complete, before the first colourOf.
    void prepare();
    // Colour of the i-th pixel; i must go 0, 1, 2, ... after prepare.
    int16_t colourOf(std::size_t i);
    bool batched() const { return batched_; }
    const PixelPos& at(std::size_t i) const { return pixels_[i]; }

private:
    bool batchable() const;

    RenderContext& ctx_;
    std::vector<PixelPos> pixels_;
    std::vector<int16_t> colours_;
    bool batched_ = false;
};

// Colours computed ahead for the pixels a pass expects to ask for, where which pixels it
// asks for depends on the screen as it goes. The pass asks in the order the pixels were
// added; a pixel asked for that was not expected (or when the colours cannot be computed
// ahead) is evaluated then, and expected pixels never asked for are dropped unseen. The
// engine's last colour is left as if only the pixels asked for had been evaluated.
class Speculation {
public:
    explicit Speculation(RenderContext& ctx) : ctx_(ctx) {}
    ~Speculation() { done(); }
    Speculation(const Speculation&) = delete;
    Speculation& operator=(const Speculation&) = delete;
    // A pixel outside the tables is never computed ahead (asking for it gives 0, as ever).
    void add(int x, int y) {
        if (ctx_.inTables(x, y))
            run_.push_back(PixelPos{static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    // Computes the expected pixels; call once they are all added.
    void prepare();
    int16_t colourAt(int x, int y);
    // Ends the round and empties the list.
    void done();

private:
    RenderContext& ctx_;
    std::vector<PixelPos> run_;
    std::vector<int16_t> colours_;
    std::size_t cursor_ = 0;
    bool batched_ = false;
    int16_t lastColour_ = 0;  // the engine's last colour as the pixels asked for leave it
};

}  // namespace vesper
