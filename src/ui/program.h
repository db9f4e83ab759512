// The interactive program on the virtual PC: start-up, main loop, exit.
#pragma once
#include "ui/session.h"

namespace vesper {

// Runs start-up and the main loop until the user leaves; returns the exit code (0).
// A backend may end the run early by throwing SessionEnd from a key read.
int runProgram(Session& session);

}  // namespace vesper
