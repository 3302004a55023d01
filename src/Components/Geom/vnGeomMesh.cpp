/*
 * Implements the storage behind the meshes: creating, resizing, copying, swapping and purging
 * per-vertex arrays, triangles and index runs. PointMesh owns its MeshAttributes through a list,
 * and the cached pointers to the standard arrays are derived from that list, so they are rebuilt
 * when an array is added or removed. The vertex count fixes the length of each new array, so it is
 * set before arrays are created. Bounds are scanned on demand and then kept until invalidated.
 * CompactMesh handles its own index data first when a modification is applied, then passes the
 * record to PointMesh, which delivers it last.
 */
#include "Geom/vnGeomMesh.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace vnGeom {

// The name is built on the first call and lives until the program ends, so the reference can be
// kept and does not depend on the initialisation order of globals in other source files. The four
// functions below work the same way.
const vnString::CString& meshVerticesName() {
    static const vnString::CString name("vertices");
    return name;
}
const vnString::CString& meshNormalsName() {
    static const vnString::CString name("normals");
    return name;
}
const vnString::CString& meshUVsName() {
    static const vnString::CString name("uvs");
    return name;
}
const vnString::CString& meshSTsName() {
    static const vnString::CString name("sts");
    return name;
}
const vnString::CString& meshColoursName() {
    static const vnString::CString name("colours");
    return name;
}

namespace {

// The fixed component count of a standard name, 0 for other names.
int standardComponents(const vnString::CString& name) {
    switch (standardArrayBit(name)) {
        case MeshModification::kVertices:
        case MeshModification::kNormals:
            return 3;
        case MeshModification::kUVs:
        case MeshModification::kSTs:
            return 2;
        case MeshModification::kColours:
            return 4;
        default:
            return 0;
    }
}

// When source lies in [begin, begin + size), copies count elements of it into
// copy (zeros past the end of that block) and returns the copy; else source.
template <class T>
const T* copyIfWithin(std::vector<T>& copy, const T* source, std::size_t count, const T* begin, int size) {
    // A null source, or a block that is null or empty, cannot overlap, so the source goes back
    // unchanged.
    if (!source || !begin || size <= 0) return source;
    const T* end = begin + size;
    // std::less gives a total order even for pointers into unrelated blocks, where the built-in <
    // promises no useful result.
    if (std::less<const T*>()(source, begin) || !std::less<const T*>()(source, end)) return source;
    // Reads no further than the block's end. With a block of 6 floats, a source at its fourth
    // float and a count of 12, 3 floats are copied and the resize below adds 9 zeros.
    copy.assign(source, source + std::min(count, std::size_t(end - source)));
    copy.resize(count);
    return copy.data();
}

}  // namespace

// MeshAttributes ---------------------------------------------------------------

MeshAttributes::MeshAttributes(const vnString::CString& name, int components, int numVertices,
                               vn::Reference<ArrayAllocator> allocator)
    : mName(name), mComponents(components) {
    // The allocator is set before the resize so that the first buffer already comes from it.
    mData.setAllocator(std::move(allocator));
    mData.resize(components * numVertices);
    invalidateBounds();
}

// values must hold as many floats as the array does, since the array's own size decides how much
// is read. If writeData gives null, nothing is copied, but the bounds are still dropped.
void MeshAttributes::setData(const float* values) {
    if (float* to = mData.writeData()) std::memcpy(to, values, sizeof(float) * std::size_t(mData.size()));
    invalidateBounds();
}

// Leaves the bounds inverted, with minimum above maximum, so the first ordinary value scanned
// replaces both. computeBounds relies on this starting state and does not set it up itself.
void MeshAttributes::invalidateBounds() {
    mBoundsValid = false;
    for (int i = 0; i < 4; ++i) {
        mMin[i] = FLT_MAX;
        mMax[i] = -FLT_MAX;
    }
}

