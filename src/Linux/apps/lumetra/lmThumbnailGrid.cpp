/*
 * Lays out bordered picture layers in centred rows inside a scroll view and finds which one a
 * point hits. The names and the layers are two lists that share an index, so add, remove and clear
 * change both together. Call measure before add or layout, since both use its size and spacing.
 */
#include "lumetra/lmThumbnailGrid.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/vnUIControls.h"

using namespace vnPlatform;

void lmThumbnailGrid::measure(double windowWidth) {
    mSpacing = Screen::main().isPad() ? kSpacingPad : kSpacingPhone;
    // The size includes one spacing that the drawn side leaves out: a width of 300 with a spacing
    // of 10 gives 80, drawn 70 wide.
    mSize = std::round(windowWidth / 3 - 2 * mSpacing);
    mMeasuredFor = Screen::main().portraitSize();
}

void lmThumbnailGrid::remeasure(double windowWidth) {
    if (Screen::main().portraitSize() != mMeasuredFor) measure(windowWidth);
}

void lmThumbnailGrid::add(ScrollView& scroll, const std::string& imageName, Bitmap picture, Point position) {
    Screen::main().setImage(imageName, std::move(picture));
    mImageNames.push_back(imageName);

    const double side = mSize - mSpacing;
    auto thumbnail = std::make_shared<Layer>();
    thumbnail->setFrame(Rect(0, 0, side, side));
    thumbnail->setBorderColor(Color::white());
    thumbnail->setBorderWidth(2);
    thumbnail->setCornerRadius(8);
    thumbnail->setBackgroundColor(Color::black(0.25f));
    thumbnail->setContentsImage(imageName);
    thumbnail->setPosition(position);
    scroll.layer().addSublayer(thumbnail);
    mThumbnails.push_back(thumbnail);
}

double lmThumbnailGrid::sizeWithin(Size room) const {
    // A thumbnail stands a spacing clear of the room's edges, and is never
    // less than a point.
    const double fits = std::floor(std::min(room.width, room.height) - mSpacing);
    // The lower bound keeps the drawn side, size less spacing, at 1 or more.
    return std::max(mSpacing + 1, std::min(mSize, fits));
}

void lmThumbnailGrid::layout(ScrollView& scroll) const {
    const double width = scroll.bounds().size.width;
    const double size = sizeWithin(scroll.bounds().size);
    const double cell = mSpacing + size;
    // With width 320, size 90 and spacing 10, a cell is 100, so 3 columns fit and the margin is
    // (320 - 270 - 20) / 2 = 15. The first centre is then at (60, 55). A view narrower than one
    // cell still gets a column.
    const int columns = std::max(1, int(width / cell));
    const double margin = (width - size * columns - mSpacing * (columns - 1)) / 2;
    const int n = int(mThumbnails.size());
    scroll.setContentSize({width, mSpacing + double(n / columns + 1) * cell});
    const double side = size - mSpacing;
    for (int i = 0; i < n; ++i) {
        const int row = i / columns, column = i % columns;
        mThumbnails[std::size_t(i)]->setBounds(Rect(0, 0, side, side));
        mThumbnails[std::size_t(i)]->setPosition(
            {margin + column * cell + size / 2, mSpacing + row * cell + size / 2});
    }
}

int lmThumbnailGrid::indexAt(ScrollView& scroll, Point point) const {
    Layer* hit = scroll.layer().hitTest(point);
    if (!hit) return -1;
    // A hit on some other layer of the scroll view gives -1, as a miss does.
    const auto found = std::find_if(mThumbnails.begin(), mThumbnails.end(),
                                    [hit](const Layer::Ptr& thumbnail) { return thumbnail.get() == hit; });
    return found == mThumbnails.end() ? -1 : int(found - mThumbnails.begin());
}

void lmThumbnailGrid::remove(std::size_t index) {
    if (index >= mThumbnails.size()) return;
    // This copy keeps the layer alive after the list drops it, until it has left its parent. Later
    // thumbnails move down one index but keep their places until the next layout.
    const Layer::Ptr thumbnail = mThumbnails[index];
    mThumbnails.erase(mThumbnails.begin() + std::ptrdiff_t(index));
    Screen::main().forgetImage(mImageNames[index]);
    mImageNames.erase(mImageNames.begin() + std::ptrdiff_t(index));
    thumbnail->removeFromSuperlayer();
}

void lmThumbnailGrid::clear() {
    for (const Layer::Ptr& thumbnail : mThumbnails) thumbnail->removeFromSuperlayer();
    mThumbnails.clear();
    for (const std::string& name : mImageNames) Screen::main().forgetImage(name);
    mImageNames.clear();
}
