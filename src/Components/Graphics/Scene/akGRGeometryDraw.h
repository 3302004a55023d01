#pragma once

// GL work of drawing client-memory meshes with a shader's attribute
// bindings, and the viewport and pixel-camera helpers of offscreen passes.

#include "Base/vnList.h"
#include "Base/vnReference.h"
#include "Render/Engine/vnRenDrawObject.h"

namespace vnGeom {
class Camera;
class CompactMesh;
}  // namespace vnGeom

namespace akGR {

class Geometry;

// Around one draw of a geometry with a shader's bindings: client-memory
// meshes and meshes in GL buffers; any other kind, or none, is ignored. A
// binding that the geometry cannot feed is left disabled.
void bindGeometryAttributes(const vn::Reference<Geometry>& geometry,
                            const vn::list<vnRen::MeshAttribute>& bindings);
void drawGeometry(const vn::Reference<Geometry>& geometry);
void unbindGeometryAttributes(const vn::Reference<Geometry>& geometry,
                              const vn::list<vnRen::MeshAttribute>& bindings);
// Points each binding's location at the mesh array of the same name.
void bindMeshArrays(vnGeom::CompactMesh& mesh, const vn::list<vnRen::MeshAttribute>& bindings);
void unbindAttributeArrays(const vn::list<vnRen::MeshAttribute>& bindings);
// Line strips if any, else lines, else triangles. Indices are 16-bit when
// every index fits, else 32-bit (OES_element_index_uint); the converted
// indices are kept per mesh until the mesh changes or goes.
void drawCompactMesh(vnGeom::CompactMesh& mesh);
// The number of index conversions made so far (each is kept for reuse).
int compactMeshIndexConversions();
// Whether the converted indices are kept per mesh (on by default), as a
// view drawing frame after frame reuses them; a host that draws a single
// picture of every part (plans, the saved project's thumbnail) turns it
// off: each draw then converts into one buffer reused by the next, and no
// copy of every mesh's indices is held. Turning it off drops those kept.
void setCompactMeshIndicesKept(bool keep);
// Two triangles over the four corner vertices the caller bound.
void drawUnitQuad();
void setGLViewport(const vnGeom::Camera& camera);
// The target becomes a pixel-aligned orthographic camera over the source's
// viewport, depth -1 to 1 unless the source's depth range is kept.
void setPixelCamera(const vnGeom::Camera& source, vnGeom::Camera& target, bool keepDepthRange);

}  // namespace akGR
