// Opening a window. The window backend lives in a module loaded only here, so that batch
// commands and headless runs never load SDL and the libraries it pulls in.
#pragma once
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/video.h"

namespace vesper {

// The module's file name. It is looked for beside the executable (the build tree), then in
// ../lib/vesperlyn/ from the executable's folder (an installed copy: PREFIX/bin/vesperlyn
// and PREFIX/lib/vesperlyn/vesperlyn-sdl.so).
inline constexpr const char* kWindowModuleName = "vesperlyn-sdl.so";

// True when a window can be opened (an X11 or Wayland session is there).
bool displayAvailable();

// The Window mode: offered or not, and the size the window opens at (0: the usual one).
struct WindowModeRequest {
    bool offered = false;
    int width = 0;
    int height = 0;
};

// nullptr and a message when no window can be opened, the module or SDL included. With the
// Window mode offered, the window's pixel size is told to `video` as it opens and whenever
// it changes.
std::unique_ptr<Host> openWindow(Video& video, std::string* error,
                                 const WindowModeRequest& windowMode = {});

}  // namespace vesper
