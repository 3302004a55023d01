#pragma once

// The draw of one document object: it emits the object's draw items into
// the document's draw system when its registry updates and the draw is
// marked modified, which its object's change and restore signals do.

#include "Application/DMG/akDMGSelectionSet.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Graphics/Scene/akGRDrawPolicy.h"

namespace akDMD {
class Modification;
class Object;
}  // namespace akDMD
namespace akGR {
class DrawData;
struct DrawHandle;
struct HitRecord;
}  // namespace akGR

namespace akDMG {

class DocumentDraw;
class SnapItemFactory;

class ObjectDraw {
public:
    using ItemIterator = SelectionItems::const_iterator;

    // Takes its draw data from the call context's draw system, when there is
    // one.
    ObjectDraw(DocumentDraw* documentDraw, akDMD::Object* object);
    // Deletes the draw data, which takes the draw's items out of the draw
    // system.
    virtual ~ObjectDraw();
    ObjectDraw(const ObjectDraw&) = delete;
    ObjectDraw& operator=(const ObjectDraw&) = delete;

    // Calls draw when the draw is modified, then the draw is clean.
    void update(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
                ItemIterator candBegin, ItemIterator candEnd, const vn::Reference<akGR::DrawPolicy>& policy);
    // Also marks the registry.
    void markModified();
    bool isModified() const { return modified; }

    DocumentDraw* getDocumentDraw() const { return documentDraw; }
    akDMD::Object* getObject() const { return object; }
    akGR::DrawData* getDrawData() const { return drawData; }

    // Emits the object's items. [selBegin, selEnd) are the selection's items
    // of this object, [candBegin, candEnd) the candidate set's; each run is
    // empty when the object is not in that set.
    virtual void draw(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
                      ItemIterator candBegin, ItemIterator candEnd,
                      vn::Reference<akGR::DrawPolicy> policy) = 0;
    // What a hit on one of the draw's items stands for; empty (no object),
    // which the candidate set ignores, by default.
    virtual SelectionItem getSelectionItem(const akGR::HitRecord& hit);
    // The snap targets the draw offers; none by default.
    virtual vn::Reference<SnapItemFactory> getSnapItemFactory();
    // After the object reported a change, and after undo or redo restored it.
    virtual void onModification(const akDMD::Modification& mod);
    virtual void onObjectRestored();

protected:
    vnRTB::Client subscriptions;
    DocumentDraw* documentDraw;
    akDMD::Object* object;
    bool modified = true;
    akGR::DrawData* drawData = nullptr;

private:
    void onObjectModified(const akDMD::Modification& mod);
    void onRestored(const akDMD::Object* restored);
};

// Makes the draw of one object; the registry owns what it returns.
using ObjectDrawFactory = ObjectDraw* (*)(DocumentDraw* documentDraw, akDMD::Object* object);

}  // namespace akDMG
