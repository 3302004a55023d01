#pragma once

// Object classes and the class registry. A class descriptor makes the
// objects of one class: the bare object and its attributes in a fixed
// order. Descriptors are registered at start-up, keyed by the identifier
// that a document file stores for each object.

#include <cstdio>

#include "Base/vnMap.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Support/akBroadcaster.h"

namespace akDMD {

class Attribute;
class Object;
class ObjectMap;

// Identifiers of the classes whose objects every new document holds.
inline constexpr const char* kCameraClassId = "tvnx.ak.dmd.cameraClass";
inline constexpr const char* kHistoryClassId = "tvnx.ak.dmd.historyClass";

class Class {
public:
    using AttributeFactory = Attribute* (*)(Object* object);

    explicit Class(const vnString::CString& identifier) : mIdentifier(identifier) {}
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;
    virtual ~Class() = default;

    const vnString::CString& getIdentifier() const { return mIdentifier; }
    // buildObject, then one attribute from each further factory, in order.
    // The object is in no document.
    Object* createObject();

    // Calls each attribute's hook of the same name, in list order.
    void attributesAdded(Object* object);
    void attributesRemoved(Object* object);
    void remapObjects(Object* object, const ObjectMap& map);
    // The content order of two objects of one class: the order of their
    // addresses when an attribute of either is not comparable (such objects are
    // equal only to themselves), else the first attribute pair, by position,
    // that compares non-zero; a shorter list first when one list ends.
    static int compareObjects(const Object* a, const Object* b);

    virtual void resetStatistics() {}
    virtual void addStatistics(const Object* object) { (void)object; }
    // The caller names the stream: the statistics are a report it asked for.
    virtual void printStatistics(std::FILE* out) { (void)out; }

protected:
    // A new object of this class with its attributes attached.
    virtual Object* buildObject() = 0;

    // Further factories; the classes of the program build every attribute
    // in buildObject and leave this empty.
    vn::vector<AttributeFactory> attributeFactories;

private:
    vnString::CString mIdentifier;
};

// The application's descriptors by identifier; owns them.
class ClassRegistry {
public:
    ClassRegistry() = default;
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;
    virtual ~ClassRegistry();

    // Takes descriptor over. One with an identifier already present replaces
    // the earlier one in the map; the earlier one lives on until the
    // registry goes, for the objects it made.
    void add(Class* descriptor);
    // The descriptor, or null.
    Class* find(const vnString::CString& identifier) const;

private:
    vn::map<vnString::CString, Class*> mClasses;
    vn::vector<Class*> mReplaced;
};

// Asks every module to register its descriptors.
class RegisterClassesMsg : public akSupport::Broadcaster::Message {
public:
    explicit RegisterClassesMsg(ClassRegistry* registry) : mRegistry(registry) {}
    ClassRegistry* getRegistry() const { return mRegistry; }

private:
    ClassRegistry* mRegistry;
};

// Connects registerCoreClasses to the call context's message bus, once per
// bus (with order key 0); a later bus is hooked anew.
void hookCoreClassRegistration();
// Adds the core descriptors to the message's registry.
void registerCoreClasses(RegisterClassesMsg& message);

}  // namespace akDMD
