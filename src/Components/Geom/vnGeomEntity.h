#pragma once

// Every mesh object is an Entity: reference counted, with a destroyed signal
// sent once from its destructor and a modified signal that carries a
// modification record each time its content changes. Records are built on the
// stack of the operation that changes the entity and live only for the call.

#include "Base/vnOSMessageLog.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

#include <cstdint>
#include <set>

namespace vnGeom {

class EntityModification;
class Remap;

// A reference-counted object whose changes listeners hear about.
class Entity : public vn::ReferenceCount {
public:
    Entity() = default;
    // Sends the destroyed signal with this address, then drops every connection.
    ~Entity() override;

    // Sends the record through the modified signal.
    virtual void deliverModification(EntityModification& record);
    // Sends a plain record (type 0) carrying code.
    virtual void signalModification(int code);

    vnRTB::SignalArg<Entity*> destroyedSignal;
    vnRTB::SignalArg<EntityModification&> modifiedSignal;

private:
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
};

// What changed in an entity; type 0 plain, 2 a MeshModification.
class EntityModification {
public:
    EntityModification(Entity* entity, int type) : mEntity(entity), mCode(0), mType(type) {}
    EntityModification(Entity* entity, int code, int type) : mEntity(entity), mCode(code), mType(type) {}
    virtual ~EntityModification() = default;

    Entity* getEntity() const { return mEntity; }
    int getCode() const { return mCode; }
    int getType() const { return mType; }

private:
    Entity* mEntity;  // not owned, not counted
    std::int32_t mCode;
    std::int32_t mType;
};

// Old-to-new vertex and triangle maps an operation may hand its listeners;
// either may be null. Owned by the operation.
struct MeshRemapPair {
    MeshRemapPair(Remap* vertexRemap, Remap* triangleRemap)
        : vertices(vertexRemap), triangles(triangleRemap) {}
    Remap* vertices;
    Remap* triangles;
};

// The record of a change to a mesh: a kind (0 positions moved, 1 topology
// rebuilt, other values arrays rewritten in place), the mask of what changed
// and the mask of what stays valid. Arrays outside the standard five are
// tracked by name.
class MeshModification : public EntityModification {
public:
    enum : std::uint32_t {
        kVertices = 0x1,
        kNormals = 0x2,
        kUVs = 0x4,
        kSTs = 0x8,
        kColours = 0x10,
        kTopology = 0x20,
        kStripsAndFans = 0x80,
        kLineStrips = 0x200,
        kTriangleNormals = 0x400,
    };

    MeshModification(Entity* mesh, int kind, MeshRemapPair* remaps = nullptr);
    ~MeshModification() override = default;

    int getKind() const { return mKind; }
    bool isMoveKind() const { return mKind == 0; }
    bool isTopologyKind() const { return mKind == 1; }

    void setNormalsChanged() { mark(kNormals); }
    void setNormalsKept() { mKept |= kNormals; }
    void setUVsChanged() { mark(kUVs); }
    void setUVsKept() { mKept |= kUVs; }
    void setSTsKept() { mKept |= kSTs; }
    void setColoursKept() { mKept |= kColours; }
    void setStripsAndFansChanged() { mark(kStripsAndFans); }
    void setTriangleNormalsChanged() { mark(kTriangleNormals); }
    void setTriangleNormalsKept() { mKept |= kTriangleNormals; }

    bool areStripsAndFansKept() const { return (mKept & kStripsAndFans) != 0; }
    bool areLineStripsKept() const { return (mKept & kLineStrips) != 0; }
    bool areTriangleNormalsKept() const { return (mKept & kTriangleNormals) != 0; }

    void setArrayChanged(const vnString::CString& name);
    bool isArrayChanged(const vnString::CString& name) const;
    bool isArrayKept(const vnString::CString& name) const;

    std::uint32_t getChangedMask() const { return mChanged; }
    std::uint32_t getKeptMask() const { return mKept; }
    bool getKeepOtherArrays() const { return mKeepOtherArrays; }
    const std::set<vnString::CString>& getChangedNames() const { return mChangedNames; }
    const std::set<vnString::CString>& getKeptNames() const { return mKeptNames; }
    MeshRemapPair* getRemaps() const { return mRemaps; }

private:
    void mark(std::uint32_t bits) {
        mChanged |= bits;
        mKept |= bits;
    }

    std::int32_t mKind;
    std::uint32_t mChanged;
    std::uint32_t mKept;
    std::set<vnString::CString> mChangedNames;
    bool mKeepOtherArrays;
    std::set<vnString::CString> mKeptNames;
    MeshRemapPair* mRemaps;
};

// The bit of one of the five standard per-vertex array names, 0 for others.
std::uint32_t standardArrayBit(const vnString::CString& name);

// The channel every mesh operation logs its counts and times on; off until enabled.
vnOS::DebugChannel& meshDebugChannel();

}  // namespace vnGeom
