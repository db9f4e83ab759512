// Writing a video file. The encoder lives in a module of its own, vesperlyn-movie.so, that
// links libavcodec and libavformat; it is loaded only when a movie is encoded, so that no
// other command loads those libraries and the many they pull in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vesper {

inline constexpr const char* kMovieModuleName = "vesperlyn-movie.so";

enum class VideoCodec { H264, Vp9 };  // in an .mp4 file, in a .webm file

struct VideoSettings {
    const char* path = nullptr;  // the file to write (replaced)
    VideoCodec codec = VideoCodec::H264;
    int width = 0, height = 0;  // even, in pixels
    int fps = 30;
    int threads = 0;  // the encoder's threads; 0: its own choice
    int crf = -1;     // constant quality, lower is better (H.264 0..51, VP9 0..63); -1: the default
};

// The module and the program each carry their own C++ runtime: nothing thrown and no
// library object passes between them, only plain values and message buffers.
class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    // Adds the next frame: width * height pixels of three bytes (red, green, blue),
    // row-major. False and a message (at most whySize bytes with its NUL) on failure.
    virtual bool addFrame(const uint8_t* rgb, char* why, std::size_t whySize) = 0;
    // Writes what the encoder still holds and closes the file, which then plays with the
    // frames added so far. False and a message on failure. Called once.
    virtual bool finish(char* why, std::size_t whySize) = 0;
};

// The encoder for `settings`, or nullptr and a message in `error`: the module is looked
// for beside the executable, then in ../lib/vesperlyn/ from its folder (an installed copy).
std::unique_ptr<VideoEncoder> openVideoEncoder(const VideoSettings& settings, std::string* error);

}  // namespace vesper

// The module's one entry point, found by name; the name carries the interface's version.
extern "C" vesper::VideoEncoder* vesperlyn_open_encoder_v1(const vesper::VideoSettings* settings,
                                                           char* error, std::size_t errorSize);
