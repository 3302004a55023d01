#pragma once

// Two draws of the fabrication objects. The assembly draw shows the cut
// parts placed so far in assembly order, as plates in the look of the
// chosen material, and slides the newest part in over 0.6 s along a
// direction that depends on the slicing mode, with guide lines from its
// joints; the fabrication tool installs it on the slice-set object in place
// of the slices draw while the assembly is shown. The prepared-mesh draw
// shows the repaired mesh in one flat colour.

#include <vector>

#include "Application/DMG/akDMGObjectDraw.h"
#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"

namespace akANM {
class AttributeWatcher;
class Interval;
class Manager;
}  // namespace akANM
namespace akDMD {
class FabAssembly;
class Mesh;
}  // namespace akDMD
namespace akGR {
class DrawEmitter;
class LambertShader;
class PlasticShader;
class SolidTextureShader;
class TexturedSurfaceShader;
}  // namespace akGR
namespace akSupport {
class RampAttr;
}
namespace vnGeom {
class CompactMesh;
}

namespace akDMG {

class FabAssemblyDraw : public ObjectDraw {
public:
    enum Look { Cardboard = 0, Plastic = 1, Plywood = 2 };

    // object is the slice-set object; shows its assembly's current step.
    // Needs the call context's loader for the images and its animation
    // manager for the slide (without one every step is shown at once).
    FabAssemblyDraw(DocumentDraw* documentDraw, akDMD::Object* object);
    ~FabAssemblyDraw() override;

    void draw(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
              ItemIterator candBegin, ItemIterator candEnd, vn::Reference<akGR::DrawPolicy> policy) override;
    // As the slices draw (its items are not pickable, so hits never ask).
    SelectionItem getSelectionItem(const akGR::HitRecord& hit) override;
    // Follows the assembly: a new order shows its step at once, a new step
    // slides in unless the change says to jump.
    void onModification(const akDMD::Modification& mod) override;

    // Shows step, sliding from the previous target over 0.6 s or at once.
    void setStep(double step, bool animate);
    double getTargetStep() const { return mTargetStep; }
    // The ramp's value while a slide runs, else the target step.
    double displayedStep() const;
    bool isAnimating() const;
    int getLook() const { return mLook; }
    const vn::vector<double>& getRandomValues() const { return mRandom; }

    // The look of the assembly's material name; another name keeps the look.
    void updateMaterial();
    // Where the part at position slides in from, per unit of its slide.
    vnLinear::Vector insertionDirection(int position) const;
    // The translation that slides the part at position in at the displayed step.
    vnLinear::AffineMatrix animationTranslation(int position) const;
    // The placement of the part at position: its slice's matrix.
    vnLinear::AffineMatrix partMatrix(int position) const;

private:
    void growRandomValues(int count);
    void setCapShader(akGR::DrawEmitter& emitter, int position, bool secondFamily);
    void setSideShader(akGR::DrawEmitter& emitter, const vnLinear::Vector& thicknessOffset);
    void onAnimate(akANM::AttributeWatcher* watcher);
    void onAnimationEnd(akANM::AttributeWatcher* watcher);
    void endAnimation();

    vn::Reference<akGR::TexturedSurfaceShader> mCardboardSurface;
    vn::Reference<akGR::SolidTextureShader> mCardboardSide;
    vn::Reference<akGR::TexturedSurfaceShader> mPlywoodSurface;
    vn::Reference<akGR::SolidTextureShader> mPlywoodSide;
    vn::vector<double> mRandom;
    vn::Reference<akGR::PlasticShader> mPlasticCap;
    vn::Reference<akGR::PlasticShader> mPlasticSide;
    int mLook = Cardboard;
    akDMD::FabAssembly* mAssembly = nullptr;
    akANM::Manager* mAnimation = nullptr;
    vn::Reference<akANM::AttributeWatcher> mWatcher;
    vn::Reference<akANM::Interval> mInterval;
    vn::Reference<akSupport::RampAttr> mRamp;
    double mTargetStep = 0.0;
    // Scratch of one draw pass: minus an axis of the last second-family
    // slice placed, for the first family's parts in modes 3 and 4.
    vnLinear::Vector mSecondFamilyOffset;
    // Of one draw pass too: the slicing frame's third and second axes, for
    // the lights, and the object's world box, for the plywood grain.
    vnLinear::Vector mLightAxes[2];
    vnLinear::Box3 mWorldBox;
};

class FabPrepMeshDraw : public ObjectDraw {
public:
    // Reads "prepMeshColor" and makes its shader in it.
    FabPrepMeshDraw(DocumentDraw* documentDraw, akDMD::Object* object);
    ~FabPrepMeshDraw() override;

    void draw(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
              ItemIterator candBegin, ItemIterator candEnd, vn::Reference<akGR::DrawPolicy> policy) override;
    void onObjectRestored() override {}

    const vn::Reference<akGR::LambertShader>& getShader() const { return mShader; }

private:
    vn::Reference<akGR::LambertShader> mShader;
    // Stored meshes are shared with undo and never change: the drawable copy
    // of each (normals and strips made) serves until the attribute holds
    // another mesh.
    struct Prepared {
        vn::Reference<const vnGeom::CompactMesh> stored;
        vn::Reference<vnGeom::CompactMesh> drawable;
    };
    std::vector<Prepared> mPrepared;
};

}  // namespace akDMG
