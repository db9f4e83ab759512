// Computing ahead (ahead.h): the runs of pixels guessing and tesseral subdivision ask
// for, evaluated by the engine in one batch where it finds that no colour depends on
// the one before, and handed out one by one as if each were evaluated when asked for.
#include "render/ahead.h"

#include <algorithm>

namespace vesper {

bool PixelRun::batchable() const {
    return ctx_.batchable_ && !pixels_.empty() &&
           std::all_of(pixels_.begin(), pixels_.end(),
                       [this](const PixelPos& p) { return ctx_.inTables(p.x, p.y); });
}

void PixelRun::prepare() {
    batched_ = batchable();
    if (!batched_) return;
    colours_.resize(pixels_.size());
    ctx_.env.engine.evaluateBatch(pixels_.data(), pixels_.size(), colours_.data());
}

int16_t PixelRun::colourOf(std::size_t i) {
    const PixelPos& p = pixels_[i];
    if (!batched_) return ctx_.evaluate(p.x, p.y);
    if (ctx_.env.onEvaluate) ctx_.env.onEvaluate(p.x, p.y);
    return colours_[i];
}

void Speculation::prepare() {
    cursor_ = 0;
    lastColour_ = ctx_.env.engine.lastColour();
    batched_ = ctx_.batchable_ && !run_.empty();
    if (!batched_) return;
    colours_.resize(run_.size());
    ctx_.env.engine.evaluateBatch(run_.data(), run_.size(), colours_.data());
}

int16_t Speculation::colourAt(int x, int y) {
    if (batched_) {
        for (std::size_t i = cursor_; i < run_.size(); ++i) {
            if (run_[i].x != x || run_[i].y != y) continue;
            cursor_ = i + 1;
            if (ctx_.env.onEvaluate)
                ctx_.env.onEvaluate(static_cast<int16_t>(x), static_cast<int16_t>(y));
            lastColour_ = colours_[i];
            return colours_[i];
        }
    }
    // Not expected: evaluated now (its colour cannot depend on the last one when the
    // rest were computed ahead).
    const int16_t colour = ctx_.evaluate(x, y);
    lastColour_ = ctx_.env.engine.lastColour();
    return colour;
}

void Speculation::done() {
    if (batched_) ctx_.env.engine.setLastColour(lastColour_);
    batched_ = false;
    run_.clear();
    cursor_ = 0;
}

}  // namespace vesper
