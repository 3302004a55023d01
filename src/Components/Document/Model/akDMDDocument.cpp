/*
 * Keeps the document's object list and its camera, history and material pointers, and carries out
 * adding, removing, merging, saving and undo on them. An object's document pointer and its place
 * in the list change together, with attribute hooks and signals run at fixed points between.
 * Changes to the list call willModify first, because the list is part of the transaction record
 * and its old state must be noted before it changes. Reading and writing a packet use the same
 * order of groups and references.
 */
#include "Document/Model/akDMDDocument.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDHistory.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDMaterial.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDObjectMap.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

namespace {

using ObjectList = vn::list<akDMD::Object*>;

// The journal form of the object list: the count, then the pointers.
struct ObjectListIO {
    // Pointers go through writePointer and not as raw bytes, and read must take the same sequence
    // back: a list of two objects is the number 2 and two pointers.
    static void write(akTXN::Writer& w, const ObjectList* list) {
        const int n = list->size();
        w.write(&n, int(sizeof n));
        for (akDMD::Object* o : *list) w.writePointer(o);
    }
    static void read(akTXN::Reader& r, ObjectList* list) {
        // The list may still hold the state being replaced, so it is emptied before the recorded
        // one is appended.
        list->clear();
        int n = 0;
        r.read(&n, int(sizeof n));
        for (int i = 0; i < n; ++i) list->push_back(static_cast<akDMD::Object*>(r.readPointer()));
    }
    static void clear(akTXN::Clear&, ObjectList* list) { list->clear(); }
};

bool listed(const ObjectList& list, const akDMD::Object* object) {
    for (const akDMD::Object* o : list)
        if (o == object) return true;
    return false;
}

}  // namespace

Document::Document(akTXN::Manager* manager) : akTXN::Object(*manager) {
    // When the registry is absent or lacks the class, the pointer stays null and the document does
    // without that object; getCamera and getHistory then answer null.
    if ((mCameraObject = makeObject(kCameraClassId))) addObject(mCameraObject);
    if ((mHistoryObject = makeObject(kHistoryClassId))) addObject(mHistoryObject);
    mDistanceTolerance = 1e-6;
    mAngleTolerance = 0.03490658503988659;  // 2 degrees
}

Document::Document(akPF::ReadInterface& in) : akTXN::Object(ReadInterface::managerOf(in)) {
    // No camera or history object is made here: readPacket fills the list and the pointers. The
    // reader is told of the document if it is the document model's own kind.
    if (ReadInterface* own = ReadInterface::of(in)) own->noteDocumentRead(this);
}

akDMD::Object* Document::makeObject(const char* classIdentifier) {
    const ClassRegistry* registry = akSupport::CallInfo::current().get<ClassRegistry>();
    Class* descriptor = registry ? registry->find(classIdentifier) : nullptr;
    return descriptor ? descriptor->createObject() : nullptr;
}

bool Document::addObject(akDMD::Object* object) {
    // An object belongs to one document at a time: one that is already in a document, this one
    // included, is refused and nothing changes.
    if (!object || object->getDocument() || listed(mObjects, object)) return false;
    willModify();
    // The document pointer and the list are set before the hooks and the signal, so that both find
    // the object fully in the document.
    object->setDocument(this);
    mObjects.push_back(object);
    for (Attribute* attribute : object->getAttributes()) attribute->onAddedToDocument();
    objectAdded.send(object);
    return true;
}

bool Document::removeObject(akDMD::Object* object) {
    if (!object || object->getDocument() != this || !listed(mObjects, object)) return false;
    willModify();
    // The hooks run while the object is still listed and still knows its document.
    for (Attribute* attribute : object->getAttributes()) attribute->onRemovedFromDocument();
    mObjects.remove(object);
    // Receivers find the object gone from the list, but can still ask it for its document, which
    // is cleared only afterwards.
    objectRemoved.send(object);
    object->setDocument(nullptr);
    if (object == mHistoryObject) mHistoryObject = nullptr;
    if (object == mCameraObject) mCameraObject = nullptr;
    return true;
}

bool Document::deleteObject(akDMD::Object* object) {
    willModify();
    const bool removed = removeObject(object);
    // An object that is not in this document is left alone and the answer is false.
    if (removed) object->txnDelete();
    return removed;
}

