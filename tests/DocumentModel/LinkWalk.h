#pragma once

// Walks every link of a document and lists those that name anything the
// document does not hold: an object outside its list (camera and history
// object aside), an attribute of no such object, a material data record no
// shading data of it owns, a history manager no history attribute of it
// owns. What a reader keeps must pass; the walk changes nothing. Shared by
// the document tests and the document fuzz target.

#include <set>
#include <string>
#include <vector>

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDHistory.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDObject.h"

namespace link_walk {

class Walk : public akDMD::LinkVisitor {
public:
    explicit Walk(akDMD::Document& document) : mDocument(&document) {
        std::vector<akDMD::Object*> objects(document.getObjects().begin(), document.getObjects().end());
        objects.push_back(document.getCameraObject());
        objects.push_back(document.getHistoryObject());
        for (akDMD::Object* o : objects) {
            if (!o) continue;
            mObjects.insert(o);
            for (akDMD::Attribute* a : o->getAttributes()) mAttributes.insert(a);
        }
        for (const akDMD::Attribute* a : mAttributes) {
            if (const auto* shading = dynamic_cast<const akDMD::ShadingData*>(a)) {
                mRecords.insert(shading->getDefaultMaterialData());
                if (const auto* mesh = dynamic_cast<const akDMD::MeshShadingData*>(shading))
                    for (const auto& entry : mesh->getMaterials()) mRecords.insert(entry.second);
            }
            if (const auto* history = dynamic_cast<const akDMD::History*>(a))
                mManagers.insert(history->getManager());
        }
        akDMD::visitDocumentLinks(document, *this);
    }

    // Links seen, and a line for each that names something not held.
    int links = 0;
    std::vector<std::string> stray;

    bool keeps(const akDMD::Document* target) override { return note(target == mDocument, "document"); }
    bool keeps(const akDMD::Object* target) override { return note(mObjects.count(target), "object"); }
    bool keeps(const akDMD::Attribute* target) override {
        return note(mAttributes.count(target), "attribute");
    }
    bool keeps(const akDMD::MaterialData* target) override {
        return note(mRecords.count(target), "material data");
    }
    bool keeps(const akHST::Manager* target) override { return note(mManagers.count(target), "history"); }

private:
    bool note(bool held, const char* kind) {
        ++links;
        if (!held) stray.push_back(std::string("a link to a ") + kind + " the document does not hold");
        return true;
    }

    const akDMD::Document* mDocument;
    std::set<const akDMD::Object*> mObjects;
    std::set<const akDMD::Attribute*> mAttributes;
    std::set<const akDMD::MaterialData*> mRecords;
    std::set<const akHST::Manager*> mManagers;
};

}  // namespace link_walk
