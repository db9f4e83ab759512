// The interactive program on the virtual PC: start-up, main loop, exit.
#pragma once
#include <cstdio>

#include "ui/session.h"

namespace vesper {

// Runs start-up and the main loop until the user leaves; returns the exit code (0).
// The lines that say why the program ended (the missing font, the farewell) are also
// written to `echo` when it is not null, so they outlive the window.
// A backend may end the run early by throwing SessionEnd from a key read.
int runProgram(Session& session, std::FILE* echo = stdout);

}  // namespace vesper
