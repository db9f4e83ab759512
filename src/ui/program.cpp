#include "ui/program.h"

namespace vesper {
// Temporary until the start-up and main loop land; replaced by the real program.
int runProgram(Session&) { return 0; }
}  // namespace vesper
