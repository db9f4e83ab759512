/*
 * Renders one picture of a parameter file without a keyboard and keeps a progress bar going
 * meanwhile. The file is first read into ParameterFileContents; checkPicture can then try a
 * request on a throwaway screen, and renderParameterFile draws it. Both go through setUp, so they
 * refuse the same pass methods and modes. The render works on copies of the file's settings and
 * state, so the same contents can serve again. BatchHost finds no key at any poll but uses the
 * polls to pace the bar.
 */
#include "cli/picture.h"

#include <algorithm>
#include <vector>

#include "engine/deepwindow.h"
#include "files/paramfile.h"
#include "platform/videomodes.h"

namespace vesper {

namespace {

const char* adapterName(Adapter a) {
    switch (a) {
        case Adapter::Vga:
            return "VGA";
        case Adapter::Ega:
            return "EGA";
        case Adapter::Cga:
            return "CGA";
        case Adapter::Hercules:
            return "Hercules";
    }
    return "?";
}

}  // namespace

bool BatchHost::keyPressed() {
    if (showProgress_ && ++polls_ >= pollsPerLook_) {
        polls_ = 0;
        look();
    }
    return false;
}

uint32_t BatchHost::quietPolls() {
    if (!showProgress_) return kManyPolls;
    // The poll that looks is left out: with pollsPerLook_ at 8 and polls_ at 3, four polls may be
    // skipped, which brings polls_ to 7, and the next keyPressed makes it 8 and looks. Skipping
    // more than this number would make the look late.
    return static_cast<uint32_t>(std::min<long>(pollsPerLook_ - polls_ - 1, kManyPolls));
}

uint32_t BatchHost::tickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    return static_cast<uint32_t>(static_cast<double>(ms) * 18.2 / 1000.0);
}

