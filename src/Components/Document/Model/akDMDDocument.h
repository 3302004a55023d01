#pragma once

// Documents: the user's project as an ordered list of document objects,
// with its camera and history objects made with it, the two tolerances
// stored in the file and the current material.

#include "Base/vnList.h"
#include "Base/vnRTB.h"
#include "Support/akBroadcaster.h"
#include "Support/akTxnObject.h"

namespace akHST {
class Manager;
}
namespace akPF {
class ReadInterface;
class WriteInterface;
}  // namespace akPF

namespace akDMD {

class Camera;
class History;
class LayeredMaterial;
class LinkVisitor;
class Material;
class Modification;
class Object;

class Document : public akTXN::Object {
public:
    // A new document under manager: makes its camera and history objects
    // through the call context's class registry (none when the registry or
    // the class is missing) and sets the tolerances.
    explicit Document(akTXN::Manager* manager);
    // While a file is read: empty, tolerances -1.
    explicit Document(akPF::ReadInterface& in);
    static Document* create(akTXN::Manager* manager) { return new Document(manager); }

    // False, changing nothing, for null, an object of a document (this one
    // or another) or one already listed.
    bool addObject(akDMD::Object* object);
    // False for null or an object not listed in this document; the object is
    // not deleted.
    bool removeObject(akDMD::Object* object);
    // removeObject, then deletes the object through its manager.
    bool deleteObject(akDMD::Object* object);
    // Deletes every object, the camera and history objects last.
    void clear();
    // clear, then deletes the document through its manager.
    void destroyDocument();
    // Moves source's objects here, except its camera, history and
    // layered-material objects and the objects equal in content to one of
    // this document (the first such one stands for them); the layers of
    // source's layered material join this one's (a document without one
    // takes source's over, with its object), and every attribute here
    // is told which object stands for which. Source emits objectRemoved for
    // each moved object before this one emits objectAdded, both in source
    // order. The caller then destroys source.
    void merge(Document& source);

    const vn::list<akDMD::Object*>& getObjects() const { return mObjects; }
    akDMD::Object* getCameraObject() const { return mCameraObject; }
    akDMD::Object* getHistoryObject() const { return mHistoryObject; }
    // The camera object's first camera attribute, or null.
    Camera* getCamera() const;
    // The history object's first history attribute, or null.
    History* getHistory() const;
    // That attribute's manager, or null.
    akHST::Manager* getHistoryManager() const;
    double getDistanceTolerance() const { return mDistanceTolerance; }
    double getAngleTolerance() const { return mAngleTolerance; }
    Material* getCurrentMaterial() const { return mCurrentMaterial; }
    LayeredMaterial* getLayeredMaterial() const { return mLayeredMaterial; }
    void setCurrentMaterial(Material* material);
    void setLayeredMaterial(LayeredMaterial* material);

    void readPacket(akPF::ReadInterface& in);
    // The history object's reference comes after every other object's.
    void writePacket(akPF::WriteInterface& out) const;
    // The object list, the camera and history objects and the two materials
    // (akDMDLinks.h); not the objects' own links.
    void visitLinks(LinkVisitor& visitor);

    void onTxnSerialize(akTXN::Serializer& s) override;
    void onTxnRestored() override;

    vnRTB::SignalArg<Document*> cleared;
    vnRTB::SignalArg<akDMD::Object*> objectAdded;
    vnRTB::SignalArg<akDMD::Object*> objectRemoved;
    // Every change propagated by an attribute of an object of the document.
    vnRTB::SignalArg<const Modification&> modified;
    vnRTB::SignalArg<const Document*> restored;
    vnRTB::SignalArg<Material*> currentMaterialChanged;

private:
    akDMD::Object* makeObject(const char* classIdentifier);

    akDMD::Object* mCameraObject = nullptr;
    akDMD::Object* mHistoryObject = nullptr;
    vn::list<akDMD::Object*> mObjects;
    double mDistanceTolerance = -1.0;
    double mAngleTolerance = -1.0;
    LayeredMaterial* mLayeredMaterial = nullptr;
    Material* mCurrentMaterial = nullptr;
};

// Broadcast each time the application installs a document as its current one.
class NewDocumentMsg : public akSupport::Broadcaster::Message {
public:
    explicit NewDocumentMsg(Document* document) : mDocument(document) {}
    Document* getDocument() const { return mDocument; }

private:
    Document* mDocument;
};

// Broadcast after a document file was read into a new document.
class DocumentRestoredMsg : public akSupport::Broadcaster::Message {
public:
    explicit DocumentRestoredMsg(Document* document) : mDocument(document) {}
    Document* getDocument() const { return mDocument; }

private:
    Document* mDocument;
};

}  // namespace akDMD
