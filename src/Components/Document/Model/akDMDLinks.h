#pragma once

// The links between the parts of a document: every pointer that a document,
// its objects, their attributes and the attributes' material data records
// keep to another part. A reader of a damaged file clears those that name
// what it frees, so nothing it keeps can reach freed memory; tests and the
// document fuzz target walk them.

namespace akHST {
class Manager;
}

namespace akDMD {

class Attribute;
class Document;
class MaterialData;
class Object;

class LinkVisitor {
public:
    virtual ~LinkVisitor() = default;

    // Whether a link to target may stay. The answer must come from the
    // address alone: a link may name freed memory. A link refused is
    // cleared, and a list or map drops the entry.
    virtual bool keeps(const Document* target) = 0;
    virtual bool keeps(const Object* target) = 0;
    virtual bool keeps(const Attribute* target) = 0;
    virtual bool keeps(const MaterialData* target) = 0;
    virtual bool keeps(const akHST::Manager* target) = 0;

    // Clears link when it is refused; true when it was.
    template <class T>
    bool visit(T*& link) {
        if (!link || keeps(link)) return false;
        link = nullptr;
        return true;
    }
    // Drops the entries of a list of links that are refused (or null); true
    // when one was.
    template <class List>
    bool visitList(List& list) {
        bool dropped = false;
        for (auto at = list.begin(); at != list.end();) {
            if (*at && keeps(*at)) {
                ++at;
                continue;
            }
            at = list.erase(at);
            dropped = true;
        }
        return dropped;
    }
};

// Visits the document's own links, then, for each object it holds (its list,
// the camera and the history object), the object's links and every link of
// each of its attributes. Stops at nothing: a refused object is not entered.
void visitDocumentLinks(Document& document, LinkVisitor& visitor);

}  // namespace akDMD
