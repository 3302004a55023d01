#pragma once

// Relations between keys and what a relation type says about itself. A
// relation is a thin undoable record (a type name, its keys, its manager);
// its functions, key groups and lock groups come from an editor that the
// manager makes per relation from the factory registered under its name.

#include <functional>
#include <vector>

#include "Base/vnBitField.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Support/akTxnObject.h"

namespace akPF {
class ReadInterface;
class WriteInterface;
}  // namespace akPF

namespace akHST {

class Manager;
class Relation;

// A set of keys, read through a key list: bit p stands for element p.
using Bits = vnUtil::BitField;

// Orders names byte-wise.
struct StringLess {
    bool operator()(const vnString::CString& a, const vnString::CString& b) const { return a.compare(b) < 0; }
};

// Keys of one relation type's functions that are read or written together.
class KeyGroup : public vn::ReferenceCount {
public:
    Bits bits;  // relation positions until describe remaps them
    vnString::CString name;
};

// Keys that lock together: when one of them is locked, the others follow.
class LockGroup : public vn::ReferenceCount {
public:
    vn::vector<int> keys;  // key values
    vnString::CString name;
};

// One update function of a relation type.
class Function : public vn::ReferenceCount {
public:
    vnString::CString name;
    std::function<int(Relation*)> body;
    Bits inputs;
    Bits inputChildren;  // hierarchy children of the inputs (describe)
    Bits outputs;        // describe adds the output children that are not inputs
    Bits outputChildren;
    vn::set<vn::Reference<KeyGroup>> inputGroups;
    vn::set<vn::Reference<KeyGroup>> outputGroups;
    bool protectsLocked = false;
};

// What an editor knows about its relation, in analysis positions once
// described.
class RelationDescription {
public:
    Bits allKeys;
    vn::vector<vn::Reference<Function>> functions;
    vn::vector<vn::Reference<LockGroup>> lockGroups;
    std::vector<Bits> lockMasks;  // one per lock group
    vn::set<vn::Reference<KeyGroup>> keyGroups;
    bool noFunctionOK = false;

    // Word storage of the key sets of functions released with a pooled
    // description; describe widens the next functions' sets into it instead
    // of allocating. A fixed array, so a pooled description allocates nothing.
    static constexpr int kSpareWords = 12;
    vn::vector<std::uint32_t> spareWords[kSpareWords];
    int spareCount = 0;
};

// The per-relation editor a relation type's factory supplies. The manager
// keeps one per relation during an update.
class EditorBase : public vn::ReferenceCount {
public:
    ~EditorBase() override;

    // Replaces the relation by new relations, which it adds to the manager
    // (Manager::addRelation).
    virtual void degrade(Relation* relation) { (void)relation; }
    // Whether a relation whose function cannot run may be degraded.
    virtual bool canDegrade(Relation* relation) {
        (void)relation;
        return false;
    }
    // The relation type's code: fills functions, key groups, lock groups and
    // noFunctionOK of description, in relation positions.
    virtual void fillDescription(Relation* relation) { (void)relation; }

    // Builds the description in the positions of analysisKeys (ascending);
    // childKeyTable gives, per key, its hierarchy children in analysis
    // positions. Replaces a description made before.
    void describe(Relation* relation, const vn::vector<int>& analysisKeys,
                  const vn::map<int, Bits>& childKeyTable);
    void buildLockMasks(const vn::vector<int>& analysisKeys);
    void clearDescription();

    // Fields of the description; it must exist.
    RelationDescription* getDescription() const { return description; }
    const vn::vector<vn::Reference<LockGroup>>& getLockGroups() const { return description->lockGroups; }
    const std::vector<Bits>& getLockMasks() const { return description->lockMasks; }
    bool getNoFunctionOK() const { return description->noFunctionOK; }
    int getFunctionCount() const { return description->functions.size(); }
    Function* getFunction(int i) const { return description->functions[i].get(); }

    RelationDescription* description = nullptr;  // owned
    bool accepted = false;
};

// Makes the editor of every relation of one name.
class EditorFactoryBase {
public:
    virtual ~EditorFactoryBase() = default;
    // A new editor, or null.
    virtual EditorBase* create() const = 0;
};

// A relation: its type name, its keys in relation order (repeats allowed)
// and its manager. Only keys are undoable; name and manager are not.
class Relation : public akTXN::RefCountedObject {
public:
    // The only constructor: a relation comes from a document file.
    explicit Relation(akPF::ReadInterface& in);
    ~Relation() override;

    void onTxnSerialize(akTXN::Serializer& serializer) override;
    // Tells the listeners of destroyed first, then traces on channel 24.
    void onTxnDestroy() override;

    // Replaces the keys (undoable).
    void setKeys(const vn::vector<int>& newKeys);
    // Locks every key of the relation that its manager reports free.
    void lockFreeKeys();
    // The keys ascending, without repeats.
    void sortedKeys(vn::vector<int>& out) const;

    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

    // The manager named by the file just read (not dereferenced); its
    // manager's preparation compares it with itself.
    const void* storedManager() const { return mStoredManager; }
    // Keys under which associate bound this relation, in any manager; never
    // shrinks, so it covers every participant that may hold the relation.
    const vn::set<int>& associatedKeys() const { return mAssociatedKeys; }
    void noteAssociated(int key) { mAssociatedKeys.insert(key); }

    vnRTB::SignalVoid destroyed;
    vnString::CString name;
    vn::vector<int> keys;
    Manager* manager = nullptr;

private:
    void* mStoredManager = nullptr;
    vn::set<int> mAssociatedKeys;
};

// One planned call of a relation function; a planned sequence is the chain
// of parents from its last call.
class FunctionCall : public vn::ReferenceCount {
public:
    // The root of a search.
    FunctionCall();
    FunctionCall(Relation* relation, EditorBase* editor, int functionIndex, FunctionCall* parent, int penalty,
                 int mismatch);

    // The function at functionIndex; null without an editor or description.
    Function* function() const;

    int depth = 0;
    vn::Reference<FunctionCall> parent;
    Relation* relation = nullptr;
    EditorBase* editor = nullptr;  // not owned
    int functionIndex = -1;        // -1: degraded instead
    int penalty = 2147483647;
    int mismatch = 2147483647;
    vnString::CString label;
};

}  // namespace akHST
