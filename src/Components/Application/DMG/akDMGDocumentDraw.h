#pragma once

// The registry of one open document's object draws: one draw for each
// object whose class has a registered kind of draw. It follows the
// document's signals and, after undo, redo or a selection change, the
// object list itself; once per frame every modified draw emits again into
// the document's draw system under the document's one draw id. Main thread
// only.

#include <vector>

#include "Application/DMG/akDMGObjectDraw.h"
#include "Application/DMG/akDMGSelectionSet.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnTypeInfo.h"
#include "Base/vnUnorderedMap.h"
#include "Graphics/Scene/akGRDrawPolicy.h"
#include "Support/akBroadcaster.h"

namespace akDMD {
class Document;
class Object;
}  // namespace akDMD
namespace akGR {
class DrawSystem;
}

namespace akDMG {

class DocumentDraw {
public:
    using Draws = vn::unordered_map<akDMD::Object*, ObjectDraw*>;

    // Follows the document's object signals and draws mesh objects.
    explicit DocumentDraw(akDMD::Document* document);
    // Disconnects only: draws still held are destroy's to delete.
    virtual ~DocumentDraw();
    DocumentDraw(const DocumentDraw&) = delete;
    DocumentDraw& operator=(const DocumentDraw&) = delete;

    // Objects of the class descriptor type classType get draws from factory
    // (replacing an earlier one); objects drawn already keep their draws.
    void registerObjectDraw(vn::TypeInfo classType, ObjectDrawFactory factory);

    // The frame's work: sync, then, when something changed, every modified
    // draw emits with its object's selection and candidate items. Needs the
    // draw system in the call context then.
    void update();
    // Reconciles the draws with the document's object list when asked to.
    void sync();
    void setModified() { mModified = true; }
    // The object's draw was marked modified: it emits at the next update.
    void drawModified(akDMD::Object* object);
    bool isModified() const { return mModified; }
    // -1 until the first update that had something to draw.
    int getId() const { return mId; }

    akDMD::Document* getDocument() const { return mDocument; }
    const Draws& getDraws() const { return mDraws; }
    // Null when the object has no draw.
    ObjectDraw* getObjectDraw(akDMD::Object* object) const;

    // Takes draw over in place of the object's current one; null leaves the
    // object without a draw.
    void setObjectDraw(akDMD::Object* object, ObjectDraw* draw);
    // A fresh draw from the factory of the object's class; without one the
    // current draw stays.
    void resetObjectDraw(akDMD::Object* object);

    // The items whose selection or candidate state changed.
    void onSelectionModified(const SelectionItems& items);
    // Connects onSelectionModified to the set's difference signal on client.
    void followSelectionSet(SelectionSet& set, vnRTB::Client& client);

    // Deletes every draw, releases the draw id and deletes the registry.
    void destroy();

    void onObjectAdded(akDMD::Object* object);
    void onObjectRemoved(akDMD::Object* object);
    void onDocumentRestored(const akDMD::Document* document);

private:
    ObjectDrawFactory findFactory(const akDMD::Object* object) const;
    // Out of the map, then deleted.
    void deleteDraw(akDMD::Object* object);
    // mPending sorted by address, each object once; dropUndrawn also drops
    // the objects without a draw.
    void sortPending(bool dropUndrawn);

    vnRTB::Client mSubscriptions;
    akDMD::Document* mDocument;
    int mId = -1;
    akGR::DrawSystem* mIdSystem = nullptr;
    Draws mDraws;
    // The objects whose draws were made or marked modified since the last
    // update, repeats and departed objects included: the update visits these
    // alone, in address order, and reads the selection and candidate runs
    // in step with them.
    std::vector<akDMD::Object*> mPending;
    bool mModified = true;
    bool mNeedsSync = true;
    // Keyed by the draw's dynamic type; nothing fills it yet, so every draw
    // gets an empty policy.
    vn::map<vn::TypeInfo, vn::Reference<akGR::DrawPolicy>> mPolicies;
    // Keyed by the dynamic type of the object's class descriptor.
    vn::map<vn::TypeInfo, ObjectDrawFactory> mFactories;
};

// Broadcast once by a document's set-up with its new registry, so that
// modules register their kinds of draw.
class RegisterObjectDrawMsg : public akSupport::Broadcaster::Message {
public:
    explicit RegisterObjectDrawMsg(DocumentDraw* documentDraw) : mDocumentDraw(documentDraw) {}
    DocumentDraw* getDocumentDraw() const { return mDocumentDraw; }

private:
    DocumentDraw* mDocumentDraw;
};

}  // namespace akDMG
