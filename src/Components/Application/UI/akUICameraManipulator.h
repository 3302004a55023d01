#pragma once

// The camera mathematics of the open document: a manipulator that turns
// finger positions into orbit, pan, zoom and twist moves of a working copy
// of the camera, and the framing views (home, from a direction, the whole
// scene). Screen positions are whole points with y upwards, as the host
// hands them over. Everything runs on the main thread inside an operation,
// with the call info in force.

#include <optional>

#include "Application/EV/akEVEvent.h"
#include "Base/vnLinear.h"
#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"

namespace akUI {

class CameraManipulator {
public:
    enum Mode : int { Orbit = 0, PanZoomTwist = 4 };

    CameraManipulator(int mode, const vnGeom::Camera& camera);

    void setPointOfInterest(const vnLinear::Point& point);
    const vnLinear::Point& getPointOfInterest() const { return mPointOfInterest; }

    void begin(akEV::Position p) { begin(p, p); }
    void begin(akEV::Position first, akEV::Position second);
    void update(akEV::Position p) { update(p, p); }
    void update(akEV::Position first, akEV::Position second);
    // Writes the working camera's view into the document's camera attribute.
    void apply();

    int getMode() const { return mMode; }
    const vnGeom::Camera& getCamera() const { return mCamera; }

    // World displacement of the eye for a drag from a to b.
    vnLinear::Vector panOffset(akEV::Position a, akEV::Position b) const;
    // The new offset from the point of interest to the eye; a positive amount
    // zooms in.
    vnLinear::Vector zoomOffset(double amount) const;

private:
    void orbit(akEV::Position p);
    // The tilt of an orbit, limited so the eye stays above the ground and
    // short of straight above the point of interest.
    double limitTilt(double tilt) const;
    void pinchTwist(akEV::Position first, akEV::Position second);

    int mMode;
    vnGeom::Camera mCamera;
    vnLinear::Point mPointOfInterest;
    vnLinear::Point mStartEye;
    vnLinear::Point mStartTarget;
    vnLinear::Vector mStartUp;
    vnLinear::UnitVector mStartRight;
    akEV::Position mFirstStart, mSecondStart, mFirstLast, mSecondLast;
    double mSpinOffset = 0.0;
    bool mUpsideDown = false;
    // Height of the 3D scene's ground at the gesture's start; none without
    // a 3D scene, and then the orbit is not limited.
    std::optional<double> mGround;
    // How far above the ground the eye stays, in parts of its distance from
    // the point of interest.
    static constexpr double kGroundClearance = 0.01;
    // The highest the eye goes, as the sine of its elevation seen from the
    // point of interest: 85 degrees, so the view never turns over the top.
    static constexpr double kTopElevationSine = 0.99619469809174553;
};

// The current scene's bounds from the draw system in force; an all-zero box
// when there is none.
vnGeom::BoundingBox sceneBounds();
// The box of the model the 3D scene draws (what casts a shadow), without its
// ground and without the origin; not valid without such a scene or model.
vnGeom::BoundingBox modelBounds();
// The distance from which a sphere of radius·margin just fills the narrower
// field of view of camera.
double fitDistance(const vnGeom::Camera& camera, double radius, double margin);
vnLinear::AffineMatrix homeView();
// Looks along direction at the selection, or at the scene when nothing is
// selected; the home view when there is nothing to frame.
vnLinear::AffineMatrix viewFromDirection(const vnLinear::UnitVector& direction);
// Frames the scene, keeping the current viewing line where it can; the
// current view for an empty or tiny scene.
vnLinear::AffineMatrix frameSceneView();
// Writes view into the document's camera attribute as one recorded change;
// nothing outside a document.
void writeDocumentView(const vnLinear::AffineMatrix& view);

}  // namespace akUI
