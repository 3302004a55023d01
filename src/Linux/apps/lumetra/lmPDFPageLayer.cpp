/*
 * Turns a PDF file into pictures on screen through poppler. Opening a document creates its page
 * objects up front, and page() lends them out as plain pointers that die with the document. A
 * layer is given such a pointer and bounds, then display() has the page drawn into an RGBA bitmap,
 * hands that to the main screen under a new name and makes the name the layer's contents. The
 * layer remembers the page and size it last drew, so repeated calls cost little.
 */
#include "lumetra/lmPDFPageLayer.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

using namespace vnPlatform;

lmPDFPage::lmPDFPage(std::unique_ptr<poppler::page> page) : mPage(std::move(page)) {}
lmPDFPage::~lmPDFPage() = default;

Size lmPDFPage::mediaSize() const {
    const poppler::rectf box = mPage->page_rect(poppler::media_box);
    return {box.width(), box.height()};
}

Bitmap lmPDFPage::render(int width, int height) const {
    const Size media = mediaSize();
    if (width <= 0 || height <= 0 || media.width <= 0 || media.height <= 0) return {};
    // 72 points an inch: the resolution that makes the page as large as fits.
    const double scale = std::min(width / media.width, height / media.height);
    // The side that limits the scale fills its space and the other shrinks: a 612 by 792 page in
    // 300 by 300 gets scale 0.379, so w is 232, h is 300 and left is 34. The lower clamp keeps a
    // very thin page one pixel wide.
    const int w = std::clamp(int(std::lround(media.width * scale)), 1, width);
    const int h = std::clamp(int(std::lround(media.height * scale)), 1, height);
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0x00ffffff);
    const poppler::image image = renderer.render_page(mPage.get(), 72.0 * scale, 72.0 * scale, 0, 0, w, h);
    // The loop below reads w by h pixels, so a smaller image would be read past its end.
    if (!image.is_valid() || image.width() < w || image.height() < h) return {};

    Bitmap out;
    out.width = width;
    out.height = height;
    // Zero bytes leave the margins around the page transparent.
    out.rgba.assign(std::size_t(width) * height * 4, 0);
    const int left = (width - w) / 2, top = (height - h) / 2;
    const char* rows = image.const_data();
    for (int y = 0; y < h; ++y) {
        const auto* from =
            reinterpret_cast<const unsigned char*>(rows + std::size_t(y) * image.bytes_per_row());
        unsigned char* to = out.rgba.data() + (std::size_t(top + y) * width + left) * 4;
        for (int x = 0; x < w; ++x, from += 4, to += 4) {
            // Premultiplied BGRA, little-endian ARGB words.
            const unsigned alpha = from[3];
            // Divides the alpha back out while swapping blue and red: a byte of 64 at alpha 128
            // becomes 127. Alpha 0 has no colour to recover and must not divide.
            for (int c = 0; c < 3; ++c)
                to[c] = alpha ? static_cast<unsigned char>(std::min(255u, from[2 - c] * 255u / alpha)) : 0;
            to[3] = static_cast<unsigned char>(alpha);
        }
    }
    return out;
}

std::unique_ptr<lmPDFDocument> lmPDFDocument::open(const std::string& path, std::string* problem) {
    std::unique_ptr<lmPDFDocument> opened(new lmPDFDocument);
    opened->mDocument.reset(poppler::document::load_from_file(path));
    if (!opened->mDocument) {
        if (problem) *problem = path + " is no PDF file that can be read";
        return nullptr;
    }
    if (opened->mDocument->is_locked()) {
        if (problem) *problem = path + " is locked with a password";
        return nullptr;
    }
    const int pages = opened->mDocument->pages();
    // One unreadable page fails the whole document, so a returned document has no gaps in its page
    // numbers.
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(opened->mDocument->create_page(i));
        if (!page) {
            if (problem) *problem = "page " + std::to_string(i + 1) + " of " + path + " cannot be read";
            return nullptr;
        }
        opened->mPages.push_back(std::make_unique<lmPDFPage>(std::move(page)));
    }
    return opened;
}

lmPDFDocument::~lmPDFDocument() {
    // The pages before the document they belong to.
    mPages.clear();
}

const lmPDFPage* lmPDFDocument::page(int index) const {
    return index >= 0 && index < pageCount() ? mPages[std::size_t(index)].get() : nullptr;
}

namespace {
// Numbers the layers across the program, so two layers cannot paint under the same name.
std::atomic<unsigned> pageLayers{0};
}

lmPDFPageLayer::lmPDFPageLayer() : mSerial(++pageLayers) {}

lmPDFPageLayer::~lmPDFPageLayer() {
    if (!mShown.empty()) Screen::main().forgetImage(mShown);
}

Bitmap lmPDFPageLayer::drawInContext() const {
    if (!mPage) return {};
    return mPage->render(int(std::lround(bounds().size.width)), int(std::lround(bounds().size.height)));
}

void lmPDFPageLayer::display() {
    const int w = int(std::lround(bounds().size.width)), h = int(std::lround(bounds().size.height));
    // Sizes are compared after rounding, so a change of bounds within the same whole pixels draws
    // nothing. The contents check also lets the first call through when page and size still equal
    // their defaults.
    if (mDrawnPage == mPage && mDrawnSize == Size{double(w), double(h)} && !contentsImage().empty()) return;
    // Painted pictures are kept by name, so every drawing gets its own.
    const std::string name = "lmPDFPage:" + std::to_string(mSerial) + "." + std::to_string(++mDrawings);
    Screen& screen = Screen::main();
    if (!mShown.empty()) screen.forgetImage(mShown);
    screen.setImage(name, drawInContext());
    mShown = name;
    mDrawnPage = mPage;
    mDrawnSize = {double(w), double(h)};
    setContentsImage(name);
}
