// The window backend: shows the virtual PC's screen in an SDL2 window and turns SDL's key
// and mouse events into the PC's key codes and mouse events. It is built as the loadable
// window module, so that only a run that opens a window loads SDL (platform/sdl/window.cpp
// opens it).
//
// There is no thread and no timer: the program polls the keyboard often (after every pixel
// while it renders) and blocks in key reads and delays, so events are pumped and the window
// is presented from inside those calls, at most about 60 times a second and only when the
// screen changed or the window asks to be redrawn.
//
// The mouse reaches only code that asks for input with readInput: its events are queued
// while the program waits there and dropped otherwise (a click during a render does not
// wait for the render's end). Window positions become pixels of the graphics mode shown,
// or text cells, through the 4:3 area the screen is drawn in.
#include "platform/sdl/sdlhost.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/inputqueue.h"
#include "platform/keys.h"
#include "platform/screenshot.h"

namespace vesper {
namespace {

constexpr int64_t kFrameMs = 16;  // about 60 presents a second
constexpr int64_t kPumpMs = 4;    // how often a poll looks at the event queue

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct ScanKey {
    SDL_Keycode sym;
    uint8_t scan;
};

// Keys without a character and their PC scan codes.
constexpr ScanKey kScanKeys[] = {
    {SDLK_UP, 72},       {SDLK_DOWN, 80}, {SDLK_LEFT, 75}, {SDLK_RIGHT, 77},  {SDLK_PAGEUP, 73},
    {SDLK_PAGEDOWN, 81}, {SDLK_HOME, 71}, {SDLK_END, 79},  {SDLK_INSERT, 82}, {SDLK_DELETE, 83},
    {SDLK_F1, 59},       {SDLK_F2, 60},   {SDLK_F3, 61},   {SDLK_F4, 62},     {SDLK_F5, 63},
    {SDLK_F6, 64},       {SDLK_F7, 65},   {SDLK_F8, 66},   {SDLK_F9, 67},     {SDLK_F10, 68},
};

// The keypad without Num Lock; with it, the keys type digits through text input.
constexpr ScanKey kKeypadKeys[] = {
    {SDLK_KP_8, 72}, {SDLK_KP_2, 80}, {SDLK_KP_4, 75}, {SDLK_KP_6, 77}, {SDLK_KP_9, 73},
    {SDLK_KP_3, 81}, {SDLK_KP_7, 71}, {SDLK_KP_1, 79}, {SDLK_KP_0, 82}, {SDLK_KP_PERIOD, 83},
};

// Scan code of a key without a character; 0 when the key has none of interest.
uint8_t scanCode(SDL_Keycode sym, bool numLock) {
    for (const ScanKey& k : kScanKeys)
        if (k.sym == sym) return k.scan;
    if (!numLock)
        for (const ScanKey& k : kKeypadKeys)
            if (k.sym == sym) return k.scan;
    return 0;
}

// Code page 437 code of a Unicode character; 0 when it has none.
uint8_t toCp437(char32_t c) {
    if (c >= 32 && c < 127) return static_cast<uint8_t>(c);
    for (int code = 128; code < 256; ++code)
        if (cp437ToUnicode(static_cast<uint8_t>(code)) == c) return static_cast<uint8_t>(code);
    return 0;
}

// Decodes UTF-8 text input, passing each character on; malformed bytes are skipped.
template <typename F>
void forEachChar(const char* text, F&& f) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        char32_t c = *p;
        int more = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if (c >= 0x80) {
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        if (ok) f(c);
    }
}

class SdlHost final : public WindowHost {
public:
    SdlHost(Video& video, const WindowModeRequest& windowMode)
        : video_(video), windowMode_(windowMode) {}

    bool open(std::string* error) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // Only the desktop sessions that are there: SDL would otherwise fall back to an
        // invisible off-screen display when the X server does not answer.
        const bool chosen = envSet("SDL_VIDEODRIVER");
        if (!chosen) {
            std::string drivers;
            if (envSet("DISPLAY")) drivers = "x11";
            if (envSet("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
            if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        }
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail(error);
        sdlStarted_ = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!chosen && driver != nullptr &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            if (error != nullptr) *error = where() + "no display answered";
            return false;
        }

        // Start at the largest whole multiple of 640 x 480 that fits the desktop comfortably.
        int scale = 1;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            while (scale < 2 && 640 * (scale + 1) <= usable.w * 9 / 10 &&
                   480 * (scale + 1) <= usable.h * 9 / 10)
                ++scale;
        }
        const bool sized = windowMode_.offered && windowMode_.width > 0 && windowMode_.height > 0;
        window_ = SDL_CreateWindow("Vesperlyn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   sized ? windowMode_.width : 640 * scale,
                                   sized ? windowMode_.height : 480 * scale,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (window_ == nullptr) return fail(error);
        SDL_SetWindowMinimumSize(window_, 320, 240);
        // No vsync: a present must never hold up a render that polls after every pixel.
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ == nullptr)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr) return fail(error);
        tellWindowSize();
        SDL_ShowCursor(SDL_DISABLE);  // the program shows the mouse when it resets it
        SDL_StartTextInput();
        dirty_ = true;
        return true;
    }

    ~SdlHost() override {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (sdlStarted_) SDL_Quit();
    }

    bool keyPressed() override {
        if (steadyMs() - lastPumpMs_ >= kPumpMs) pump();
        return input_.keyQueued();
    }

    uint8_t readKey() override {
        for (;;) {
            pump();
            if (closed_) return 0;
            if (const auto code = input_.takeKey()) return *code;
            wait(presentPending() ? kFrameMs : 250);
        }
    }

    InputEvent readInput() override {
        input_.wantMouse(true);
        for (;;) {
            pump();
            if (closed_) return InputEvent{};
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
            if (closed_) return;
            const int64_t left = deadline - steadyMs();
            if (left <= 0) return;
            wait(std::min(left, kFrameMs));
        }
    }

    uint32_t tickCount() override { return static_cast<uint32_t>(steadyMs() * 91 / 5000); }

    int mouseReset() override { return 2; }

    void showMouse(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

    void setTitle(std::string_view title) override {
        SDL_SetWindowTitle(window_, std::string(title).c_str());
    }
    bool closed() const override { return closed_; }

    uint64_t clockSeed() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    }

