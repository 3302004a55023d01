/*
 * Defines how the mesh, history, image and material classes assemble their objects, and gathers
 * the triangle and image size statistics. Creation goes through the registry and not straight to a
 * class here, so a descriptor that has replaced the core one makes the object. Statistics add up
 * over calls of addStatistics until resetStatistics sets them to zero.
 */
#include "Document/Model/akDMDCoreClasses.h"

#include <cstdio>

#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDHistory.h"
#include "Document/Model/akDMDImage.h"
#include "Document/Model/akDMDMaterial.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "Support/akCallInfo.h"

namespace akDMD {

namespace {

// An object of the registered class made by the call context's registry,
// and its first attribute of class A.
template <class A>
A* createThrough(const char* identifier) {
    const ClassRegistry* registry = akSupport::CallInfo::current().get<ClassRegistry>();
    Class* descriptor = registry ? registry->find(identifier) : nullptr;
    // The caller gets only the attribute and reaches the new object through it.
    return descriptor ? descriptor->createObject()->findAttribute<A>() : nullptr;
}

akDMD::Object* objectOf(Class* descriptor, Attribute* (*factory)(akDMD::Object*)) {
    // The object comes first because the factory needs it as owner; the attribute is then
    // attached, so that findAttribute can find it.
    akDMD::Object* object = akDMD::Object::create(descriptor);
    object->addAttribute(factory(object));
    return object;
}

}  // namespace

Mesh* MeshClass::createMesh() { return createThrough<Mesh>(kMeshClassId); }

akDMD::Object* MeshClass::buildObject() {
    akDMD::Object* object = akDMD::Object::create(this);
    // This order is also the order in which compareObjects pairs the attributes and in which their
    // document hooks run.
    object->addAttribute(Mesh::create(object));
    object->addAttribute(MeshTransform::create(object));
    object->addAttribute(MeshBBox::create(object));
    object->addAttribute(MeshShadingData::create(object));
    return object;
}

void MeshClass::addStatistics(const akDMD::Object* object) {
    const Mesh* mesh = object ? object->findAttribute<Mesh>() : nullptr;
    // An object without a mesh attribute, like a null object, adds nothing.
    if (!mesh) return;
    for (int i = 0; i < mesh->numMeshes(); ++i) statistic += mesh->getMesh(i)->getNumTriangles();
}

void MeshClass::printStatistics(std::FILE* out) {
    std::fprintf(out, "    numMeshTriangles: %d\n", int(statistic));
    // Flushed so that the line is out before anything that is written to the same file by another
    // route.
    std::fflush(out);
}

History* HistoryClass::createHistory() { return createThrough<History>(kHistoryClassId); }

akDMD::Object* HistoryClass::buildObject() { return objectOf(this, &History::create); }

BlinnMaterial* BlinnMaterialClass::createMaterial() {
    return createThrough<BlinnMaterial>(kBlinnMaterialClassId);
}

akDMD::Object* BlinnMaterialClass::buildObject() { return objectOf(this, &BlinnMaterial::create); }

akDMD::Object* ImageClass::buildObject() { return objectOf(this, &Image::create); }

void ImageClass::addStatistics(const akDMD::Object* object) {
    const Image* image = object ? object->findAttribute<Image>() : nullptr;
    // A missing image attribute gives a default key, so the one test below covers both that case
    // and an image without a key.
    const akRES::ImageKey key = image ? image->getKey() : akRES::ImageKey();
    if (!key) return;
    // Four bytes per pixel over 1024 bytes is a division by 256: an image of 1024 by 512 adds
    // 524288 / 256 = 2048.
    statistic += akRES::imageWidth(key) * akRES::imageHeight(key) / 256;
}

void ImageClass::printStatistics(std::FILE* out) {
    std::fprintf(out, "    numImageKBytes: %d\n", int(statistic));
    std::fflush(out);
}

LayeredMaterial* LayeredMaterialClass::createMaterial() {
    return createThrough<LayeredMaterial>(kLayeredMaterialClassId);
}

akDMD::Object* LayeredMaterialClass::buildObject() { return objectOf(this, &LayeredMaterial::create); }

akDMD::Object* PlanarProjMaterialClass::buildObject() { return objectOf(this, &PlanarProjMaterial::create); }

}  // namespace akDMD
