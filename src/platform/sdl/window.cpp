// Finds and loads the window module, and runs the program on the window it opens. The
// module stays loaded to the end of the process: the host it made and the code of its
// destructor live there.
#include "platform/sdl/window.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/module.h"
#include "platform/sdl/sdlhost.h"

namespace vesper {

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// The window as the program sees it: every call goes to the module's host, and once the
// window has been closed the run ends from here, on the program's side of the module.
// Every Host call is forwarded, so a new one belongs here too.
class Window final : public Host {
public:
    explicit Window(std::unique_ptr<WindowHost> host) : host_(std::move(host)) {}

    bool keyPressed() override { return ended(host_->keyPressed()); }
    uint32_t quietPolls() override { return host_->quietPolls(); }
    void skipPolls(uint32_t n) override { host_->skipPolls(n); }
    uint8_t readKey() override { return ended(host_->readKey()); }
    InputEvent readInput() override { return ended(host_->readInput()); }
    uint8_t keyModifiers() override { return host_->keyModifiers(); }
    void delayMs(int ms) override {
        host_->delayMs(ms);
        ended(0);
    }
    uint32_t tickCount() override { return host_->tickCount(); }
    int mouseReset() override { return host_->mouseReset(); }
    void showMouse(bool visible) override { host_->showMouse(visible); }
    void setTitle(std::string_view title) override { host_->setTitle(title); }
    uint64_t clockSeed() override { return host_->clockSeed(); }

private:
    template <typename T>
    T ended(T result) const {
        if (host_->closed()) throw SessionEnd{0};
        return result;
    }

    std::unique_ptr<WindowHost> host_;
};

}  // namespace

bool displayAvailable() {
    return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("SDL_VIDEODRIVER");
}

std::unique_ptr<Host> openWindow(Video& video, std::string* error,
                                 const WindowModeRequest& windowMode) {
    auto* open = reinterpret_cast<decltype(&vesperlyn_open_window_v3)>(
        loadModuleEntry(kWindowModuleName, "vesperlyn_open_window_v3", "cannot open a window",
                        "window module", error));
    if (open == nullptr) return nullptr;
    char why[512] = "";
    std::unique_ptr<WindowHost> host(open(&video, &windowMode, why, sizeof why));
    if (!host) {
        if (error) *error = why;
        return nullptr;
    }
    return std::make_unique<Window>(std::move(host));
}

}  // namespace vesper
