// The movie module: frames of RGB pixels turned into YUV 4:2:0 by libswscale, encoded by
// libx264 or libvpx-vp9 through libavcodec, and muxed into MP4 or WebM by libavformat.
// An MP4 is written with its index at the front, so it plays while it downloads.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/movie/encoder.h"

namespace vesper {

namespace {

// Cuts a message that is too long to whySize - 1 characters and a NUL; a null or empty buffer
// means the caller wants no text.
void say(char* why, std::size_t whySize, const std::string& message) {
    if (why == nullptr || whySize == 0) return;
    std::snprintf(why, whySize, "%s", message.c_str());
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}

// One object writes one file: open once, then addFrame for each picture, then finish. Each picture
// goes through scaler_ into frame_, and send passes it to the encoder and the resulting packets to
// the muxer. A step that fails leaves its libav objects in the members, and the destructor frees
// them.
class AvEncoder final : public VideoEncoder {
public:
    ~AvEncoder() override { release(); }

    // False and a message when the file cannot be started.
    bool open(const VideoSettings& s, char* why, std::size_t whySize) {
        // Set before anything can fail, because fail puts path_ at the front of each message.
        path_ = s.path;
        width_ = s.width;
        height_ = s.height;
        const bool h264 = s.codec == VideoCodec::H264;
        const char* codecName = h264 ? "libx264" : "libvpx-vp9";
        const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
        if (codec == nullptr)
            return fail(why, whySize, std::string("no ") + codecName + " encoder");
        int e = avformat_alloc_output_context2(&format_, nullptr, h264 ? "mp4" : "webm", s.path);
        if (e < 0 || format_ == nullptr) return fail(why, whySize, "cannot start the file", e);
        stream_ = avformat_new_stream(format_, nullptr);
        context_ = avcodec_alloc_context3(codec);
        if (stream_ == nullptr || context_ == nullptr) return fail(why, whySize, "out of memory");
        context_->width = s.width;
        context_->height = s.height;
        // One tick is one frame, so a pts is simply the frame's number: at 30 fps, frame 45 is
        // shown at 1.5 seconds.
        context_->time_base = AVRational{1, s.fps};
        context_->framerate = AVRational{s.fps, 1};
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
        context_->color_range = AVCOL_RANGE_MPEG;
        context_->colorspace = AVCOL_SPC_SMPTE170M;  // the coefficients libswscale uses
        context_->thread_count = s.threads;
        // Some containers, MP4 among them, keep the codec's headers once in the file header
        // instead of in the packets. The flag must be set before avcodec_open2, which produces
        // those headers for avcodec_parameters_from_context to copy.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (h264) {
            av_dict_set(&options, "preset", "fast", 0);
            // Any negative crf selects the default of 20, while 0 is passed on as a real setting.
            av_dict_set(&options, "crf", std::to_string(s.crf >= 0 ? s.crf : 20).c_str(), 0);
        } else {
            // With libvpx-vp9 a nonzero bit rate would turn crf into a limit on quality under a
            // target rate, and the context does not start at zero.
            context_->bit_rate = 0;  // constant quality
            av_dict_set(&options, "crf", std::to_string(s.crf >= 0 ? s.crf : 32).c_str(), 0);
            av_dict_set(&options, "deadline", "good", 0);
            av_dict_set(&options, "cpu-used", "4", 0);
            av_dict_set(&options, "row-mt", "1", 0);
        }
        e = avcodec_open2(context_, codec, &options);
        // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed on
        // success and failure alike.
        av_dict_free(&options);
        if (e < 0) return fail(why, whySize, std::string("cannot open ") + codecName, e);
        e = avcodec_parameters_from_context(stream_->codecpar, context_);
        if (e < 0) return fail(why, whySize, "cannot describe the stream", e);
        // Only a proposal: avformat_write_header may choose another time base, which is why send
        // rescales every packet.
        stream_->time_base = context_->time_base;
        stream_->avg_frame_rate = context_->framerate;
        e = avio_open(&format_->pb, s.path, AVIO_FLAG_WRITE);
        if (e < 0) return fail(why, whySize, "cannot open the file", e);
        AVDictionary* muxing = nullptr;
        if (h264) av_dict_set(&muxing, "movflags", "+faststart", 0);
        e = avformat_write_header(format_, &muxing);
        av_dict_free(&muxing);
        if (e < 0) return fail(why, whySize, "cannot write the file's header", e);

        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (frame_ == nullptr || packet_ == nullptr) return fail(why, whySize, "out of memory");
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = s.width;
        frame_->height = s.height;
        e = av_frame_get_buffer(frame_, 0);
        if (e < 0) return fail(why, whySize, "out of memory", e);
        scaler_ = sws_getContext(s.width, s.height, AV_PIX_FMT_RGB24, s.width, s.height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                 nullptr, nullptr);
        if (scaler_ == nullptr) return fail(why, whySize, "cannot convert the colours");
        return true;
    }

