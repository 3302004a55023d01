/*
 * Exercises the mesh attribute and the bounding box attribute that depends on it, on an object
 * that belongs to no document. Edits go through a modification record, and the commit of that
 * record is what invalidates the cached box; computeBox then fills it again on demand. The
 * expected boxes come from a vertex-by-vertex computation over the same meshes. The later tests
 * add transactions and stored states, to show that undo brings back the meshes themselves, a
 * matching box and a fair memory charge.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "Document/Model/akDMDMesh.h"
#include "ModelTestSupport.h"

using namespace model_test;
using akDMD::Mesh;
using akDMD::MeshBBox;
using vnLinear::Box3;

namespace {

// Mesh objects as the mesh classes begin them: mesh, transform, box.
class MeshObjectClass : public akDMD::Class {
public:
    MeshObjectClass() : Class("test.mesh") {}

protected:
    akDMD::Object* buildObject() override {
        akDMD::Object* object = akDMD::Object::create(this);
        object->addAttribute(Mesh::create(object));
        object->addAttribute(akDMD::MeshTransform::create(object));
        object->addAttribute(MeshBBox::create(object));
        return object;
    }
};

// A strip of n triangles over n + 2 vertices from origin, spaced by step.
vn::Reference<vnGeom::CompactMesh> strip(int n, float x0, float step) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n + 2));
    float* v = mesh->getVertices();
    // For strip(2, 0, 1) the vertices are (0, 0, 0), (1, 1, -0.5), (2, 0, -1) and (3, 1, -1.5),
    // with triangles 0 1 2 and 1 2 3. The box therefore runs from (0, 0, -1.5) to (3, 1, 0).
    for (int i = 0; i < n + 2; ++i) {
        v[3 * i] = x0 + step * float(i);
        v[3 * i + 1] = float(i % 2);
        v[3 * i + 2] = -0.5f * float(i);
    }
    mesh->setNumTriangles(n);
    for (int i = 0; i < n; ++i) mesh->getTriangles()[i] = vnGeom::MeshTriangle(i, i + 1, i + 2);
    return mesh;
}

// The box of the meshes, vertex by vertex.
Box3 bruteBox(const std::vector<const vnGeom::CompactMesh*>& meshes) {
    Box3 box;
    // The first vertex starts the box instead of extending the default one. Without any vertex the
    // box is returned as constructed, which sameBox can match with an unset box.
    bool first = true;
    for (const vnGeom::CompactMesh* m : meshes)
        for (int i = 0; i < m->getNumVertices(); ++i) {
            const float* p = m->getVertices() + 3 * i;
            const vnLinear::Point q(p[0], p[1], p[2]);
            if (first)
                box = Box3(q);
            else
                box.extend(q);
            first = false;
        }
    return box;
}

bool sameBox(const Box3& a, const Box3& b) {
    // Two unset boxes count as equal whatever their corners hold, and an unset box never equals a
    // set one.
    if (a.isUnset() || b.isUnset()) return a.isUnset() == b.isUnset();
    return a.min == b.min && a.max == b.max;
}

struct MeshObject {
    // Declared first and so destroyed last; the destructor body still needs it to dispose of the
    // object. The attribute pointers below belong to the object and are valid only as long as it
    // is.
    Services services;
    akDMD::Object* object;
    Mesh* mesh;
    akDMD::MeshTransform* transform;
    MeshBBox* box;

    MeshObject() {
        auto* descriptor = new MeshObjectClass;
        services.registry.add(descriptor);
        object = descriptor->createObject();
        mesh = object->findAttribute<Mesh>();
        transform = object->findAttribute<akDMD::MeshTransform>();
        box = object->findAttribute<MeshBBox>();
    }
    ~MeshObject() { services.dispose(object); }

    template <class F>
    void change(F&& body, bool geometry = true) {
        akDMD::TypedMod<Mesh> m(mesh);
        body();
        // Has to be set before the commit, which is when listeners get to see the record. Callers
        // that touch only the visibility pass false.
        m.geometryChanged = geometry;
        m.commit();
    }
};

// Logs the class of every record the object reports.
struct RecordLog {
    std::vector<std::string> kinds;
    vnRTB::Client client;
    // Records of other kinds, such as those of the transform, leave no entry, so the list shows
    // only the order of mesh and box records.
    void on(const akDMD::Modification& m) {
        if (dynamic_cast<const akDMD::TypedMod<Mesh>*>(&m)) kinds.push_back("mesh");
        if (dynamic_cast<const akDMD::TypedMod<MeshBBox>*>(&m)) kinds.push_back("box");
    }
    void listen(akDMD::Object* object) {
        vnRTB::connectMember(
            object->modified,
            new vnRTB::FunctionArgMember<const akDMD::Modification&, RecordLog>(this, &RecordLog::on),
            client);
    }
};

}  // namespace

TEST(Mesh, ANewOneIsEmptyVisibleAndItsBoxEmptyAndValid) {
    MeshObject f;
    EXPECT_EQ(f.mesh->numMeshes(), 0);
    EXPECT_TRUE(f.mesh->isVisible());
    EXPECT_FALSE(f.box->isValid());
    EXPECT_TRUE(f.box->computeBox().isUnset());
    // Valid and empty are separate matters: computing the box of no meshes makes it valid while it
    // stays unset.
    EXPECT_TRUE(f.box->isValid());
    EXPECT_TRUE(f.box->getWorldBox().isUnset());
}

TEST(Mesh, TwoMeshesInOneRecordCountOnceThenTheBoxRecordFollows) {
    MeshObject f;
    RecordLog log;
    log.listen(f.object);
    // Makes the box valid first, so that the change has a cached box to invalidate. The count is
    // read after it and serves as the baseline.
    f.box->computeBox();
    const std::uint64_t boxCount = f.box->modificationCount();
    f.change([&] {
        f.mesh->addMesh(strip(2, 0, 1));
        f.mesh->addMesh(strip(3, -5, 0.5f));
    });
    EXPECT_EQ(f.mesh->modificationCount(), 1u);
    EXPECT_EQ(f.box->modificationCount(), boxCount + 1);
    EXPECT_EQ(log.kinds, (std::vector<std::string>{"mesh", "box"}));
    EXPECT_FALSE(f.box->isValid());
    // The first strip spans x from 0 to 3 and the second from -5 to -3, while z goes down to -2 in
    // the second. The joint box is (-5, 0, -2) to (3, 1, 0), which neither mesh gives alone.
    EXPECT_TRUE(sameBox(f.box->computeBox(), bruteBox({f.mesh->getMesh(0), f.mesh->getMesh(1)})));
}

TEST(Mesh, SetMeshReplacesOneEntryOnly) {
    MeshObject f;
    f.change([&] {
        f.mesh->addMesh(strip(2, 0, 1));
        f.mesh->addMesh(strip(2, 10, 1));
    });
    const vnGeom::CompactMesh* first = f.mesh->getMesh(0);
    // Held in a reference here so that the pointer comparison below has a live mesh to compare
    // with.
    const vn::Reference<vnGeom::CompactMesh> replacement = strip(4, 3, 2);
    f.change([&] { f.mesh->setMesh(1, replacement); });
    EXPECT_EQ(f.mesh->numMeshes(), 2);
    EXPECT_EQ(f.mesh->getMesh(0), first);
    EXPECT_EQ(f.mesh->getMesh(1), replacement.get());
    // The key made from an index must lead back to that index, also after the entry was replaced.
    EXPECT_EQ(f.mesh->getMeshIndex(f.mesh->getSubObject(1)), 1);
    EXPECT_EQ(f.mesh->getSubObject(1).object, f.object);
}

TEST(Mesh, TheBoxIsComputedAtMostOncePerCommittedChange) {
    MeshObject f;
    struct Step {
        const char* name;
        std::function<void(MeshObject&)> change;
        int recomputed;  // after two computeBox calls
    };
    // The steps run in order on one object, so each starts from what the others left. A visibility
    // change still costs one recomputation although its record says the geometry is unchanged;
    // moving the object costs none.
    const Step steps[] = {
        {"first mesh", [](MeshObject& o) { o.change([&] { o.mesh->addMesh(strip(2, 0, 1)); }); }, 1},
        {"visibility only", [](MeshObject& o) { o.change([&] { o.mesh->setVisible(false); }, false); }, 1},
        {"transform",
         [](MeshObject& o) {
             akDMD::TypedMod<akDMD::Transform> m(o.transform);
             vnLinear::AffineMatrix moved;
             moved.translateLocal(1, 0, 0);
             o.transform->setMatrix(moved);
             m.commit();
         },
         0},
        {"no change", [](MeshObject&) {}, 0},
    };
    // Settles the box of the empty object, so the first step is not charged for a computation that
    // was already due.
    f.box->computeBox();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const int before = f.box->recomputations();
        s.change(f);
        f.box->computeBox();
        // The second call must be answered from the cache; if it computed again, the difference
        // would be 2 instead of 1.
        f.box->computeBox();
        EXPECT_EQ(f.box->recomputations() - before, s.recomputed);
    }
    // Shows that the visibility step really took effect.
    EXPECT_FALSE(f.mesh->isVisible());
}

TEST(Mesh, UndoGivesTheBoxOfTheRestoredMeshes) {
    MeshObject f;
    akTXN::Manager& manager = f.services.manager;
    f.change([&] { f.mesh->addMesh(strip(2, 0, 1)); });
    const Box3 small = f.box->computeBox();
    const vn::Reference<akTXN::State> before = manager.currentState();
    // The replacement gets a transaction of its own, so the state taken just before it still holds
    // the first strip.
    manager.beginTransaction();
    f.change([&] { f.mesh->setMesh(0, strip(5, -20, 9)); });
    // Computed while the strip from -20 to 34 is in place, which leaves that box in the cache.
    // Going back must discard it, or the check after gotoState would still see the large box.
    const Box3 large = f.box->computeBox();
    manager.commit();
    EXPECT_FALSE(sameBox(small, large));
    manager.gotoState(before);
    EXPECT_TRUE(sameBox(f.box->computeBox(), small));
    // The key of the only mesh gives the same box.
    EXPECT_TRUE(sameBox(f.box->computeBox(f.mesh->getSubObject(0)), f.box->computeBox()));
    // There is only one mesh, so a key with index 3 matches no entry and gives an unset box.
    EXPECT_TRUE(f.box->computeBox(f.mesh->getSubObject(3)).isUnset());
}

TEST(Mesh, ThreeHundredRandomStepsAgreeWithAPlainModel) {
    MeshObject f;
    akTXN::Manager& manager = f.services.manager;
    struct Expected {
        // Plain pointers, since the test asks for the identical mesh and not for an equal one.
        std::vector<const vnGeom::CompactMesh*> meshes;
        bool visible = true;
        vnLinear::AffineMatrix matrix;
    };
    // Holding every mesh also stops a freed address from being used again, which could make a
    // wrong mesh pass the pointer comparison.
    std::vector<vn::Reference<vnGeom::CompactMesh>> made;  // keeps every mesh alive for comparison
    std::vector<vn::Reference<akTXN::State>> states{manager.currentState()};
    std::vector<Expected> expected(1);
    std::size_t at = 0;
    boost::random::mt19937 random(64);
    auto pick = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(random); };
    // Applies the change to the document and to a copy of the current expectation inside one
    // transaction, then drops the redo entries before appending. states[i] and expected[i] thus
    // describe the same moment.
    auto step = [&](const std::function<void(Expected&)>& change) {
        Expected next = expected[at];
        manager.beginTransaction();
        change(next);
        manager.commit();
        states.resize(at + 1);
        expected.resize(at + 1);
        states.push_back(manager.currentState());
        expected.push_back(next);
        ++at;
    };
    auto newMesh = [&] {
        made.push_back(strip(1 + pick(4), float(pick(9)) - 4, 0.25f * float(1 + pick(4))));
        return made.back();
    };
    for (int s = 0; s < 300; ++s) {
        // A replacement without meshes, an undo at the start and a redo at the end do nothing, but
        // the checks below still run for that step.
        switch (pick(6)) {
            case 0:
                step([&](Expected& e) {
                    vn::Reference<vnGeom::CompactMesh> m = newMesh();
                    f.change([&] { f.mesh->addMesh(m); });
                    e.meshes.push_back(m.get());
                });
                break;
            case 1:
                if (!expected[at].meshes.empty()) {
                    const int i = pick(int(expected[at].meshes.size()));
                    step([&](Expected& e) {
                        vn::Reference<vnGeom::CompactMesh> m = newMesh();
                        f.change([&] { f.mesh->setMesh(i, m); });
                        e.meshes[std::size_t(i)] = m.get();
                    });
                }
                break;
            case 2:
                step([&](Expected& e) {
                    f.change([&] { f.mesh->setVisible(!e.visible); }, false);
                    e.visible = !e.visible;
                });
                break;
            case 3:
                step([&](Expected& e) {
                    // Starts from a new matrix each time, so a move replaces the previous one and
                    // does not add to it.
                    vnLinear::AffineMatrix m;
                    m.translateLocal(pick(5), 0, -pick(3));
                    akDMD::TypedMod<akDMD::Transform> record(f.transform);
                    f.transform->setMatrix(m);
                    record.commit();
                    e.matrix = m;
                });
                break;
            case 4:
                if (at > 0) manager.gotoState(states[--at]);
                break;
            case 5:
                if (at + 1 < states.size()) manager.gotoState(states[++at]);
                break;
        }
        // Looked up only after the switch, because step may reallocate the vector and the index
        // may have moved.
        const Expected& e = expected[at];
        ASSERT_EQ(f.mesh->numMeshes(), int(e.meshes.size())) << s;
        for (int i = 0; i < f.mesh->numMeshes(); ++i)
            ASSERT_EQ(f.mesh->getMesh(i), e.meshes[std::size_t(i)]) << s;
        ASSERT_EQ(f.mesh->isVisible(), e.visible) << s;
        ASSERT_TRUE(f.transform->getMatrix() == e.matrix) << s;
        // The expected box ignores the matrix: computeBox works on the meshes' own coordinates,
        // whatever the transform holds.
        ASSERT_TRUE(sameBox(f.box->computeBox(), bruteBox(e.meshes))) << s;
    }
    states.clear();
}

TEST(Mesh, AReplacedMeshIsChargedToTheUndoStateThatHoldsIt) {
    MeshObject f;
    akTXN::Manager& manager = f.services.manager;
    // Large enough that its size outweighs the one-triangle strip that replaces it, so the growth
    // measured below can be put down to the mesh kept for undo.
    const vn::Reference<vnGeom::CompactMesh> big = strip(100000, 0, 0.001f);
    f.change([&] { f.mesh->addMesh(big); });
    const vn::Reference<akTXN::State> before = manager.currentState();
    // Measured before the transaction, when the big mesh is still the current one; only its
    // replacement should add its size to the undo memory.
    const int usage = manager.memoryUsage();
    manager.beginTransaction();
    f.change([&] { f.mesh->setMesh(0, strip(1, 0, 1)); });
    manager.commit();
    EXPECT_GE(manager.memoryUsage() - usage, 32 + big->getMemorySize());
    manager.gotoState(before);
    EXPECT_EQ(f.mesh->getMesh(0), big.get());  // the same mesh, not a copy
}
