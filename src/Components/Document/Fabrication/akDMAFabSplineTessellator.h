#pragma once

// The path tessellator handed to the slicer in spline mode.

#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Base/vnReference.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "Kernel/vnNKCompactSpline.h"

namespace akDMA {

class FabSplinePathTessellator : public corvel::slicer::path_tessellator_t {
public:
    bool valid() const override { return static_cast<bool>(mSpline); }
    // Samples the spline with edges of at most step and places the samples
    // in the frame's plane; empty without a spline.
    void tessellate(double step, std::vector<corvel::vec_t<3, double>>& points) override;

    void set(vn::Reference<vnNK::nkCompactSpline> spline, const vnLinear::AffineMatrix& frame) {
        mSpline = std::move(spline);
        mFrame = frame;
    }
    vnNK::nkCompactSpline* spline() const { return mSpline.get(); }

private:
    vn::Reference<vnNK::nkCompactSpline> mSpline;
    vnLinear::AffineMatrix mFrame;
};

}  // namespace akDMA
