// What the batch commands share: the checks made on their output files before any work
// is done, and the guard that turns running out of memory into an ordinary failure.
#pragma once
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace vesper {

// True when `a` and `b` name one file: the same device and inode when both exist (which
// sees through other spellings, symbolic and hard links), else the same path once links
// are followed and it is made absolute and normal.
bool sameFile(const std::string& a, const std::string& b);

struct BatchOutput {
    std::string option;  // how the command line named it, e.g. "--png"; empty for a plain argument
    std::string path;
};

// Whether every output can be written without destroying an input or another output:
// none is an input or names the file another names, and none is a folder; a file (or
// where its links lead) has a folder that exists and may be written in, a device or a
// FIFO may be opened for writing. nullopt when all is well, else the message.
std::optional<std::string> checkOutputs(const std::vector<std::string>& inputs,
                                        const std::vector<BatchOutput>& outputs);

// Runs a command, turning a failed allocation anywhere in it (a picture larger than the
// memory there is) into a one-line message and exit code 2.
template <class Command>
int withMemoryGuard(const char* command, Command run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vesperlyn %s: not enough memory\n", command);
        return 2;
    }
}

}  // namespace vesper
