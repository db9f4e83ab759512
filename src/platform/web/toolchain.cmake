# Settings of the WebAssembly build (VESPERLYN_WEB, under emcmake). Its C libraries (zlib,
# libpng, GMP, MPFR) are built from Debian's sources by tools/web/build-deps into
# VESPERLYN_WEB_DEPS, which `make web` runs first.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "VESPERLYN_WEB needs emscripten's toolchain: configure with emcmake (make web)")
endif()
set(VESPERLYN_WEB_DEPS "${PROJECT_BINARY_DIR}/deps/prefix" CACHE PATH
    "zlib, libpng, GMP and MPFR built for WebAssembly (tools/web/build-deps)")
if(NOT EXISTS "${VESPERLYN_WEB_DEPS}/lib/libmpfr.a")
  message(FATAL_ERROR "${VESPERLYN_WEB_DEPS} has no libraries: run tools/web/build-deps first (make web)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${VESPERLYN_WEB_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${VESPERLYN_WEB_DEPS}")
set(ENV{PKG_CONFIG_LIBDIR} "${VESPERLYN_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# No tests in this tree: they run from the native build.
set(VESPERLYN_TESTS OFF CACHE BOOL "" FORCE)

# Threads on web workers, and the run's end is an exception (wasm exceptions are not
# used: they crash this emscripten). The SSE2 loop is compiled to WebAssembly's 128-bit
# vectors.
add_compile_options(-pthread -fexceptions -msse2 -msimd128
  "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/compat.h")
add_link_options(-pthread -fexceptions)

# Build-time tools (the glyph table maker) run under node and read the real files.
find_program(NODE_JS_EXECUTABLE NAMES nodejs node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${NODE_JS_EXECUTABLE};--no-experimental-fetch")
