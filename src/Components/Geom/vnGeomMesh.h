#pragma once

// The triangle mesh. A PointMesh holds the vertex count and named per-vertex
// float arrays ("vertices", "normals", "uvs", "sts", "colours" and others by
// name); a CompactMesh adds triangles, lines, triangle normals, four index
// sequences and selections. Every buffer is an Array, so a mesh can place its
// storage in a shared allocator. Changes are announced by applying a
// MeshModification, which discards what the record does not keep.

#include "Geom/vnGeomArray.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomEntity.h"

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

#include <cstdint>
#include <set>

namespace vnGeom {

// Three vertex indices in winding order.
struct MeshTriangle {
    std::int32_t v[3];
    MeshTriangle() = default;
    MeshTriangle(int a, int b, int c) : v{a, b, c} {}
    bool operator==(const MeshTriangle& o) const {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2];
    }
};

struct MeshLine {
    std::int32_t v[2];
    MeshLine() = default;
    MeshLine(int a, int b) : v{a, b} {}
};

struct MeshNormal {
    float x, y, z;
    MeshNormal() = default;
    MeshNormal(float nx, float ny, float nz) : x(nx), y(ny), z(nz) {}
    explicit MeshNormal(const vnLinear::Vector& n) : x(float(n.x)), y(float(n.y)), z(float(n.z)) {}
};

struct MeshUV {
    float u, v;
    MeshUV() = default;
    MeshUV(float pu, float pv) : u(pu), v(pv) {}
    explicit MeshUV(const vnLinear::Point2& p) : u(float(p.x)), v(float(p.y)) {}
    MeshUV(double pu, double pv) : u(float(pu)), v(float(pv)) {}
};

// The standard per-vertex array names, in comparison order.
const vnString::CString& meshVerticesName();
const vnString::CString& meshNormalsName();
const vnString::CString& meshUVsName();
const vnString::CString& meshSTsName();
const vnString::CString& meshColoursName();

// One named per-vertex array of 1 to 4 floats per vertex, with lazily
// computed per-component bounds.
class MeshAttributes {
public:
    MeshAttributes(const vnString::CString& name, int components, int numVertices,
                   vn::Reference<ArrayAllocator> allocator);
    // Copies everything; the data shares the other array's allocator.
    MeshAttributes(const MeshAttributes& other) = default;
    MeshAttributes& operator=(const MeshAttributes&) = delete;

    const vnString::CString& getName() const { return mName; }
    int getNumComponents() const { return mComponents; }
    bool isExplicit() const { return mExplicit; }
    void setExplicit(bool value) { mExplicit = value; }
    int getNumElements() const { return mData.size() / mComponents; }
    Array<float>& data() { return mData; }
    const Array<float>& data() const { return mData; }

    // Copies components × vertex count floats in and invalidates the bounds.
    void setData(const float* values);
    void invalidateBounds();
    bool areBoundsValid() const { return mBoundsValid; }
    void setBounds2d(const vnLinear::Box2& box);
    // For 2- and 3-component arrays; computed first when stale.
    vnLinear::Box2 getBounds2d();
    vnLinear::Box3 getBounds3d();
    void setArrayAllocator(vn::Reference<ArrayAllocator> allocator) { mData.setAllocator(allocator); }
    int getMemorySize() const { return 4 * mData.size() + int(sizeof(MeshAttributes)); }

private:
    friend class PointMesh;
    void computeBounds();

    vnString::CString mName;
    std::int32_t mComponents;
    bool mExplicit = true;
    Array<float> mData;
    float mMin[4];
    float mMax[4];
    bool mBoundsValid = false;
};

class MeshModification;

// The vertex part of a mesh: a count, the named arrays and a vertex selection.
class PointMesh : public Entity {
public:
    PointMesh();
    // Creates "vertices" when n >= 1 and each standard array whose source is
    // given, copying n × components floats from each source.
    PointMesh(int n, const float* positions = nullptr, const float* normals = nullptr,
              const float* uvs = nullptr, const float* colours = nullptr);
    ~PointMesh() override;

    // Storage of the named arrays; null means the heap.
    virtual void setArrayAllocator(vn::Reference<ArrayAllocator> allocator);
    // Discards what the record does not keep, then delivers it.
    virtual void applyModification(MeshModification& record);
    virtual int getMemorySize() const;