uint64_t BatchHost::clockSeed() {
    return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

void BatchHost::look() {
    const auto now = Clock::now();
    const double sinceLook = std::chrono::duration<double>(now - lastLook_).count();
    lastLook_ = now;
    // The interval steers itself by factors of two: 16 polls that took 0.02 s become 32, 16 that
    // took 0.5 s become 8, and a time from 0.05 to 0.4 s changes nothing. The count stays between
    // 1 and 2^20.
    if (sinceLook < 0.05 && pollsPerLook_ < (1 << 20)) pollsPerLook_ *= 2;
    if (sinceLook > 0.4 && pollsPerLook_ > 1) pollsPerLook_ /= 2;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (progress_.due(elapsed)) progress_.show(elapsed, doneFraction(), video_.pixels().size());
}

double BatchHost::doneFraction() const {
    const std::vector<uint8_t>& pixels = video_.pixels();
    if (pixels.empty()) return 0;
    // At 640 x 480 the 307200 pixels give 4096 samples, every 75th pixel; a screen with fewer than
    // 4096 has each pixel read once. Colour 0 counts as not yet drawn, so a finished picture that
    // uses it can end below 1.
    const std::size_t samples = std::min<std::size_t>(pixels.size(), 4096);
    std::size_t coloured = 0;
    for (std::size_t i = 0; i < samples; ++i)
        if (pixels[i * pixels.size() / samples] != 0) ++coloured;
    return static_cast<double>(coloured) / static_cast<double>(samples);
}

std::optional<std::string> readParameterFileContents(FileSystem& fs, const std::string& path,
                                                     ParameterFileContents& out) {
    fs.settleInterruptedWrite(path);
    std::string why;
    auto bytes = fs.readFile(path, 4u << 20, &why);
    if (!bytes) return path + ": " + why;
    if (readParameters(*bytes,
                       StoredParams{out.settings, out.state.resumeX, out.state.resumeY,
                                    out.methodKey, out.fullView},
                       &out.deep, &out.deepRead, &out.deepNote) == 0)
        return path + ": empty parameter file";
    return std::nullopt;
}

namespace {

// The pass method and the mode, set for the picture: as the render command checks them.
std::optional<PictureProblem> setUp(const ParameterFileContents& file, const std::string& input,
                                    const PictureRequest& request, Video& video,
                                    FractalSettings& settings, char& methodKey) {
    // The request's method wins over the file's, so --method can get a file with an unusable key
    // rendered.
    methodKey = request.method.value_or(file.methodKey);
    if (methodKey != '1' && methodKey != 'T' && methodKey != 'G' && methodKey != 'B')
        return PictureProblem{false, input + ": pass method '" + std::string(1, methodKey) +
                                         "' is not 1, T, G or B (use --method)"};

    const Adapter adapter = request.adapter;
    const int index = request.modeIndex.value_or(defaultVideoModeIndex(adapter));
    settings.videoModeIndex = static_cast<int16_t>(index);
    const VideoModeInfo& mode = *videoModeForIndex(index);
    int ok = request.part ? video.setCustomSurface(mode.number, static_cast<int>(request.part->w),
                                                   static_cast<int>(request.part->h))
             : request.width > 0
                 ? video.setCustomSurface(mode.number, request.width, request.height)
                 : video.setVideoMode(mode.number);
    if (ok == 0)
        return PictureProblem{false, std::string("mode ") + std::to_string(index) + " (" +
                                         std::string(mode.menuName) + ") is not available on the " +
                                         adapterName(adapter) + " adapter"};
    return std::nullopt;
}

}  // namespace

std::optional<PictureProblem> checkPicture(const ParameterFileContents& file,
                                           const std::string& input,
                                           const PictureRequest& request) {
    // The screen and the settings are local, so the check leaves the caller's untouched. The
    // window options are not looked at here; they can still be refused by the render.
    Video video(request.adapter);
    FractalSettings settings = file.settings;
    char methodKey = '1';
    return setUp(file, input, request, video, settings, methodKey);
}

std::optional<PictureProblem> renderParameterFile(const ParameterFileContents& file,
                                                  const std::string& input,
                                                  const PictureRequest& request, Pc& pc,
                                                  Engine& engine, RenderState& state) {
    FractalSettings settings = file.settings;
    state = file.state;
    char methodKey = '1';
    if (auto problem = setUp(file, input, request, pc.video, settings, methodKey)) return problem;
    // The sizes are read only after setUp has given the surface its own. They are largest
    // coordinates, so a surface 640 wide gives 639.
    Video& video = pc.video;
    // The window is the whole picture's; a part's surface follows once it is set.
    int32_t screenWidth =
        request.part ? static_cast<int32_t>(request.pictureWidth - 1) : video.width() - 1;
    int32_t screenHeight =
        request.part ? static_cast<int32_t>(request.pictureHeight - 1) : video.height() - 1;
    uint8_t lastKey = 0;
    std::vector<uint8_t> menuSaveBuffer(video.imageSize(0, 0, 250, 75));
    DeepView deep = file.deep;
    // The window as a deep view is worked out (in many digits) only where it is read: a
    // limit past 16 bits with no centre given.
    if (!file.deepRead && !request.window.centreRe && request.window.iterations.value_or(0) > 32767)
        deep = deepViewOfWindow(settings.viewLeft, settings.viewRight, settings.viewTop,
                                settings.viewBottom);
    // applyDeepWindow sets this flag but never clears it, so a file with a usable deep window
    // keeps it set whatever the request holds.
    bool useDeep = file.deepRead;
    if (auto why =
            applyDeepWindow(request.window, settings, deep, useDeep, screenWidth, screenHeight))
        return PictureProblem{true, *why};
    if (request.part && useDeep && Engine::needsDeep(deep, screenWidth, screenHeight))
        return PictureProblem{false, "a window too small for doubles cannot be rendered in parts"};
    // The window's edges are settled by now, so the sizes change to the surface's: for a part 500
    // wide of a picture 4000 wide, 3999 served the window and 499 goes to the renderer.
    screenWidth = video.width() - 1;
    screenHeight = video.height() - 1;
    RenderEnv env{pc,          engine,       settings, state,         methodKey,
                  screenWidth, screenHeight, lastKey,  menuSaveBuffer};
    // env keeps a pointer to the local view, so deep must live until the render returns.
    if (useDeep) env.deep = &deep;
    env.deepMethod = request.window.method;
    if (request.part) {
        if (auto why = renderPart(env, request.pictureWidth, request.pictureHeight, *request.part))
            return PictureProblem{false, *why};
        return std::nullopt;
    }
    renderPicture(env, true);
    return std::nullopt;
}

}  // namespace vesper
