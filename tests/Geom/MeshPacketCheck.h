#pragma once

// What every read of mesh packets must leave behind, whatever the bytes: the
// test of mutated files and the fuzz target share it.

#include <cstdint>
#include <string>

#include "Geom/vnGeomMeshPackets.h"
#include "Geom/vnGeomTopoMesh.h"

namespace mesh_packet_check {

// Empty when every mesh read has its indices in range and run lengths within
// its index arrays; the topology check answers on every topological mesh.
inline std::string checkMeshesRead(const vnGeom::packetFile::ReadInterface& reader,
                                   const ioPacketRegistry& registry) {
    for (const auto& ref : reader.getMeshes()) {
        const vnGeom::CompactMesh& m = *ref;
        const int nv = m.getNumVertices();
        for (int i = 0; i < m.getNumArrays(); ++i) {
            const vnGeom::MeshAttributes* a = m.getArray(i);
            if (a->getNumElements() != nv) return "array size differs from the vertex count";
        }
        const int* t = m.getTriangleIndices();
        for (int i = 0; i < 3 * m.getNumTriangles(); ++i)
            if (t[i] < 0 || t[i] >= nv) return "triangle index out of range";
        const vnGeom::MeshSequence* sequences[4] = {&m.strips(), &m.fans(), &m.lineStrips(), &m.polygons()};
        for (const vnGeom::MeshSequence* s : sequences) {
            const int* idx = s->indices.readData();
            for (int i = 0; i < s->getNumIndices(); ++i)
                if (idx[i] < 0 || idx[i] >= nv) return "sequence index out of range";
            const int* len = s->lengths.readData();
            std::int64_t sum = 0;
            for (int i = 0; i < s->getNumRuns(); ++i) {
                if (len[i] < 0) return "negative run length";
                sum += len[i];
            }
            if (sum > s->getNumIndices()) return "run lengths past the index array";
        }
    }
    for (vnGeom::TopoMesh* t : vnGeom::topoMeshesRead(registry)) {
        std::string why;
        t->checkTopology(&why);
    }
    return "";
}

}  // namespace mesh_packet_check
