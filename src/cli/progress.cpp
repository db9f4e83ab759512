/*
 * Turns elapsed time and work done into a rate and an estimate of the time left, written as one
 * line redrawn in place or as separate lines. The style steers each show call, and the last time
 * and tenth reported hold back output. For a picture the time limit sits in due, apart from show,
 * while the frame display checks it inside show. Calling end erases the bar and silences the
 * display.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vesper {

ProgressStyle progressStyle(bool terminal, const char* term) {
    if (!terminal) return ProgressStyle::None;
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return ProgressStyle::Plain;
    return ProgressStyle::Bar;
}

bool ProgressDisplay::due(double elapsed) const {
    return style_ != ProgressStyle::None && elapsed >= 1.0 && elapsed - lastShown_ >= 0.25;
}

void ProgressDisplay::show(double elapsed, double fraction, std::size_t pixels) {
    if (style_ == ProgressStyle::None) return;
    lastShown_ = elapsed;
    // Not complete until the renderer says so (guessing refines a full screen).
    const double f = std::clamp(fraction, 0.0, 0.99);
    const int tenths = static_cast<int>(f * 10);
    // Tenths start at 0 and f stops at 0.99, so plain output runs from 10% to 90% at most, one
    // line per new tenth.
    if (style_ == ProgressStyle::Plain && tenths <= tenthsShown_) return;
    const double perSecond = elapsed > 0 ? f * static_cast<double>(pixels) / elapsed : 0;
    char left[32] = "--:--";
    if (f > 0.001) {
        // Assumes the rest goes at the average pace so far: 30 s at f = 0.25 leaves 30 * 0.75 /
        // 0.25 = 90 s, shown as 1:30.
        const long secs = static_cast<long>(elapsed * (1 - f) / f + 0.5);
        std::snprintf(left, sizeof left, "%ld:%02ld", secs / 60, secs % 60);
    }
    if (style_ == ProgressStyle::Plain) {
        tenthsShown_ = tenths;
        std::fprintf(out_, "%3d%%  %.2f Mpixels/s  %s left\n", tenths * 10, perSecond / 1e6, left);
    } else {
        const int width = 30;
        const int filled = static_cast<int>(f * width);
        // The carriage return overwrites the previous bar, and the closing escape erases what a
        // longer one left behind.
        std::fprintf(out_, "\r[%s%s] %3d%%  %.2f Mpixels/s  %s left\033[K",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), '.').c_str(),
                     static_cast<int>(f * 100), perSecond / 1e6, left);
        barShown_ = true;
    }
    std::fflush(out_);
}

void ProgressDisplay::end() {
    if (barShown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
    barShown_ = false;
    // From here due is false and show returns at once, so a late call cannot redraw the bar.
    style_ = ProgressStyle::None;
}

void FrameProgress::show(long done, double elapsed) {
    // The half-second minimum also keeps elapsed above zero for the division below.
    if (style_ == ProgressStyle::None || elapsed < 0.5 || elapsed - lastShown_ < 0.25) return;
    const double f = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1;
    const int tenths = static_cast<int>(f * 10);
    if (style_ == ProgressStyle::Plain && tenths <= tenthsShown_) return;
    lastShown_ = elapsed;
    const double rate = static_cast<double>(done) / elapsed;
    char left[32] = "--:--";
    if (done > 0) {
        // With 50 of 200 frames done in 10 s, the rate is 5 and 150 / 5 gives 0:30.
        const long secs = std::lround(static_cast<double>(total_ - done) / rate);
        std::snprintf(left, sizeof left, "%ld:%02ld", secs / 60, secs % 60);
    }
    if (style_ == ProgressStyle::Plain) {
        tenthsShown_ = tenths;
        std::fprintf(out_, "%ld/%ld frames  %.1f frames/s  %s left\n", done, total_, rate, left);
    } else {
        const int width = 30;
        const int filled = static_cast<int>(f * width);
        std::fprintf(out_, "\r[%s%s] %ld/%ld frames  %.1f frames/s  %s left\033[K",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), '.').c_str(), done,
                     total_, rate, left);
        barShown_ = true;
    }
    std::fflush(out_);
}

void FrameProgress::end() {
    if (barShown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
    barShown_ = false;
    style_ = ProgressStyle::None;
}

}  // namespace vesper