    PointMesh& operator=(const PointMesh& other);
    // Does nothing when either mesh has an allocator.
    void swap(PointMesh& other);

    int getNumVertices() const { return mNumVertices; }
    BitArray& getVertexSelection() { return mVertexSelection; }
    const BitArray& getVertexSelection() const { return mVertexSelection; }
    vn::Reference<ArrayAllocator> getArrayAllocator() const { return mAllocator; }

    int getNumArrays() const { return mArrays.size(); }
    MeshAttributes* getArray(int i) const;
    MeshAttributes* findArray(const vnString::CString& name);
    const MeshAttributes* findArray(const vnString::CString& name) const;
    // Null when refused; see the rules in the source.
    MeshAttributes* addArray(const vnString::CString& name, int components);
    void addNormals();
    void addUVs();
    void addSTs();
    void addColours();
    // Never removes "vertices".
    void removeArray(const vnString::CString& name);
    void collectArrayNames(std::set<vnString::CString>& names) const;

    // Null for an absent or empty array or one of another component count.
    float* getVertices() { return floatsOf(mVerticesArray, 3); }
    const float* getVertices() const { return floatsOf(mVerticesArray, 3); }
    float* getNormals() { return floatsOf(mNormalsArray, 3); }
    const float* getNormals() const { return floatsOf(mNormalsArray, 3); }
    float* getUVs() { return floatsOf(mUVsArray, 2); }
    const float* getUVs() const { return floatsOf(mUVsArray, 2); }
    float* getSTs() { return floatsOf(mSTsArray, 2); }
    const float* getSTs() const { return floatsOf(mSTsArray, 2); }
    float* getColours() { return floatsOf(mColoursArray, 4); }
    const float* getColours() const { return floatsOf(mColoursArray, 4); }
    float* getVertexData() { return floatsOf(mVerticesArray, 0); }
    const float* getVertexData() const { return floatsOf(mVerticesArray, 0); }
    float* getNormalData() { return floatsOf(mNormalsArray, 0); }
    const float* getNormalData() const { return floatsOf(mNormalsArray, 0); }
    float* getUVData() { return floatsOf(mUVsArray, 0); }
    const float* getUVData() const { return floatsOf(mUVsArray, 0); }

    void setNumVertices(int n);
    void setVertices(int n, const float* positions);

    vnLinear::Box3 getVertexBounds() const;
    BoundingBox getBoundingBox() const;
    vnLinear::Box2 getUVBounds() const;
    void setUVBounds(const vnLinear::Box2& box);

    void setNormalsComputed(bool computed);
    bool areNormalsComputed() const;

protected:
    void copyPointMesh(const PointMesh& other);
    void swapPointMesh(PointMesh& other);
    int pointMeshMemory() const;

private:
    PointMesh(const PointMesh&) = delete;
    MeshAttributes* createArray(const vnString::CString& name, int components);
    void rebuildCachedPointers();
    void deleteAllArrays();
    static float* floatsOf(MeshAttributes* array, int components);

    vn::Reference<ArrayAllocator> mAllocator;
    vn::vector<MeshAttributes*> mArrays;
    MeshAttributes* mVerticesArray = nullptr;
    MeshAttributes* mNormalsArray = nullptr;
    MeshAttributes* mUVsArray = nullptr;
    MeshAttributes* mSTsArray = nullptr;
    MeshAttributes* mColoursArray = nullptr;
    std::int32_t mNumVertices = 0;
    BitArray mVertexSelection;
};

// Runs of vertex indices with their lengths; run starts (the address of each
// run's first index) are filled only on request.
template <class I>
class MeshSequenceBase {
public:
    MeshSequenceBase() = default;
    // Copies indices and lengths into heap storage of its own; no run starts.
    MeshSequenceBase(const MeshSequenceBase& other);
    MeshSequenceBase& operator=(const MeshSequenceBase& other);
    virtual ~MeshSequenceBase() = default;

    int getNumIndices() const { return indices.size(); }
    int getNumRuns() const { return lengths.size(); }
    // Nothing when both counts are the current ones; else resizes and drops the starts.
    void setSizes(int numIndices, int numRuns);
    void clear();
    void computeStarts() const;
    void setArrayAllocator(vn::Reference<ArrayAllocator> allocator);
    void swap(MeshSequenceBase& other);
    int getMemorySize() const { return 4 * (indices.size() + lengths.size() + starts.size()); }