void Document::clear() {
    // Each round searches from the head again, because destroying an object changes the list and
    // would upset a loop running over it. Camera and history are passed over here and go last.
    for (;;) {
        akDMD::Object* next = nullptr;
        for (akDMD::Object* o : mObjects)
            if (o != mCameraObject && o != mHistoryObject) {
                next = o;
                break;
            }
        if (!next) break;
        next->destroyObject();
        // A deletion the manager refused leaves the object listed; stop
        // rather than try it forever.
        if (listed(mObjects, next)) break;
    }
    // A document read from a damaged file may name camera or history
    // objects it does not list: those go through their manager.
    for (akDMD::Object* own : {mCameraObject, mHistoryObject}) {
        if (!own) continue;
        if (listed(mObjects, own)) {
            own->destroyObject();
        } else if (own->getDocument() == this || !own->getDocument()) {
            if (own == mCameraObject) mCameraObject = nullptr;
            if (own == mHistoryObject) mHistoryObject = nullptr;
            own->setDocument(nullptr);
            own->txnDelete();
        }
    }
    cleared.send(this);
}

void Document::destroyDocument() {
    clear();
    txnDelete();
}

void Document::merge(Document& source) {
    // Merging a document with itself would move objects out of the list being walked.
    if (&source == this) return;
    willModify();
    source.willModify();
    // The map leads from source objects to their counterparts here. Objects with an entry stay in
    // the source; the rest move over, and at the end references to mapped objects are redirected.
    ObjectMap map(&source);

    // Equal objects: of several equal ones here, the first in the list.
    const auto contentLess = [](const akDMD::Object* a, const akDMD::Object* b) {
        // The class decides first, because compareObjects only orders objects of one class.
        const auto x = reinterpret_cast<std::uintptr_t>(a->getClass());
        const auto y = reinterpret_cast<std::uintptr_t>(b->getClass());
        return x != y ? x < y : Class::compareObjects(a, b) < 0;
    };
    // A set ignores an insert equal to an element it has, which is what keeps the first of several
    // equal objects.
    std::set<akDMD::Object*, decltype(contentLess)> present(contentLess);
    for (akDMD::Object* o : mObjects) present.insert(o);
    // If the source holds material m equal to n here, m maps to n and is not moved; a mesh that
    // named m names n after the remapping.
    for (akDMD::Object* s : source.mObjects)
        if (auto found = present.find(s); found != present.end()) map.set(s, *found);

    // A file may hold no layered material: then there is nothing to merge.
    // A document without one takes the source's, which the moved objects'
    // material data may name.
    LayeredMaterial* layers = mLayeredMaterial;
    LayeredMaterial* sourceLayers = source.mLayeredMaterial;
    akDMD::Object* sourceLayersObject = sourceLayers ? sourceLayers->object() : nullptr;
    // Merging needs two different layered materials, each with an object. Taking needs none here
    // and a source one whose object has no equal here, since a mapped object stays behind.
    const bool mergeLayers = layers && layers->object() && sourceLayersObject && layers != sourceLayers;
    const bool takeLayers = !layers && sourceLayersObject && !map.contains(sourceLayersObject);
    // The two need not be equal in content, yet references to the source's must end at the one
    // here, so the pair is entered by hand.
    if (mergeLayers && !map.contains(sourceLayersObject)) map.set(sourceLayersObject, layers->object());
    // Cleared so that the loop below does not skip this object but moves it with the others.
    if (takeLayers) sourceLayersObject = nullptr;

    std::vector<akDMD::Object*> moved;
    for (akDMD::Object* s : source.mObjects) {
        if (map.contains(s) || s == source.mCameraObject || s == source.mHistoryObject ||
            s == sourceLayersObject)
            continue;
        // Only noted for now: removing from source.mObjects here would disturb the loop over it.
        moved.push_back(s);
        source.objectRemoved.send(s);
        s->setDocument(this);
        mObjects.push_back(s);
    }
    for (akDMD::Object* s : moved) {
        source.mObjects.remove(s);
        // Sent once the object has left the source list, so receivers find it in one document
        // only.
        objectAdded.send(s);
    }
    // Done before the remapping, so that references the merge brings into the layers are
    // redirected too.
    if (mergeLayers) layers->merge(*sourceLayers);
    if (takeLayers) {
        mLayeredMaterial = sourceLayers;
        source.mLayeredMaterial = nullptr;
    }

    // All objects are remapped, not just the moved ones. The loop runs over a copy, so a hook that
    // changes the object list cannot upset it.
    std::vector<akDMD::Object*> everything;
    for (akDMD::Object* o : mObjects) everything.push_back(o);
    for (akDMD::Object* o : everything) {
        if (Class* descriptor = o->getClass())
            descriptor->remapObjects(o, map);
        else
            for (Attribute* attribute : o->getAttributes()) attribute->remapObjects(map);
    }
    // The source's current material may have moved to this document, so the source must not go on
    // naming it.
    source.mCurrentMaterial = nullptr;
}

