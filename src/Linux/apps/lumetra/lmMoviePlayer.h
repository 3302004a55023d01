#pragma once

// The movie player the edition information screen shows its intro in: a
// clip decoded with FFmpeg's libraries (lmMovieClip.h), its frames put, as
// they fall due on the run loop's clock, into the picture a view of its own
// shows (the painter keeps it in a texture and uploads each new frame), and
// played again from the first frame at its end.

#include <memory>
#include <string>

#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIView.h"
#include "Platform/vnPlatformRunLoop.h"

class lmMovieClip;

// A clip's frames in order, as RGBA pictures; after the last comes the
// first again.
class lmMovieDecoder {
public:
    // Pictures larger than this either way are refused as damaged.
    static constexpr int kMaxSide = 4096;

    lmMovieDecoder();
    ~lmMovieDecoder();
    lmMovieDecoder(const lmMovieDecoder&) = delete;
    lmMovieDecoder& operator=(const lmMovieDecoder&) = delete;

    // False, with error() saying why in plain words, when the file cannot be
    // read or holds no video that decodes; a decoder already open is closed
    // first.
    bool open(const std::string& path);
    void close();
    bool isOpen() const;
    const std::string& error() const { return mError; }

    // The frames a second the clip asks for (25 when it names none usable).
    double frameRate() const { return mFrameRate; }

    // The next frame into picture, top row first. At the end of the clip
    // the decoder goes back to its start and answers its first frame with
    // looped set. False, with error() set, when no frame decodes at all.
    bool nextFrame(vnPlatform::Bitmap& picture, bool& looped);
    // The index in the clip of the frame last answered (from 0), and the
    // clip's length in frames once it has been played through (0 before).
    int frameIndex() const { return mIndex; }
    int frameCount() const { return mCount; }

private:
    bool fail(const std::string& problem);

    std::unique_ptr<lmMovieClip> mClip;
    std::string mError;
    double mFrameRate = 25;
    int mIndex = -1;
    int mCount = 0;
};

class lmMoviePlayerController {
public:
    enum class RepeatMode { None, One };

    // The loop outlives the player. Nothing is read before prepareToPlay.
    lmMoviePlayerController(vnPlatform::RunLoop& loop, std::string path);
    ~lmMoviePlayerController();
    lmMoviePlayerController(const lmMoviePlayerController&) = delete;
    lmMoviePlayerController& operator=(const lmMoviePlayerController&) = delete;

    // Black until the first frame; its picture is the frame shown.
    const std::shared_ptr<vnPlatform::ImageView>& view() const { return mView; }
    const std::string& path() const { return mPath; }

    // Opens the clip and shows its first frame, then plays when autoplay is
    // on. A clip that cannot be played is said once, naming the file, and
    // the view stays black.
    void prepareToPlay();
    bool isPreparedToPlay() const { return mDecoder.isOpen(); }
    // From the frame shown on; nothing when the clip cannot be played.
    void play();
    // Keeps the frame shown.
    void stop();
    bool isPlaying() const { return mTimer != 0; }

    RepeatMode repeatMode() const { return mRepeat; }
    void setRepeatMode(RepeatMode mode) { mRepeat = mode; }
    // On: a prepared clip starts at once, one being prepared when ready.
    bool shouldAutoplay() const { return mAutoplay; }
    void setShouldAutoplay(bool autoplay);

    // Empty while the clip plays or has not been tried.
    const std::string& error() const { return mError; }
    // Frames shown since the clip was prepared, and the index in the clip
    // of the one shown (-1 before the first).
    long framesShown() const { return mShown; }
    int frameIndex() const { return mShownIndex; }
    // The picture's name on the screen.
    const std::string& imageName() const { return mImageName; }

private:
    // Shows the frames that fell due since the last pass.
    void tick();
    bool showNext();

    vnPlatform::RunLoop& mLoop;
    std::string mPath;
    std::string mImageName;
    std::shared_ptr<vnPlatform::ImageView> mView;
    lmMovieDecoder mDecoder;
    vnPlatform::Bitmap mPicture;
    RepeatMode mRepeat = RepeatMode::None;
    bool mAutoplay = false;
    bool mTried = false;
    std::string mError;
    vnPlatform::RunLoop::TimerId mTimer = 0;
    // Playback time 0 on the loop's clock, and how many frames were due by
    // the last pass since then.
    double mStart = 0;
    long mDue = 0;
    long mShown = 0;
    int mShownIndex = -1;
    // The first frame decoded past the end while not repeating: shown when
    // played again.
    bool mHoldingFirst = false;
};
