#pragma once
// Mesh preparation: places the input mesh in the scene, optionally rebuilds
// it closed through the level set, and stores it with its half-edge form and
// box tree for slicing.

namespace vnGeom {
class CompactMesh;
}

namespace akDMA {

class FabPipeline;

// The rebuild's offset: one hundredth of the diagonal of the mesh's vertex
// box, so it follows the model's size and unit; 0 for an empty mesh.
double shrinkwrapOffset(const vnGeom::CompactMesh& mesh);

// Does nothing without an input mesh entry or a prepared-mesh object.
// Failures leave the stage (the controller keeps it dirty) and the prepared
// mesh as it was.
void prepareMesh(FabPipeline* controller);

}  // namespace akDMA
