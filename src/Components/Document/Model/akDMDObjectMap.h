#pragma once

// The map a merge hands to every attribute: for each object of the document
// being merged, the object of the destination document that stands for it.

#include "Base/vnMap.h"

namespace akDMD {

class Document;
class Object;

class ObjectMap {
public:
    explicit ObjectMap(Document* source) : mSourceDocument(source) {}

    bool contains(const Object* object) const { return mMap.find(const_cast<Object*>(object)) != mMap.end(); }
    // The destination object for object, or null.
    Object* find(const Object* object) const {
        auto found = mMap.find(const_cast<Object*>(object));
        return found == mMap.end() ? nullptr : found->second;
    }
    // Inserts or replaces.
    void set(Object* source, Object* destination) { mMap[source] = destination; }
    Document* getSourceDocument() const { return mSourceDocument; }

private:
    vn::map<Object*, Object*> mMap;
    Document* mSourceDocument;
};

}  // namespace akDMD
