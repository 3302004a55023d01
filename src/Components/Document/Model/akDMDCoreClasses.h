#pragma once

// The document model's object classes besides the camera class: mesh,
// history, image and the three materials. Each builds its attributes in a
// fixed order; the creation functions make an object through the call
// context's registry and answer its first attribute of the named class
// (null when the class is not registered). The new object is in no
// document.

#include <cstdint>

#include "Document/Model/akDMDClass.h"

namespace akDMD {

class BlinnMaterial;
class History;
class LayeredMaterial;
class Mesh;

inline constexpr const char* kMeshClassId = "tvnx.ak.dmd.meshClass";
inline constexpr const char* kBlinnMaterialClassId = "tvnx.ak.dmd.blinnMaterialClass";
inline constexpr const char* kImageClassId = "tvnx.ak.dmd.imageClass";
inline constexpr const char* kLayeredMaterialClassId = "tvnx.ak.dmd.layeredMaterialClass";
inline constexpr const char* kPlanarProjMaterialClassId = "tvnx.ak.dmd.planarProjMaterialClass";

// Mesh, mesh transform, mesh box and mesh shading data; counts triangles.
class MeshClass : public Class {
public:
    MeshClass() : Class(kMeshClassId) {}
    static Mesh* createMesh();

    void resetStatistics() override { statistic = 0; }
    // Adds the triangles of every mesh of the object's mesh attribute.
    void addStatistics(const akDMD::Object* object) override;
    void printStatistics(std::FILE* out) override;

    std::int32_t statistic = 0;

protected:
    akDMD::Object* buildObject() override;
};

class HistoryClass : public Class {
public:
    HistoryClass() : Class(kHistoryClassId) {}
    static History* createHistory();

protected:
    akDMD::Object* buildObject() override;
};

class BlinnMaterialClass : public Class {
public:
    BlinnMaterialClass() : Class(kBlinnMaterialClassId) {}
    static BlinnMaterial* createMaterial();

protected:
    akDMD::Object* buildObject() override;
};

// One image attribute; counts image kilobytes at four bytes per pixel.
class ImageClass : public Class {
public:
    ImageClass() : Class(kImageClassId) {}

    void resetStatistics() override { statistic = 0; }
    // Adds width times height over 256 of the image its cache key names.
    void addStatistics(const akDMD::Object* object) override;
    void printStatistics(std::FILE* out) override;

    std::int32_t statistic = 0;

protected:
    akDMD::Object* buildObject() override;
};

class LayeredMaterialClass : public Class {
public:
    LayeredMaterialClass() : Class(kLayeredMaterialClassId) {}
    static LayeredMaterial* createMaterial();

protected:
    akDMD::Object* buildObject() override;
};

class PlanarProjMaterialClass : public Class {
public:
    PlanarProjMaterialClass() : Class(kPlanarProjMaterialClassId) {}

protected:
    akDMD::Object* buildObject() override;
};

}  // namespace akDMD
