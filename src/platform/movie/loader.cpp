// Finds and loads the movie module. It stays loaded to the end of the process: the
// encoders it makes and their destructors' code live there.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "platform/movie/encoder.h"

namespace vesper {

std::unique_ptr<VideoEncoder> openVideoEncoder(const VideoSettings& settings, std::string* error) {
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        if (error) *error = "cannot write a video: the program's own folder is unknown";
        return nullptr;
    }
    const std::filesystem::path folder = self.parent_path();
    const std::filesystem::path candidates[] = {
        folder / kMovieModuleName,
        folder / ".." / "lib" / "vesperlyn" / kMovieModuleName,
    };
    for (const std::filesystem::path& path : candidates) {
        if (!std::filesystem::exists(path, failed)) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            if (error)
                *error = "cannot write a video: cannot load " + path.string() + ": " +
                         (why ? why : "unknown reason");
            return nullptr;
        }
        auto* open = reinterpret_cast<decltype(&vesperlyn_open_encoder_v1)>(
            ::dlsym(module, "vesperlyn_open_encoder_v1"));
        if (open == nullptr) {
            if (error)
                *error = "cannot write a video: " + path.string() +
                         " is not this version's movie module";
            return nullptr;
        }
        char why[512] = "";
        std::unique_ptr<VideoEncoder> encoder(open(&settings, why, sizeof why));
        if (!encoder && error) *error = why;
        return encoder;
    }
    if (error)
        *error = std::string("cannot write a video: the movie module ") + kMovieModuleName +
                 " is neither in " + candidates[0].parent_path().string() + " nor in " +
                 candidates[1].parent_path().lexically_normal().string();
    return nullptr;
}

}  // namespace vesper
