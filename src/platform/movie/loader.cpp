// Finds and loads the movie module. It stays loaded to the end of the process: the
// encoders it makes and their destructors' code live there.
#include "platform/module.h"
#include "platform/movie/encoder.h"

namespace vesper {

std::unique_ptr<VideoEncoder> openVideoEncoder(const VideoSettings& settings, std::string* error) {
    auto* open = reinterpret_cast<decltype(&vesperlyn_open_encoder_v1)>(
        loadModuleEntry(kMovieModuleName, "vesperlyn_open_encoder_v1", "cannot write a video",
                        "movie module", error));
    if (open == nullptr) return nullptr;
    char why[512] = "";
    std::unique_ptr<VideoEncoder> encoder(open(&settings, why, sizeof why));
    if (!encoder && error) *error = why;
    return encoder;
}

}  // namespace vesper
