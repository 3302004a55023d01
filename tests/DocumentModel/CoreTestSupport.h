#pragma once

// A document as the application populates it, made with the core classes:
// the layered material and a current Blinn material, the document in the
// call context. Mesh objects of the mesh class or of a test class whose
// mesh list can shrink; plain views of material data.

#include <vector>

#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDHistory.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObjectMap.h"
#include "MaterialTestSupport.h"

namespace core_test {

// A mesh attribute whose list a test can shorten, which no setter does.
class ShrinkMesh : public akDMD::Mesh {
public:
    using Mesh::Mesh;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new ShrinkMesh(owner); }
    // Inside a record of the attribute.
    void keep(int n) {
        willModify();
        mMeshes.resize(n);
    }
};

// The mesh class's four attributes with a shrinkable mesh first.
class ShrinkMeshClass : public akDMD::Class {
public:
    ShrinkMeshClass() : Class("test.shrinkMesh") {}

protected:
    akDMD::Object* buildObject() override {
        akDMD::Object* object = akDMD::Object::create(this);
        object->addAttribute(ShrinkMesh::make(object));
        object->addAttribute(akDMD::MeshTransform::create(object));
        object->addAttribute(akDMD::MeshBBox::create(object));
        object->addAttribute(akDMD::MeshShadingData::create(object));
        return object;
    }
};

// n triangles in a strip.
inline vn::Reference<vnGeom::CompactMesh> triangles(int n) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n + 2));
    float* v = mesh->getVertices();
    for (int i = 0; i < n + 2; ++i) {
        v[3 * i] = float(i);
        v[3 * i + 1] = float(i % 2);
        v[3 * i + 2] = 0.0f;
    }
    mesh->setNumTriangles(n);
    for (int i = 0; i < n; ++i) mesh->getTriangles()[i] = vnGeom::MeshTriangle(i, i + 1, i + 2);
    return mesh;
}

inline akDMD::MeshShadingData* shadingOf(const akDMD::Mesh* mesh) {
    return mesh->object()->findAttribute<akDMD::MeshShadingData>();
}

// The render materials a record layers, bottom first.
inline std::vector<const akMAT::Material*> layersOf(const akDMD::MaterialData* record) {
    std::vector<const akMAT::Material*> out;
    vn::Reference<akMAT::Material> material = record->getMaterial();
    const auto* layered = dynamic_cast<const akMAT::Layered*>(material.get());
    if (!layered) return {nullptr};
    for (const auto& layer : layered->getLayers()) out.push_back(layer.get());
    return out;
}

// What a record drawing base under layered must layer.
inline std::vector<const akMAT::Material*> layersFor(const akDMD::BlinnMaterial* base,
                                                     const akDMD::LayeredMaterial* layered) {
    std::vector<const akMAT::Material*> out;
    if (base) out.push_back(base->getLayerMaterial().get());
    if (layered) out.push_back(layered->getLayerMaterial().get());
    return out;
}

struct Core : material_test::Materials {
    akDMD::LayeredMaterial* layeredMaterial = nullptr;
    akDMD::BlinnMaterial* defaultMaterial = nullptr;

    Core() {
        states.push_back(services.manager.currentState());
        akDMD::RegisterClassesMsg message(&services.registry);
        akDMD::registerCoreClasses(message);
        services.registry.add(new ShrinkMeshClass);
        services.base.info.add(document);
        step([&] {
            layeredMaterial = add(akDMD::LayeredMaterialClass::createMaterial());
            defaultMaterial = add(akDMD::BlinnMaterialClass::createMaterial());
            document->setLayeredMaterial(layeredMaterial);
            document->setCurrentMaterial(defaultMaterial);
        });
    }

    akTXN::Manager& manager() { return services.manager; }

    // Adds the attribute's object to the document; answers the attribute.
    template <class A>
    A* add(A* attribute) {
        document->addObject(attribute->object());
        return attribute;
    }

    // One committed transaction around body; steps that were undone go.
    template <class F>
    void step(F body) {
        services.manager.beginTransaction();
        body();
        states.resize(at + 1);
        states.push_back(services.manager.commit());
        ++at;
    }

    // A mesh object in the document with a mesh of each triangle count.
    akDMD::Mesh* meshObject(const std::vector<int>& counts, bool shrinkable = false) {
        akDMD::Mesh* mesh = nullptr;
        step([&] {
            mesh =
                shrinkable
                    ? services.registry.find("test.shrinkMesh")->createObject()->findAttribute<akDMD::Mesh>()
                    : akDMD::MeshClass::createMesh();
            add(mesh);
            akDMD::TypedMod<akDMD::Mesh> m(mesh);
            for (int n : counts) mesh->addMesh(triangles(n));
            m.commit();
        });
        return mesh;
    }

    // False when there is no step to undo or redo.
    bool undo() {
        if (at == 0) return false;
        services.manager.gotoState(states[--at]);
        return true;
    }
    bool redo() {
        if (at + 1 >= states.size()) return false;
        services.manager.gotoState(states[++at]);
        return true;
    }

    // The states are held, or the manager would let them go.
    std::vector<vn::Reference<akTXN::State>> states;
    std::size_t at = 0;
};

}  // namespace core_test