    Array<I> indices;
    Array<int> lengths;
    mutable Array<const I*> starts;
};

class MeshSequence : public MeshSequenceBase<int> {
public:
    MeshSequence() = default;
    MeshSequence(const MeshSequence&) = default;
    MeshSequence& operator=(const MeshSequence&) = default;
    ~MeshSequence() override = default;
};

// The triangle mesh of the whole system.
class CompactMesh : public PointMesh {
public:
    CompactMesh() = default;
    explicit CompactMesh(int n, const float* positions = nullptr, const float* normals = nullptr,
                         const float* uvs = nullptr, const float* colours = nullptr)
        : PointMesh(n, positions, normals, uvs, colours) {}
    ~CompactMesh() override = default;

    void setArrayAllocator(vn::Reference<ArrayAllocator> allocator) override;
    void applyModification(MeshModification& record) override;
    int getMemorySize() const override;

    CompactMesh& operator=(const CompactMesh& other);
    // Does nothing when either mesh has an allocator.
    void swap(CompactMesh& other);

    int getNumTriangles() const { return mTriangles.size(); }
    MeshTriangle* getTriangles() { return mTriangles.writeData(); }
    const MeshTriangle* getTriangles() const { return mTriangles.readData(); }
    int* getTriangleIndices() { return reinterpret_cast<int*>(mTriangles.writeData()); }
    const int* getTriangleIndices() const { return reinterpret_cast<const int*>(mTriangles.readData()); }
    int getNumLines() const { return mLines.size(); }
    MeshLine* getLines() { return mLines.writeData(); }
    const MeshLine* getLines() const { return mLines.readData(); }
    MeshNormal* getTriangleNormals() { return mTriangleNormals.writeData(); }
    const MeshNormal* getTriangleNormals() const { return mTriangleNormals.readData(); }
    float* getTriangleNormalFloats() { return reinterpret_cast<float*>(mTriangleNormals.writeData()); }
    const float* getTriangleNormalFloats() const {
        return reinterpret_cast<const float*>(mTriangleNormals.readData());
    }

    void setNumTriangles(int n);
    void setTriangles(int n, const MeshTriangle* triangles);
    void allocateTriangleNormals();
    void setNumLines(int n) { mLines.resize(n); }

    MeshSequence& strips() { return mStrips; }
    const MeshSequence& strips() const { return mStrips; }
    MeshSequence& fans() { return mFans; }
    const MeshSequence& fans() const { return mFans; }
    MeshSequence& lineStrips() { return mLineStrips; }
    const MeshSequence& lineStrips() const { return mLineStrips; }
    MeshSequence& polygons() { return mPolygons; }
    const MeshSequence& polygons() const { return mPolygons; }

    int getNumStripIndices() const { return mStrips.getNumIndices(); }
    int getNumStrips() const { return mStrips.getNumRuns(); }
    int* getStripIndices() { return mStrips.indices.writeData(); }
    const int* getStripIndices() const { return mStrips.indices.readData(); }
    int* getStripLengths() { return mStrips.lengths.writeData(); }
    const int* getStripLengths() const { return mStrips.lengths.readData(); }
    void setStripSizes(int numIndices, int numRuns) { mStrips.setSizes(numIndices, numRuns); }

    int getNumFanIndices() const { return mFans.getNumIndices(); }
    int getNumFans() const { return mFans.getNumRuns(); }
    int* getFanIndices() { return mFans.indices.writeData(); }
    const int* getFanIndices() const { return mFans.indices.readData(); }
    int* getFanLengths() { return mFans.lengths.writeData(); }
    const int* getFanLengths() const { return mFans.lengths.readData(); }
    void setFanSizes(int numIndices, int numRuns) { mFans.setSizes(numIndices, numRuns); }

    int getNumLineStripIndices() const { return mLineStrips.getNumIndices(); }
    int getNumLineStrips() const { return mLineStrips.getNumRuns(); }
    int* getLineStripIndices() { return mLineStrips.indices.writeData(); }
    const int* getLineStripIndices() const { return mLineStrips.indices.readData(); }
    int* getLineStripLengths() { return mLineStrips.lengths.writeData(); }
    const int* getLineStripLengths() const { return mLineStrips.lengths.readData(); }
    void setLineStripSizes(int numIndices, int numRuns) { mLineStrips.setSizes(numIndices, numRuns); }

