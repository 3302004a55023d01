// One-finger orbits replayed through the camera manipulator, beside the same
// matrix maths written inline with Imath: the orbit about the point of
// interest, the look-at view and its inverse. Each iteration is one recorded
// drag of 1,000 finger positions; 1,000 iterations make a million updates.
// Goal: the manipulator within 1.5 times the inline maths.
#include <benchmark/benchmark.h>

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Application/UI/akUICameraManipulator.h"

namespace {

constexpr int kSteps = 1000;
constexpr double kSize = 800;

// A wandering drag across the view, as a finger records it.
std::vector<akEV::Position> recordedDrag() {
    std::vector<akEV::Position> drag;
    for (int i = 0; i < kSteps; ++i) {
        const double t = i / double(kSteps);
        drag.push_back({int(400 + 300 * std::sin(6.0 * t)), int(400 + 200 * std::sin(4.0 * t + 0.3))});
    }
    return drag;
}

vnGeom::Camera startCamera() {
    vnGeom::Camera camera;
    vnGeom::Camera::Viewport viewport;
    viewport.setSize(kSize, kSize);
    camera.setViewport(viewport);
    camera.lookAt({0.5, 0.2, 0.1}, {3, -12, 2}, vnLinear::UnitVector::Z);
    return camera;
}

void ManipulatorOrbitUpdates(benchmark::State& state) {
    const std::vector<akEV::Position> drag = recordedDrag();
    const vnGeom::Camera camera = startCamera();
    for (auto _ : state) {
        akUI::CameraManipulator manipulator(akUI::CameraManipulator::Orbit, camera);
        manipulator.setPointOfInterest({0.5, 0.2, 0.1});
        manipulator.begin(akEV::Position{400, 400});
        for (const akEV::Position& p : drag) manipulator.update(p);
        benchmark::DoNotOptimize(manipulator.getCamera().getCameraToWorldMatrix());
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(ManipulatorOrbitUpdates)->Iterations(1000);

void InlineImathOrbitUpdates(benchmark::State& state) {
    const std::vector<akEV::Position> drag = recordedDrag();
    const vnGeom::Camera camera = startCamera();
    const vnLinear::Point e = camera.getEye();
    const vnLinear::UnitVector d = camera.getViewDirection(), u = camera.getUp(), r = camera.getRight();
    const Imath::V3d eye(e.x, e.y, e.z), target = eye + Imath::V3d(d.x, d.y, d.z), up(u.x, u.y, u.z);
    const Imath::V3d right(r.x, r.y, r.z), poi(0.5, 0.2, 0.1);
    Imath::M44d last;
    for (auto _ : state) {
        Imath::M44d view, inverse;
        for (const akEV::Position& p : drag) {
            const double tilt = 4.0 * (p.y - 400) / kSize, spin = -4.0 * (p.x - 400) / kSize;
            // Row vectors: to the point of interest's frame, tilt, spin, back.
            Imath::M44d m;
            m.setTranslation(-poi);
            Imath::M44d turn;
            turn.setAxisAngle(right, tilt);
            m *= turn;
            turn.setAxisAngle(Imath::V3d(0, 0, 1), spin);
            m *= turn;
            m *= Imath::M44d().setTranslation(poi);
            Imath::V3d newEye, newTarget, newUp;
            m.multVecMatrix(eye, newEye);
            m.multVecMatrix(target, newTarget);
            m.multDirMatrix(up, newUp);
            const Imath::V3d dir = (newTarget - newEye).normalized();
            const Imath::V3d side = dir.cross(newUp.normalized()).normalized();
            const Imath::V3d trueUp = side.cross(dir);
            view.makeIdentity();
            for (int i = 0; i < 3; ++i) {
                view[i][0] = side[i];
                view[i][1] = trueUp[i];
                view[i][2] = -dir[i];
            }
            const Imath::V3d t(-newEye.dot(side), -newEye.dot(trueUp), newEye.dot(dir));
            view[3][0] = t.x;
            view[3][1] = t.y;
            view[3][2] = t.z;
            inverse = view.inverse();
        }
        benchmark::DoNotOptimize(inverse);
        last = view;
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
    // The same view as the manipulator's at the drag's end, or the two
    // measure different work.
    akUI::CameraManipulator manipulator(akUI::CameraManipulator::Orbit, camera);
    manipulator.setPointOfInterest({0.5, 0.2, 0.1});
    manipulator.begin(akEV::Position{400, 400});
    for (const akEV::Position& p : drag) manipulator.update(p);
    const vnLinear::AffineMatrix expected = manipulator.getCamera().getViewMatrix();
    double difference = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            difference = std::max(difference, std::abs(expected.m[i][j] - last[i][j]));
    state.counters["differenceFromManipulator"] = difference;
}
BENCHMARK(InlineImathOrbitUpdates)->Iterations(1000);

}  // namespace
