/*
 * Keeps the state of the fabrication pipeline object: links to the input mesh, prepared mesh and
 * slice set, a controller, an error list, three unit codes and the parent asset id. Setters call
 * willModify before they store. Reading a file takes two steps: readPacket collects raw references
 * in readLinks, and prepareAfterRead turns those that pass its checks into typed pointers, so the
 * links must not be used in between. The controller and the errors are journaled for undo but not
 * written to packets.
 */
#include "Document/Fabrication/akDMDFabPipeline.h"

#include "Base/vnImplBase.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Document/Model/akDMDTxnManager.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akCallInfo.h"
#include "Support/akLimits.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

using ErrorHolder = akTXN::ImmutableObject<FabPipeline::ErrorList>;

struct PipelineImpl : vn::ImplBase {
    // Each unit gets the pipeline as its owner and reports changes as FabPipeline modifications.
    // The owner is still under construction here and its mImpl is not set yet, so nothing may call
    // back into it.
    explicit PipelineImpl(FabPipeline* owner)
        : modelUnits(owner, &Value<int>::allocModification<FabPipeline>, FabPipeline::kInches),
          stockUnits(owner, &Value<int>::allocModification<FabPipeline>, FabPipeline::kInches),
          thirdUnits(owner, &Value<int>::allocModification<FabPipeline>, FabPipeline::kInches) {}

    Mesh* inputMesh = nullptr;
    Mesh* preparedMesh = nullptr;
    FabSlices* slices = nullptr;
    // Deleted by onTxnDestroy together with the pipeline, unlike the three linked attributes
    // above.
    akTXN::Object* controller = nullptr;
    // Null when there are no errors. appendErrors stores a new list instead of extending this one,
    // so undo states can share it.
    vn::Reference<ErrorHolder> errors;
    // Mutable so that the const getters can hand out a reference the caller may change.
    mutable Value<int> modelUnits;
    mutable Value<int> stockUnits;
    mutable Value<int> thirdUnits;
    vnString::CString parentAssetId;

    // What the file's links resolve to, checked before use.
    ReadInterface* reading = nullptr;
    // In packet order: input mesh, prepared mesh, slices. Used only between readPacket and
    // prepareAfterRead, and left out of onTxnSerialize.
    void* readLinks[3] = {};
};

namespace {

template <class A>
A* attributeRead(const ReadInterface* own, void* read) {
    // The reader has to confirm the address before the cast: dynamic_cast needs a live object to
    // look at. The slot must hold an Attribute address, since a static_cast from void* adjusts
    // nothing. An attribute of the wrong type gives null.
    if (!read || !own || !own->isAttributeRead(read)) return nullptr;
    return dynamic_cast<A*>(static_cast<Attribute*>(read));
}

}  // namespace

FabPipeline::FabPipeline(akDMD::Object* owner) : Attribute(owner), mImpl(new PipelineImpl(this)) {}

FabPipeline::FabPipeline(akPF::ReadInterface& in) : Attribute(in), mImpl(new PipelineImpl(this)) {
    mImpl->reading = ReadInterface::of(in);
}

FabPipeline::FabPipeline(int, const CopyContext& context)
    : Attribute(0, context), mImpl(new PipelineImpl(this)) {}

FabPipeline::~FabPipeline() {
    if (mOwnsImpl) delete mImpl;
    mImpl = nullptr;
}

Mesh* FabPipeline::getInputMeshAttribute() const { return mImpl->inputMesh; }
Mesh* FabPipeline::getPreparedMeshAttribute() const { return mImpl->preparedMesh; }
FabSlices* FabPipeline::getSlicesAttribute() const { return mImpl->slices; }
akTXN::Object* FabPipeline::getController() const { return mImpl->controller; }
Value<int>& FabPipeline::getModelUnits() const { return mImpl->modelUnits; }
Value<int>& FabPipeline::getStockUnits() const { return mImpl->stockUnits; }
Value<int>& FabPipeline::getThirdUnits() const { return mImpl->thirdUnits; }
const vnString::CString& FabPipeline::getParentAssetId() const { return mImpl->parentAssetId; }