// Stores bounds supplied by the caller for the first two components and marks them valid, so later
// queries return them without scanning the data until something invalidates them.
void MeshAttributes::setBounds2d(const vnLinear::Box2& box) {
    mMin[0] = float(box.min.x), mMin[1] = float(box.min.y);
    mMax[0] = float(box.max.x), mMax[1] = float(box.max.y);
    mBoundsValid = true;
}

// Widens the inverted limits left by invalidateBounds over each element, component by component.
// Values lie interleaved: with 3 components, component 1 of vertex 2 is at index 2 * 3 + 1 = 7. An
// array without elements keeps the inverted limits and still counts as valid.
void MeshAttributes::computeBounds() {
    if (mBoundsValid) return;
    const float* values = mData.writeData();
    const int n = getNumElements();
    for (int v = 0; v < n; ++v)
        for (int c = 0; c < mComponents; ++c) {
            // Comparisons with a NaN are false, so a NaN never becomes a bound.
            float value = values[v * mComponents + c];
            if (value < mMin[c]) mMin[c] = value;
            if (value > mMax[c]) mMax[c] = value;
        }
    mBoundsValid = true;
}

vnLinear::Box2 MeshAttributes::getBounds2d() {
    computeBounds();
    vnLinear::Box2 box;
    box.min = {mMin[0], mMin[1]};
    box.max = {mMax[0], mMax[1]};
    return box;
}

vnLinear::Box3 MeshAttributes::getBounds3d() {
    computeBounds();
    return vnLinear::Box3({mMin[0], mMin[1], mMin[2]}, {mMax[0], mMax[1], mMax[2]});
}

// PointMesh --------------------------------------------------------------------

PointMesh::PointMesh() = default;

PointMesh::PointMesh(int n, const float* positions, const float* normals, const float* uvs,
                     const float* colours) {
    mNumVertices = n;
    // Without vertices no array is created, even if sources were passed, and a negative count is
    // stored as 0.
    if (n < 1) {
        mNumVertices = n < 0 ? 0 : n;
        return;
    }
    // mNumVertices must already be set here, because createArray sizes the array from it. The
    // array is made even when positions is null, so a mesh with vertices has its "vertices" array
    // from the start.
    createArray(meshVerticesName(), 3);
    if (positions) mVerticesArray->setData(positions);
    if (normals) {
        addNormals();
        mNormalsArray->setData(normals);
    }
    if (uvs) {
        addUVs();
        mUVsArray->setData(uvs);
    }
    if (colours) {
        addColours();
        mColoursArray->setData(colours);
    }
}

PointMesh::~PointMesh() { deleteAllArrays(); }

// Rebuilding after the list is emptied sets the cached pointers to null, so none is left pointing
// at a deleted array.
void PointMesh::deleteAllArrays() {
    for (MeshAttributes* array : mArrays) delete array;
    mArrays.clear();
    rebuildCachedPointers();
}

// Clears the five shortcuts and finds them again by name. It must run after each change to
// mArrays, as the getters read the shortcuts and not the list. Arrays with other names are
// reachable only through the list.
void PointMesh::rebuildCachedPointers() {
    mVerticesArray = mNormalsArray = mUVsArray = mSTsArray = mColoursArray = nullptr;
    for (MeshAttributes* array : mArrays) {
        switch (standardArrayBit(array->getName())) {
            case MeshModification::kVertices:
                mVerticesArray = array;
                break;
            case MeshModification::kNormals:
                mNormalsArray = array;
                break;
            case MeshModification::kUVs:
                mUVsArray = array;
                break;
            case MeshModification::kSTs:
                mSTsArray = array;
                break;
            case MeshModification::kColours:
                mColoursArray = array;
                break;
            default:
                break;
        }
    }
}

// Does not look for an existing array of that name; callers check first, which keeps names unique.
// The new array takes the current vertex count and allocator, and the mesh owns it.
MeshAttributes* PointMesh::createArray(const vnString::CString& name, int components) {
    MeshAttributes* array = new MeshAttributes(name, components, mNumVertices, mAllocator);
    mArrays.push_back(array);
    rebuildCachedPointers();
    return array;
}

