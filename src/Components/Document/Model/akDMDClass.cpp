#include "Document/Model/akDMDClass.h"

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDObject.h"
#include "Support/akCallInfo.h"

namespace akDMD {

Object* Class::createObject() {
    Object* object = buildObject();
    for (AttributeFactory factory : attributeFactories) object->addAttribute(factory(object));
    return object;
}

void Class::attributesAdded(Object* object) {
    for (Attribute* attribute : object->getAttributes()) attribute->onAddedToDocument();
}

void Class::attributesRemoved(Object* object) {
    for (Attribute* attribute : object->getAttributes()) attribute->onRemovedFromDocument();
}

void Class::remapObjects(Object* object, const ObjectMap& map) {
    for (Attribute* attribute : object->getAttributes()) attribute->remapObjects(map);
}

ClassRegistry::~ClassRegistry() {
    for (auto& entry : mClasses) delete entry.second;
    for (Class* replaced : mReplaced) delete replaced;
}

void ClassRegistry::add(Class* descriptor) {
    if (!descriptor) return;
    auto found = mClasses.find(descriptor->getIdentifier());
    if (found == mClasses.end()) {
        mClasses.insert(descriptor->getIdentifier(), descriptor);
        return;
    }
    if (found->second == descriptor) return;
    mReplaced.push_back(found->second);
    found->second = descriptor;
}

Class* ClassRegistry::find(const vnString::CString& identifier) const {
    auto found = mClasses.find(identifier);
    return found == mClasses.end() ? nullptr : found->second;
}

namespace {

bool sCoreClassesPending = true;

}  // namespace

void hookCoreClassRegistration() {
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    if (!bus || !bus->needsConnection(sCoreClassesPending)) return;
    vnRTB::connectGlobal(bus->getSignal<RegisterClassesMsg>(0),
                         new vnRTB::FunctionArgGlobal<RegisterClassesMsg&>(&registerCoreClasses));
}

void registerCoreClasses(RegisterClassesMsg& message) {
    ClassRegistry* registry = message.getRegistry();
    registry->add(new BlinnMaterialClass);
    registry->add(new ImageClass);
    registry->add(new LayeredMaterialClass);
    registry->add(new PlanarProjMaterialClass);
    registry->add(new CameraClass);
    registry->add(new HistoryClass);
    registry->add(new MeshClass);
}

}  // namespace akDMD
