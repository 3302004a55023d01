// The video module's clips, decoded with FFmpeg's libraries (see
// lmMovieClip.h).
#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "lumetra/lmMovieClip.h"

namespace {

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A damaged clip could otherwise keep the decoder reading packets that never
// make a picture.
constexpr int kMaxPacketsPerFrame = 4096;

// One clip's demuxer, decoder, frame, packet and scaler. next takes frames and feeds packets as
// the decoder wants them; rewind sets the same objects back for another pass. Both use the
// contexts unchecked, so open must have returned true first.
class FFmpegClip final : public lmMovieClip {
public:
    explicit FFmpegClip(int maxSide) : mMaxSide(maxSide) {}
    // Also runs when open failed part way: what was not reached is still null, and these calls
    // accept null.
    ~FFmpegClip() override {
        sws_freeContext(mScale);
        av_packet_free(&mPacket);
        av_frame_free(&mFrame);
        avcodec_free_context(&mCodec);
        avformat_close_input(&mFormat);
    }
    FFmpegClip(const FFmpegClip&) = delete;
    FFmpegClip& operator=(const FFmpegClip&) = delete;

    bool open(const std::string& path, std::string& problem);
    double frameRate() const override { return mFrameRate; }
    Step next(vnPlatform::Bitmap& picture, std::string& problem) override;

private:
    bool rewind(std::string& problem);

    const int mMaxSide;
    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mCodec = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    SwsContext* mScale = nullptr;
    int mStream = -1;
    double mFrameRate = 0;
    bool mDraining = false;
    // Frames answered since the clip's start: none at the end means none
    // decodes.
    int mFramesThisPass = 0;
};

// Picks the best video stream, checks its size and opens a decoder for it. A failure leaves what
// was made so far in the members, for the destructor to release.
bool FFmpegClip::open(const std::string& path, std::string& problem) {
    // The libraries' own remarks on a damaged file would reach the user
    // beside ours, which name the file.
    av_log_set_level(AV_LOG_FATAL);
    auto fail = [&problem](std::string why) {
        problem = std::move(why);
        return false;
    };
    int code = avformat_open_input(&mFormat, path.c_str(), nullptr, nullptr);
    if (code < 0)
        return fail(code == AVERROR(ENOENT) ? describe(code) : "not a video file (" + describe(code) + ")");
    if ((code = avformat_find_stream_info(mFormat, nullptr)) < 0)
        return fail("its streams cannot be read (" + describe(code) + ")");
    const AVCodec* decoder = nullptr;
    mStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (mStream < 0 || !decoder) return fail("it holds no video that can be decoded");
    AVStream* stream = mFormat->streams[mStream];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0)
        return fail("not a video file (it has no picture size)");
    // Tested before the decoder opens, so an absurd size in the header is refused early. With a
    // limit of 4096, 4096 x 2160 passes and 4097 x 2160 does not.
    if (parameters->width > mMaxSide || parameters->height > mMaxSide)
        return fail("its picture size " + std::to_string(parameters->width) + " x " +
                    std::to_string(parameters->height) + " is too large for a video");
    mCodec = avcodec_alloc_context3(decoder);
    mFrame = av_frame_alloc();
    mPacket = av_packet_alloc();
    if (!mCodec || !mFrame || !mPacket) return fail("out of memory");
    if ((code = avcodec_parameters_to_context(mCodec, parameters)) < 0 ||
        (code = avcodec_open2(mCodec, decoder, nullptr)) < 0)
        return fail("its video cannot be decoded (" + describe(code) + ")");
    const AVRational rate = av_guess_frame_rate(mFormat, stream, nullptr);
    // A rate of 30000/1001 gives about 29.97; an unknown one, 0/1, gives 0 and leaves the choice
    // to the caller.
    mFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    return true;
}