// A components value of 0 accepts an array of whatever width; another value must match exactly, so
// a caller stepping by 3 floats never gets an array laid out differently.
float* PointMesh::floatsOf(MeshAttributes* array, int components) {
    if (!array || array->data().size() == 0) return nullptr;
    if (components != 0 && array->getNumComponents() != components) return nullptr;
    return array->data().writeData();
}

MeshAttributes* PointMesh::getArray(int i) const {
    if (i < 0 || i >= mArrays.size()) return nullptr;
    return mArrays[i];
}

MeshAttributes* PointMesh::findArray(const vnString::CString& name) {
    for (MeshAttributes* array : mArrays)
        if (array->getName() == name) return array;
    return nullptr;
}

const MeshAttributes* PointMesh::findArray(const vnString::CString& name) const {
    return const_cast<PointMesh*>(this)->findArray(name);
}

// Refuses when there are no vertices, when the count is outside 1 to 4 (the bounds hold four
// components), and for "vertices", which the mesh manages itself. An existing array is returned if
// its width matches. A new standard name must have its fixed width: "normals" with 4 components
// gives null, while a non-standard name with 4 is created.
MeshAttributes* PointMesh::addArray(const vnString::CString& name, int components) {
    if (components < 1 || components > 4 || mNumVertices == 0) return nullptr;
    if (name == meshVerticesName()) return nullptr;
    if (MeshAttributes* existing = findArray(name))
        return existing->getNumComponents() == components ? existing : nullptr;
    int required = standardComponents(name);
    if (required != 0 && required != components) return nullptr;
    return createArray(name, components);
}

// Does nothing if the array exists, so its data survives a repeated call. The new array is only
// sized, not filled. The three methods below follow the same pattern.
void PointMesh::addNormals() {
    if (mNumVertices >= 1 && !mNormalsArray) createArray(meshNormalsName(), 3);
}
void PointMesh::addUVs() {
    if (mNumVertices >= 1 && !mUVsArray) createArray(meshUVsName(), 2);
}
void PointMesh::addSTs() {
    if (mNumVertices >= 1 && !mSTsArray) createArray(meshSTsName(), 2);
}
void PointMesh::addColours() {
    if (mNumVertices >= 1 && !mColoursArray) createArray(meshColoursName(), 4);
}

// The name may be a reference to the removed array's own name: it is not read again after the
// delete, because the method returns at once.
void PointMesh::removeArray(const vnString::CString& name) {
    if (name == meshVerticesName()) return;
    for (int i = 0; i < mArrays.size(); ++i) {
        if (mArrays[i]->getName() != name) continue;
        MeshAttributes* array = mArrays[i];
        mArrays.erase(mArrays.begin() + i);
        delete array;
        rebuildCachedPointers();
        return;
    }
}

// Adds to the set without clearing it, so the names of several meshes can be gathered in one set.
void PointMesh::collectArrayNames(std::set<vnString::CString>& names) const {
    for (const MeshAttributes* array : mArrays) names.insert(array->getName());
}

// Going to 0 deletes all the arrays, and coming back from 0 creates only "vertices"; the others
// must be added again. Between two non-zero counts every array is resized by its own width: 10
// vertices mean 30 floats of normals and 20 of uvs. The vertex selection is not touched.
void PointMesh::setNumVertices(int n) {
    if (n < 0) n = 0;
    if (n == 0) {
        mNumVertices = 0;
        deleteAllArrays();
    } else if (mNumVertices == 0) {
        mNumVertices = n;
        createArray(meshVerticesName(), 3);
    } else {
        mNumVertices = n;
        for (MeshAttributes* array : mArrays) array->data().resize(n * array->getNumComponents());
    }
}

