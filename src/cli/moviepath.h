// The windows of a zoom movie: from keyframe to keyframe the width changes by the same
// factor every frame (a steady zoom speed), and the centre moves so that one point of the
// plane stays where it is on the screen. That point is the fixed point of the zoom that
// takes one keyframe's window onto the next; the picture then grows (or shrinks) about a
// point that does not move, with no sideways drift, which the eye reads as one steady
// zoom, and the next keyframe's centre, when it lies in the window, stays on the screen
// all the way. It works out as a centre that moves linearly with the width:
//
//   w(t) = wa * (wb / wa)^t,   c(t) = a + (b - a) * (wa - w(t)) / (wa - wb)
//
// and, for two keyframes of one width (a pan), a centre that moves linearly with t.
// Everything is computed in MPFR at the precision the depth needs, so deep movies work.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/deepview.h"

namespace vesper {

// One frame's window as `vesperlyn render --center RE IM --width W --iter N` takes it.
struct MovieWindow {
    std::string centreRe, centreIm, width;  // decimal texts
    int64_t iterations = 0;                 // the limit, 1 .. 2^31-1
};

// The frames of a movie through `keys` (at least two, each passing checkDeepView, each
// maxIterations the keyframe's limit, above 0) with `framesPerSegment` frames for each
// pair of keyframes: (keys - 1) * framesPerSegment frames in all, the first showing the
// first keyframe and the last the last one, evenly spaced in time in between (a keyframe
// between them is passed through at its moment, which need not fall on a frame).
class MoviePath {
public:
    MoviePath(std::vector<DeepView> keys, long framesPerSegment);

    long frameCount() const { return frames_; }
    // Frame `index` (0 .. frameCount() - 1). The iteration limit moves linearly in time
    // from keyframe to keyframe.
    MovieWindow frame(long index) const;

private:
    std::vector<DeepView> keys_;
    long frames_;
};

}  // namespace vesper
