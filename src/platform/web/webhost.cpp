// The page backend: the program in a web page, on a worker thread of its own (the build
// proxies main to a pthread), so its blocking key reads may block. The page's script
// (web/vesperlyn.js) turns the browser's key and mouse events into the PC's codes and
// writes them into an input ring in the shared memory; this side reads the ring, waiting
// on its counter as on a futex, and hands finished frames (RGBA) to the page, which puts
// them on the canvas. Like the window backend it has no thread or timer of its own: input
// is taken and frames are sent from inside key polls, reads and delays, at most about 60
// frames a second.
//
// The node build links this file too; there is no page there, and the program runs
// headless or as a batch command only.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/inputqueue.h"
#include "platform/keys.h"
#include "platform/screenshot.h"
#include "platform/sdl/window.h"
#include "platform/video.h"

namespace vesper {
namespace {

constexpr int64_t kFrameMs = 16;        // about 60 frames a second
constexpr int64_t kPumpMs = 4;          // how often a poll looks at the ring
constexpr uint32_t kPollsPerLook = 64;  // key polls between two looks at the clock

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the page writes: slots of eight numbers, then `written` counts them up (the page
// wakes a waiting reader through it). This side counts what it took in `taken`, and the
// page writes no slot more than kSlots ahead of it.
struct InputRing {
    static constexpr int32_t kSlots = 256;
    // A slot: kind (0 key, 1 mouse), then for a key its code and shift states; for the
    // mouse the action (0 move, 1 press, 2 release, 3 wheel), the button, the wheel's
    // notches, the position in CSS pixels over the canvas and the canvas's size in them.
    enum Field { Kind, Code, Modifiers, X = 3, Y, AreaW, AreaH, Notches };
    std::atomic<int32_t> written{0};
    std::atomic<int32_t> taken{0};
    std::array<std::array<int32_t, 8>, kSlots> slots{};
};
static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free);

class PageHost final : public Host {
public:
    explicit PageHost(Video& video) : video_(video) {
        // The page learns where the ring and the frame flag are (the state lives here,
        // one instance per run).
        MAIN_THREAD_EM_ASM({ Module.vesperlynAttach($0, $1); }, &ring_, &frameBusy_);
    }

    ~PageHost() override {
        MAIN_THREAD_EM_ASM({ Module.vesperlynDetach(); });
    }

    // Called after every pixel of a render: the clock (a call out to the browser) is read
    // only every kPollsPerLook polls, and the ring looked at when kPumpMs have passed.
    bool keyPressed() override {
        if (++polls_ % kPollsPerLook == 0 && steadyMs() - lastPumpMs_ >= kPumpMs) pump();
        return input_.keyQueued();
    }

    uint8_t readKey() override {
        for (;;) {
            pump();
            if (const auto code = input_.takeKey()) return *code;
            wait(presentPending() ? kFrameMs : 250);
        }
    }

    InputEvent readInput() override {
        input_.wantMouse(true);
        for (;;) {
            pump();
            if (const auto event = input_.takeInput()) {
                input_.wantMouse(false);
                return *event;
            }
            wait(presentPending() ? kFrameMs : 250);
        }
    }

    uint8_t keyModifiers() override { return input_.modifiers(); }

    void delayMs(int ms) override {
        const int64_t deadline = steadyMs() + std::max(ms, 0);
        for (;;) {
            pump();
            const int64_t left = deadline - steadyMs();
            if (left <= 0) return;
            wait(std::min(left, kFrameMs));
        }
    }

    uint32_t tickCount() override { return static_cast<uint32_t>(steadyMs() * 91 / 5000); }

    int mouseReset() override { return 2; }

    void showMouse(bool visible) override {
        MAIN_THREAD_ASYNC_EM_ASM({ Module.vesperlynShowMouse($0); }, visible ? 1 : 0);
    }

    void setTitle(std::string_view title) override {
        const std::string text(title);
        MAIN_THREAD_EM_ASM({ document.title = UTF8ToString($0); }, text.c_str());
    }

    uint64_t clockSeed() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    }

private:
    bool presentPending() const { return video_.revision() != shownRevision_; }

    // Waits up to `ms` for the page to write input (or for the frame to be taken).
    void wait(int64_t ms) {
        const int32_t seen = ring_.written.load(std::memory_order_acquire);
        if (seen == ring_.taken.load(std::memory_order_relaxed))
            emscripten_futex_wait(&ring_.written, static_cast<uint32_t>(seen),
                                  static_cast<double>(std::max<int64_t>(ms, 1)));
    }

    // Takes what the page wrote and sends a frame when one is due.
    void pump() {
        lastPumpMs_ = steadyMs();
        drain();
        if (presentPending() && lastPumpMs_ - lastPresentMs_ >= kFrameMs &&
            frameBusy_.load(std::memory_order_acquire) == 0)
            present();
    }

    void drain() {
        const int32_t written = ring_.written.load(std::memory_order_acquire);
        int32_t taken = ring_.taken.load(std::memory_order_relaxed);
        for (; taken != written; ++taken) {
            const auto& slot = ring_.slots[static_cast<std::size_t>(static_cast<uint32_t>(taken) %
                                                                    InputRing::kSlots)];
            if (slot[InputRing::Kind] == 0)
                input_.pushKey(static_cast<uint8_t>(slot[InputRing::Code]),
                               static_cast<uint8_t>(slot[InputRing::Modifiers]));
            else
                mouse(slot);
        }
        ring_.taken.store(taken, std::memory_order_release);
    }

