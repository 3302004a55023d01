#pragma once
// Mesh preparation: places the input mesh in the scene, optionally rebuilds
// it closed through the level set, and stores it with its half-edge form and
// box tree for slicing.

namespace vnGeom {
class CompactMesh;
}
namespace vnLinear {
struct AffineMatrix;
struct Vector;
}  // namespace vnLinear

namespace akDMA {

class FabPipeline;

// The rebuild's offset: one hundredth of the diagonal of the mesh's vertex
// box, so it follows the model's size and unit; 0 for an empty mesh.
double shrinkwrapOffset(const vnGeom::CompactMesh& mesh);

// The slicer works in single precision: a model its transform places far
// from the origin (its box's centre farther than 100 times its size, as a
// project's model moved 1e8 in) keeps too few bits for its own shape. Its
// placement is moved so that its box is centred on the origin, where it
// slices as the same model made there, as plans moves a far model file. True
// when it was moved.
bool centreFarPlacement(const vnGeom::CompactMesh& mesh, vnLinear::AffineMatrix& matrix);

// How far preparation moves the pipeline's model to centre it: the centre
// of its input mesh's box as its transform places it, when that lies far
// from the origin; zero otherwise (and without an input mesh). What the
// project places in the model's frame (its slice positions, the radial
// centre, the spline path) is moved by as much before it is cut, so a
// project cuts the same slices wherever its model lies.
vnLinear::Vector placementShift(const FabPipeline& controller);

// The one rule of both: whether the box lo..hi lies far from the origin (its
// centre, set here, farther than 100 times its size along an axis); near it
// every model keeps its place, and its plans their bytes.
bool farFromOrigin(const double (&lo)[3], const double (&hi)[3], double (&centre)[3]);

// Does nothing without an input mesh entry or a prepared-mesh object.
// Failures leave the stage (the controller keeps it dirty) and the prepared
// mesh as it was.
void prepareMesh(FabPipeline* controller);

}  // namespace akDMA
