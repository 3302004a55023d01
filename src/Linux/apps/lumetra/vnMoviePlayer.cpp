/*
 * Plays a video clip as a sequence of RGBA pictures, using FFmpeg to decode and a run-loop timer
 * to pace them. The decoder turns packets into bitmaps one call at a time and rewinds by itself at
 * the clip's end, telling its caller through the looped flag. The controller opens it once in
 * prepareToPlay, hands the first picture to Screen under its own image name, and on each timer
 * tick decodes as many frames as the clock says are due. A failed decode closes the decoder but
 * keeps its error text for the controller to log.
 */
#include "lumetra/vnMoviePlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>

#include "Platform/vnPlatformLog.h"

using namespace vnPlatform;

namespace {

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A damaged clip could otherwise keep the decoder reading packets that never
// make a picture.
constexpr int kMaxPacketsPerFrame = 4096;

}  // namespace

struct vnMovieDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;
    int stream = -1;
    bool draining = false;
    // Frames answered since the clip's start: none at the end means none
    // decodes.
    int framesThisPass = 0;

    // Each of these calls accepts a null pointer, so open can return at any step and a half-built
    // Impl still frees what it holds.
    ~Impl() {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

vnMovieDecoder::vnMovieDecoder() = default;
vnMovieDecoder::~vnMovieDecoder() = default;

bool vnMovieDecoder::isOpen() const { return mImpl != nullptr; }

// Index -1 lets the first decoded frame become 0 by a plain increment; count 0 means the length is
// not known yet. mError stays, so fail can close first and the message still be read.
void vnMovieDecoder::close() {
    mImpl.reset();
    mIndex = -1;
    mCount = 0;
}

// Destroys mImpl, so a caller holding a reference into it must return at once.
bool vnMovieDecoder::fail(const std::string& problem) {
    close();
    mError = problem;
    return false;
}

bool vnMovieDecoder::open(const std::string& path) {
    close();
    mError.clear();
    // The libraries' own remarks on a damaged file would reach the user
    // beside ours, which name the file.
    av_log_set_level(AV_LOG_FATAL);
    // Kept local until every step has succeeded: isOpen never sees a partly opened clip.
    auto d = std::make_unique<Impl>();
    int code = avformat_open_input(&d->format, path.c_str(), nullptr, nullptr);
    if (code < 0)
        return fail(code == AVERROR(ENOENT) ? describe(code) : "not a video file (" + describe(code) + ")");
    if ((code = avformat_find_stream_info(d->format, nullptr)) < 0)
        return fail("its streams cannot be read (" + describe(code) + ")");
    const AVCodec* decoder = nullptr;
    d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (d->stream < 0 || !decoder) return fail("it holds no video that can be decoded");
    AVStream* stream = d->format->streams[d->stream];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0)
        return fail("not a video file (it has no picture size)");
    if (parameters->width > kMaxSide || parameters->height > kMaxSide)
        return fail("its picture size " + std::to_string(parameters->width) + " x " +
                    std::to_string(parameters->height) + " is too large for a video");
    d->codec = avcodec_alloc_context3(decoder);
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->codec || !d->frame || !d->packet) return fail("out of memory");
    if ((code = avcodec_parameters_to_context(d->codec, parameters)) < 0 ||
        (code = avcodec_open2(d->codec, decoder, nullptr)) < 0)
        return fail("its video cannot be decoded (" + describe(code) + ")");
    const AVRational rate = av_guess_frame_rate(d->format, stream, nullptr);
    const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    // A missing or implausible rate falls back to 25: 30000/1001 is kept as about 29.97, while 0/0
    // or 90000/1 gives 25.
    mFrameRate = fps >= 1 && fps <= 120 ? fps : 25;
    mImpl = std::move(d);
    return true;
}

bool vnMovieDecoder::rewind() {
    Impl& d = *mImpl;
    const AVStream* stream = d.format->streams[d.stream];
    // Timestamps need not begin at 0, so the target is the stream's own start when it has one. The
    // backward flag takes a key frame at or before it.
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int code = av_seek_frame(d.format, d.stream, start, AVSEEK_FLAG_BACKWARD);
    if (code < 0) return fail("it cannot be played again from its start (" + describe(code) + ")");
    // A drained decoder keeps answering end of file until it is flushed.
    avcodec_flush_buffers(d.codec);
    d.draining = false;
    d.framesThisPass = 0;
    return true;
}