int FabPipeline::numErrors() const { return mImpl->errors ? int(mImpl->errors->value()->size()) : 0; }

boost::shared_ptr<corvel::error_t> FabPipeline::getError(int index) const {
    // Neither the holder nor the index is checked: index must be from 0 to numErrors() - 1.
    return (*mImpl->errors->value())[std::size_t(index)];
}

void FabPipeline::setInputMeshAttribute(Mesh* mesh) {
    (void)isBeingModified();
    willModify();
    mImpl->inputMesh = mesh;
}

void FabPipeline::setPreparedMeshAttribute(Mesh* mesh) {
    (void)isBeingModified();
    willModify();
    mImpl->preparedMesh = mesh;
}

void FabPipeline::setSlicesAttribute(FabSlices* slices) {
    (void)isBeingModified();
    willModify();
    mImpl->slices = slices;
}

void FabPipeline::setController(akTXN::Object* controller) {
    (void)isBeingModified();
    willModify();
    mImpl->controller = controller;
}

void FabPipeline::setParentAssetId(const vnString::CString& id) {
    willModify();
    mImpl->parentAssetId = id;
}

void FabPipeline::clearErrors() {
    willModify();
    // Drops only this reference; the list itself is not emptied, as a recorded state may still
    // hold it.
    mImpl->errors = nullptr;
}

void FabPipeline::appendErrors(const ErrorList& errors) {
    // Returns before willModify, so appending nothing records no change.
    if (errors.empty()) return;
    willModify();
    // errors may be the list held now: it is read before the new one replaces it.
    auto* list = new ErrorList;
    // Extends a copy, because the held list is immutable: with 2 errors held and 3 appended, a new
    // list of 5 replaces it and the old one keeps its 2.
    if (mImpl->errors) *list = *mImpl->errors->value();
    list->insert(list->end(), errors.begin(), errors.end());
    mImpl->errors = vn::Reference<ErrorHolder>(ErrorHolder::create(currentTxnManager(), list));
}

Attribute* FabPipeline::createInstance(int, const CopyContext& context) {
    return new FabPipeline(0, context);
}

void FabPipeline::onModified(const Modification&) {
    // A unit code can be set directly through the references the getters return, so it is checked
    // here after the change. A code that validUnit would alter becomes kInches.
    for (Value<int>* unit : {&mImpl->modelUnits, &mImpl->stockUnits, &mImpl->thirdUnits})
        if (unit->get() != validUnit(unit->get())) {
            unit->touch();
            unit->setUnrecorded(kInches);
        }
}

void FabPipeline::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mImpl->inputMesh);
    s.member(&mImpl->preparedMesh);
    s.member(&mImpl->slices);
    s.member(&mImpl->controller);
    s.member(&mImpl->errors);
    mImpl->modelUnits.serialize(s);
    mImpl->stockUnits.serialize(s);
    mImpl->thirdUnits.serialize(s);
    s.member(&mImpl->parentAssetId);
    s.endObject(this);
}

void FabPipeline::visitLinks(LinkVisitor& visitor) {
    Attribute::visitLinks(visitor);
    // The controller is not visited: it is no link to another attribute but an object the pipeline
    // deletes itself.
    visitor.visit(mImpl->inputMesh);
    visitor.visit(mImpl->preparedMesh);
    visitor.visit(mImpl->slices);
}

void FabPipeline::onTxnDestroy() {
    Attribute::onTxnDestroy();
    willModify();
    // The pointer is cleared after the delete so that nothing reaches the controller through the
    // pipeline again.
    if (akTXN::Object* controller = mImpl->controller) controller->txnDelete();
    mImpl->controller = nullptr;
}

void FabPipeline::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    writePacketBase(out);
    c.endSubPacket();
    c.beginSubPacket();
    // The order of the three references, the unit array and the id array is the one readPacket
    // expects. Each beginArray is closed by an endSubPacket.
    c.writeReference(mImpl->inputMesh, false);
    c.writeReference(mImpl->preparedMesh, false);
    c.writeReference(mImpl->slices, false);
    const int units[3] = {mImpl->modelUnits, mImpl->stockUnits, mImpl->thirdUnits};
    c.beginArray();
    c.writeIntArray(units, 3);
    c.endSubPacket();
    c.beginArray();
    c.writeCString(mImpl->parentAssetId.c_str());
    c.endSubPacket();
    c.endSubPacket();
}

