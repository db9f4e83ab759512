// The progress display of a batch render, on standard error: a bar redrawn in place on a
// terminal that understands cursor control, plain lines at every tenth done on one that
// does not, nothing when the output is not a terminal.
#pragma once
#include <cstddef>
#include <cstdio>

namespace vesper {

enum class ProgressStyle { None, Plain, Bar };

// The style for an output that is (or is not) a terminal of type `term` (TERM, may be
// null): a terminal with no type, or the dumb one, gets plain lines.
ProgressStyle progressStyle(bool terminal, const char* term);

class ProgressDisplay {
public:
    ProgressDisplay(std::FILE* out, ProgressStyle style) : out_(out), style_(style) {}

    // True when the display would show something `elapsed` seconds into the render: only
    // a render that lasts shows progress, a few times a second at most.
    bool due(double elapsed) const;
    // Shows that `fraction` (0..1) of a picture of `pixels` pixels is done.
    void show(double elapsed, double fraction, std::size_t pixels);
    // Clears the bar; nothing is shown after this.
    void end();

private:
    std::FILE* out_;
    ProgressStyle style_;
    bool barShown_ = false;
    double lastShown_ = 0;  // seconds into the render
    int tenthsShown_ = 0;   // plain lines: the tenths already reported
};

// The same for a run of frames (a movie): frames done of all, frames a second, time left.
class FrameProgress {
public:
    FrameProgress(std::FILE* out, ProgressStyle style, long total)
        : out_(out), style_(style), total_(total) {}

    // Shows that `done` frames are complete `elapsed` seconds into the run (a few times a
    // second at most, from half a second on).
    void show(long done, double elapsed);
    // Clears the bar; nothing is shown after this.
    void end();

private:
    std::FILE* out_;
    ProgressStyle style_;
    long total_;
    bool barShown_ = false;
    double lastShown_ = 0;
    int tenthsShown_ = 0;
};

}  // namespace vesper
