/*
 * Keeps one object's draw items up to date by redrawing only after a change. The object's signals
 * arrive at the private handlers, which mark the draw and its registry and then call the virtual
 * hooks. A later update calls the derived class's draw if the mark is set, and clears it. The draw
 * data is keyed by this draw's address and deleted with it.
 */
#include "Application/DMG/akDMGObjectDraw.h"

#include <exception>

#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGSnapManager.h"
#include "Document/Model/akDMDObject.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Support/akCallInfo.h"

namespace akDMG {

// The object must not be null, as its signals are connected at once. The modified flag starts
// true, so the first update draws without waiting for a change.
ObjectDraw::ObjectDraw(DocumentDraw* owner, akDMD::Object* shown) : documentDraw(owner), object(shown) {
    vnRTB::connectMember(object->modified,
                         new vnRTB::FunctionArgMember<const akDMD::Modification&, ObjectDraw>(
                             this, &ObjectDraw::onObjectModified),
                         subscriptions);
    vnRTB::connectMember(
        object->restored,
        new vnRTB::FunctionArgMember<const akDMD::Object*, ObjectDraw>(this, &ObjectDraw::onRestored),
        subscriptions);
    akGR::DrawSystem* system = nullptr;
    try {
        system = akGR::currentDrawSystem();
    } catch (const std::exception&) {
        // No call information in force: update takes it from its handle.
    }
    if (system) drawData = system->getDrawData(this, true);
}

ObjectDraw::~ObjectDraw() { delete drawData; }

void ObjectDraw::update(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
                        ItemIterator candBegin, ItemIterator candEnd,
                        const vn::Reference<akGR::DrawPolicy>& policy) {
    if (!modified) return;
    // Made without a draw system in reach: the emitter's draw data must
    // still be ours, or the items would outlive the draw.
    if (!drawData) drawData = handle.drawSystem->getDrawData(this, true);
    draw(handle, selBegin, selEnd, candBegin, candEnd, policy);
    // Cleared only once draw has returned: if it throws, the draw stays marked and the next update
    // tries again.
    modified = false;
}

void ObjectDraw::markModified() {
    modified = true;
    documentDraw->drawModified(object);
}

SelectionItem ObjectDraw::getSelectionItem(const akGR::HitRecord&) { return SelectionItem(); }

vn::Reference<SnapItemFactory> ObjectDraw::getSnapItemFactory() { return nullptr; }

// The hooks are empty because the handlers below have already marked the draw; an override need
// not do so.
void ObjectDraw::onModification(const akDMD::Modification&) {}

void ObjectDraw::onObjectRestored() {}

void ObjectDraw::onObjectModified(const akDMD::Modification& mod) {
    markModified();
    onModification(mod);
}

void ObjectDraw::onRestored(const akDMD::Object*) {
    markModified();
    onObjectRestored();
}

}  // namespace akDMG
