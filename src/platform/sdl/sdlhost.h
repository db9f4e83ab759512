// The window backend, built as a loadable module: nothing outside this folder includes SDL,
// and nothing but the module links it.
#pragma once
#include <cstddef>

#include "platform/host.h"
#include "platform/sdl/window.h"
#include "platform/video.h"

namespace vesper {

// The module and the program each carry their own C++ runtime, so nothing thrown may pass
// between them: the window reports that it was closed, and the program's side ends the run.
class WindowHost : public Host {
public:
    // True once the window has been closed; every call then returns at once.
    virtual bool closed() const = 0;
};

}  // namespace vesper

// The module's one entry point, found by name: a window showing `video`, owned by the
// caller, or nullptr and a message in `error` (a text of at most `errorSize` bytes with
// its NUL). The name carries the interface's version, so that a module of another build
// of the program is refused rather than misused.
extern "C" vesper::WindowHost* vesperlyn_open_window_v3(vesper::Video* video,
                                                        const vesper::WindowModeRequest* windowMode,
                                                        char* error, std::size_t errorSize);
