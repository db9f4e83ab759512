#include <cstdio>

#include "ui/commands.h"

namespace vesper {
// Temporary until the files module lands; replaced by the real commands.
int runRenderCommand(int, char**) {
    std::fprintf(stderr, "vesperlyn render: not available in this build\n");
    return 2;
}
int runConvertCommand(int, char**) {
    std::fprintf(stderr, "vesperlyn convert: not available in this build\n");
    return 2;
}
}  // namespace vesper