void PointMesh::setVertices(int n, const float* positions) {
    // positions may lie in one of our own arrays, which resizing frees.
    std::vector<float> copy;
    for (const MeshAttributes* array : mArrays) {
        // Stops once a copy exists, since positions then points into the copy and can no longer
        // lie in an array of this mesh.
        if (!positions || n < 1 || !copy.empty()) break;
        positions =
            copyIfWithin(copy, positions, std::size_t(n) * 3, array->data().readData(), array->data().size());
    }
    setNumVertices(n);
    // A negative n has deleted the arrays by now, so the test of mVerticesArray stops the copy.
    // Null positions with a positive n just resize.
    if (n != 0 && mVerticesArray && positions) mVerticesArray->setData(positions);
}

// Although const, this can trigger the scan and store the bounds, because the array is reached
// through a pointer and is not itself const here. Without a "vertices" array a default box is
// returned.
vnLinear::Box3 PointMesh::getVertexBounds() const {
    if (!mVerticesArray) return vnLinear::Box3();
    return mVerticesArray->getBounds3d();
}

BoundingBox PointMesh::getBoundingBox() const {
    BoundingBox box;
    if (!mVerticesArray) return box;
    vnLinear::Box3 bounds = mVerticesArray->getBounds3d();
    box.assign(bounds);
    return box;
}

vnLinear::Box2 PointMesh::getUVBounds() const {
    if (!mUVsArray) return vnLinear::Box2();
    return mUVsArray->getBounds2d();
}

void PointMesh::setUVBounds(const vnLinear::Box2& box) {
    if (mUVsArray) mUVsArray->setBounds2d(box);
}

// The array stores the opposite flag, explicit, which is true for a new array; normals therefore
// count as given until this is called. Without normals the call has no effect.
void PointMesh::setNormalsComputed(bool computed) {
    if (mNormalsArray) mNormalsArray->setExplicit(!computed);
}

bool PointMesh::areNormalsComputed() const { return mNormalsArray && !mNormalsArray->isExplicit(); }

// Moves the arrays that exist and remembers the allocator for those createArray makes later.
void PointMesh::setArrayAllocator(vn::Reference<ArrayAllocator> allocator) {
    mAllocator = allocator;
    for (MeshAttributes* array : mArrays) array->setArrayAllocator(mAllocator);
}

void PointMesh::applyModification(MeshModification& record) {
    bool deleted = false;
    for (int i = 0; i < mArrays.size();) {
        MeshAttributes* array = mArrays[i];
        // The index advances only past a kept array, because erasing moves the next one into the
        // current position. A kept array marked as changed loses its bounds, so the next query
        // scans the new data.
        if (record.isArrayKept(array->getName())) {
            if (record.isArrayChanged(array->getName())) array->invalidateBounds();
            ++i;
            continue;
        }
        // Marks the removed array as changed in the record, which must happen before the delete
        // because the name belongs to the array.
        record.setArrayChanged(array->getName());
        mArrays.erase(mArrays.begin() + i);
        delete array;
        deleted = true;
    }
    if (deleted) rebuildCachedPointers();
    // Delivered last, when the discarded arrays are gone and the cached pointers are valid again.
    deliverModification(record);
}

// Leaves out the size of the mesh object itself, so that PointMesh and CompactMesh can each add
// their own sizeof.
int PointMesh::pointMeshMemory() const {
    int total = mVertexSelection.getMemorySize() + int(sizeof(BitArray));
    for (const MeshAttributes* array : mArrays) total += array->getMemorySize();
    return total;
}

int PointMesh::getMemorySize() const { return int(sizeof(PointMesh)) + pointMeshMemory(); }

void PointMesh::copyPointMesh(const PointMesh& other) {
    // Copying a mesh onto itself would delete its arrays before they could be read.
    if (this == &other) return;
    deleteAllArrays();
    mNumVertices = other.mNumVertices;
    // The data is copy-constructed in place, sharing the source array's
    // allocator and registered under the new array's own address.
    for (const MeshAttributes* from : other.mArrays) mArrays.push_back(new MeshAttributes(*from));
    rebuildCachedPointers();
    mVertexSelection = other.mVertexSelection;
}

PointMesh& PointMesh::operator=(const PointMesh& other) {
    copyPointMesh(other);
    return *this;
}

