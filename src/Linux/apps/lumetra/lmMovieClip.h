#pragma once

// A clip open for decoding. FFmpeg's libraries and the hundred more they
// bring come with a module of their own, lumetra-video.so beside the
// program, loaded the first time a clip is opened: a run that plays no clip
// never loads them.

#include <string>

#include "Platform/UI/vnUIScreen.h"

class lmMovieClip {
public:
    enum class Step {
        Frame,   // the next frame is in the picture
        End,     // the clip ended and is back at its start
        Failed,  // nothing more decodes; the problem says why
    };

    virtual ~lmMovieClip() = default;

    // The frames a second the clip asks for, 0 when it names none.
    virtual double frameRate() const = 0;
    // Decodes on to the next frame. End comes only after a frame of this
    // pass: a pass that decodes none fails.
    virtual Step next(vnPlatform::Bitmap& picture, std::string& problem) = 0;
};

namespace lmMovieModule {

inline constexpr const char* kFile = "lumetra-video.so";
inline constexpr const char* kEntry = "lmOpenMovieClip";

// The module's entry: the clip at path, or null with the problem in plain
// words. Pictures larger than maxSide either way are refused as damaged.
using Entry = lmMovieClip* (*)(const char* path, int maxSide, std::string* problem);

}  // namespace lmMovieModule
