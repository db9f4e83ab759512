// Batch commands of the command line. Each returns the process exit code.
#pragma once

namespace vesper {

int runEvalCommand(int argc, char** argv);     // vesperlyn eval ...
int runRenderCommand(int argc, char** argv);   // vesperlyn render FILE.FRC ...
int runConvertCommand(int argc, char** argv);  // vesperlyn convert IN.XPT OUT.png

}  // namespace vesper
