// The window backend. Nothing outside this folder includes SDL.
#pragma once
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/video.h"

namespace vesper {

// True when a window can be opened (an X11 or Wayland session is there).
bool displayAvailable();

// The Window mode: offered or not, and the size the window opens at (0: the usual one).
struct WindowModeRequest {
    bool offered = false;
    int width = 0;
    int height = 0;
};

// nullptr and a message when no window can be opened. With the Window mode offered, the
// window's pixel size is told to `video` as it opens and whenever it changes.
std::unique_ptr<Host> createSdlHost(Video& video, std::string* error,
                                    const WindowModeRequest& windowMode = {});

}  // namespace vesper
