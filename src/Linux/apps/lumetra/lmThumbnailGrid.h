#pragma once

// The grid of document thumbnails the kits and the gallery scroll through:
// framed squares a third of the window wide less their spacing (10 points on
// a pad, 5 on a phone), never larger than the scroll view's room, in as
// many columns as it fits, centred.
// Each shows a picture the screen keeps under a name of its own; the grid
// lets the picture go with its thumbnail.

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/UI/vnUILayer.h"
#include "Platform/UI/vnUIScreen.h"

namespace vnPlatform {
class ScrollView;
}

class lmThumbnailGrid {
public:
    static constexpr double kSpacingPad = 10;
    static constexpr double kSpacingPhone = 5;

    // The spacing for the screen's idiom and the size for a window that wide.
    void measure(double windowWidth);
    // Measures again for a window that wide when the screen has changed
    // size since the last measure (a resized window); a turn alone keeps
    // the size, as on the device.
    void remeasure(double windowWidth);
    double spacing() const { return mSpacing; }
    // The size measured: the grid's pitch without the spacing, where the
    // room allows it.
    double size() const { return mSize; }

    // A thumbnail showing picture (an empty one shows the frame alone) under
    // imageName, put at position until the first layout, in the scroll
    // view's layer.
    void add(vnPlatform::ScrollView& scroll, const std::string& imageName, vnPlatform::Bitmap picture,
             vnPlatform::Point position);
    // The grid's pitch in a list of room: the size measured, or less where
    // the room is smaller in either direction, so a whole thumbnail shows
    // in it however the window was sized or turned since the measure.
    double sizeWithin(vnPlatform::Size room) const;
    // Places and sizes the thumbnails (sizeWithin the scroll view's bounds)
    // and sizes the content within the transaction open.
    void layout(vnPlatform::ScrollView& scroll) const;
    // The index of the thumbnail at point in the scroll view's superview; -1
    // for none.
    int indexAt(vnPlatform::ScrollView& scroll, vnPlatform::Point point) const;

    // Takes one thumbnail, or all of them, away with their pictures.
    void remove(std::size_t index);
    void clear();

    // In the order added.
    const std::vector<vnPlatform::Layer::Ptr>& thumbnails() const { return mThumbnails; }

private:
    std::vector<vnPlatform::Layer::Ptr> mThumbnails;
    // Beside each thumbnail, the name its picture is kept under.
    std::vector<std::string> mImageNames;
    double mSpacing = kSpacingPad;
    double mSize = 0;
    // The screen's upright size at the last measure.
    vnPlatform::Size mMeasuredFor;
};