void FabPipeline::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readPacketBase(in);
    c.endSubPacket();
    c.beginSubPacket();
    // The linked attributes' packets often come later in the file.
    if (ReadInterface* own = ReadInterface::of(in)) {
        own->readReferenceAs<Mesh>(&mImpl->readLinks[0]);
        own->readReferenceAs<Mesh>(&mImpl->readLinks[1]);
        own->readReferenceAs<FabSlices>(&mImpl->readLinks[2]);
    } else {
        // The references are still read, to keep the packet position right for the arrays that
        // follow. With no interface in reading, prepareAfterRead then sets the links to null.
        for (void*& slot : mImpl->readLinks) c.readObjectInto(&slot, 0);
    }
    c.beginArray();
    akSupport::Refusal outside;
    // An empty array leaves the units at the inches set by the constructor.
    if (c.arrayHasData()) {
        int units[3] = {kInches, kInches, kInches};
        c.readIntArray(units, 3);
        // The members get a valid code in any case, while the check below looks at the raw
        // units[i], so the replacement does not hide a wrong code.
        mImpl->modelUnits.setUnrecorded(validUnit(units[0]));
        mImpl->stockUnits.setUnrecorded(validUnit(units[1]));
        mImpl->thirdUnits.setUnrecorded(validUnit(units[2]));
        // A code outside the table fails the read, as a length outside its range.
        const char* const names[3] = {"model unit", "stock unit", "kerf unit"};
        // Stops at the first refusal: if units[1] is outside the table, units[2] is not checked
        // and the message is about the stock unit.
        for (int i = 0; i < 3 && outside.empty(); ++i)
            outside = akSupport::checkChoice(names[i], akSupport::projectUnitCodes(), units[i]);
    }
    c.endSubPacket();
    c.beginArray();
    if (c.arrayHasData()) mImpl->parentAssetId = vnString::CString(c.readCString());
    c.endSubPacket();
    c.endSubPacket();
    // Judged only after the groups are closed. If the read had already failed, no refusal is noted
    // on top of it.
    if (outside.empty() || c.failed()) return;
    akSupport::noteRefusal("the project's " + outside.text());
    c.failData();
}

void FabPipeline::prepareAfterRead() {
    // Runs once the linked attributes have been read. A link that was not read, or has another
    // type, ends as null, so users of the links must expect that.
    mImpl->inputMesh = attributeRead<Mesh>(mImpl->reading, mImpl->readLinks[0]);
    mImpl->preparedMesh = attributeRead<Mesh>(mImpl->reading, mImpl->readLinks[1]);
    mImpl->slices = attributeRead<FabSlices>(mImpl->reading, mImpl->readLinks[2]);
    // The reader and the raw addresses are of no use after this, so they are cleared. A second
    // call without a new read would therefore set the three links to null.
    mImpl->reading = nullptr;
    for (void*& slot : mImpl->readLinks) slot = nullptr;
}

// --- FabPipelineClass -----------------------------------------------------------

FabPipeline* FabPipelineClass::createPipeline() {
    // Without a registry in the current call context, or with the class not registered, the result
    // is null.
    const ClassRegistry* registry = akSupport::CallInfo::current().get<ClassRegistry>();
    Class* descriptor = registry ? registry->find(kFabPipelineClassId) : nullptr;
    return descriptor ? descriptor->createObject()->findAttribute<FabPipeline>() : nullptr;
}

akDMD::Object* FabPipelineClass::buildObject() {
    akDMD::Object* object = akDMD::Object::create(this);
    // The preparation switches and slicing parameters sit on the same object as the pipeline, so
    // findAttribute on that object reaches them.
    object->addAttribute(FabPipeline::create(object));
    object->addAttribute(FabPrepParams::create(object));
    object->addAttribute(new FabSliceParams(object));
    return object;
}

}  // namespace akDMD
