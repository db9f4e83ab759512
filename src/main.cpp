// Command line: picks the backend, or runs a batch command.
#include <cstdio>
#include <cstring>

#include "ui/commands.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vesperlyn %s\n", VESPERLYN_VERSION);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "eval") == 0) return vesper::runEvalCommand(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "render") == 0) return vesper::runRenderCommand(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "convert") == 0) return vesper::runConvertCommand(argc - 1, argv + 1);
    std::fprintf(stderr, "vesperlyn: the interactive program is not wired up in this build\n");
    return 2;
}
