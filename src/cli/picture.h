// One picture of a parameter file, rendered as `vesperlyn render` renders it: the file
// read and checked, the video mode set, the window of the command line applied, and a
// fresh picture drawn on the virtual display with a host that has no keyboard. The
// render command writes the picture it leaves; the movie command renders every frame
// through the same steps.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "engine/deepview.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/video.h"
#include "render/render.h"
#include "render/tile.h"

namespace vesper {

// No keys ever wait, so nothing interrupts a render; the elapsed-time box, which waits
// for one, is closed at once by Enter and leaves the picture as it was.
//
// The renderer asks for keys as it goes (after every pixel in the single pass, less
// often in the others), which is when the progress bar is brought up to date. The
// clock is read only every so many polls, as many as keep the readings some tenths of a
// second apart, since reading it after every pixel would cost more than the pixel.
class BatchHost : public Host {
public:
    BatchHost(const Video& video, ProgressStyle style)
        : video_(video), progress_(stderr, style), showProgress_(style != ProgressStyle::None) {}
    ~BatchHost() override { endProgress(); }

    bool keyPressed() override;
    // Every poll finds nothing; those before the next look at the clock can be taken
    // at once.
    uint32_t quietPolls() override;
    void skipPolls(uint32_t n) override {
        if (showProgress_) polls_ += n;
    }
    uint8_t readKey() override {
        endProgress();
        return 13;
    }
    void delayMs(int) override {}
    uint32_t tickCount() override;
    int mouseReset() override { return 0; }
    uint64_t clockSeed() override;

    // Clears the bar, once the picture is complete.
    void endProgress() {
        progress_.end();
        showProgress_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr long kManyPolls = 1L << 30;

    void look();
    // The share of the screen that holds a colour, from an even sample of its pixels.
    double doneFraction() const;

    const Video& video_;
    ProgressDisplay progress_;
    bool showProgress_;
    long polls_ = 0;
    long pollsPerLook_ = 1;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastLook_ = start_;
};

// What a parameter file holds, as read for a batch render.
struct ParameterFileContents {
    FractalSettings settings;
    RenderState state;  // the resume position the file stores
    char methodKey = '1';
    bool fullView = true;
    DeepView deep;          // its deep window, when deepRead
    bool deepRead = false;  // the file has usable deep-window lines
    std::string deepNote;   // why its deep-window lines were ignored, if they were
};

// Reads `path` (after settling a write to it that was cut short). nullopt when read, else
// the message ("PATH: reason").
std::optional<std::string> readParameterFileContents(FileSystem& fs, const std::string& path,
                                                     ParameterFileContents& out);

// How to render one picture of a file: the render command's options.
struct PictureRequest {
    std::optional<int> modeIndex;  // by menu index; the adapter's default when absent
    std::optional<char> method;    // the file's own when absent
    Adapter adapter = Adapter::Vga;
    int width = 0, height = 0;  // a custom surface; 0: the mode's own size
    DeepWindowRequest window;
    // Only this part of a picture of pictureWidth x pictureHeight, on a surface of the
    // part's size (width and height are then the part's), as the whole picture's single
    // pass colours it.
    std::optional<PictureRect> part;
    int64_t pictureWidth = 0, pictureHeight = 0;
};

// Why a picture could not be rendered: a wrong argument (shown with the command's usage
// hint) or another failure.
struct PictureProblem {
    bool usage = false;
    std::string message;
};

// The checks renderParameterFile makes before it renders (the pass method, the mode on
// the adapter), made on a screen of its own: nullopt when a picture can be rendered.
std::optional<PictureProblem> checkPicture(const ParameterFileContents& file,
                                           const std::string& input, const PictureRequest& request);

// Renders a fresh picture of `file` on pc.video (made for request.adapter) with `engine`,
// exactly as the render command does; `state` ends as the render left it (its elapsed
// time). `input` names the file in messages.
std::optional<PictureProblem> renderParameterFile(const ParameterFileContents& file,
                                                  const std::string& input,
                                                  const PictureRequest& request, Pc& pc,
                                                  Engine& engine, RenderState& state);

}  // namespace vesper
