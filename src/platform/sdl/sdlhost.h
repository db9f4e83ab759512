// The window backend. Nothing outside this folder includes SDL.
#pragma once
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/video.h"

namespace vesper {

// True when a window can be opened (an X11 or Wayland session is there).
bool displayAvailable();

// nullptr and a message when no window can be opened.
std::unique_ptr<Host> createSdlHost(Video& video, std::string* error);

}  // namespace vesper