    bool addFrame(const uint8_t* rgb, char* why, std::size_t whySize) override {
        // The encoder may still hold a reference to the previous picture's buffer. This gives
        // frame_ a fresh one in that case, so that the scaler does not overwrite pixels waiting to
        // be encoded.
        int e = av_frame_make_writable(frame_);
        if (e < 0) return fail(why, whySize, "out of memory", e);
        const uint8_t* planes[1] = {rgb};
        // Rows are packed without padding: a width of 320 means 960 bytes a row.
        const int strides[1] = {3 * width_};
        sws_scale(scaler_, planes, strides, 0, height_, frame_->data, frame_->linesize);
        frame_->pts = next_++;
        return send(frame_, why, whySize);
    }

    bool finish(char* why, std::size_t whySize) override {
        // The encoder holds frames back, so it has to be drained before the trailer is written. No
        // frame can be added after this.
        if (!send(nullptr, why, whySize)) return false;
        const int e = av_write_trailer(format_);
        if (e < 0) return fail(why, whySize, "cannot end the file", e);
        // Closing flushes buffered output, so a late write error shows up here. It also nulls pb,
        // which keeps release from closing it again.
        const int closed = avio_closep(&format_->pb);
        if (closed < 0) return fail(why, whySize, "cannot close the file", closed);
        return true;
    }

private:
    // Hands a frame (nullptr: the end) to the encoder and writes the packets it gives back.
    bool send(AVFrame* frame, char* why, std::size_t whySize) {
        int e = avcodec_send_frame(context_, frame);
        if (e < 0) return fail(why, whySize, "cannot encode a frame", e);
        for (;;) {
            e = avcodec_receive_packet(context_, packet_);
            // EAGAIN means the encoder wants another frame first, EOF that draining is complete;
            // both end the loop normally. One frame may yield no packet or several.
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
            if (e < 0) return fail(why, whySize, "cannot encode a frame", e);
            // From frames to the muxer's units: at 30 fps with a stream counted in milliseconds,
            // 45 becomes 1500.
            av_packet_rescale_ts(packet_, context_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // Takes over the packet's data and leaves packet_ blank, ready for the next receive.
            e = av_interleaved_write_frame(format_, packet_);
            if (e < 0) return fail(why, whySize, "cannot write a frame", e);
        }
    }

    bool fail(char* why, std::size_t whySize, const std::string& what, int code = 0) {
        say(why, whySize, path_ + ": " + what + (code < 0 ? ": " + avError(code) : ""));
        return false;
    }

    // Works after an open that stopped at any point, since the libav free calls accept null. The
    // file is closed before its format context, which does not close pb itself.
    void release() {
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
        if (format_ != nullptr) {
            if (format_->pb != nullptr) avio_closep(&format_->pb);
            avformat_free_context(format_);
            format_ = nullptr;
        }
    }

    std::string path_;
    int width_ = 0, height_ = 0;
    int64_t next_ = 0;  // the next frame's time, in frames
    AVFormatContext* format_ = nullptr;
    // Belongs to format_ and is freed with it, so release does not mention it.
    AVStream* stream_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
};

}  // namespace

}  // namespace vesper

extern "C" __attribute__((visibility("default"))) vesper::VideoEncoder* vesperlyn_open_encoder_v1(
    const vesper::VideoSettings* settings, char* error, std::size_t errorSize) {
    // Only its own messages: the libraries' notes would fall into the progress display.
    av_log_set_level(AV_LOG_ERROR);
    // A failed allocation gives a null here instead of an exception, which must not cross into the
    // program.
    auto* encoder = new (std::nothrow) vesper::AvEncoder();
    if (encoder == nullptr) {
        vesper::say(error, errorSize, "out of memory");
        return nullptr;
    }
    if (!encoder->open(*settings, error, errorSize)) {
        // The destructor frees whatever open had set up before it failed.
        delete encoder;
        return nullptr;
    }
    return encoder;
}