    int getNumPolygonIndices() const { return mPolygons.getNumIndices(); }
    int getNumPolygons() const { return mPolygons.getNumRuns(); }
    int* getPolygonIndices() { return mPolygons.indices.writeData(); }
    const int* getPolygonIndices() const { return mPolygons.indices.readData(); }
    int* getPolygonLengths() { return mPolygons.lengths.writeData(); }
    const int* getPolygonLengths() const { return mPolygons.lengths.readData(); }
    void setPolygonSizes(int numIndices, int numRuns) { mPolygons.setSizes(numIndices, numRuns); }
    void clearPolygons() { mPolygons.clear(); }

    bool hasLines() const { return mLineStrips.getNumRuns() > 0 || mLines.size() > 0; }
    bool hasFaces() const;
    bool hasTriangleNormals() const;
    void setHasTriangleNormals(bool value);
    bool getOmitTriNormals() const { return mOmitTriNormals; }

    BitArray& getTriangleSelection() { return mTriangleSelection; }
    const BitArray& getTriangleSelection() const { return mTriangleSelection; }
    void clearSelections();

    void setAttachedObject(void* object) { mAttachedObject = object; }
    void* getAttachedObject() const { return mAttachedObject; }
    void setUserValue(int value) { mUserValue = value; }
    int getUserValue() const { return mUserValue; }

    // Appends the triangles of the strips, then of the fans; emits no record.
    void triangulateStripsAndFans();

private:
    CompactMesh(const CompactMesh&) = delete;

    Array<MeshTriangle> mTriangles;
    Array<MeshLine> mLines;
    Array<MeshNormal> mTriangleNormals;
    BitArray mTriangleSelection;
    MeshSequence mStrips;
    MeshSequence mFans;
    MeshSequence mLineStrips;
    MeshSequence mPolygons;
    void* mAttachedObject = nullptr;
    std::int32_t mUserValue = 0;
    bool mTriNormalsValue = false;
    bool mTriNormalsSet = false;
    bool mOmitTriNormals = true;
};

// Pins the storage of a mesh held in a MoveableArrayAllocator for as long as
// it lives. The mesh is neither owned nor counted.
class MoveableMesh : public vn::ReferenceCount {
public:
    explicit MoveableMesh(CompactMesh* mesh);
    ~MoveableMesh() override;
    CompactMesh* getMesh() const { return mMesh; }

private:
    MoveableMesh(const MoveableMesh&) = delete;
    MoveableMesh& operator=(const MoveableMesh&) = delete;
    CompactMesh* mMesh;
};

// For every vertex the ascending list of the triangles that use it.
class MeshAdjTris : public vn::ReferenceCount {
public:
    MeshAdjTris() = default;
    // Takes both arrays over, leaving the builder's empty.
    MeshAdjTris(Array<int>& starts, Array<int>& list);

    void swap(MeshAdjTris& other);
    // Three vertex indices per entry of vertex, in list order.
    void getTriangleCorners(int vertex, int* out, const MeshTriangle* triangles) const;
    int getMaxTrianglesPerVertex() const { return mMaxTrianglesPerVertex; }
    const Array<int>& getStarts() const { return mStarts; }
    const Array<int>& getList() const { return mList; }

private:
    Array<int> mStarts;
    Array<int> mList;
    std::int32_t mMaxTrianglesPerVertex = 0;
};

// A chosen set of vertices and triangles of a mesh.
class MeshSubset : public vn::ReferenceCount {
public:
    MeshSubset(int numVertices, const int* vertexIndices, int numTriangles, const int* triangleIndices);
    ~MeshSubset() override;

    int numVertices;
    int numTriangles;
    int* vertexIndices;
    int* triangleIndices;

private:
    MeshSubset(const MeshSubset&) = delete;
    MeshSubset& operator=(const MeshSubset&) = delete;
};

// What an immutable transaction holder of a mesh charges for it.
inline int heldBytes(const CompactMesh& mesh) { return mesh.getMemorySize(); }

}  // namespace vnGeom