bool vnMovieDecoder::nextFrame(Bitmap& picture, bool& looped) {
    looped = false;
    if (!mImpl) return false;
    Impl& d = *mImpl;
    // Every round counts against the limit, including rejected frames and the rewind, so a call
    // cannot run on endlessly.
    for (int packets = 0; packets < kMaxPacketsPerFrame; ++packets) {
        int code = avcodec_receive_frame(d.codec, d.frame);
        if (code >= 0) {
            const int w = d.frame->width, h = d.frame->height;
            // Checked again per frame, since a stream can change size after its header was read.
            // The scaler below is likewise rebuilt when size or format differs.
            if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
                av_frame_unref(d.frame);
                continue;
            }
            d.scale = sws_getCachedContext(d.scale, w, h, AVPixelFormat(d.frame->format), w, h,
                                           AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!d.scale) {
                av_frame_unref(d.frame);
                return fail("its frames cannot be converted to RGB");
            }
            picture.width = w;
            picture.height = h;
            // Widened before multiplying, so the byte count is not computed in int.
            picture.rgba.assign(std::size_t(w) * std::size_t(h) * 4, 0);
            std::uint8_t* target[1] = {picture.rgba.data()};
            const int stride[1] = {w * 4};
            sws_scale(d.scale, d.frame->data, d.frame->linesize, 0, h, target, stride);
            av_frame_unref(d.frame);
            ++d.framesThisPass;
            // looped is true here only if this same call rewound, which makes this the clip's
            // first frame again.
            if (looped)
                mIndex = 0;
            else
                ++mIndex;
            return true;
        }
        if (code == AVERROR_EOF) {
            // The end of the clip: back to its start, unless nothing decoded
            // on the way, which no further pass would change.
            if (d.framesThisPass == 0) return fail("none of its frames can be decoded");
            // The last index is still in place: 9 gives a count of 10. Until a first pass ends the
            // count stays 0.
            mCount = mIndex + 1;
            if (!rewind()) return false;
            looped = true;
            continue;
        }
        // Wanting more data, or a damaged frame after which the next
        // packets may still decode.
        code = av_read_frame(d.format, d.packet);
        if (code < 0) {
            // The end of the file, or the rest of it unreadable: what was
            // sent is decoded to its end.
            if (!d.draining) {
                // A null packet asks the decoder for its buffered frames; it is sent once per
                // pass, and later rounds just receive.
                d.draining = true;
                avcodec_send_packet(d.codec, nullptr);
            }
            continue;
        }
        if (d.packet->stream_index == d.stream) avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
    }
    return fail("its data makes no picture");
}

namespace {

// Numbers the image names, so two players of one path do not share or forget each other's picture.
int gNextPlayer = 0;

}  // namespace

// path is moved from, so the name is built from mPath; the class must declare mPath, mImageName
// and mView in that order.
vnMoviePlayerController::vnMoviePlayerController(RunLoop& loop, std::string path)
    : mLoop(loop),
      mPath(std::move(path)),
      mImageName("movie " + std::to_string(++gNextPlayer) + " " + mPath),
      mView(std::make_shared<ImageView>(mImageName)) {
    mView->setBackgroundColor(Color::black());
}

vnMoviePlayerController::~vnMoviePlayerController() {
    // The timer's callback holds this, so it must go before the object does.
    stop();
    Screen::main().forgetImage(mImageName);
}

void vnMoviePlayerController::prepareToPlay() {
    // One attempt only: a clip that failed is not opened again by later calls.
    if (mTried) return;
    mTried = true;
    bool looped = false;
    if (!mDecoder.open(mPath) || !mDecoder.nextFrame(mPicture, looped)) {
        mError = mDecoder.error();
        Log::problem("cannot play the video " + mPath + ": " + mError);
        mDecoder.close();
        return;
    }
    mShown = 1;
    mShownIndex = mDecoder.frameIndex();
    Screen::main().setImage(mImageName, mPicture);
    if (mAutoplay) play();
}

// Set before preparing, the flag is read at the end of prepareToPlay; set after, it starts the
// clip now. Clearing it does not stop a running clip.
void vnMoviePlayerController::setShouldAutoplay(bool autoplay) {
    mAutoplay = autoplay;
    if (mAutoplay && isPreparedToPlay()) play();
}

void vnMoviePlayerController::play() {
    if (isPlaying() || !isPreparedToPlay()) return;
    mStart = mLoop.now();
    // Due frames are counted from what was already shown, so time spent stopped is not caught up.
    mDue = mShown;
    mTimer = mLoop.addTimer(1.0 / mDecoder.frameRate(), true, [this] { tick(); });
}

void vnMoviePlayerController::stop() {
    if (mTimer) mLoop.removeTimer(mTimer);
    mTimer = 0;
}

bool vnMoviePlayerController::showNext() {
    bool looped = false;
    if (mHoldingFirst) {
        // The decoder already holds this picture from the turn that ended, so nothing is decoded.
        mHoldingFirst = false;
    } else if (!mDecoder.nextFrame(mPicture, looped)) {
        mError = mDecoder.error();
        Log::problem("cannot play the video " + mPath + " further: " + mError);
        stop();
        return false;
    } else if (looped && mRepeat == RepeatMode::None) {
        // The last frame stays; the first waits for the next play.
        mHoldingFirst = true;
        stop();
        return false;
    }
    ++mShown;
    mShownIndex = mDecoder.frameIndex();
    return true;
}

void vnMoviePlayerController::tick() {
    const double elapsed = mLoop.now() - mStart;
    // Measured from the start of play, so late ticks add no drift. At 25 fps, 0.2 s after starting
    // with 1 shown, due is 6 and 5 frames are behind. The small term keeps a product just under a
    // whole number from losing a frame.
    const long due = mDue + long(std::floor(elapsed * mDecoder.frameRate() + 1e-6));
    long behind = due - mShown;
    if (behind <= 0) return;
    // Whole turns of a looping clip that fell behind are skipped, not decoded.
    const int count = mDecoder.frameCount();
    if (count > 0 && mRepeat == RepeatMode::One && behind > count) {
        // Subtracting 1 leaves between 1 and count frames to decode: with 10 frames and 25 behind,
        // 2 turns are skipped and 5 remain.
        const long turns = (behind - 1) / count;
        mShown += turns * count;
        behind -= turns * count;
    }
    bool changed = false;
    while (behind-- > 0 && showNext()) changed = true;
    if (changed) Screen::main().setImage(mImageName, mPicture);
}
