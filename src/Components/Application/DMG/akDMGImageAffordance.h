#pragma once

// Images drawn in the 3D view as billboards: rectangles of the image's pixel
// size that face the camera and keep their window size wherever they stand.
// An affordance resolves the default, highlight and selected images of one
// image set; the snap marks draw them. Main thread only.

#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Resources/akRESImageKeys.h"

namespace akGR {
class DrawEmitter;
}
namespace vnGeom {
class Camera;
}

namespace akDMG {

// The images of the image set name, through the call context's loader.
class ImageAffordance : public vn::ReferenceCount {
public:
    // The set's "default", "highlight" and "selected" images; a set without
    // a default falls back to the plain image of the same name. A missing
    // image leaves its key empty, as does a call context without a loader.
    explicit ImageAffordance(const vnString::CString& name);
    ~ImageAffordance() override;

    const akRES::ImageKey& getCurrentImage() const { return mCurrent; }
    const akRES::ImageKey& getDefaultImage() const { return mDefault; }
    const akRES::ImageKey& getHighlightImage() const { return mHighlight; }
    const akRES::ImageKey& getSelectedImage() const { return mSelected; }

protected:
    akRES::ImageKey mCurrent;
    akRES::ImageKey mDefault;
    akRES::ImageKey mHighlight;
    akRES::ImageKey mSelected;
};

// An affordance attached to a 3D point.
class ImageAtPoint : public ImageAffordance {
public:
    // Mode 0 centres the image on the point; mode 1 puts its lower left
    // corner there (shifted by half its size in window units).
    ImageAtPoint(const vnString::CString& name, int mode);
    ~ImageAtPoint() override;

    void setPosition(const vnLinear::Point& position) { mPosition = position; }
    const vnLinear::Point& getPosition() const { return mPosition; }
    int getMode() const { return mMode; }

    // The current image at the position as one billboard item.
    void emit(akGR::DrawEmitter& emitter);

private:
    int mMode;
    double mOffset[2] = {0, 0};
    vnLinear::Point mPosition;
};

// One item of the image's pixel size, facing the camera at position, moved
// by offset in window units. The emitter's draw pass becomes 0; its image
// and transformer are cleared afterwards.
void emitBillboardImage(akGR::DrawEmitter& emitter, const akRES::ImageKey& image,
                        const vnLinear::Point& position, const double offset[3]);

// Places an item built in window units at an anchor, shifted by a window
// offset, facing the viewer at constant window size. The matrix follows the
// call context's document camera: it is recomputed on each change signal of
// that camera, never per frame.
class BillboardTransformer : public akGR::Transformer {
public:
    BillboardTransformer(const vnLinear::Point& anchor, const double offset[3]);
    ~BillboardTransformer() override;

    vnLinear::AffineMatrix getTransform() override { return mMatrix; }
    void onCameraChanged(vnGeom::Camera* camera);

private:
    vnRTB::Client mSubscriptions;
    vnLinear::Point mAnchor;
    double mOffset[3];
    vnLinear::AffineMatrix mMatrix;
};

// The world ray of the call context's document camera through a window
// point; the default line when there is no document camera.
vnLinear::Line rayThroughWindowPoint(const vnLinear::Point2& windowPoint);

}  // namespace akDMG
