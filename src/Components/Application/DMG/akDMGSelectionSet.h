#pragma once

// The selection of an open document: an ordered set of document objects
// and parts of them. Changes are batched: listeners hear once per batch,
// through the set itself and through the difference set (the items that
// entered or left). Main thread only.

#include <set>

#include "Base/vnLinearGeometry.h"
#include "Base/vnRTB.h"
#include "Document/Model/akDMDSubObject.h"

namespace akDMD {
class Object;
}

namespace akDMG {

class DocumentDraw;

// A whole object (no sub-object) or one part of it.
struct SelectionItem {
    akDMD::Object* object = nullptr;
    akDMD::SubObject subObject;

    SelectionItem() = default;
    explicit SelectionItem(akDMD::Object* whole) : object(whole) {}
    SelectionItem(akDMD::Object* owner, int first, int second)
        : object(owner), subObject{owner, first, second} {}

    // By object address; the whole object before its parts; parts by their
    // integers, compared unsigned.
    static int compare(const SelectionItem& a, const SelectionItem& b);
    bool operator<(const SelectionItem& other) const { return compare(*this, other) < 0; }
    bool operator==(const SelectionItem& other) const { return compare(*this, other) == 0; }
};

using SelectionItems = std::set<SelectionItem>;

class SelectionSet {
public:
    // With the call context's document draw, when there is one.
    SelectionSet();
    // The items and the document draw; no listeners.
    SelectionSet(const SelectionSet& other);
    virtual ~SelectionSet();

    SelectionItems& getItems() { return mItems; }
    const SelectionItems& getItems() const { return mItems; }
    DocumentDraw* getDocumentDraw() const { return mDocumentDraw; }
    bool isEmpty() const { return mItems.empty(); }
    bool operator==(const SelectionSet& other) const;

    void beginChange();
    // The outermost end of a batch that changed something sends
    // changedSignal, then modifiedSignal with the difference.
    void endChange();
    // Inside a batch. An item already there is listed in the difference
    // again.
    void addItem(const SelectionItem& item);
    // In a batch of its own.
    void clear();
    // Exchanges the contents; both sets signal.
    void swap(SelectionSet& other);
    // Takes other's items; listeners hear the symmetric difference.
    SelectionSet& operator=(const SelectionSet& other);

    // The world box of what is selected; unset when nothing with a bounding
    // box is.
    vnLinear::Box3 getWorldBox() const;

    // A scoped batch over one set.
    class Batch {
    public:
        explicit Batch(SelectionSet& set);
        ~Batch() { mSet.endChange(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void add(const SelectionItem& item) { mSet.addItem(item); }

    private:
        SelectionSet& mSet;
    };

    vnRTB::SignalArg<SelectionSet&> changedSignal;
    vnRTB::SignalArg<const SelectionItems&> modifiedSignal;

private:
    void exchange(SelectionSet& other);

    SelectionItems mItems;
    SelectionItems mDifference;
    DocumentDraw* mDocumentDraw = nullptr;
    int mDepth = 0;
    bool mChanged = false;
};

}  // namespace akDMG
