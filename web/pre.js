// Runs before the program in both builds. Under node: the real environment, and the
// program's place is the command that started it. In the page: the place is /app, where
// the build put the font and the examples (page.js sets up the rest).
if (typeof process === 'object' && typeof process.versions === 'object' && process.versions.node) {
  Module['thisProgram'] = process.env.VESPERLYN_ARGV0 || process.argv[1];
  Module['preRun'] = (Module['preRun'] || []).concat([function () {
    // All but "_", which names the program (the shell's says which command it ran last).
    for (var name in process.env) if (name !== '_') ENV[name] = process.env[name];
  }]);
} else {
  Module['thisProgram'] = '/app/vesperlyn';
}

// The page reaches the program's memory through this (its views of it are renewed
// whenever the memory grows).
Module['vesperlynMemory'] = function () { return wasmMemory.buffer; };
