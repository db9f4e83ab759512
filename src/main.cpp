// Command line: picks the backend, or runs a batch command.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vesperlyn %s\n", VESPERLYN_VERSION);
        return 0;
    }
    std::fprintf(stderr, "vesperlyn: not ready yet\n");
    return 2;
}
