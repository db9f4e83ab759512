#include <cstdio>

#include "ui/commands.h"

namespace vesper {
// Temporary until the engine lands; replaced by the real command.
int runEvalCommand(int, char**) {
    std::fprintf(stderr, "vesperlyn eval: not available in this build\n");
    return 2;
}
}  // namespace vesper
