/*
 * Holds the selected items in sorted order and reports changes in batches. Changes gather in a
 * difference set while a depth counter tracks nested batches, and the outermost endChange sends
 * both signals and empties the difference. Assignment and swap share one exchange, which works on
 * two sets at once.
 */
#include "Application/DMG/akDMGSelectionSet.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>

#include "Application/DMG/akDMGDocumentDraw.h"
#include "Document/Model/akDMDBoundingBox.h"
#include "Document/Model/akDMDObject.h"
#include "Support/akCallInfo.h"

namespace akDMG {

// Addresses are compared as integers because < on unrelated pointers has no guaranteed order.
// Indices count only when a sub-object is set: (2, 9) comes before (3, 0), and -1, read as
// 4294967295, comes after 5.
int SelectionItem::compare(const SelectionItem& a, const SelectionItem& b) {
    const auto pa = reinterpret_cast<std::uintptr_t>(a.object);
    const auto pb = reinterpret_cast<std::uintptr_t>(b.object);
    if (pa != pb) return pa < pb ? -1 : 1;
    const bool partA = a.subObject.object != nullptr;
    const bool partB = b.subObject.object != nullptr;
    if (partA != partB) return partA ? 1 : -1;
    if (!partA) return 0;
    const auto a1 = std::uint32_t(a.subObject.index1), b1 = std::uint32_t(b.subObject.index1);
    if (a1 != b1) return a1 < b1 ? -1 : 1;
    const auto a2 = std::uint32_t(a.subObject.index2), b2 = std::uint32_t(b.subObject.index2);
    if (a2 != b2) return a2 < b2 ? -1 : 1;
    return 0;
}

namespace {

// The open document's registry of draws, when call information is in force.
DocumentDraw* currentDocumentDraw() {
    try {
        return akSupport::CallInfo::current().get<DocumentDraw>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

SelectionSet::SelectionSet() : mDocumentDraw(currentDocumentDraw()) {}

// The copy starts outside any batch with an empty difference, even if other is in the middle of
// one.
SelectionSet::SelectionSet(const SelectionSet& other)
    : mItems(other.mItems), mDocumentDraw(other.mDocumentDraw) {}

SelectionSet::~SelectionSet() = default;

bool SelectionSet::operator==(const SelectionSet& other) const {
    // Sizes first, because std::equal reads as many items from other as this set has. Both sets
    // are sorted alike, so comparing pairwise is enough.
    if (mItems.size() != other.mItems.size()) return false;
    return std::equal(
        mItems.begin(), mItems.end(), other.mItems.begin(),
        [](const SelectionItem& a, const SelectionItem& b) { return SelectionItem::compare(a, b) == 0; });
}

void SelectionSet::beginChange() { ++mDepth; }

void SelectionSet::endChange() {
    if (mDepth > 0) --mDepth;
    if (mDepth != 0 || !mChanged) return;
    // Reset before sending, so a listener that opens and closes a batch without changes does not
    // set off the signals again.
    mChanged = false;
    changedSignal.send(*this);
    modifiedSignal.send(mDifference);
    mDifference.clear();
}

// Outside a batch nothing is sent; the change waits for the next outermost endChange.
void SelectionSet::addItem(const SelectionItem& item) {
    mDifference.insert(item);
    mItems.insert(item);
    mChanged = true;
}

void SelectionSet::clear() {
    beginChange();
    if (!mItems.empty()) {
        // The difference becomes the items, which leave: moved, not copied.
        mDifference.clear();
        // The difference has to be empty here, or its old contents would become the selection.
        mDifference.swap(mItems);
        mChanged = true;
    }
    endChange();
}

void SelectionSet::exchange(SelectionSet& other) {
    other.beginChange();
    beginChange();
    // Taken before the swap, while both old contents are in place: {A, B} and {B, C} give {A, C},
    // which is what enters or leaves either set.
    std::set_symmetric_difference(mItems.begin(), mItems.end(), other.mItems.begin(), other.mItems.end(),
                                  std::inserter(mDifference, mDifference.end()));
    other.mDifference = mDifference;
    std::swap(mItems, other.mItems);
    std::swap(mDocumentDraw, other.mDocumentDraw);
    // Marked even when the contents are equal, so an assignment signals with an empty difference
    // too.
    mChanged = true;
    other.mChanged = true;
    endChange();
    other.endChange();
}

void SelectionSet::swap(SelectionSet& other) {
    if (&other == this) return;
    exchange(other);
}

SelectionSet& SelectionSet::operator=(const SelectionSet& other) {
    // Read other before anything changes: it may be this set.
    SelectionSet copy(other);
    exchange(copy);
    return *this;
}

vnLinear::Box3 SelectionSet::getWorldBox() const {
    vnLinear::Box3 result;
    bool first = true;
    for (const SelectionItem& item : mItems) {
        const akDMD::BoundingBox* box =
            item.object ? item.object->findAttribute<akDMD::BoundingBox>() : nullptr;
        if (!box) continue;
        const vnLinear::Box3 itemBox =
            item.subObject.object ? box->getWorldBox(item.subObject) : box->getWorldBox();
        // The first box found replaces the unset result, which then never takes part in an extend.
        if (first)
            result = itemBox;
        else
            result.extend(itemBox);
        first = false;
    }
    return result;
}

SelectionSet::Batch::Batch(SelectionSet& set) : mSet(set) {
    // Objects that came back with undo get their draws before items name them.
    if (DocumentDraw* draws = mSet.getDocumentDraw()) draws->sync();
    // Opened after the sync: if that throws, the destructor does not run and the depth is still
    // balanced.
    mSet.beginChange();
}

}  // namespace akDMG
