/*
 * Builds objects through their class descriptors, passes document events on to their attributes,
 * orders objects by content and keeps the registry of descriptors. The core descriptors reach a
 * registry by message: the hook connects registerCoreClasses to the bus, and a later
 * RegisterClassesMsg makes it fill the registry that the message carries.
 */
#include "Document/Model/akDMDClass.h"

#include <cstdint>

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDObject.h"
#include "Support/akCallInfo.h"

namespace akDMD {

Object* Class::createObject() {
    Object* object = buildObject();
    // These attributes follow those of buildObject, and compareObjects pairs attributes by
    // position, so the order of the factories matters.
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

int Class::compareObjects(const Object* a, const Object* b) {
    const auto addressOrder = [&] {
        // Compared as integers because the language leaves < between pointers to unrelated objects
        // unspecified.
        const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    const vn::vector<Attribute*>& first = a->getAttributes();
    const vn::vector<Attribute*>& second = b->getAttributes();
    // Asked of both, so the order stays one order when only one of two
    // objects read from a file is comparable.
    for (const vn::vector<Attribute*>* list : {&first, &second})
        for (const Attribute* attribute : *list)
            if (!attribute->isComparable()) return addressOrder();
    // Only the common length is compared pair by pair. With lists of 2 and 3 attributes whose
    // first two pairs are equal, the result is -1.
    const int n = first.size() < second.size() ? first.size() : second.size();
    for (int i = 0; i < n; ++i)
        if (int c = first[i]->compare(*second[i])) return c;
    return first.size() == second.size() ? 0 : (first.size() < second.size() ? -1 : 1);
}

ClassRegistry::~ClassRegistry() {
    // A descriptor is in the map or in mReplaced, not in both, so each is deleted once.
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
    // Adding the same descriptor again must change nothing: pushed to mReplaced while still in the
    // map, it would be deleted twice.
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
    // The flag is handed to the bus, which decides by it whether this hook still has to connect.
    if (!bus || !bus->needsConnection(sCoreClassesPending)) return;
    vnRTB::connectGlobal(bus->getSignal<RegisterClassesMsg>(0),
                         new vnRTB::FunctionArgGlobal<RegisterClassesMsg&>(&registerCoreClasses));
}

void registerCoreClasses(RegisterClassesMsg& message) {
    ClassRegistry* registry = message.getRegistry();
    // The registry takes over each new descriptor. A second message to the same registry puts
    // fresh ones in the map and keeps the earlier ones for their objects.
    registry->add(new BlinnMaterialClass);
    registry->add(new ImageClass);
    registry->add(new LayeredMaterialClass);
    registry->add(new PlanarProjMaterialClass);
    registry->add(new CameraClass);
    registry->add(new HistoryClass);
    registry->add(new MeshClass);
}

}  // namespace akDMD