    // A position over the canvas (which is the screen, in the 4:3 shape) as a pixel of
    // the graphics mode or a 1-based text cell; false when it lies outside (the position
    // is then clamped onto the screen).
    bool toScreen(int x, int y, int areaW, int areaH, MouseEvent& e) const {
        if (areaW <= 0 || areaH <= 0) return false;
        const bool graphics = video_.isGraphics();
        const int64_t across = graphics ? video_.width() : 80;
        const int64_t down = graphics ? video_.height() : video_.textRows();
        const bool inside = x >= 0 && y >= 0 && x < areaW && y < areaH;
        const int64_t sx = std::clamp<int64_t>(int64_t{x} * across / areaW, 0, across - 1);
        const int64_t sy = std::clamp<int64_t>(int64_t{y} * down / areaH, 0, down - 1);
        const int base = graphics ? 0 : 1;
        e.x = static_cast<int>(sx) + base;
        e.y = static_cast<int>(sy) + base;
        return inside;
    }

    void mouse(const std::array<int32_t, 8>& slot) {
        MouseEvent e;
        const int32_t action = slot[InputRing::Code];
        const bool inside = toScreen(slot[InputRing::X], slot[InputRing::Y], slot[InputRing::AreaW],
                                     slot[InputRing::AreaH], e);
        switch (action) {
            case 0:
                e.kind = MouseEvent::Kind::Move;
                break;
            case 1:
            case 2:
                e.kind = action == 1 ? MouseEvent::Kind::Press : MouseEvent::Kind::Release;
                e.button = slot[InputRing::Modifiers] == 2 ? kRightButton : kLeftButton;
                // A press on the margins beside the screen is no click on it.
                if (!inside && action == 1) return;
                break;
            case 3:
                e.kind = MouseEvent::Kind::Wheel;
                e.notches = slot[InputRing::Notches];
                if (!inside || e.notches == 0) return;
                break;
            default:
                return;
        }
        input_.pushMouse(e);
    }

    // The frame as RGBA bytes, handed to the page; the next is made once it took this one.
    // A graphics screen goes straight from its colour indices through the palette into
    // the frame: the program's thread makes it between the pixels of a render, and the
    // screen shot's way (an RGB image first) costs that thread milliseconds a frame.
    void present() {
        shownRevision_ = video_.revision();
        lastPresentMs_ = steadyMs();
        int width = 0, height = 0;
        if (video_.isGraphics()) {
            width = video_.width();
            height = video_.height();
            std::array<uint32_t, 256> rgba;  // R, G, B and 255 as bytes in memory order
            for (std::size_t i = 0; i < rgba.size(); ++i)
                rgba[i] = toRgba(shownColour(video_.palette()[i]));
            const std::vector<uint8_t>& pixels = video_.pixels();
            frame_.resize(pixels.size());
            for (std::size_t i = 0; i < pixels.size(); ++i) frame_[i] = rgba[pixels[i]];
        } else {
            const RgbImage image = renderScreen(video_);
            width = image.width;
            height = image.height;
            frame_.resize(image.pixels.size());
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                frame_[i] = toRgba(image.pixels[i]);
        }
        if (width <= 0 || height <= 0 ||
            frame_.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
            return;
        frameBusy_.store(1, std::memory_order_release);
        MAIN_THREAD_ASYNC_EM_ASM({ Module.vesperlynPresent($0, $1, $2); }, frame_.data(), width,
                                 height);
    }

    // 0xRRGGBB as the canvas's bytes R, G, B, 255 (WebAssembly is little-endian).
    static uint32_t toRgba(uint32_t rgb) {
        return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16 | 0xFF000000u;
    }

    Video& video_;
    InputRing ring_;
    std::atomic<int32_t> frameBusy_{0};  // 1 while the page has not yet copied frame_
    std::vector<uint32_t> frame_;        // RGBA
    InputQueue input_;                   // codes typed and mouse events, not read yet
    uint64_t shownRevision_ = ~uint64_t{0};
    int64_t lastPresentMs_ = 0;
    int64_t lastPumpMs_ = 0;
    uint32_t polls_ = 0;  // key polls so far, counting round
};

// The file-creation mask starts as the system's: node's own, or the usual 022 in a page
// (emscripten's starts at 0777, which would make every new file unreadable).
__attribute__((constructor)) void takeSystemUmask() {
    ::umask(static_cast<mode_t>(EM_ASM_INT(
        { return typeof process == 'object' && process.umask ? process.umask() : 18; })));
}

}  // namespace

// The page is there when the program runs in a browser (under node there is none).
bool displayAvailable() {
    return MAIN_THREAD_EM_ASM_INT({ return typeof document != 'undefined' ? 1 : 0; }) != 0;
}

std::unique_ptr<Host> openWindow(Video& video, std::string* error, const WindowModeRequest&) {
    if (!displayAvailable()) {
        if (error) *error = "cannot open a window: no page to show it in";
        return nullptr;
    }
    return std::make_unique<PageHost>(video);
}

}  // namespace vesper