// The cached pointers can be exchanged along with the list because the arrays are separate heap
// objects that stay where they are. mAllocator is not exchanged, which is why both public swap
// methods refuse when either mesh has one.
void PointMesh::swapPointMesh(PointMesh& other) {
    std::swap(mArrays, other.mArrays);
    std::swap(mVerticesArray, other.mVerticesArray);
    std::swap(mNormalsArray, other.mNormalsArray);
    std::swap(mUVsArray, other.mUVsArray);
    std::swap(mSTsArray, other.mSTsArray);
    std::swap(mColoursArray, other.mColoursArray);
    std::swap(mNumVertices, other.mNumVertices);
    mVertexSelection.swap(other.mVertexSelection);
}

void PointMesh::swap(PointMesh& other) {
    if (this == &other || mAllocator || other.mAllocator) return;
    swapPointMesh(other);
}

// MeshSequenceBase -------------------------------------------------------------

template <class I>
MeshSequenceBase<I>::MeshSequenceBase(const MeshSequenceBase& other) {
    // starts is left empty, because the other sequence's starts are addresses inside its own index
    // buffer.
    indices.resize(other.indices.size());
    if (other.indices.size() > 0)
        std::memcpy(indices.writeData(), other.indices.readData(),
                    sizeof(I) * std::size_t(other.indices.size()));
    lengths.resize(other.lengths.size());
    if (other.lengths.size() > 0)
        std::memcpy(lengths.writeData(), other.lengths.readData(),
                    sizeof(int) * std::size_t(other.lengths.size()));
}

template <class I>
MeshSequenceBase<I>& MeshSequenceBase<I>::operator=(const MeshSequenceBase& other) {
    if (this == &other) return *this;
    // The copy is complete before this sequence changes, and the old contents go away with the
    // temporary. Run starts are empty afterwards.
    MeshSequenceBase temporary(other);
    swap(temporary);
    return *this;
}

template <class I>
void MeshSequenceBase<I>::swap(MeshSequenceBase& other) {
    indices.swap(other.indices);
    lengths.swap(other.lengths);
    // The starts point into the indices, so the two have to travel together.
    starts.swap(other.starts);
}

template <class I>
void MeshSequenceBase<I>::setSizes(int numIndices, int numRuns) {
    // With unchanged counts the starts are kept too. If different lengths are then written for the
    // same number of runs, computeStarts must be called again.
    if (numIndices == indices.size() && numRuns == lengths.size()) return;
    indices.resize(numIndices);
    lengths.resize(numRuns);
    starts.resize(0);
}

template <class I>
void MeshSequenceBase<I>::clear() {
    indices.resize(0);
    lengths.resize(0);
    starts.resize(0);
}

// Each start is the first index plus the sum of the earlier lengths: lengths 3, 4, 2 give offsets
// 0, 3 and 7. The lengths must not add up to more than the number of indices. The results are
// plain addresses, so they are out of date once the indices are reallocated or a length changes.
template <class I>
void MeshSequenceBase<I>::computeStarts() const {
    const int runs = lengths.size();
    starts.resize(runs);
    if (runs == 0) return;
    I const** out = starts.writeData();
    const int* runLengths = lengths.readData();
    const I* first = indices.readData();
    std::size_t offset = 0;
    for (int i = 0; i < runs; ++i) {
        out[i] = first + offset;
        offset += std::size_t(runLengths[i]);
    }
}

template <class I>
void MeshSequenceBase<I>::setArrayAllocator(vn::Reference<ArrayAllocator> allocator) {
    indices.setAllocator(allocator);
    lengths.setAllocator(allocator);
    starts.setAllocator(allocator);
}

// The member templates are defined in this source file, so each index type used elsewhere needs an
// instantiation here or the program will not link.
template class MeshSequenceBase<int>;
template class MeshSequenceBase<unsigned short>;

// CompactMesh ------------------------------------------------------------------

