/*
 * Holds the device settings that layout reads, and answers text and image measurements for it.
 * Text goes to the host's service when one is set and otherwise to an estimate. Pictures go
 * through a map by name that also remembers failed loads, so the source is asked once per name
 * until that entry is dropped.
 */
#include "Platform/UI/vnUIScreen.h"

#include <algorithm>

#include "Platform/UI/vnUILayer.h"

namespace vnPlatform {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

bool Screen::setOrientation(int orientation) {
    if (orientation < 1 || orientation > 4) return false;
    mOrientation = orientation;
    return true;
}

Rect Screen::bounds() const {
    if (isPortrait()) return Rect(0, 0, mPortrait.width, mPortrait.height);
    return Rect(0, 0, mPortrait.height, mPortrait.width);
}

Size Screen::measureText(const std::string& text, const Font& font) const {
    if (mText) return mText->measure(text, font);
    if (text.empty()) return {};
    std::size_t lines = 1, widest = 0, run = 0;
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). For
    // "ab", a line break and "cde" at size 10 this gives 2 lines and a widest run of 3, so the
    // estimate is 18 by 24.
    for (const char c : text) {
        if (c == '\n') {
            ++lines;
            run = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            widest = std::max(widest, ++run);
        }
    }
    return {double(widest) * font.size * 0.6, double(lines) * font.size * 1.2};
}

void Screen::setImageSource(ImageSource* images) {
    mImageSource = images;
    mImages.clear();
}

std::shared_ptr<const Bitmap> Screen::image(const std::string& name) {
    if (name.empty()) return {};
    auto found = mImages.find(name);
    if (found != mImages.end()) return found->second;
    auto made = std::make_shared<Bitmap>();
    if (mImageSource) *made = mImageSource->load(name);
    // A bitmap whose bytes do not match its size is no image.
    if (made->width < 0 || made->height < 0 ||
        made->rgba.size() != std::size_t(made->width) * std::size_t(made->height) * 4)
        *made = Bitmap();
    // An empty bitmap is stored too, so a failed load is not tried again; only an empty name
    // yields null.
    mImages.emplace(name, made);
    return made;
}

void Screen::setImage(const std::string& name, Bitmap bitmap) {
    if (name.empty()) return;
    if (bitmap.width < 0 || bitmap.height < 0 ||
        bitmap.rgba.size() != std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4)
        bitmap = Bitmap();
    mImages.insert_or_assign(name, std::make_shared<const Bitmap>(std::move(bitmap)));
}

Size Screen::imageSize(const std::string& name) {
    const std::shared_ptr<const Bitmap> b = image(name);
    return b ? Size{double(b->width), double(b->height)} : Size{};
}

void Screen::setRunLoop(RunLoop* loop) { Transaction::setRunLoop(loop); }

void Screen::reset() {
    mIdiom = Idiom::Pad;
    mOrientation = 1;
    mPortrait = {768, 1024};
    mText = nullptr;
    // Counted up, not zeroed, so sizes remembered under the earlier generation show as stale.
    ++mTextGeneration;
    mImageSource = nullptr;
    mImages.clear();
    mKeyWindow = nullptr;
    Transaction::setRunLoop(nullptr);
}

}  // namespace vnPlatform
