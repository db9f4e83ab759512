// Batch commands of the command line. Each returns the process exit code.
#pragma once
#include <memory>
#include <vector>

namespace vesper {

// What a command run as the whole process hands over instead of tearing it down (the
// engine's threads, the screen): ending the process takes it all away faster than its
// destructors would. Left empty, as in a test that runs a command in-process, nothing
// changes: the command tears down everything it made.
struct Leftovers {
    std::vector<std::shared_ptr<void>> kept;
};

int runEvalCommand(int argc, char** argv);    // vesperlyn eval ...
int runRenderCommand(int argc, char** argv);  // vesperlyn render FILE.FRC ...
// The same, leaving its engine and screen in `leftovers` once its files are written.
int runRenderCommandLeaving(int argc, char** argv, Leftovers& leftovers);
int runConvertCommand(int argc, char** argv);   // vesperlyn convert IN.XPT OUT.png
int runMovieCommand(int argc, char** argv);     // vesperlyn movie KEY1.FRC ...
int runAssembleCommand(int argc, char** argv);  // vesperlyn assemble --out BIG.png TILE.png...

}  // namespace vesper