bool FFmpegClip::rewind(std::string& problem) {
    const AVStream* stream = mFormat->streams[mStream];
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // The backward flag lets the seek land on a keyframe at or before the start, where decoding
    // can begin.
    const int code = av_seek_frame(mFormat, mStream, start, AVSEEK_FLAG_BACKWARD);
    if (code < 0) {
        problem = "it cannot be played again from its start (" + describe(code) + ")";
        return false;
    }
    // A drained decoder answers only end of file until it is flushed; without this the next pass
    // would yield no frame.
    avcodec_flush_buffers(mCodec);
    // The next end of file has to send its own null packet again.
    mDraining = false;
    mFramesThisPass = 0;
    return true;
}

lmMovieClip::Step FFmpegClip::next(vnPlatform::Bitmap& picture, std::string& problem) {
    // Each round takes a frame or reads one packet, and the limit counts rounds: packets of other
    // streams and refused frames use it up too.
    for (int packets = 0; packets < kMaxPacketsPerFrame; ++packets) {
        // Asked before a packet is read, because one packet can yield several frames and the
        // decoder may hold some back.
        int code = avcodec_receive_frame(mCodec, mFrame);
        if (code >= 0) {
            const int w = mFrame->width, h = mFrame->height;
            if (w <= 0 || h <= 0 || w > mMaxSide || h > mMaxSide) {
                av_frame_unref(mFrame);
                continue;
            }
            // Reuses the context while size and pixel format stay the same, and builds another
            // when a frame changes either.
            mScale = sws_getCachedContext(mScale, w, h, AVPixelFormat(mFrame->format), w, h, AV_PIX_FMT_RGBA,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!mScale) {
                av_frame_unref(mFrame);
                problem = "its frames cannot be converted to RGB";
                return Step::Failed;
            }
            picture.width = w;
            picture.height = h;
            // Rows are packed without padding: 640 x 480 takes 2560 bytes a row and 1,228,800 in
            // all.
            picture.rgba.assign(std::size_t(w) * std::size_t(h) * 4, 0);
            std::uint8_t* target[1] = {picture.rgba.data()};
            const int stride[1] = {w * 4};
            sws_scale(mScale, mFrame->data, mFrame->linesize, 0, h, target, stride);
            av_frame_unref(mFrame);
            ++mFramesThisPass;
            return Step::Frame;
        }
        if (code == AVERROR_EOF) {
            // The end of the clip: back to its start, unless nothing decoded
            // on the way, which no further pass would change.
            if (mFramesThisPass == 0) {
                problem = "none of its frames can be decoded";
                return Step::Failed;
            }
            return rewind(problem) ? Step::End : Step::Failed;
        }
        // Wanting more data, or a damaged frame after which the next
        // packets may still decode.
        code = av_read_frame(mFormat, mPacket);
        if (code < 0) {
            // The end of the file, or the rest of it unreadable: what was
            // sent is decoded to its end.
            if (!mDraining) {
                mDraining = true;
                // A null packet says that no more input follows. The decoder then gives out the
                // frames it held and after them AVERROR_EOF, which the branch above takes as the
                // clip's end.
                avcodec_send_packet(mCodec, nullptr);
            }
            continue;
        }
        if (mPacket->stream_index == mStream) avcodec_send_packet(mCodec, mPacket);
        av_packet_unref(mPacket);
    }
    problem = "its data makes no picture";
    return Step::Failed;
}

}  // namespace

// The caller owns the clip returned; one that failed to open is destroyed here. problem must not
// be null. C linkage keeps the exported name plain, as the lookup by name needs.
extern "C" __attribute__((visibility("default"))) lmMovieClip* lmOpenMovieClip(const char* path, int maxSide,
                                                                               std::string* problem) {
    auto clip = std::make_unique<FFmpegClip>(maxSide);
    return clip->open(path, *problem) ? clip.release() : nullptr;
}

// The loading side casts a bare symbol to Entry unchecked, so a changed signature has to fail
// here, at compile time.
static_assert(std::is_same_v<decltype(&lmOpenMovieClip), lmMovieModule::Entry>);
