// The virtual-display backend: keys and mouse actions come from a key script, screens go
// to files. Each shot also records the window title the program set (NAME.title).
#pragma once
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/video.h"

namespace vesper {

struct HeadlessOptions {
    std::string keys;         // the key script text
    std::string shotsDir;     // where {shot NAME} and final.* go; empty: no shots
    int timeoutSeconds = 60;  // no progress for this long ends the run with code 3
    bool mouse = false;       // a two-button mouse answers the reset
    // The clock is virtual unless this is set: it advances only through delays, which
    // return at once, so every run of a script shows the same times and random palettes.
    bool realClock = false;
};

class HeadlessHost : public Host {
public:
    // Returns nullptr and a message when the script does not parse or the shots folder
    // cannot be made.
    static std::unique_ptr<HeadlessHost> create(Video& video, const HeadlessOptions& options,
                                                std::string* error);
    // Writes DIR/final.* for the screen as the run left it.
    virtual void finish(int exitCode) = 0;
    // True when a shot (or final.*) could not be written; the message went to stderr.
    virtual bool shotFailed() const = 0;
};

}  // namespace vesper