void Document::visitLinks(LinkVisitor& visitor) {
    visitor.visitList(mObjects);
    visitor.visit(mCameraObject);
    visitor.visit(mHistoryObject);
    visitor.visit(mLayeredMaterial);
    visitor.visit(mCurrentMaterial);
}

void visitDocumentLinks(Document& document, LinkVisitor& visitor) {
    document.visitLinks(visitor);
    // Camera and history may be named without being listed. They are added only when absent, so
    // that their links are visited, and not twice.
    std::vector<akDMD::Object*> objects(document.getObjects().begin(), document.getObjects().end());
    for (akDMD::Object* o : {document.getCameraObject(), document.getHistoryObject()})
        if (o && std::find(objects.begin(), objects.end(), o) == objects.end()) objects.push_back(o);
    for (akDMD::Object* o : objects) {
        o->visitLinks(visitor);
        for (Attribute* attribute : o->getAttributes()) attribute->visitLinks(visitor);
    }
}

Camera* Document::getCamera() const {
    return mCameraObject ? mCameraObject->findAttribute<Camera>() : nullptr;
}

History* Document::getHistory() const {
    return mHistoryObject ? mHistoryObject->findAttribute<History>() : nullptr;
}

akHST::Manager* Document::getHistoryManager() const {
    const History* history = getHistory();
    return history ? history->getManager() : nullptr;
}

void Document::setCurrentMaterial(Material* material) {
    willModify();
    // The signal goes out after the change, so receivers that ask the document get the new
    // material; null is passed on as well.
    mCurrentMaterial = material;
    currentMaterialChanged.send(material);
}

void Document::setLayeredMaterial(LayeredMaterial* material) {
    willModify();
    mLayeredMaterial = material;
}

void Document::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    const int count = c.readInt();
    ReadInterface* own = ReadInterface::of(in);
    // Stops at the first read failure, so a wrong count in a damaged file does not keep the loop
    // running.
    for (int i = 0; i < count && !c.failed(); ++i) {
        void* object = c.readObject();
        // The reader gives an untyped pointer, so the cast below is made only for something the
        // reader knows it read as an object.
        if (object && own && own->isObjectRead(object)) {
            if (!own->claim(object)) continue;  // another one holds it already
            mObjects.push_back(static_cast<akDMD::Object*>(object));
        }
    }
    c.endSubPacket();
    c.beginSubPacket();
    mDistanceTolerance = c.readDouble();
    mAngleTolerance = c.readDouble();
    c.endSubPacket();
    // These references follow the list and the tolerances in the same order in which writePacket
    // puts them.
    ReadInterface::readReference(in, &mCameraObject);
    ReadInterface::readReference(in, &mHistoryObject);
    ReadInterface::readReference(in, &mLayeredMaterial);
    ReadInterface::readReference(in, &mCurrentMaterial);
}

void Document::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    WriteInterface* own = WriteInterface::of(out);
    auto writeOne = [&](const akDMD::Object* object) {
        // The object's own record is written ahead of the reference to it, and just once however
        // often it is named.
        if (own) own->writeObjectOnce(object);
        c.writeReference(object, false);
    };
    c.beginSubPacket();
    // The history object is counted although it is skipped in the loop, since it follows at the
    // end. A list of camera, history, mesh is written as 3, camera, mesh, history.
    c.writeInt(mObjects.size());
    bool historyListed = false;
    for (const akDMD::Object* object : mObjects) {
        if (object == mHistoryObject) {
            historyListed = true;
            continue;
        }
        writeOne(object);
    }
    // An unlisted history object is not added here, which would break the count; the reference
    // further down still names it.
    if (historyListed) writeOne(mHistoryObject);
    c.endSubPacket();
    c.beginSubPacket();
    c.writeDouble(mDistanceTolerance);
    c.writeDouble(mAngleTolerance);
    c.endSubPacket();
    c.writeReference(mCameraObject, false);
    c.writeReference(mHistoryObject, false);
    c.writeReference(mLayeredMaterial, false);
    c.writeReference(mCurrentMaterial, false);
}

void Document::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    // The base class's part comes first, inside the same begin and end pair as the members.
    akTXN::Object::onTxnSerialize(s);
    s.member(&mObjects, &akTXN::IOMethods<ObjectList, ObjectListIO>::s_methods);
    s.member(&mCurrentMaterial);
    // A merge may hand the document a layered material; undo takes it back.
    s.member(&mLayeredMaterial);
    s.endObject(this);
}

void Document::onTxnRestored() {
    akTXN::Object::onTxnRestored();
    // Sent after the base class has finished, so that listeners look at the restored state.
    restored.send(this);
}

}  // namespace akDMD
