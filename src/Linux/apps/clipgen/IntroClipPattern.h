#pragma once

// The intro clip's picture: eight colour bars over a dark band in which a
// white block moves from the left edge to the right, a step a frame, so a
// frame shows where in the clip it stands. The encoder draws it; the tests
// compare what the player shows with it.

#include <array>
#include <cstdint>

namespace introclip {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFramesPerSecond = 25;
constexpr int kFrameCount = 50;

constexpr int kBarWidth = kWidth / 8;
// Bars above, the band from here down.
constexpr int kBandTop = 144;
constexpr int kBlockSize = 32;
constexpr int kBlockTop = 146;

struct RGB {
    std::uint8_t r, g, b;
};

constexpr std::array<RGB, 8> kBars{{{255, 255, 255},
                                    {255, 255, 0},
                                    {0, 255, 255},
                                    {0, 255, 0},
                                    {255, 0, 255},
                                    {255, 0, 0},
                                    {0, 0, 255},
                                    {0, 0, 0}}};
constexpr RGB kBand{40, 40, 40};
constexpr RGB kBlock{255, 255, 255};

// The block's left edge in frame (0 to kFrameCount - 1).
constexpr int blockLeft(int frame) { return frame * (kWidth - kBlockSize) / (kFrameCount - 1); }

constexpr RGB colourAt(int x, int y, int frame) {
    if (y < kBandTop) return kBars[std::size_t(x / kBarWidth)];
    const int left = blockLeft(frame);
    if (y >= kBlockTop && y < kBlockTop + kBlockSize && x >= left && x < left + kBlockSize) return kBlock;
    return kBand;
}

}  // namespace introclip
