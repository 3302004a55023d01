/*
 * Writes meshes, a camera and topological meshes to packet files in memory, reads them back and
 * compares. The tests go from the exact packet layout, through round trips in four write methods,
 * to headers with fewer fields, packets with bad values and randomly mutated files. For a single
 * bad packet the meshes around it must load unchanged; for mutated files it is enough that
 * checkMeshesRead finds indices and run lengths in range. Warnings are counted through a
 * MessageCapture that is set up before the read.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <tuple>

#include "MeshPacketCheck.h"
#include "MeshPacketSupport.h"

using namespace vnGeom;
using namespace mesh_packet_test;

namespace {

// The index into this list is the form number of the mutated-file test and appears in its case
// names, so reordering the list also changes which seeds and names go with which method.
const ioWriteMethod kMethods[] = {ioWriteText, ioWriteBinary, ioWriteTaggedText, ioWriteTaggedBinary};

void fillSequence(MeshSequence& s, std::vector<int> indices, std::vector<int> lengths) {
    // The arrays must have their sizes before they are filled, as std::copy does not grow them.
    // The counts are indices first, runs second.
    s.setSizes(int(indices.size()), int(lengths.size()));
    std::copy(indices.begin(), indices.end(), s.indices.writeData());
    std::copy(lengths.begin(), lengths.end(), s.lengths.writeData());
}

// Every per-vertex array, triangles and all four sequences.
vn::Reference<CompactMesh> fullMesh(int n = 5) {
    vn::Reference<CompactMesh> m(new CompactMesh);
    m->setNumVertices(n);
    m->addNormals();
    m->addUVs();
    m->addSTs();
    m->addColours();
    for (int i = 0; i < m->getNumArrays(); ++i) {
        Array<float>& a = m->getArray(i)->data();
        // Element k of array i gets k/4 - i, for instance 3/4 - 1 = -0.25 for element 3 of array
        // 1. Quarters of this size are exact in float, so the tests can compare with equality and
        // scale by 2 without rounding.
        for (int k = 0; k < a.size(); ++k) a.writeData()[k] = 0.25f * float(k) - float(i);
    }
    std::vector<MeshTriangle> tris;
    for (int t = 0; t + 2 < n; ++t) tris.emplace_back(t, t + 1, t + 2);
    m->setTriangles(int(tris.size()), tris.data());
    // n must be at least 3, since 0, 1 and 2 are used as they stand; the remainders keep the rest
    // in range, so with n = 3 index 3 becomes 0 and index 4 becomes 1. In each sequence the runs
    // add up to the index count, such as 4 + 3 = 7 for the polygons.
    fillSequence(m->strips(), {0, 1, 2, 3 % n}, {4});
    fillSequence(m->fans(), {0, 1, 2}, {3});
    fillSequence(m->lineStrips(), {0, 1, 2, 3 % n, 4 % n}, {2, 3});
    fillSequence(m->polygons(), {0, 1, 2, 3 % n, 4 % n, 0, 2}, {4, 3});
    m->setUserValue(7);
    m->setHasTriangleNormals(true);
    return m;
}

std::vector<float> floats(const CompactMesh& m, const char* name) {
    const MeshAttributes* a = m.findArray(name);
    // A missing array gives an empty list, so two meshes that both lack it compare equal, and one
    // that lacks it differs from one that has values.
    if (!a) return {};
    return std::vector<float>(a->data().readData(), a->data().readData() + a->data().size());
}

std::vector<int> ints(const Array<int>& a) { return std::vector<int>(a.readData(), a.readData() + a.size()); }

void expectSameMesh(const CompactMesh& a, const CompactMesh& b, const std::string& where) {
    EXPECT_EQ(a.getNumVertices(), b.getNumVertices()) << where;
    EXPECT_EQ(a.getNumTriangles(), b.getNumTriangles()) << where;
    for (const char* name : {"vertices", "normals", "uvs", "sts", "colours"})
        EXPECT_EQ(floats(a, name), floats(b, name)) << where << " " << name;
    EXPECT_TRUE(std::equal(a.getTriangles(), a.getTriangles() + a.getNumTriangles(), b.getTriangles()))
        << where;
    const MeshSequence* sa[4] = {&a.strips(), &a.fans(), &a.lineStrips(), &a.polygons()};
    const MeshSequence* sb[4] = {&b.strips(), &b.fans(), &b.lineStrips(), &b.polygons()};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(ints(sa[s]->indices), ints(sb[s]->indices)) << where << " sequence " << s;
        EXPECT_EQ(ints(sa[s]->lengths), ints(sb[s]->lengths)) << where << " sequence " << s;
    }
    EXPECT_EQ(a.getUserValue(), b.getUserValue()) << where;
    EXPECT_EQ(a.hasTriangleNormals(), b.hasTriangleNormals()) << where;
}

// What the data packets of a file say: (name, first, count), or for sequence
// packets (name, sequence, kind, first, count).
struct Recorded {
    // Entry i of packets belongs to entry i of names, which is why the header also adds an entry,
    // an empty one.
    std::vector<std::vector<int>> packets;
    std::vector<std::string> names;
};

Recorded record(const Bytes& file) {
    Recorded r;
    std::vector<ioPacketType*> types;
    for (const char* name : {"vn.st.mesh.vertices", "vn.st.mesh.normals", "vn.st.mesh.uvs",
                             "vn.st.mesh.triangles", "vn.st.mesh.sts", "vn.st.mesh.colours"})
        types.push_back(new TestType(name, [&r, name](ioClientReadContext& c) {
            // The reads follow the order in the packet: reference, first element, count. The
            // values after the count stay unread, as only the ranges are recorded.
            c.context->readReference();
            int first = c.context->readInt();
            r.names.push_back(name);
            r.packets.push_back({first, c.context->readInt()});
        }));
    types.push_back(new TestType("vn.st.mesh.seqarray", [&r](ioClientReadContext& c) {
        c.context->readReference();
        std::vector<int> v(4);
        for (int& x : v) x = c.context->readInt();
        r.names.push_back("seq");
        r.packets.push_back(v);
    }));
    types.push_back(new TestType("vn.st.mesh", [&r](ioClientReadContext& c) {
        r.names.push_back("header");
        r.packets.push_back({});
        c.context->cancelPacket();
    }));
    // The mesh family is left out so that the recording types above answer to its packet names.
    // The registry also takes ownership of them.
    MeshRegistry registry(true, nullptr, types, false);
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    memory.write(file.data(), std::uint32_t(file.size()), nullptr);
    memory.openForRead();
    ioBufferedStreamInput in;
    in.attach(&memory);
    ioReadContext* context = ioCreateReadContext(&in, &registry);
    ioClientReadContext client;
    client.context = context;
    context->readPackets(client);
    EXPECT_EQ(context->state(), ioStateGood);
    delete context;
    return r;
}

}  // namespace

TEST(MeshPacketTest, LargeArraysComeInChunksOfAThousand) {
    vn::Reference<CompactMesh> m(new CompactMesh);
    // A chunk counts elements, not floats or indices: 2500 vertices (7500 floats) split into 1000,
    // 1000 and 500, and 1001 triangles into 1000 and 1, which shows that even a remainder of one
    // gets its own packet.
    m->setNumVertices(2500);
    m->setNumTriangles(1001);
    std::fill(m->getVertices(), m->getVertices() + 7500, 1.0f);
    std::fill(m->getTriangleIndices(), m->getTriangleIndices() + 3003, 0);
    fillSequence(m->polygons(), {0, 1, 2, 3, 4, 5, 6}, {3, 4});
    Recorded r =
        record(writeFile(ioWriteBinary, [&](ioWriteContext& c) { writeMeshPacket(c, m.get(), 1.0, true); }));
    std::vector<std::string> names = {"header",
                                      "vn.st.mesh.vertices",
                                      "vn.st.mesh.vertices",
                                      "vn.st.mesh.vertices",
                                      "vn.st.mesh.triangles",
                                      "vn.st.mesh.triangles",
                                      "seq",
                                      "seq"};
    // The last two rows are sequence 3, the polygons: kind 0 holds its 7 indices and kind 1 its 2
    // run lengths, both starting at 0. The sequences left empty add no packet.
    std::vector<std::vector<int>> packets = {{},        {0, 1000}, {1000, 1000}, {2000, 500},
                                             {0, 1000}, {1000, 1}, {3, 0, 0, 7}, {3, 1, 0, 2}};
    EXPECT_EQ(r.names, names);
    EXPECT_EQ(r.packets, packets);

    vn::Reference<CompactMesh> empty(new CompactMesh);
    r = record(
        writeFile(ioWriteText, [&](ioWriteContext& c) { writeMeshPacket(c, empty.get(), 1.0, false); }));
    EXPECT_EQ(r.names, std::vector<std::string>{"header"});
}

// Every form reads back what it wrote: all arrays and sequences, the
// attached object, the user value and a camera record.
TEST(MeshPacketTest, RoundTripInEveryForm) {
    vn::Reference<CompactMesh> first = fullMesh(4);
    vn::Reference<CompactMesh> second = fullMesh();
    // The link must come back as a link between the two read meshes. The attached mesh is written
    // first below, so the reference points backward in the file.
    second->setAttachedObject(first.get());
    vn::Reference<CompactMesh> attachedToNothing = fullMesh(3);
    Camera camera;
    Camera::Viewport viewport;
    viewport.setOrigin(3, 4);
    viewport.setSize(640, 480);
    viewport.setDepthRange(0.1, 0.9);
    camera.setViewport(viewport);
    camera.setPerspective({0.7, 640.0 / 480, 0.5, 500});
    camera.lookAt({1, 2, 3}, {10, -4, 7}, vnLinear::UnitVector::Z);
    camera.setInfiniteFar(true);
    const vnLinear::Box2 uvBounds = second->getUVBounds();

    for (ioWriteMethod method : kMethods) {
        const std::string where = "method " + std::to_string(method);
        Bytes file = writeFile(method,
                               [&](ioWriteContext& c) {
                                   writeMeshPacket(c, first.get(), 1.0, true);
                                   writeMeshPacket(c, second.get(), 1.0, true);
                                   writeMeshPacket(c, attachedToNothing.get(), 1.0, false);
                                   c.beginPacket("test.camera", nullptr);
                                   packetFile::writeCamera(c, camera);
                                   c.endPacket();
                               },
                               {"test.camera"});
        Camera back;
        MeshRead read(
            {new TestType("test.camera", [&](ioClientReadContext& c) { packetFile::readCamera(c, back); })});
        MessageCapture messages;
        read.read(file);
        EXPECT_EQ(read.state, ioStateGood) << where;
        EXPECT_TRUE(messages.lines.empty()) << where;
        ASSERT_EQ(read.reader.getMeshes().size(), 3u) << where;
        const CompactMesh& a = *read.reader.getMeshes()[0];
        const CompactMesh& b = *read.reader.getMeshes()[1];
        expectSameMesh(*first, a, where);
        expectSameMesh(*second, b, where);
        expectSameMesh(*attachedToNothing, *read.reader.getMeshes()[2], where);
        // Compares addresses: the attached object has to be the mesh read from this file, not the
        // one in memory that was written.
        EXPECT_EQ(b.getAttachedObject(), &a) << where;
        EXPECT_EQ(a.getAttachedObject(), nullptr) << where;
        EXPECT_EQ(b.getTriangleNormals(), nullptr) << "the state is stored, the array is not";
        vnLinear::Box2 bounds = const_cast<CompactMesh&>(b).getUVBounds();
        EXPECT_EQ(bounds.min.x, double(float(uvBounds.min.x))) << where;
        EXPECT_EQ(bounds.max.y, double(float(uvBounds.max.y))) << where;
        EXPECT_EQ(mesh_packet_check::checkMeshesRead(read.reader, read.registry), "") << where;

        EXPECT_TRUE(back.getViewport().isEqual(camera.getViewport())) << where;
        EXPECT_TRUE(back.getFrustum().isEqual(camera.getFrustum())) << where;
        EXPECT_TRUE(back.getViewMatrix() == camera.getViewMatrix()) << where;
        EXPECT_TRUE(back.isInfiniteFar()) << where;
        EXPECT_TRUE(back.isChanged()) << where;
        EXPECT_TRUE(back.getEye().isEqual({10, -4, 7}, 1e-9)) << where;
    }
}

TEST(MeshPacketTest, WhatIsStoredOfNormalsAndPositions) {
    vn::Reference<CompactMesh> computed = fullMesh();
    // Normals flagged as computed are not stored, so the read mesh has none even though this one
    // holds an array of them.
    computed->setNormalsComputed(true);
    vn::Reference<CompactMesh> scaled = fullMesh();
    MeshRead read;
    read.read(writeFile(ioWriteBinary, [&](ioWriteContext& c) {
        writeMeshPacket(c, computed.get(), 1.0, false);
        writeMeshPacket(c, scaled.get(), 2.0, false);
    }));
    ASSERT_EQ(read.reader.getMeshes().size(), 2u);
    EXPECT_EQ(read.reader.getMeshes()[0]->getNormals(), nullptr);
    const CompactMesh& back = *read.reader.getMeshes()[1];
    std::vector<float> positions = floats(*scaled, "vertices");
    // The factor 2.0 given to the writer reaches the positions alone: a component of 1.25 would
    // return as 2.5, while normals, uvs, sts and colours return as they were.
    for (float& p : positions) p *= 2.0f;
    EXPECT_EQ(floats(back, "vertices"), positions);
    for (const char* name : {"normals", "uvs", "sts", "colours"})
        EXPECT_EQ(floats(back, name), floats(*scaled, name)) << name;
    EXPECT_EQ(back.getUVBounds().max.x, const_cast<CompactMesh&>(*scaled).getUVBounds().max.x);
    // Read-back normals are not computed ones: they are written again.
    MeshRead again;
    again.read(writeFile(ioWriteText, [&](ioWriteContext& c) { writeMeshPacket(c, &back, 1.0, false); }));
    EXPECT_EQ(floats(*again.reader.getMeshes()[0], "normals"), floats(*scaled, "normals"));
    EXPECT_TRUE(again.reader.getMeshes()[0]->hasTriangleNormals());
}

// A header from before the groups existed keeps the defaults.
TEST(MeshPacketTest, HeaderWithoutGroupsKeepsTheDefaults) {
    for (ioWriteMethod method : kMethods) {
        MeshRead read;
        read.read(writeFile(method, [](ioWriteContext& c) {
            // The header ends after the vertex and triangle counts. The fields that would follow
            // have to fall back: no normals, user value 0, no triangle normals and no polygons.
            c.beginPacket("vn.st.mesh", nullptr);
            c.writeInt(3);
            c.writeInt(1);
            c.endPacket();
            c.beginPacket("vn.st.mesh.triangles", nullptr);
            // Reference 0 names no mesh, and the triangle still lands on the mesh whose header
            // came just before.
            c.writeReference(0, false);
            c.writeInt(0);
            c.writeInt(1);
            const int t[3] = {2, 1, 0};
            c.writeIntArray(t, 3);
            c.endPacket();
        }));
        ASSERT_EQ(read.reader.getMeshes().size(), 1u);
        const CompactMesh& m = *read.reader.getMeshes()[0];
        EXPECT_EQ(m.getNumVertices(), 3);
        EXPECT_EQ(m.getTriangles()[0], MeshTriangle(2, 1, 0));
        EXPECT_EQ(m.getNormals(), nullptr);
        EXPECT_EQ(m.getUserValue(), 0);
        EXPECT_FALSE(m.hasTriangleNormals());
        EXPECT_EQ(m.getNumPolygons(), 0);
    }
}

// Each damage warns once, changes nothing it should not, and the file's
// other meshes load.
TEST(MeshPacketTest, BadPacketsAreSkippedWithOneWarning) {
    // Writes a header field by field so that a case can put a wrong count in it. Normals and
    // colours are switched on and the other flags are off, so a uv packet has no array to go to.
    auto header = [](ioWriteContext& c, int nv, int nt, std::vector<int> seq = {}) {
        c.beginPacket("vn.st.mesh", nullptr);
        c.writeInt(nv);
        c.writeInt(nt);
        c.beginArray();
        c.writeReference(0, false);
        c.beginArray();
        c.writeInt(0);
        c.writeBool(true);  // normals
        c.beginArray();
        c.writeBool(false);
        c.beginArray();
        c.writeBool(false);
        c.beginArray();
        c.beginSubPacket();
        c.writeBool(true);  // colours
        c.writeBool(false);
        // Eight numbers give four pairs, one for each sequence, with the run count before the
        // index count: 1, 4 in the last pair is one polygon of four indices. This is the reverse
        // of setSizes, which takes the index count first.
        seq.resize(8, 0);
        for (int s : seq) c.writeInt(s);
        c.endSubPacket();
        c.endPacket();
    };
    auto data = [](ioWriteContext& c, const char* name, int first, std::vector<int> values, int components) {
        c.beginPacket(name, nullptr);
        c.writeReference(0, false);
        c.writeInt(first);
        // The count is in elements, so six values with three components are written as 2.
        c.writeInt(int(values.size()) / components);
        if (std::string(name) == "vn.st.mesh.triangles") {
            c.writeIntArray(values.data(), int(values.size()));
        } else {
            std::vector<float> f(values.begin(), values.end());
            c.writeFloatArray(f.data(), int(f.size()));
        }
        c.endPacket();
    };
    // Kind 0 carries indices and kind 1 run lengths, placed from position first on in sequence s.
    auto sequence = [](ioWriteContext& c, int s, int kind, int first, std::vector<int> values) {
        c.beginPacket("vn.st.mesh.seqarray", nullptr);
        c.writeReference(0, false);
        c.writeInt(s);
        c.writeInt(kind);
        c.writeInt(first);
        c.writeInt(int(values.size()));
        c.writeIntArray(values.data(), int(values.size()));
        c.endPacket();
    };
    // A sound mesh of 4 vertices, one triangle and a polygon of 4 indices in one run.
    auto sound = [&](ioWriteContext& c) {
        header(c, 4, 1, {0, 0, 0, 0, 0, 0, 1, 4});
        // No vertex data is written, so the vertices are expected to stay zero, and a stray value
        // from a damaged packet shows.
        data(c, "vn.st.mesh.triangles", 0, {0, 1, 2}, 3);
        sequence(c, 3, 0, 0, {3, 2, 1, 0});
        sequence(c, 3, 1, 0, {4});
    };
    // Goes last into every file, so its links are read after the damage and have to resolve all
    // the same.
    vn::Reference<TopoMesh> topo(new TopoMesh);
    topo->addTriangle(topo->addVertex({0, 0, 0}), topo->addVertex({1, 0, 0}), topo->addVertex({0, 1, 0}));

    struct Case {
        const char* what;
        std::function<void(ioWriteContext&)> damage;  // after one sound mesh
        int meshes;                                   // read in all
    };
    const Case cases[] = {
        {"negative count, then its data",
         [&](ioWriteContext& c) {
             // The header is refused, and the data after it must not fall through to the sound
             // mesh before: (1,2,3) would show among its zero vertices and (0,0,0) in place of its
             // triangle (0,1,2). All three packets together give one warning.
             header(c, -1, 0);
             data(c, "vn.st.mesh.vertices", 0, {1, 2, 3}, 3);
             data(c, "vn.st.mesh.triangles", 0, {0, 0, 0}, 3);
         },
         2},
        {"two packets with one cause",
         [&](ioWriteContext& c) {
             // Indices 7 and 9 both exceed the last vertex, 3. Two packets fail for the same
             // reason and still give a single warning.
             data(c, "vn.st.mesh.triangles", 0, {0, 1, 7}, 3);
             data(c, "vn.st.mesh.triangles", 0, {9, 1, 2}, 3);
         },
         2},
        {"count above the cap", [&](ioWriteContext& c) { header(c, 3, kMeshPacketMaxCount + 1); }, 2},
        {"past the budget", [&](ioWriteContext& c) { header(c, kMeshPacketMaxCount, 0); }, 2},
        {"triangles without vertices", [&](ioWriteContext& c) { header(c, 0, 5); }, 2},
        {"negative sequence size",
         [&](ioWriteContext& c) {
             header(c, 3, 0, {1, -3});
         },
         2},
        {"array the header did not create",
         [&](ioWriteContext& c) {
             data(c, "vn.st.mesh.uvs", 0, {1, 1}, 2);
         },
         2},
        {"range past the end",
         [&](ioWriteContext& c) {
             // Two vertices from position 3 would fill 3 and 4, but the mesh ends at 3. Vertex 3
             // is in range and must stay zero too, so the packet is refused as a whole.
             data(c, "vn.st.mesh.vertices", 3, {9, 9, 9, 9, 9, 9}, 3);
         },
         2},
        {"negative first",
         [&](ioWriteContext& c) {
             data(c, "vn.st.mesh.normals", -1, {9, 9, 9}, 3);
         },
         2},
        {"index outside the vertices",
         [&](ioWriteContext& c) {
             data(c, "vn.st.mesh.triangles", 0, {0, 1, 4}, 3);
         },
         2},
        {"sequence index outside",
         [&](ioWriteContext& c) {
             // The leading 0 is valid, yet position 0 must keep its 3: nothing of the packet is
             // applied.
             sequence(c, 3, 0, 0, {0, -1});
         },
         2},
        {"runs past the indices", [&](ioWriteContext& c) { sequence(c, 3, 1, 0, {5}); }, 2},
        {"negative run", [&](ioWriteContext& c) { sequence(c, 3, 1, 0, {-1}); }, 2},
        {"unknown sequence", [&](ioWriteContext& c) { sequence(c, 4, 0, 0, {0}); }, 2},
        {"sequence the header did not size", [&](ioWriteContext& c) { sequence(c, 0, 0, 0, {0}); }, 2},
        {"topological elements of a mesh packet",
         [&](ioWriteContext& c) {
             // Reference 1 is the empty mesh at the start of the file, so the vertex finds an
             // object of the wrong type. It is written twice and must still warn once.
             for (int k = 0; k < 2; ++k) {
                 c.beginPacket("vn.geom.topomesh.vertex", nullptr);
                 c.writeReference(1, false);
                 const double p[3] = {};
                 c.writeDoubleArray(p, 3);
                 for (int i = 0; i < 3; ++i) c.writeReference(0, false);
                 c.endPacket();
             }
         },
         2},
        {"topological header with a negative count",
         [&](ioWriteContext& c) {
             c.beginPacket("vn.geom.topomesh", nullptr);
             // Same layout as in writeTopoMesh: six links, then the vertex, face and edge counts,
             // so the -1 is the face count.
             for (int i = 0; i < 6; ++i) c.writeReference(0, false);
             for (int n : {3, -1, 6}) c.writeInt(n);
             c.endPacket();
         },
         2},
    };
    for (const Case& k : cases) {
        for (ioWriteMethod method : {ioWriteText, ioWriteBinary}) {
            const std::string where = std::string(k.what) + ", method " + std::to_string(method);
            static int documentObject;
            Bytes file = writeFile(method, [&](ioWriteContext& c) {
                // An empty mesh under reference 1: not a topological mesh.
                c.beginPacket("vn.st.mesh", &documentObject);
                c.writeInt(0);
                c.writeInt(0);
                c.endPacket();
                sound(c);
                k.damage(c);
                sound(c);
                writeTopoMesh(c, *topo);
            });
            MessageCapture messages;
            MeshRead read;
            read.read(file);
            EXPECT_EQ(read.state, ioStateGood) << where;
            ASSERT_EQ(messages.lines.size(), 1u) << where;
            EXPECT_NE(messages.lines[0].find("skipped"), std::string::npos) << where;
            // The empty first mesh, then the sound ones; the damage left them sound.
            ASSERT_EQ(int(read.reader.getMeshes().size()), 1 + k.meshes) << where;
            for (int i = 1; i <= k.meshes; ++i) {
                const CompactMesh& m = *read.reader.getMeshes()[std::size_t(i)];
                EXPECT_EQ(m.getTriangles()[0], MeshTriangle(0, 1, 2)) << where;
                EXPECT_EQ(ints(m.polygons().indices), (std::vector<int>{3, 2, 1, 0})) << where;
                EXPECT_EQ(ints(m.polygons().lengths), (std::vector<int>{4})) << where;
                EXPECT_EQ(floats(m, "vertices"), std::vector<float>(12, 0.0f)) << where;
            }
            EXPECT_EQ(mesh_packet_check::checkMeshesRead(read.reader, read.registry), "") << where;
            ASSERT_EQ(topoMeshesRead(read.registry).size(), 1u) << where;
            EXPECT_TRUE(topoMeshesRead(read.registry)[0]->checkTopology()) << where;
        }
    }
}

// Without a header there is no mesh the data could go to: it is skipped with one warning, the read
// stays good, and no mesh is made.
TEST(MeshPacketTest, DataBeforeAnyHeaderIsSkipped) {
    MessageCapture messages;
    MeshRead read;
    read.read(writeFile(ioWriteText, [](ioWriteContext& c) {
        c.beginPacket("vn.st.mesh.vertices", nullptr);
        c.writeReference(0, false);
        c.writeInt(0);
        c.writeInt(1);
        const float p[3] = {1, 2, 3};
        c.writeFloatArray(p, 3);
        c.endPacket();
    }));
    EXPECT_EQ(read.state, ioStateGood);
    EXPECT_EQ(messages.lines.size(), 1u);
    EXPECT_TRUE(read.reader.getMeshes().empty());
}

// Topological meshes written by hand, with links pointing both ways, read
// back to meshes that pass the check.
TEST(MeshPacketTest, TopologicalMeshesReadBack) {
    vn::Reference<TopoMesh> mesh(new TopoMesh);
    TopoMeshVertex v[4] = {mesh->addVertex({0, 0, 0}), mesh->addVertex({1, 0, 0}), mesh->addVertex({0, 1, 0}),
                           mesh->addVertex({1, 1, 0})};
    mesh->addTriangle(v[0], v[1], v[2]);
    TopoMeshFace f = mesh->addTriangle(v[2], v[1], v[3]);
    // The point lies in the second triangle, since 0.7 + 0.7 is above 1, the value of x + y along
    // the edge from v[1] to v[2]. Insertion and flip then relink records, so the file holds more
    // than the links addTriangle made.
    mesh->insertVertex(f, {0.7, 0.7, 0});
    mesh->flipEdge(mesh->findEdge(v[1], v[2]));
    ASSERT_TRUE(mesh->checkTopology());
    for (ioWriteMethod method : kMethods) {
        MeshRead read;
        MessageCapture messages;
        read.read(writeFile(method, [&](ioWriteContext& c) { writeTopoMesh(c, *mesh); }));
        EXPECT_EQ(read.state, ioStateGood);
        EXPECT_TRUE(messages.lines.empty());
        std::vector<TopoMesh*> back = topoMeshesRead(read.registry);
        ASSERT_EQ(back.size(), 1u);
        std::string why;
        EXPECT_TRUE(back[0]->checkTopology(&why)) << why;
        EXPECT_EQ(back[0]->getNumFaces(), mesh->getNumFaces());
        EXPECT_EQ(back[0]->getNumEdges(), mesh->getNumEdges());
        EXPECT_EQ(back[0]->getNumVertices(), mesh->getNumVertices());
        // The same positions in list order, and the read mesh can be edited.
        TopoMeshVertex a = mesh->getFirstVertex(), b = back[0]->getFirstVertex();
        // The walk ends with the shorter list; the vertex counts compared above make sure none is
        // left out.
        for (; a && b; a = a.getNextVertex(), b = b.getNextVertex())
            EXPECT_TRUE(a.getPosition() == b.getPosition());
        back[0]->insertVertex(back[0]->getFirstFace(), {0.1, 0.1, 0});
        EXPECT_TRUE(back[0]->checkTopology());
    }
}

// Damaged files of every form: each read ends, inside the sanitizers, with
// sound meshes. Each form's 10,000 mutations run as four cases of 2,500 so
// that the sanitizer runs spread them over the cores.
class MutatedFiles : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(MutatedFiles, LeaveSoundMeshes) {
    const auto [form, part] = GetParam();
    vn::Reference<CompactMesh> mesh = fullMesh(6);
    vn::Reference<TopoMesh> topo(new TopoMesh);
    topo->insertVertex(
        topo->addTriangle(topo->addVertex({0, 0, 0}), topo->addVertex({1, 0, 0}), topo->addVertex({0, 1, 0})),
        {0.2, 0.2, 0});
    std::vector<Bytes> seeds;
    for (ioWriteMethod method : kMethods)
        seeds.push_back(writeFile(method, [&](ioWriteContext& c) {
            writeMeshPacket(c, mesh.get(), 1.0, true);
            writeTopoMesh(c, *topo);
            writeMeshPacket(c, mesh.get(), 0.5, false);
        }));
    MessageCapture quiet;
    // Gives each of the 16 cases its own repeatable sequence: form 2, part 3 starts from 4118 + 8
    // + 3 = 4129. The factor 4 matches the number of parts; with a fifth part, form 0 part 4 would
    // repeat the numbers of form 1 part 0.
    std::mt19937 gen(4118 + 4 * form + part);
    int sound = 0;
    for (int run = 0; run < 2500; ++run) {
        // The base is this case's form; the second file is drawn from all four, so it may be of
        // another form or the same.
        Bytes file = mutate(seeds[form], seeds[gen() % seeds.size()], gen);
        MeshRead read;
        read.read(file);
        // The state is not asserted, because a damaged file may fail to read; what was loaded by
        // then has to be in range all the same.
        ASSERT_EQ(mesh_packet_check::checkMeshesRead(read.reader, read.registry), "") << "run " << run;
        sound += read.state == ioStateGood;
        quiet.lines.clear();
    }
    // More than 1 in 100 damaged files must still read to a good state. If nearly all were turned
    // away early, the loop would pass without testing much.
    EXPECT_GT(sound, 25);
}

INSTANTIATE_TEST_SUITE_P(MeshPacketTest, MutatedFiles,
                         ::testing::Combine(::testing::Range(0, int(std::size(kMethods))),
                                            ::testing::Range(0, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& tested) {
                             // gtest takes only letters, digits and underscores in the name, so
                             // the numbers are joined without separators; form 2, part 3 becomes
                             // form2part3.
                             std::string name = "form";
                             name.append(std::to_string(std::get<0>(tested.param)));
                             name.append("part");
                             name.append(std::to_string(std::get<1>(tested.param)));
                             return name;
                         });
