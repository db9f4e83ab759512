// The program's own loadable modules (the window, the movie encoder): found beside the
// program or, installed, in ../lib/vesperlyn, so that only the commands that need their
// libraries pay for loading them.
#pragma once
#include <string>

namespace vesper {

// Loads module `name` for good (the objects it makes, and their code, live there) and
// returns its entry point `symbol`. On failure nullptr, and `error` says why: each reason
// begins with `doing` ("cannot open a window") and calls the module `kind` ("window module").
void* loadModuleEntry(const char* name, const char* symbol, const std::string& doing,
                      const std::string& kind, std::string* error);

}  // namespace vesper