private:
    bool fail(std::string* error) {
        if (error != nullptr) *error = where() + SDL_GetError();
        return false;
    }

    static std::string where() {
        std::string text = "cannot open a window";
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            if (envSet(name)) text += std::string(" (") + name + "=" + std::getenv(name) + ")";
        return text + ": ";
    }

    bool presentPending() const { return dirty_ || video_.revision() != shownRevision_; }

    // Waits up to `ms` for an event and handles it.
    void wait(int64_t ms) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<int64_t>(ms, 1))) != 0)
            handle(event);
    }

    // Handles every waiting event and presents when due, unless the window has been closed.
    void pump() {
        lastPumpMs_ = steadyMs();
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) handle(event);
        if (closed_) return;
        if (presentPending() && lastPumpMs_ - lastPresentMs_ >= kFrameMs) present();
    }

    // Where the screen is drawn in the renderer's output, as present() draws it.
    // The largest 4:3 area of the window, as on a monitor of the time. A Window-mode
    // picture keeps its own shape instead, so it shows pixel for pixel until the window
    // is resized (then whole until the next render takes the new size).
    SDL_Rect screenArea() const {
        int w = 0;
        int h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        const bool own = video_.mode() == kWindowMode.number;
        const int64_t shapeW = own ? video_.width() : 4, shapeH = own ? video_.height() : 3;
        SDL_Rect dest{0, 0, w, h};
        if (int64_t{w} * shapeH > int64_t{h} * shapeW)
            dest.w = static_cast<int>(h * shapeW / shapeH);
        else
            dest.h = static_cast<int>(w * shapeH / shapeW);
        dest.x = (w - dest.w) / 2;
        dest.y = (h - dest.h) / 2;
        return dest;
    }

    // Window position (x, y) as a pixel of the graphics mode or a 1-based text cell;
    // false when it lies outside the screen (the position is then clamped onto it).
    bool toScreen(int x, int y, MouseEvent& e) const {
        int windowW = 0;
        int windowH = 0;
        int outputW = 0;
        int outputH = 0;
        SDL_GetWindowSize(window_, &windowW, &windowH);
        SDL_GetRendererOutputSize(renderer_, &outputW, &outputH);
        if (windowW <= 0 || windowH <= 0) return false;
        // High-density displays: events come in window points, drawing in pixels.
        const int64_t px = int64_t{x} * outputW / windowW;
        const int64_t py = int64_t{y} * outputH / windowH;
        const SDL_Rect area = screenArea();
        if (area.w <= 0 || area.h <= 0) return false;
        const bool graphics = video_.isGraphics();
        const int64_t across = graphics ? video_.width() : 80;
        const int64_t down = graphics ? video_.height() : video_.textRows();
        const int64_t dx = px - area.x;
        const int64_t dy = py - area.y;
        const bool inside = dx >= 0 && dy >= 0 && dx < area.w && dy < area.h;
        const int64_t sx = std::clamp<int64_t>(dx * across / area.w, 0, across - 1);
        const int64_t sy = std::clamp<int64_t>(dy * down / area.h, 0, down - 1);
        const int base = graphics ? 0 : 1;
        e.x = static_cast<int>(sx) + base;
        e.y = static_cast<int>(sy) + base;
        return inside;
    }

    void mouseButton(const SDL_MouseButtonEvent& b, bool down) {
        MouseEvent e;
        e.kind = down ? MouseEvent::Kind::Press : MouseEvent::Kind::Release;
        if (b.button == SDL_BUTTON_LEFT)
            e.button = kLeftButton;
        else if (b.button == SDL_BUTTON_RIGHT)
            e.button = kRightButton;
        else
            return;
        // A press on the margins beside the screen is no click on it.
        if (!toScreen(b.x, b.y, e) && down) return;
        input_.pushMouse(e);
    }

    void mouseWheel(const SDL_MouseWheelEvent& w) {
        int notches = w.y;
        if (w.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (notches == 0) return;
        MouseEvent e;
        e.kind = MouseEvent::Kind::Wheel;
        e.notches = notches;
        int x = 0;
        int y = 0;
        SDL_GetMouseState(&x, &y);
        if (!toScreen(x, y, e)) return;
        input_.pushMouse(e);
    }

    void mouseMotion(const SDL_MouseMotionEvent& m) {
        // The pointer shows again once the user moves it, also over a picture.
        if (SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE) SDL_ShowCursor(SDL_ENABLE);
        MouseEvent e;
        e.kind = MouseEvent::Kind::Move;
        toScreen(m.x, m.y, e);
        input_.pushMouse(e);
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                closed_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) tellWindowSize();
                dirty_ = true;  // exposed, resized, restored: draw again
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                dirty_ = true;
                break;
            case SDL_TEXTINPUT:
                forEachChar(event.text.text, [this](char32_t c) {
                    if (const uint8_t code = toCp437(c); code != 0) input_.pushKey(code);
                });
                break;
            case SDL_KEYDOWN:
                key(event.key.keysym);
                break;
            case SDL_MOUSEMOTION:
                mouseMotion(event.motion);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                mouseButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
                break;
            case SDL_MOUSEWHEEL:
                mouseWheel(event.wheel);
                break;
            default:
                break;
        }
    }

    void key(const SDL_Keysym& k) {
        const bool alt = (k.mod & KMOD_ALT) != 0;
        const bool ctrl = (k.mod & KMOD_CTRL) != 0;
        if (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) {
            if (alt) {
                toggleFullScreen();
                return;
            }
            input_.pushKey(13);
            return;
        }
        switch (k.sym) {
            case SDLK_ESCAPE:
                input_.pushKey(27);
                return;
            case SDLK_BACKSPACE:
                input_.pushKey(8);
                return;
            case SDLK_TAB:
                input_.pushKey(9);
                return;
            default:
                break;
        }
        if (ctrl && !alt && k.sym >= SDLK_a && k.sym <= SDLK_z) {
            input_.pushKey(static_cast<uint8_t>(k.sym - SDLK_a + 1));  // Ctrl+A is 1, as on the PC
            return;
        }
        if (const uint8_t scan = scanCode(k.sym, (k.mod & KMOD_NUM) != 0); scan != 0) {
            // The codes are the plain key's; the shift states travel beside them.
            const uint8_t modifiers = static_cast<uint8_t>(
                ((k.mod & KMOD_SHIFT) != 0 ? keys::kShiftHeld : 0) | (ctrl ? keys::kCtrlHeld : 0));
            if (input_.room() >= 2) {
                input_.pushKey(0, modifiers);
                input_.pushKey(scan, modifiers);
            }
        }
    }

    // The Window mode's size is the window's in pixels (more than its size in points on a
    // high-density display); the next mode set or fresh render takes it.
    void tellWindowSize() {
        if (!windowMode_.offered) return;
        int w = 0;
        int h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0)
            video_.setWindowSize(w, h);
    }

    void toggleFullScreen() {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        dirty_ = true;
    }

    void present() {
        const RgbImage image = renderScreen(video_);
        shownRevision_ = video_.revision();
        dirty_ = false;
        lastPresentMs_ = steadyMs();
        if (image.width <= 0 || image.height <= 0) return;
        if (texture_ == nullptr || image.width != textureW_ || image.height != textureH_) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            // RGB888 is 0x00RRGGBB in a 32-bit word, the image's own layout.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, image.width, image.height);
            if (texture_ == nullptr) return;
            textureW_ = image.width;
            textureH_ = image.height;
        }
        SDL_UpdateTexture(texture_, nullptr, image.pixels.data(), image.width * 4);

        // The rest of the window stays black.
        const SDL_Rect dest = screenArea();
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
        SDL_RenderPresent(renderer_);
    }

    Video& video_;
    WindowModeRequest windowMode_;
    bool sdlStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureW_ = 0;
    int textureH_ = 0;
    InputQueue input_;     // codes typed and mouse events, not read yet
    bool closed_ = false;  // the window was closed: the run ends
    bool dirty_ = true;    // the window needs drawing whatever the revision
    uint64_t shownRevision_ = ~uint64_t{0};
    int64_t lastPresentMs_ = 0;
    int64_t lastPumpMs_ = 0;
};

}  // namespace

}  // namespace vesper

extern "C" __attribute__((visibility("default"))) vesper::WindowHost* vesperlyn_open_window_v3(
    vesper::Video* video, const vesper::WindowModeRequest* windowMode, char* error,
    std::size_t errorSize) {
    try {
        auto host = std::make_unique<vesper::SdlHost>(*video, *windowMode);
        std::string why;
        if (!host->open(&why)) {
            if (errorSize > 0) std::snprintf(error, errorSize, "%s", why.c_str());
            return nullptr;
        }
        return host.release();
    } catch (const std::bad_alloc&) {
        if (errorSize > 0)
            std::snprintf(error, errorSize, "cannot open a window: not enough memory");
        return nullptr;
    }
}