void CompactMesh::setArrayAllocator(vn::Reference<ArrayAllocator> allocator) {
    PointMesh::setArrayAllocator(allocator);
    mTriangles.setAllocator(allocator);
    mLines.setAllocator(allocator);
    mTriangleNormals.setAllocator(allocator);
    mStrips.setArrayAllocator(allocator);
    mFans.setArrayAllocator(allocator);
    mLineStrips.setArrayAllocator(allocator);
    mPolygons.setArrayAllocator(allocator);
}

void CompactMesh::applyModification(MeshModification& record) {
    if (record.getKind() == 1) {
        // The starts go even for sequences that are kept, as they are addresses and the indices or
        // lengths behind them may have changed.
        for (MeshSequence* sequence : {&mFans, &mStrips, &mPolygons, &mLineStrips})
            if (sequence->getNumRuns() > 0) sequence->starts.resize(0);
        // Triangle normals, strips and fans, and line strips are each dropped unless the record
        // keeps them. Polygons lose only their run starts here.
        if (!record.areTriangleNormalsKept()) mTriangleNormals.resize(0);
        if (!record.areStripsAndFansKept()) {
            mStrips.clear();
            mFans.clear();
        }
        if (!record.areLineStripsKept()) mLineStrips.clear();
    } else if (record.getKind() == 0 && !record.areTriangleNormalsKept()) {
        mTriangleNormals.resize(0);
    }
    // Must come last, since the base method delivers the record and the mesh should be fully
    // purged by then.
    PointMesh::applyModification(record);
}

// A triangle is three 4-byte integers and a normal three floats, 12 bytes each, and a line is 8.
// 100 triangles with normals thus add 12 * (100 + 100) = 2400 bytes.
int CompactMesh::getMemorySize() const {
    return int(sizeof(CompactMesh)) + pointMeshMemory() + mTriangleSelection.getMemorySize() +
           int(sizeof(BitArray)) + 12 * (mTriangles.size() + mTriangleNormals.size()) + 8 * mLines.size() +
           mStrips.getMemorySize() + mFans.getMemorySize() + mLineStrips.getMemorySize() +
           mPolygons.getMemorySize();
}

// Members are listed by hand here and in swap, so a new member must be added to both. The attached
// object is copied as a pointer, so both meshes then refer to the same object.
CompactMesh& CompactMesh::operator=(const CompactMesh& other) {
    if (this == &other) return *this;
    copyPointMesh(other);
    mTriangles = other.mTriangles;
    mLines = other.mLines;
    mTriangleNormals = other.mTriangleNormals;
    mStrips = other.mStrips;
    mFans = other.mFans;
    mLineStrips = other.mLineStrips;
    mPolygons = other.mPolygons;
    mAttachedObject = other.mAttachedObject;
    mUserValue = other.mUserValue;
    mTriNormalsValue = other.mTriNormalsValue;
    mTriNormalsSet = other.mTriNormalsSet;
    mOmitTriNormals = other.mOmitTriNormals;
    mTriangleSelection = other.mTriangleSelection;
    return *this;
}

void CompactMesh::swap(CompactMesh& other) {
    if (this == &other || getArrayAllocator() || other.getArrayAllocator()) return;
    swapPointMesh(other);
    mTriangles.swap(other.mTriangles);
    mLines.swap(other.mLines);
    mTriangleNormals.swap(other.mTriangleNormals);
    mTriangleSelection.swap(other.mTriangleSelection);
    mStrips.swap(other.mStrips);
    mFans.swap(other.mFans);
    mLineStrips.swap(other.mLineStrips);
    mPolygons.swap(other.mPolygons);
    std::swap(mAttachedObject, other.mAttachedObject);
    std::swap(mUserValue, other.mUserValue);
    std::swap(mTriNormalsValue, other.mTriNormalsValue);
    std::swap(mTriNormalsSet, other.mTriNormalsSet);
    std::swap(mOmitTriNormals, other.mOmitTriNormals);
}

