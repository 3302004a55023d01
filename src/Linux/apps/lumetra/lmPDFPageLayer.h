#pragma once

// PDF pages on screen: a PDF file opened with poppler, its pages' media
// boxes, a page drawn into a bitmap, and the layer that shows one page
// fitted into its bounds.

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUILayer.h"
#include "Platform/UI/vnUIScreen.h"

namespace poppler {
class document;
class page;
}  // namespace poppler

// One page of an open document; the document owns it.
class lmPDFPage {
public:
    explicit lmPDFPage(std::unique_ptr<poppler::page> page);
    ~lmPDFPage();
    lmPDFPage(const lmPDFPage&) = delete;
    lmPDFPage& operator=(const lmPDFPage&) = delete;

    // In points, origin at 0.
    vnPlatform::Size mediaSize() const;
    // The page fitted into width by height pixels, its aspect kept and
    // centred, on a transparent ground; empty for an empty size or when
    // poppler cannot draw it.
    vnPlatform::Bitmap render(int width, int height) const;

private:
    std::unique_ptr<poppler::page> mPage;
};

class lmPDFDocument {
public:
    // Null, with the reason in problem, when the file is no PDF that opens.
    static std::unique_ptr<lmPDFDocument> open(const std::string& path, std::string* problem = nullptr);
    ~lmPDFDocument();
    lmPDFDocument(const lmPDFDocument&) = delete;
    lmPDFDocument& operator=(const lmPDFDocument&) = delete;

    int pageCount() const { return int(mPages.size()); }
    // From 0; null out of range.
    const lmPDFPage* page(int index) const;

private:
    lmPDFDocument() = default;
    std::unique_ptr<poppler::document> mDocument;
    std::vector<std::unique_ptr<lmPDFPage>> mPages;
};

// Shows a page fitted into its bounds, aspect kept. The page is not owned:
// whoever sets it keeps its document open while the layer shows it.
class lmPDFPageLayer : public vnPlatform::Layer {
public:
    lmPDFPageLayer();
    ~lmPDFPageLayer() override;

    const lmPDFPage* page() const { return mPage; }
    void setPage(const lmPDFPage* page) { mPage = page; }

    // The page drawn at the bounds' size.
    vnPlatform::Bitmap drawInContext() const;
    // Draws the page at the bounds' size when it was not drawn at that size
    // yet and shows it as the layer's picture.
    void display();

    bool needsDisplayOnBoundsChange() const { return mRedrawOnResize; }
    void setNeedsDisplayOnBoundsChange(bool redraw) { mRedrawOnResize = redraw; }
    float shadowOpacity() const { return mShadowOpacity; }
    void setShadowOpacity(float opacity) { mShadowOpacity = opacity; }
    vnPlatform::Size shadowOffset() const { return mShadowOffset; }
    void setShadowOffset(vnPlatform::Size offset) { mShadowOffset = offset; }

private:
    const lmPDFPage* mPage = nullptr;
    bool mRedrawOnResize = false;
    float mShadowOpacity = 0;
    vnPlatform::Size mShadowOffset{0, -3};
    // The picture's name among the screen's images, new for every size.
    std::string mShown;
    unsigned mSerial;
    unsigned mDrawings = 0;
    const lmPDFPage* mDrawnPage = nullptr;
    vnPlatform::Size mDrawnSize;
};
