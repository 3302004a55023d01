#pragma once

// The device the screens lay out for: its idiom (phone or pad), the
// interface orientation (1 portrait, 2 portrait upside down, 3 and 4
// landscape) and the portrait size, all settings, so a layout can be tried
// on every device; and the text and image services the model measures and
// the painter draws through, filled in by the host.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIGeometry.h"

namespace vnPlatform {

class RunLoop;
class Window;

struct Font {
    std::string face = "DejaVu Sans";
    double size = 17;
    bool operator==(const Font&) const = default;
};

// RGBA, top row first, alpha not premultiplied.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

class TextServices {
public:
    virtual ~TextServices() = default;
    // The text's size, lines broken at '\n': the widest line and the lines'
    // height.
    virtual Size measure(const std::string& text, const Font& font) = 0;
    // White pixels whose alpha is the glyphs' coverage, the measured size
    // rounded up; empty when nothing can be drawn.
    virtual Bitmap render(const std::string& text, const Font& font) = 0;
};

class ImageSource {
public:
    virtual ~ImageSource() = default;
    // The image of that name; empty when there is none or it cannot be read.
    virtual Bitmap load(const std::string& name) = 0;
};

enum class Idiom { Phone, Pad };

class Screen {
public:
    // The one screen of the process.
    static Screen& main();

    Idiom idiom() const { return mIdiom; }
    void setIdiom(Idiom idiom) { mIdiom = idiom; }
    bool isPad() const { return mIdiom == Idiom::Pad; }
    // 1 to 4; other values are refused (false) and change nothing.
    int orientation() const { return mOrientation; }
    bool setOrientation(int orientation);
    static bool isPortrait(int orientation) { return orientation == 1 || orientation == 2; }
    bool isPortrait() const { return isPortrait(mOrientation); }
    // The screen held upright; bounds() turns it with the orientation.
    Size portraitSize() const { return mPortrait; }
    void setPortraitSize(Size s) { mPortrait = s; }
    Rect bounds() const;

    // Not owned; null: none. Without text services text measures by a
    // rule of thumb (0.6 of the size per character, 1.2 per line) and is
    // not drawn.
    void setTextServices(TextServices* text) {
        mText = text;
        ++mTextGeneration;
    }
    // Changes with every change of the text services: what was measured
    // before is stale.
    unsigned textGeneration() const { return mTextGeneration; }
    TextServices* textServices() const { return mText; }
    Size measureText(const std::string& text, const Font& font) const;

    // Images are read once and kept until the source changes or the cache
    // is cleared.
    void setImageSource(ImageSource* images);
    std::shared_ptr<const Bitmap> image(const std::string& name);
    Size imageSize(const std::string& name);
    void clearImageCache() { mImages.clear(); }
    // A picture the program drew, kept under name like a read one until
    // forgotten or the cache is cleared.
    void setImage(const std::string& name, Bitmap bitmap);
    void forgetImage(const std::string& name) { mImages.erase(name); }

    // The run loop transactions finish on (Transaction::setRunLoop).
    void setRunLoop(RunLoop* loop);

    Window* keyWindow() const { return mKeyWindow; }
    void setKeyWindow(Window* w) { mKeyWindow = w; }

    // The defaults: pad, portrait (1), 768 x 1024, no services, no run loop,
    // no key window.
    void reset();

private:
    Idiom mIdiom = Idiom::Pad;
    int mOrientation = 1;
    Size mPortrait{768, 1024};
    TextServices* mText = nullptr;
    unsigned mTextGeneration = 0;
    ImageSource* mImageSource = nullptr;
    std::map<std::string, std::shared_ptr<const Bitmap>> mImages;
    Window* mKeyWindow = nullptr;
};

}  // namespace vnPlatform