// Triangle normals follow the triangle count only if they are present; they are never created
// here. A negative count is treated as 0.
void CompactMesh::setNumTriangles(int n) {
    if (n < 0) n = 0;
    if (n == 0) {
        if (mTriangles.size() == 0) return;
        mTriangles.resize(0);
        mTriangleNormals.resize(0);
        return;
    }
    mTriangles.resize(n);
    if (mTriangleNormals.size() > 0) mTriangleNormals.resize(n);
}

// A null source with a positive n sets the count and leaves filling the triangles to the caller.
void CompactMesh::setTriangles(int n, const MeshTriangle* triangles) {
    // triangles may lie in our own triangles, which resizing frees.
    std::vector<MeshTriangle> copy;
    if (n > 0)
        triangles = copyIfWithin(copy, triangles, std::size_t(n), mTriangles.readData(), mTriangles.size());
    setNumTriangles(n);
    if (n > 0 && triangles)
        std::memcpy(static_cast<void*>(mTriangles.writeData()), triangles,
                    sizeof(MeshTriangle) * std::size_t(n));
}

// Only sizes the normals, one per triangle, without computing them. Normals that already exist are
// left alone.
void CompactMesh::allocateTriangleNormals() {
    if (mTriangles.size() > 0 && mTriangleNormals.size() == 0) mTriangleNormals.resize(mTriangles.size());
}

bool CompactMesh::hasFaces() const {
    return mTriangles.size() > 0 || mStrips.getNumRuns() > 0 || mFans.getNumRuns() > 0 ||
           mPolygons.getNumRuns() > 0;
}

// A value given to setHasTriangleNormals takes precedence over the array itself, and stays in
// force when the normals are later emptied or allocated.
bool CompactMesh::hasTriangleNormals() const {
    return mTriNormalsSet ? mTriNormalsValue : mTriangleNormals.size() > 0;
}

void CompactMesh::setHasTriangleNormals(bool value) {
    mTriNormalsValue = value;
    mTriNormalsSet = true;
}

void CompactMesh::clearSelections() {
    getVertexSelection().resize(0);
    mTriangleSelection.resize(0);
}

namespace {

// A run of n indices yields n - 2 triangles and a run shorter than 3 yields none: lengths 5, 2 and
// 3 give 3 + 0 + 1 = 4. The loops in triangulateStripsAndFans must write exactly this many,
// because the space is reserved from this total.
int trianglesOfRuns(const MeshSequence& sequence) {
    int total = 0;
    const int* lengths = sequence.lengths.readData();
    for (int i = 0; i < sequence.getNumRuns(); ++i)
        if (lengths[i] >= 3) total += lengths[i] - 2;
    return total;
}

}  // namespace

// The strips and fans stay in place, so a second call appends the same triangles again. If
// triangle normals exist they are resized to match, but the new entries are not computed here.
void CompactMesh::triangulateStripsAndFans() {
    const int k = trianglesOfRuns(mStrips) + trianglesOfRuns(mFans);
    if (k < 1) return;
    const int t0 = mTriangles.size();
    mTriangles.resize(t0 + k);
    if (mTriangleNormals.size() > 0) mTriangleNormals.resize(t0 + k);
    // Taken after the resize, which may move the buffer, and placed just behind the triangles that
    // were already there.
    MeshTriangle* out = mTriangles.writeData() + t0;

    const int* index = mStrips.indices.readData();
    for (int r = 0; r < mStrips.getNumRuns(); ++r) {
        const int n = mStrips.lengths.readData()[r];
        // Every second triangle swaps its first two indices to keep the winding the same along the
        // strip: 4, 5, 6, 7 gives (4, 5, 6) and (6, 5, 7). The alternation restarts with each run.
        for (int i = 0; i + 2 < n; ++i)
            *out++ = (i % 2 == 0) ? MeshTriangle(index[i], index[i + 1], index[i + 2])
                                  : MeshTriangle(index[i + 1], index[i], index[i + 2]);
        // Advances by the full length even for a run too short to give a triangle, otherwise later
        // runs would read the wrong indices.
        index += n;
    }
    index = mFans.indices.readData();
    for (int r = 0; r < mFans.getNumRuns(); ++r) {
        const int n = mFans.lengths.readData()[r];
        // All triangles of a fan share its first index: 0, 1, 2, 3 gives (0, 1, 2) and (0, 2, 3).
        for (int j = 1; j + 1 < n; ++j) *out++ = MeshTriangle(index[0], index[j], index[j + 1]);
        index += n;
    }
}

