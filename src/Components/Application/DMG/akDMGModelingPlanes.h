#pragma once

// The modelling plane of an open document: a plane through a point whose
// normal follows the coordinate axis closest to the viewing direction,
// drawn as a textured square while visible. The document makes the planes,
// their view follower and their draw at set-up and keeps them until it
// closes. Main thread only.

#include "Base/vnLinearGeometry.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace akDMD {
class Camera;
class Modification;
}  // namespace akDMD
namespace akGR {
class DrawSystem;
}
namespace akMAT {
class Texture;
}
namespace vnGeom {
class CompactMesh;
}

namespace akDMG {

class ModelingPlanes {
public:
    // The plane through the origin spanned by +Y and +Z (normal +X), visible.
    ModelingPlanes();
    virtual ~ModelingPlanes();
    ModelingPlanes(const ModelingPlanes&) = delete;
    ModelingPlanes& operator=(const ModelingPlanes&) = delete;

    const vnLinear::Plane& getPlane() const { return mPlane; }
    bool isVisible() const { return mVisible; }
    // Signals only when the flag changes.
    void setVisible(bool visible);
    void getPointNormal(vnLinear::Point& origin, vnLinear::UnitVector& normal) const;
    // Derives the two in-plane axes from the normal; always signals.
    void setPlane(const vnLinear::Point& origin, const vnLinear::UnitVector& normal);

    // After the plane or the visible flag changed.
    vnRTB::SignalArg<ModelingPlanes&> changedSignal;

private:
    vnLinear::Plane mPlane;
    bool mVisible = true;
};

// Turns the planes' normal to the axis closest to the camera's viewing
// direction whenever the camera changes, keeping their origin.
class ModelingPlanesFromView {
public:
    // Follows camera's owner object and sets the plane from camera at once.
    ModelingPlanesFromView(ModelingPlanes* planes, akDMD::Camera* camera);
    virtual ~ModelingPlanesFromView();
    ModelingPlanesFromView(const ModelingPlanesFromView&) = delete;
    ModelingPlanesFromView& operator=(const ModelingPlanesFromView&) = delete;

    void update(akDMD::Camera* camera);
    void onModification(const akDMD::Modification& modification);
    // When off, camera changes are ignored.
    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool isEnabled() const { return mEnabled; }

    // 0, 1 or 2 for X, Y or Z: the largest absolute dot product with
    // direction, the earlier axis on a tie.
    static int chooseAxis(const vnLinear::UnitVector& direction);

private:
    vnRTB::Client mSubscriptions;
    ModelingPlanes* mPlanes;  // not owned
    bool mEnabled = true;
};

// Draws the planes as a square of side 10 centred on their origin, textured
// with the image "DMG//ModelingPlane", in the call context's draw system.
class ModelingPlanesDraw {
public:
    // Takes an item id from the call context's draw system.
    explicit ModelingPlanesDraw(ModelingPlanes* planes);
    // Gives the id back.
    virtual ~ModelingPlanesDraw();
    ModelingPlanesDraw(const ModelingPlanesDraw&) = delete;
    ModelingPlanesDraw& operator=(const ModelingPlanesDraw&) = delete;

    // Once per frame: the square while the planes are visible, else nothing.
    void update();
    int getDrawId() const { return mDrawId; }

private:
    ModelingPlanes* mPlanes;  // not owned
    akGR::DrawSystem* mDrawSystem;
    int mDrawId = -1;
    vn::Reference<akMAT::Texture> mMaterial;
    // The square of the plane it was built for, so an unchanged plane emits
    // the same item again.
    vn::Reference<vnGeom::CompactMesh> mSquare;
    vnLinear::Plane mSquarePlane;
    // What the last emission showed: an update that would emit the same
    // again leaves the items alone.
    bool mEmitted = false;
    bool mEmittedVisible = false;
    vn::Reference<vnGeom::CompactMesh> mEmittedSquare;
};

}  // namespace akDMG
