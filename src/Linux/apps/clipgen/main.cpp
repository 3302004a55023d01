// clipgen: writes the intro clip, the test pattern of IntroClipPattern.h
// encoded as MPEG-4 Part 2 in an MP4 file, bit-exact so every build makes
// the same bytes. The file appears only when complete.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "clipgen/IntroClipPattern.h"

namespace {

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Call open once, and writeFrames only if it returned true; after a false, problem says why. The
// pointers start as null so the destructor can clean up after an open that stopped halfway.
struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    // Owned by format and freed with it.
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;
    std::string problem;

    ~Encoder() {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // The output must be closed before the format context that holds its pointer is freed.
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
    }

    bool fail(const std::string& what, int code) {
        problem = what + ": " + describe(code);
        return false;
    }

    bool open(const std::string& path) {
        // The format is named outright because the path main passes ends in .part, which says
        // nothing about the container.
        int code = avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str());
        if (code < 0) return fail("cannot make an MP4 file", code);
        // The muxer, the encoder and the scaler each have their own bit-exact flag, and all three
        // are set.
        format->flags |= AVFMT_FLAG_BITEXACT;
        const AVCodec* mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!mpeg4) {
            problem = "this libavcodec has no MPEG-4 encoder";
            return false;
        }
        stream = avformat_new_stream(format, nullptr);
        codec = avcodec_alloc_context3(mpeg4);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!stream || !codec || !frame || !packet) {
            problem = "out of memory";
            return false;
        }
        codec->width = introclip::kWidth;
        codec->height = introclip::kHeight;
        // One tick is one frame, so the 50 frames last two seconds.
        codec->time_base = {1, introclip::kFramesPerSecond};
        codec->framerate = {introclip::kFramesPerSecond, 1};
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->gop_size = 12;
        // Without B-frames the packets leave in display order.
        codec->max_b_frames = 0;
        // A fixed, fine quantiser: flat bars come back within a few levels.
        codec->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        // Read because of the QSCALE flag, and given in lambda units: this is quantiser 2.
        codec->global_quality = FF_QP2LAMBDA * 2;
        // MP4 keeps the codec headers in the file's header, not in the stream. The flag must be
        // set before avcodec_open2, and the parameters copied after it, to carry them over.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((code = avcodec_open2(codec, mpeg4, nullptr)) < 0) return fail("cannot start the encoder", code);
        if ((code = avcodec_parameters_from_context(stream->codecpar, codec)) < 0)
            return fail("cannot describe the stream", code);
        // Only a request: avformat_write_header may choose another time base, which is why send
        // rescales.
        stream->time_base = codec->time_base;

        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        if ((code = av_frame_get_buffer(frame, 0)) < 0) return fail("cannot hold a frame", code);
        // Both sizes are equal, so only the pixel format changes.
        scale = sws_getContext(codec->width, codec->height, AV_PIX_FMT_RGB24, codec->width, codec->height,
                               AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_BITEXACT, nullptr, nullptr, nullptr);
        if (!scale) {
            problem = "cannot convert RGB to YUV";
            return false;
        }
        // Left until the setup has succeeded, so earlier failures create no file.
        if ((code = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) return fail(path, code);
        if ((code = avformat_write_header(format, nullptr)) < 0) return fail("cannot write the header", code);
        return true;
    }

    // Sends one frame (null: the end) and writes the packets that come out.
    bool send(AVFrame* f) {
        int code = avcodec_send_frame(codec, f);
        if (code < 0) return fail("cannot encode a frame", code);
        while ((code = avcodec_receive_packet(codec, packet)) >= 0) {
            // Each frame lasts one tick: without it the file's edit list ends
            // before the last frame.
            packet->duration = 1;
            // Converts the duration along with the timestamps, so it must be set first. With a
            // stream time base of 1/12800, one tick becomes 512.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves it blank, ready for the next round.
            code = av_interleaved_write_frame(format, packet);
            if (code < 0) return fail("cannot write a frame", code);
        }
        // EAGAIN means the encoder wants another frame, AVERROR_EOF that it is drained after the
        // null frame; both are normal ends of the loop.
        return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? true : fail("cannot encode a frame", code);
    }

    bool writeFrames() {
        const int w = introclip::kWidth, h = introclip::kHeight;
        std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
        for (int n = 0; n < introclip::kFrameCount; ++n) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const introclip::RGB c = introclip::colourAt(x, y, n);
                    // Rows are packed without padding: pixel (1, 1) starts at byte (320 + 1) * 3 =
                    // 963.
                    std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                }
            // The encoder may still hold a reference to the buffers sent last time; this gives the
            // frame its own before they are overwritten.
            const int code = av_frame_make_writable(frame);
            if (code < 0) return fail("cannot reuse the frame", code);
            const std::uint8_t* source[1] = {rgb.data()};
            const int stride[1] = {w * 3};
            sws_scale(scale, source, stride, 0, h, frame->data, frame->linesize);
            // Counted in codec ticks: frame 25 stands at one second.
            frame->pts = n;
            if (!send(frame)) return false;
        }
        // Draws out packets the encoder still holds; they must be written before the trailer.
        if (!send(nullptr)) return false;
        // Completes the MP4's index, without which players cannot find the frames.
        const int code = av_write_trailer(format);
        return code < 0 ? fail("cannot finish the file", code) : true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clipgen FILE.m4v\n");
        return 2;
    }
    const std::filesystem::path target = argv[1];
    // In the target's own folder, so the rename stays within one file system.
    const std::filesystem::path partial = target.string() + ".part";
    bool written = false;
    std::string problem;
    {
        // The block ends the encoder's life before the rename, so its destructor has closed the
        // file by then; problem is copied out first.
        Encoder encoder;
        written = encoder.open(partial.string()) && encoder.writeFrames();
        problem = encoder.problem;
    }
    std::error_code error;
    // Replaces a target that already exists.
    if (written) std::filesystem::rename(partial, target, error);
    if (!written || error) {
        std::filesystem::remove(partial, error);
        std::fprintf(stderr, "clipgen: cannot write %s: %s\n", target.c_str(),
                     problem.empty() ? error.message().c_str() : problem.c_str());
        return 1;
    }
    return 0;
}