// MoveableMesh -----------------------------------------------------------------

namespace {

// Null when the mesh has no allocator or one of another kind, in which case there is nothing to
// pin. The raw pointer stays valid because the mesh keeps its own reference.
MoveableArrayAllocator* moveableAllocatorOf(CompactMesh* mesh) {
    vn::Reference<ArrayAllocator> allocator = mesh->getArrayAllocator();
    return dynamic_cast<MoveableArrayAllocator*>(allocator.get());
}

}  // namespace

// The destructor looks the allocator up again, so the mesh must outlive this object and keep the
// same allocator in between for lock and unlock to pair up.
MoveableMesh::MoveableMesh(CompactMesh* mesh) : mMesh(mesh) {
    if (MoveableArrayAllocator* allocator = moveableAllocatorOf(mMesh)) allocator->lock();
}

MoveableMesh::~MoveableMesh() {
    if (MoveableArrayAllocator* allocator = moveableAllocatorOf(mMesh)) allocator->unlock();
}

// MeshAdjTris ------------------------------------------------------------------

MeshAdjTris::MeshAdjTris(Array<int>& starts, Array<int>& list) {
    mStarts.swap(starts);
    mList.swap(list);
    const int n = mStarts.size();
    const int* s = mStarts.readData();
    for (int v = 0; v < n; ++v) {
        // The entries of a vertex end where those of the next begin, and the last vertex ends with
        // the list. Starts 0, 2, 5 with a list of 6 give 2, 3 and 1 entries, so the maximum is 3.
        int end = v + 1 < n ? s[v + 1] : mList.size();
        if (end - s[v] > mMaxTrianglesPerVertex) mMaxTrianglesPerVertex = end - s[v];
    }
}

void MeshAdjTris::swap(MeshAdjTris& other) {
    mStarts.swap(other.mStarts);
    mList.swap(other.mList);
    std::swap(mMaxTrianglesPerVertex, other.mMaxTrianglesPerVertex);
}

// out needs room for three integers per entry; 3 * getMaxTrianglesPerVertex() is enough for every
// vertex. A vertex out of range writes nothing, and triangles must be the array the list was built
// for.
void MeshAdjTris::getTriangleCorners(int vertex, int* out, const MeshTriangle* triangles) const {
    const int n = mStarts.size();
    if (vertex < 0 || vertex >= n) return;
    const int* s = mStarts.readData();
    const int* list = mList.readData();
    int end = vertex + 1 < n ? s[vertex + 1] : mList.size();
    for (int e = s[vertex]; e < end; ++e) {
        const MeshTriangle& t = triangles[list[e]];
        *out++ = t.v[0];
        *out++ = t.v[1];
        *out++ = t.v[2];
    }
}

// MeshSubset -------------------------------------------------------------------

MeshSubset::MeshSubset(int nv, const int* vertices, int nt, const int* triangles)
    : numVertices(nv < 0 ? 0 : nv),
      numTriangles(nt < 0 ? 0 : nt),
      vertexIndices(new int[std::size_t(numVertices)]),
      triangleIndices(new int[std::size_t(numTriangles)]) {
    // The indices are copied, so the caller's arrays need not outlive the subset. The counts are
    // declared before the pointers and so are already clamped when the arrays are allocated. With
    // a count of 0 the source is not read and may be null.
    if (numVertices > 0) std::memcpy(vertexIndices, vertices, sizeof(int) * std::size_t(numVertices));
    if (numTriangles > 0) std::memcpy(triangleIndices, triangles, sizeof(int) * std::size_t(numTriangles));
}

MeshSubset::~MeshSubset() {
    delete[] vertexIndices;
    delete[] triangleIndices;
}

}  // namespace vnGeom
