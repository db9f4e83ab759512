// Finds and loads the window module, and runs the program on the window it opens. The
// module stays loaded to the end of the process: the host it made and the code of its
// destructor live there.
#include "platform/sdl/window.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/sdl/sdlhost.h"

namespace vesper {

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// The folder of the running executable; empty when the system does not say.
std::filesystem::path executableFolder() {
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return {};
    return self.parent_path();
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
    const std::filesystem::path folder = executableFolder();
    if (folder.empty()) {
        if (error) *error = "cannot open a window: the program's own folder is unknown";
        return nullptr;
    }
    const std::filesystem::path candidates[] = {
        folder / kWindowModuleName,
        folder / ".." / "lib" / "vesperlyn" / kWindowModuleName,
    };
    for (const std::filesystem::path& path : candidates) {
        std::error_code failed;
        if (!std::filesystem::exists(path, failed)) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            if (error)
                *error = "cannot open a window: cannot load " + path.string() + ": " +
                         (why ? why : "unknown reason");
            return nullptr;
        }
        auto* open = reinterpret_cast<decltype(&vesperlyn_open_window_v3)>(
            ::dlsym(module, "vesperlyn_open_window_v3"));
        if (open == nullptr) {
            if (error)
                *error = "cannot open a window: " + path.string() +
                         " is not this version's window module";
            return nullptr;
        }
        char why[512] = "";
        std::unique_ptr<WindowHost> host(open(&video, &windowMode, why, sizeof why));
        if (!host) {
            if (error) *error = why;
            return nullptr;
        }
        return std::make_unique<Window>(std::move(host));
    }
    if (error)
        *error = std::string("cannot open a window: the window module ") + kWindowModuleName +
                 " is neither in " + candidates[0].parent_path().string() + " nor in " +
                 candidates[1].parent_path().lexically_normal().string();
    return nullptr;
}

}  // namespace vesper
