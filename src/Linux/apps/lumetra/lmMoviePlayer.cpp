/*
 * Plays a clip by turning the time elapsed on the run loop's clock into a number of frames due,
 * and decoding until that many have been counted. The decoder wraps the clip object made by the
 * video module and folds its end-of-clip step into a flag on the next frame. The controller has to
 * be prepared before it can play; a repeating timer then drives tick, which pulls frames through
 * showNext into one picture and sets it on the screen.
 */
#include "lumetra/lmMoviePlayer.h"

#include <cmath>

#include "Platform/vnPlatformLog.h"
#include "lumetra/lmModule.h"
#include "lumetra/lmMovieClip.h"

using namespace vnPlatform;

lmMovieDecoder::lmMovieDecoder() = default;
lmMovieDecoder::~lmMovieDecoder() = default;

bool lmMovieDecoder::isOpen() const { return mClip != nullptr; }

void lmMovieDecoder::close() {
    mClip.reset();
    mIndex = -1;
    mCount = 0;
}

bool lmMovieDecoder::fail(const std::string& problem) {
    close();
    mError = problem;
    return false;
}

bool lmMovieDecoder::open(const std::string& path) {
    close();
    mError.clear();
    std::string problem;
    if (auto openClip = reinterpret_cast<lmMovieModule::Entry>(
            lmModuleSymbol(lmMovieModule::kFile, lmMovieModule::kEntry, problem)))
        mClip.reset(openClip(path.c_str(), kMaxSide, &problem));
    else
        problem = "the video module cannot be loaded (" + problem + ")";
    if (!mClip) return fail(problem);
    const double fps = mClip->frameRate();
    // 29.97 is kept, while 0 and 1000 become 25. The player divides by this rate, so it must not
    // be zero.
    mFrameRate = fps >= 1 && fps <= 120 ? fps : 25;
    return true;
}

bool lmMovieDecoder::nextFrame(Bitmap& picture, bool& looped) {
    looped = false;
    if (!mClip) return false;
    std::string problem;
    for (;;) {
        switch (mClip->next(picture, problem)) {
            case lmMovieClip::Step::Frame:
                mIndex = looped ? 0 : mIndex + 1;
                return true;
            case lmMovieClip::Step::End:
                // If the last frame had index 2, the length is 3. The loop then fetches the first
                // frame; it cannot spin, as a pass that decodes nothing answers Failed.
                mCount = mIndex + 1;
                looped = true;
                break;
            case lmMovieClip::Step::Failed:
                return fail(problem);
        }
    }
}

namespace {

int gNextPlayer = 0;

}  // namespace

// The counter keeps two players of the same path from sharing a picture on the screen.
lmMoviePlayerController::lmMoviePlayerController(RunLoop& loop, std::string path)
    : mLoop(loop),
      mPath(std::move(path)),
      mImageName("movie " + std::to_string(++gNextPlayer) + " " + mPath),
      mView(std::make_shared<ImageView>(mImageName)) {
    mView->setBackgroundColor(Color::black());
}

// The timer's callback holds a bare this, so it has to be removed here.
lmMoviePlayerController::~lmMoviePlayerController() {
    stop();
    Screen::main().forgetImage(mImageName);
}

void lmMoviePlayerController::prepareToPlay() {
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

void lmMoviePlayerController::setShouldAutoplay(bool autoplay) {
    mAutoplay = autoplay;
    if (mAutoplay && isPreparedToPlay()) play();
}

void lmMoviePlayerController::play() {
    if (isPlaying() || !isPreparedToPlay()) return;
    // The clock restarts at each play and counts on from the frames already shown, so time spent
    // stopped makes no frame due.
    mStart = mLoop.now();
    mDue = mShown;
    mTimer = mLoop.addTimer(1.0 / mDecoder.frameRate(), true, [this] { tick(); });
}

void lmMoviePlayerController::stop() {
    if (mTimer) mLoop.removeTimer(mTimer);
    mTimer = 0;
}

bool lmMoviePlayerController::showNext() {
    bool looped = false;
    // The first frame is already in mPicture from the call that met the end; decoding here would
    // skip it.
    if (mHoldingFirst) {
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

void lmMoviePlayerController::tick() {
    const double elapsed = mLoop.now() - mStart;
    // At 25 frames a second, 0.2 s after playing from a count of 1 makes 1 + 5 = 6 due. The small
    // addend keeps a product such as 4.9999999 from being cut to 4.
    const long due = mDue + long(std::floor(elapsed * mDecoder.frameRate() + 1e-6));
    long behind = due - mShown;
    if (behind <= 0) return;
    // Whole turns of a looping clip that fell behind are skipped, not decoded.
    const int count = mDecoder.frameCount();
    if (count > 0 && mRepeat == RepeatMode::One && behind > count) {
        // With 10 frames and 25 behind, turns is 24 / 10 = 2, which leaves 5 to decode. The 1
        // taken off keeps some frame to show: 20 behind leaves 10, not 0.
        const long turns = (behind - 1) / count;
        mShown += turns * count;
        behind -= turns * count;
    }
    bool changed = false;
    while (behind-- > 0 && showNext()) changed = true;
    if (changed) Screen::main().setImage(mImageName, mPicture);
}
